// FptMemoFile: the memo file of a FoxPro-family table (the table's name + ".FPT"), read and
// written as whole memos of bytes with their memo type.
//
// Layout; every number of the file is big-endian:
//   header, bytes 0-511   0-3 the next free block, 4-5 unused, 6-7 the block size in bytes,
//                         the rest 00h (left as found)
//   a memo, at block B    at byte B * BlockSize: 4 bytes its type (0 picture, 1 text, 2 object),
//                         4 bytes its length, then the length's bytes; the rest of its last
//                         block 00h
// The header takes the first blocks of the file, ceil(512 / BlockSize) of them, so that is the
// first block a memo can start at (FirstMemoBlock). The block size is whatever the writer chose:
// FoxPro's default 64, FoxPro's SET BLOCKSIZE 1 to 32 stored as that many times 512 bytes,
// python3-dbf's 128 (and 1 when asked for 0). It is no multiple of anything in particular.
//
// It is a sibling of MemoFile (the .DBT formats), not one of its formats: MemoFile works in
// 512-byte blocks with line-built text, an .FPT in blocks of any size with typed bytes. The
// operations the table asks for are the same: read a memo's bytes, write a memo's bytes in
// place of an old one, give back a memo that no record came to link.
//
// Decisions of this engine about damaged and foreign files:
// - A header shorter than 8 bytes, or a block size of 0, is damage: every read and write of the
//   file reports Error(1005, kBadHeader) and finds or writes no memo.
// - A block number of 0 is no memo. A memo that starts inside the header, whose 8-byte memo
//   header or whose bytes reach past the end of the file, is damage: Error(1005, kMemoOutside),
//   no bytes. So a read never takes more than the file holds.
// - Memos are written at the next free block, never over another memo: the memo a write
//   replaces stays where it is, linked by no record once the record is written, until a pack.
// - A write, under the lock of byte 0 of the memo file (10 attempts, then Error(5, 6102)):
//   the memo's blocks first (its last block filled with 00h), then the header's next free block
//   moved past them. A stop in between leaves blocks past the next free block that no record
//   links; the next write takes them again. The record that links the memo comes after both.
// - The next free block is checked before anything is written: below FirstMemoBlock, or so far
//   past the end of the file that the file would get a hole of more than a memo's worth, or one
//   that lies inside the file while a record of the table links a memo at or past it
//   (LinkedBlocks), is Error(1005, kNextFreeDamaged): nothing is written, the old block is
//   returned.
// - A write is whole or not at all: every byte it overwrites is kept before its first write;
//   when a write fails (a full disk, a file-size limit: 101), the file is cut back to its length
//   before the write and the kept bytes put back, still under the lock, and only then is the
//   failure reported; the old block is returned, so no record links a memo that is not on disk.
//   A failure of that undo is reported after the write's own, with 1109.
// - A memo longer than kMaxFptMemoBytes, or one whose blocks would pass the largest block
//   number, is Error(1007, kTooLong); nothing is written.
// - GiveBackBlocks of the memo last handed out (the next free block follows its blocks) moves
//   the next free block back to it and cuts the file there; other memos stay unused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/disk_file.h"
#include "engine/base/table_numbers.h"

namespace engine {

// Info numbers of the .FPT memo file (with memo_error's codes, engine/memo/memo_file.h).
namespace fpt_info {
constexpr int kBadHeader = 6111;        // header short, or block size 0 (1005)
constexpr int kMemoOutside = 6112;      // a memo inside the header or past the end (1005)
constexpr int kNextFreeDamaged = 6113;  // the header's next free block cannot be right (1005)
constexpr int kTooLong = 6114;          // a memo longer than a memo can be here (1007)
}  // namespace fpt_info

// The memo types of an .FPT memo's header.
namespace fpt_type {
constexpr uint32_t kPicture = 0;  // binary: P fields, and binary memos
constexpr uint32_t kText = 1;     // M fields
constexpr uint32_t kObject = 2;   // G fields (OLE objects)
}  // namespace fpt_type

constexpr int32_t kFptHeaderSize = 512;
constexpr uint16_t kFptDefaultBlockSize = 64;
// The longest memo written or read here: its blocks stay addressable and its bytes fit memory.
constexpr int64_t kMaxFptMemoBytes = (int64_t{1} << 31) - 1 - 8;

// The 512 header bytes of a new, empty .FPT with `blockSize` (not 0) bytes per block.
std::vector<uint8_t> NewFptHeader(uint16_t blockSize);

// A memo as the file holds it.
struct FptMemo {
  uint32_t Type = fpt_type::kText;
  std::string Bytes;
};

// Where the memo at a block lies, as LocateMemo finds it (reads the 8-byte memo header only).
struct FptMemoPlace {
  enum Outcome : uint8_t {
    kNone,           // block 0: no memo
    kFound,          // inside the file: Type, Length, Blocks are set
    kInHeader,       // the block lies inside the header
    kHeaderPastEnd,  // the 8-byte memo header reaches past the end of the file
    kLengthPastEnd,  // the memo's length reaches past the end of the file (Type, Length set)
    kBadFile,        // the file header is damaged (short, block size 0)
  };
  Outcome Result = kNone;
  uint32_t Type = 0;
  uint32_t Length = 0;
  int64_t Blocks = 0;  // the blocks it takes, its memo header included
};

class FptMemoFile : public DiskFile {
 public:
  // DiskFile(tableName + extension, 42h). When the file does not exist: Error(2, 6101), its line
  // saying kMissingMemoNote (memo_file.h), and Missing(). Not opened.
  FptMemoFile(const std::string& tableName, const std::string& extension = ".FPT");
  ~FptMemoFile() override;

  // Opens the file (records of 1 byte) unless it is open, and reads its header.
  void EnsureOpen();
  void Close() override;

  bool Missing() const { return missing_; }
  // From the header read by EnsureOpen (and by every memo operation): 0 until it is read.
  uint16_t BlockSize() const { return blockSize_; }
  uint32_t NextFree() const { return nextFree_; }
  // The first block after the header: ceil(512 / BlockSize()).
  int64_t FirstMemoBlock() const;
  // Re-reads the header; false (and Error(1005, kBadHeader)) when it is damaged.
  bool ReadHeader();

  // The memo that starts at `block`: its type and bytes. Block 0 (or below): type 1, no bytes,
  // no error. Damage as above: Error(1005, ...), no bytes.
  FptMemo ReadMemo(BlockNo block);
  // Where the memo at `block` lies, without its bytes; reports nothing.
  FptMemoPlace LocateMemo(BlockNo block);
  // Writes `bytes` as a memo of `type` in place of the memo at `old` (0 for none) and answers its
  // first block; empty bytes write nothing and answer 0. On every refusal or failure (reported
  // as above) the answer is `old`.
  BlockNo WriteMemo(BlockNo old, uint32_t type, std::string_view bytes);
  // Gives back the memo at `block`, written but linked by no record (the record write failed).
  // Reports nothing: 0, or the code of the step that failed (5 when the lock cannot be had).
  int GiveBackBlocks(BlockNo block);

  // The first blocks of memos that the table's records link at `from` or past it; false when the
  // records cannot be read. Asked when the next free block lies inside the file.
  using LinkedBlocks = std::function<bool(BlockNo from, std::vector<BlockNo>& linked)>;
  void SetLinkedBlocks(LinkedBlocks linked) { linkedBlocks_ = std::move(linked); }

 protected:
  struct DeferPresenceCheck {};
  // For derived types whose Error must already be theirs when a missing file is reported: as the
  // public constructor, but the presence of the file is checked by CheckPresence.
  FptMemoFile(const std::string& tableName, DeferPresenceCheck,
              const std::string& extension = ".FPT");
  void CheckPresence();
  std::string ErrorNote(int code, int info) const override;

 private:
  // Reads `count` bytes at `offset` into `out`, in pieces a DiskFile transfer takes; answers
  // the bytes read (fewer at the end of the file).
  std::size_t ReadRange(int64_t offset, uint8_t* out, std::size_t count);
  void WriteRange(int64_t offset, const uint8_t* bytes, std::size_t count);
  int64_t FileBytes();
  bool TakeLock();
  // Whether `next` can be the next free block of a file of `fileBytes` bytes.
  bool NextFreeSound(uint32_t next, int64_t fileBytes);

  bool missing_ = false;
  uint16_t blockSize_ = 0;
  uint32_t nextFree_ = 0;
  LinkedBlocks linkedBlocks_;
};

}  // namespace engine
