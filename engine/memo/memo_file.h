// MemoFile: the memo file of a table (the table's name + ".DBT") in its two block formats, and
// memo text as a list of lines wrapped at LineWidth.
//
// The file is a sequence of blocks, 512 bytes in the first format; in the second the header's
// bytes 20-21 give the block size (0: 512; dBASE IV writes 512 by default and other multiples of
// 512 when told to), and everything below that says 512 is one block of that size. Block 0 is the
// header, a memo is a run of consecutive blocks known by its first block. Text, both formats: each
// line's characters, then 0Dh 0Ah (hard line end) or 8Dh 0Ah (soft line end, a word wrap).
//   83h (MemoFile83): the text from byte 0 of the first block, then 1Ah 1Ah, the rest of the last
//     block 00h. Header bytes 0-3: the next free block; memos are added at the end of the file.
//   8Bh (MemoFile8B): the first block starts with FFh FFh, the text offset 8 (u16) and the memo
//     length = text length + 8 (u32); the text follows, the rest of the last block is 00h.
//     Header bytes 0-3: the head of a chain of free runs; the first block of a run holds the next
//     run (u32) and the run's length in blocks (u32). The chain ends at the file's end block.
// All numbers little-endian. A 1Ah byte ends a text in both formats.
//
// Decisions of this engine about damaged and foreign files:
// - Before every block read the block buffer is filled with 1Ah (00h for the header and for the
//   blocks of the free list), so whatever lies beyond the end of the file reads as the end of the
//   text. A memo whose text runs into the end of the file ends there, in both formats, and a block
//   beyond the end is never read as part of a memo: files whose last block is short (written by
//   other dBASE tools, which end the file right after the 1Ah 1Ah) read like any other.
// - The end of the file is the first block that holds no byte of it, so a short last block counts
//   as a block (CountBlocks, the end of the free list).
// - CountBlocks stops at the end of the file and gives 0 for a block beyond it. The first format
//   counts the blocks up to the first one that holds a 1Ah, at most to the end of the file and at
//   most 32767. In the second format a memo length that reaches beyond the end of the file, or
//   beyond 32767 blocks, is damage and counts 0: such a memo is never freed, so its blocks cannot
//   be handed out over whatever really follows it (they are lost instead).
// - A memo length in a second-format block header that does not reach past the text offset gives
//   an empty memo; a huge one reads on to the end of the file.
// - Freeing a block that does not start a memo (CountBlocks 0) frees nothing.
// - The free list is walked with a bound (no valid chain has more runs than the file has blocks)
//   before anything is written: a loop, a link of 0 or beyond the end of the file, a run length
//   of 0 or a run that reaches beyond the end of the file, or a run over the memo being
//   rewritten is reported as Error(1005, 6103). The first format's next free block of 0, or one
//   more than 65535 blocks beyond the end of the file, is reported the same way. The write is
//   then abandoned: nothing has been written, and WriteMemo returns the block it was given.
// - When the header lock cannot be taken (Error(5, 6102)) WriteMemo writes nothing and returns
//   the block it was given.
// - A memo is written whole or not at all. Every block of the file that a memo write overwrites
//   is kept as it was before its first write; when a write fails (a full disk, a file-size
//   limit: 101), nothing more is written, the file is cut back to its length before the memo
//   and the kept blocks are put back (header, free list, an old memo rewritten in place), all
//   under the header lock, and only then is the failure reported; WriteMemo then returns the
//   block it was given, so no record is ever linked to a memo that is not all on disk. A
//   failure of that undo is reported after the write's own.
// - The first memo written into a new 24-byte memo file writes block 0 with bytes 24 to 511 00h.
// - Writing copies lines of any length through the block buffer in pieces, so no byte content and
//   no line length can reach past it; a line's Ending is written as 8Dh when it is 141 and as 0Dh
//   otherwise.
// - Reading wraps at LineWidth taken between 1 and 255, so a built line never exceeds 256
//   characters before it is cut. A negative or zero block reads as no memo.
// - A memo is also read and written as its text bytes, whole, whatever its number of lines and
//   the length of its lines (ReadMemoBytes, WriteMemoBytes): the bytes between the start of the
//   text and its end (the first 1Ah, the memo length, or the end of the file), so a read never
//   takes more than the file holds; a write goes through the same header lock, block choice,
//   free list and undo as a write of Lines. ReadMemo is ReadMemoBytes, then the bytes built into
//   lines. A memo holds at most kMaxMemoTextBytes bytes of text (32767 blocks, beyond which the
//   block count of a memo is taken for damage); a longer one is refused as Error(1007, 6104)
//   before anything is written.
// - ReadMemoChecked loads a memo as ReadMemo does but never more lines than Lines can hold, and
//   says whether the lines are the memo: writing them back (WriteMemo) gives the same text, read
//   as MemoBytesToText reads it, but for a line end after the last line. A long run without a
//   blank or hyphen (wrapped into pieces that read back joined by a blank), a lone carriage
//   return or line feed, or an 8Dh that is no soft line end are memos that Lines do not hold.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/disk_file.h"
#include "engine/base/string_collection.h"
#include "engine/base/table_numbers.h"

namespace engine {

// Info numbers of the memo file.
namespace memo_info {
constexpr int kMissing = 6101;          // the memo file does not exist (code 2)
constexpr int kHeaderLock = 6102;       // byte 0 could not be locked in 10 attempts (code 5)
constexpr int kFreeListDamaged = 6103;  // the free space record of the file is damaged (1005)
constexpr int kTooLong = 6104;          // WriteMemoBytes of more than kMaxMemoTextBytes (1007)
constexpr int kBadBlockSize = 6105;     // a second-format header's block size out of range (1005)
constexpr int kNoMemoStart = 6199;      // a second-format memo start without FFh FFh (1005)
}  // namespace memo_info

// What the run-time error's line of a missing memo file says after its text; a program that can
// read the table without it registers its way out under this note (platform::RuntimeState).
inline constexpr const char* kMissingMemoNote = "the table's memo file is missing";

// Error codes of the memo file.
namespace memo_error {
constexpr int kDamaged = 1005;  // the memo file is damaged
constexpr int kTooLong = 1007;  // a memo text longer than a memo can be
}  // namespace memo_error

// Adds the texts of the memo file's codes to the registry of error texts (engine::Start does).
void RegisterMemoErrorTexts();

constexpr int32_t kMemoBlockSize = 512;
// The block sizes a second-format header may give (bytes 20-21): multiples of 512 (dBASE's SET
// BLOCKSIZE counts in 512 bytes, so the 512-byte header is block 0 whole) up to 32768. Any other
// is damage, reported as Error(1005, 6105) when the file is opened, which then stays closed.
constexpr int32_t kMinMemoBlockSize = 512;
constexpr int32_t kMaxMemoBlockSize = 32768;
constexpr bool IsMemoBlockSize(int64_t size) {
  return size >= kMinMemoBlockSize && size <= kMaxMemoBlockSize && size % kMinMemoBlockSize == 0;
}
constexpr std::size_t kBlockSizeAt = 20;
// The most blocks a memo has (its block count is 16 bits, signed) and the most text bytes that
// fit them in 512-byte blocks, in both formats (the second format's 8-byte block header, one block
// more than needed when the bytes fill their blocks exactly).
constexpr int32_t kMaxMemoBlocks = 32767;
constexpr int32_t kMaxMemoTextBytes = kMaxMemoBlocks * kMemoBlockSize - 8 - 1;

// When a second-format memo written at the end of the file of a table is taken into the free
// list (the list's end moved past its blocks), and so how long the header lock is held.
enum class EndLinking {
  // Before the write returns: the lock is let go with it. A stop before the record that links
  // the memo is written leaves its blocks unused (check reports them, its repair frees them).
  kAtOnce,
  // After the record write that the caller makes next, in the same operation (SettleMemos): the
  // lock is held until then, so nothing else is written between.
  kWithRecord,
};

// How the lines of ReadMemoChecked hold the memo.
enum class MemoFit {
  kFits,          // Lines are the memo: editing them and writing them back loses nothing
  kTooManyLines,  // more lines than Lines can hold: Lines hold its first lines only
  kChanged,       // Lines hold it whole, but written back they would not be the same text
};

// The working state of the memo module, shared by all memo files: memo operations never nest,
// and no two memo files are read or written at the same time.
struct MemoWorkState {
  // Room behind the block for a line of 255 characters and its line end.
  static constexpr int32_t kCarrySize = 258;

  std::array<uint8_t, kMaxMemoBlockSize + kCarrySize> BlockBuffer{};
  std::string LineBuffer;    // the line being built while reading
  int32_t BlockPos = 0;      // the position in BlockBuffer
  int32_t ByteCount = 0;     // bytes of the memo consumed while reading, from its first block
  int32_t MemoLength = 0;    // the memo length while reading the second format; 0 for the first
  bool AtEnd = false;        // the end of the text was reached while reading
  int32_t LineLength = 0;    // the length of LineBuffer
  BlockNo CurrentBlock = 0;  // the block that BlockBuffer goes to while writing

  void Reset();
};
MemoWorkState& MemoWork();

// A memo file: constructed with the table's name (without extension), opened with EnsureOpen
// (records of 512 bytes, so every position and count of its DiskFile operations is a block).
// Lines() holds the memo last read, or the lines stored since; the memo editor edits it in place.
// Where a memo file stands: missing when its table was opened, present and closed, or open.
enum class MemoFileState : uint8_t { kMissing = 0, kClosed = 1, kOpen = 2 };

class MemoFile : public DiskFile {
 public:
  // DiskFile(tableName + extension, 42h). LineWidth 70. MemoState kClosed when the file exists;
  // otherwise MemoState kMissing and Error(2, 6101), its line saying kMissingMemoNote. The file
  // is not opened.
  MemoFile(const std::string& tableName, uint8_t version, const std::string& extension = ".DBT");
  // Close, then the DiskFile is released.
  ~MemoFile() override;

  // Empties Lines, closes the file; MemoState kClosed.
  void Close() override;

  // The block format's own work: the only virtual functions, implemented by the two formats below
  // (the free list of the first, the block counts of the second).
  // Chooses the blocks for a memo of `textSize` bytes (the old memo is MemoBlock(), 0 for none)
  // and prepares the block buffer: sets MemoBlock, BlockCount and BlockPos. False when the file's
  // free space record is damaged (reported as Error(1005, 6103)); nothing is written then.
  virtual bool ReserveBlocks(int32_t textSize) = 0;
  // Gives the blocks of the memo that starts at `block` back for reuse.
  virtual void FreeBlocks(BlockNo block) = 0;
  // The number of blocks of the memo that starts at `block`; 0 when there is none there.
  virtual int16_t CountBlocks(BlockNo block) = 0;
  // Gives back the `count` blocks of a memo at `block` that no record links, under the header
  // lock; `fileEnd` is the file's end block. Each format in its own way.
  virtual void ReturnBlocks(BlockNo block, int32_t count, BlockNo fileEnd) = 0;
  // Empties Lines.
  void ClearLines();
  // Loads the memo that starts at `block` into Lines, wrapped at LineWidth: hard line ends stay
  // line boundaries (Ending 13), soft line ends become running text, lines longer than LineWidth
  // are cut after their last blank or hyphen (or after LineWidth characters) and end soft (141).
  // Block 0 leaves Lines empty.
  void ReadMemo(BlockNo block);
  // The text of line `index` (from 0); LastEnding() := its Ending. Out of range: Lines' Error(213,
  // 0) and "".
  std::string GetLine(int16_t index);
  // index < 0: appends `text` as a hard-ended line; 0 <= index < LineCount(): inserts it before
  // line `index`; otherwise nothing.
  void StoreLine(int16_t index, const std::string& text);
  int16_t LineCount();
  // Writes Lines as the memo that was at `block` (0 for a new memo) under the lock of byte 0 (10
  // attempts, then Error(5, 6102)) and returns the memo's first block; 0 when Lines hold no text
  // (nothing is written or freed then). `linking`: when a memo written at the end of a table's
  // memo file joins the free list (the lock is held until then).
  BlockNo WriteMemo(BlockNo block, EndLinking linking = EndLinking::kAtOnce);
  // Ends the text in the block buffer at BlockPos; each format in its own way.
  virtual void WriteEnd() = 0;
  // Starts reading the memo whose first block is in the block buffer; each format in its own way.
  virtual void BeginRead() = 0;
  void SetLineWidth(int16_t width);
  // The text bytes of the memo that starts at `block`, whole (none for block 0 or below): from
  // the start of its text to its end, without the first format's 1Ah 1Ah. MemoBlock := block,
  // BlockCount := the blocks read. Lines are not changed.
  std::string ReadMemoBytes(BlockNo block);
  // Writes `bytes` as the memo that was at `block` (0 for a new memo), as WriteMemo writes
  // Lines (the header lock, the blocks chosen, the whole-or-nothing write and its undo), and
  // returns the memo's first block; 0 when `bytes` is empty (nothing is written or freed then).
  // More than kMaxMemoTextBytes bytes: Error(1007, 6104), nothing written, `block` returned. A
  // 1Ah in the bytes ends the text when it is read.
  BlockNo WriteMemoBytes(BlockNo block, std::string_view bytes,
                         EndLinking linking = EndLinking::kAtOnce);
  // Gives back the blocks of the memo at `block`, written but linked by no record (the record
  // write after it failed), under the header lock: when they are the last blocks of the file it
  // is cut back before them, otherwise they go on the free list (the first format has none: they
  // stay unused). Reports nothing: answers 0, or the code of the step that failed (5 when the
  // header lock cannot be had); whatever failed, the file stays one the next write accepts.
  int GiveBackBlocks(BlockNo block);
  // The first blocks of memos that the table's records link among blocks `from` to `to - 1`
  // (deleted records and whole records past the header's count included); false when the records
  // cannot be read. The memo file asks when its free list ends inside the file at a block that
  // starts a memo: a writer stopped between writing a memo at the end of the file and moving the
  // list's end past it, before or after the record that links it.
  using LinkedBlocks = std::function<bool(BlockNo from, BlockNo to, std::vector<BlockNo>& linked)>;
  void SetLinkedBlocks(LinkedBlocks linked) { linkedBlocks_ = std::move(linked); }
  // The record that links the memos written since the last settle is on disk: the free list's
  // end is moved past the memos written at the end of the file (second format), then the memos
  // they replace (`replaced`, first blocks) are freed, and the header lock that the writes kept
  // is let go. Reports nothing: answers 0 or the code of the step that failed; whatever failed,
  // the record's memos stay whole and the next write settles the list's end (LinkedBlocks).
  int SettleMemos(const std::vector<BlockNo>& replaced);
  // Whether memos written at the end of the file wait for SettleMemos (the header lock is held).
  bool Unsettled() const { return endLink_.Active; }
  // Loads the memo that starts at `block` into Lines as ReadMemo does, but stops before Lines
  // would overflow, and answers how the lines hold the memo (MemoFit).
  MemoFit ReadMemoChecked(BlockNo block);
  // Opens the file (records of its block size) unless it is open: MemoState kOpen (unchanged
  // when the open fails, or when the header gives a block size out of range: Error(1005, 6105)).
  void EnsureOpen();

  StringCollection& Lines() { return lines_; }
  uint8_t Version() const { return version_; }
  MemoFileState MemoState() const { return memoState_; }
  uint8_t LastEnding() const { return lastEnding_; }
  BlockNo MemoBlock() const { return memoBlock_; }
  uint16_t BlockCount() const { return blockCount_; }
  uint16_t LineWidth() const { return lineWidth_; }
  // The size of a block in bytes, as the header gave it when the file was opened (512 before).
  int32_t BlockSize() const { return blockSize_; }
  // The most text bytes a memo holds in blocks of this file's size (kMaxMemoBlocks blocks).
  int64_t MaxTextBytes() const { return int64_t{kMaxMemoBlocks} * blockSize_ - 8 - 1; }

 protected:
  struct DeferPresenceCheck {};
  // For derived types whose Error must already be theirs when a missing file is reported: as the
  // public constructor, but the presence of the file is checked by CheckPresence.
  MemoFile(const std::string& tableName, uint8_t version, DeferPresenceCheck,
           const std::string& extension = ".DBT");
  void CheckPresence();
  std::string ErrorNote(int code, int info) const override;
  // The block size that the file's first `size` bytes (at most kBlockSizeAt + 2) give; the first
  // format's blocks are always 512 bytes.
  virtual int32_t HeaderBlockSize(const uint8_t* header, std::size_t size) const;

  // The free list's end while memos written at the end of the file wait for their record: the
  // link in block Prev holds Old on disk (the old end of the file) and is to hold Next.
  struct EndLink {
    bool Active = false;
    BlockNo Prev = 0;
    uint32_t Old = 0;
    uint32_t Next = 0;
  };
  EndLink endLink_;
  LinkedBlocks linkedBlocks_;
  // Lets the header lock go unless memos wait for SettleMemos.
  void UnlockUnlessUnsettled();

  void SetMemoBlock(BlockNo block) { memoBlock_ = block; }
  void SetBlockCount(uint16_t count) { blockCount_ = count; }

  // Fills the block buffer with `fill`, then reads `block` into it: bytes beyond the end of the
  // file keep the fill.
  void ReadBlock(BlockNo block, uint8_t fill);
  // Writes the first 512 bytes of the block buffer as `block`.
  void WriteBlock(BlockNo block);
  // The length of the open file in bytes (Error(code, 1105) when it cannot be had).
  int64_t FileBytes();
  // The number of blocks that hold at least one byte of the file.
  BlockNo BlocksInFile();
  // Cuts the file at `block` (the undo's own cut: a shared file is cut too).
  void CutAt(BlockNo block);
  // Reads block 0 for an allocation; a file that is still the creator's short header gets its
  // bytes 24 to 511 zeroed. True when block 0 must be written as a whole block before it is used.
  bool ReadHeaderBlock();

 private:
  // The width at which read text is wrapped: LineWidth brought into 1 to 255.
  int32_t WrapWidth() const;
  void PutBytes(const uint8_t* bytes, std::size_t count);
  // WriteMemo and WriteMemoBytes: writes a text of `textSize` bytes, which `putText` hands to
  // PutBytes, as the memo that was at `block`.
  BlockNo WriteText(BlockNo block, int32_t textSize, EndLinking linking,
                    const std::function<void()>& putText);
  // The memos written at the end of the file that wait for the list (endLink_) are all written:
  // the list's end is moved past them.
  void LinkEndNow();
  bool TakeHeaderLock();
  // The undo of a memo write: BeginUndo before its first write, EndUndo after its last, which
  // undoes every write when one of them failed and answers the failure (0 when none).
  void BeginUndo();
  int EndUndo(int& infoNumber, int& undoCode);
  void KeepForUndo(BlockNo block);

  struct KeptBlock {
    BlockNo Block = 0;
    std::vector<uint8_t> Bytes;  // as they were; fewer than 512 for a short last block
  };
  bool undoActive_ = false;
  bool writeFailed_ = false;
  int64_t lengthBefore_ = 0;
  std::vector<KeptBlock> kept_;

  uint8_t version_;
  MemoFileState memoState_ = MemoFileState::kMissing;
  StringCollection lines_{50, 10};
  uint8_t lastEnding_ = 0;
  BlockNo memoBlock_ = 0;
  uint16_t blockCount_ = 0;
  uint16_t lineWidth_ = 70;
  int32_t blockSize_ = kMemoBlockSize;
  int32_t badBlockSize_ = 0;  // the block size refused by the last open
};

// First block format (table version 83h): text ended by 1Ah 1Ah, memos added at the end.
class MemoFile83 : public MemoFile {
 public:
  using MemoFile::MemoFile;

  // TextSize div 512 + 1 blocks: in place when the old memo has at least as many blocks, else at
  // the next free block of the header, which moves on by that count (old blocks are not reused).
  bool ReserveBlocks(int32_t textSize) override;
  // Nothing: the first format does not reuse blocks.
  void FreeBlocks(BlockNo block) override;
  // The blocks from `block` up to the first that holds a 1Ah, at most to the end of the file.
  int16_t CountBlocks(BlockNo block) override;
  // When the memo is the last one handed out (the next free block follows it), the file is cut
  // before it and the next free block moved back to it; otherwise nothing.
  void ReturnBlocks(BlockNo block, int32_t count, BlockNo fileEnd) override;
  // 1Ah 1Ah at BlockPos; BlockPos + 2.
  void WriteEnd() override;
  void BeginRead() override;
};

// Second block format (table version 8Bh): a block header with the memo length, free runs reused
// first-fit.
class MemoFile8B : public MemoFile {
 public:
  using MemoFile::MemoFile;

  // (TextSize + 8) div 512 + 1 blocks, never the old memo's (it stays whole and linked until the
  // record that links the new one is written: SettleMemos frees it): the first free run that is
  // long enough is taken (its rest stays free as a run of its own), else blocks at the end of the
  // file. Blocks at the end are written before the list's end is moved past them, which waits
  // for SettleMemos: a writer stopped before leaves the list ending at a block that starts a
  // memo, which the next write settles by the records that link the blocks from there on
  // (LinkedBlocks): the file is cut after the last memo a record links and the list's end moved
  // there.
  bool ReserveBlocks(int32_t textSize) override;
  // Puts the memo's run at the head of the free list (runs are not merged).
  void FreeBlocks(BlockNo block) override;
  // Length div 512 + 1 when the block starts with FFh FFh and the memo lies inside the file (and
  // within 32767 blocks), otherwise 0.
  int16_t CountBlocks(BlockNo block) override;
  // The last blocks of the file: the file is cut before them, then the free list's last link
  // moved to the new end. Others: FreeBlocks.
  void ReturnBlocks(BlockNo block, int32_t count, BlockNo fileEnd) override;
  // Nothing: the length in the block header ends the text.
  void WriteEnd() override;
  // Error(1005, 6199) when the block in the buffer does not start with FFh FFh.
  void BeginRead() override;

 protected:
  // Bytes 20-21; 0 (or a header too short to hold them) stands for 512.
  int32_t HeaderBlockSize(const uint8_t* header, std::size_t size) const override;

 private:
  struct Fit {
    BlockNo Cur = 0;       // the first allocated block
    BlockNo Prev = 0;      // the run (or block 0) whose link is changed
    bool Found = false;    // a free run is taken (else blocks from the end of the file)
    uint32_t EndLink = 0;  // at the end: the link in Prev that ends the list
    BlockNo TailAt = 0;    // the list ends inside the file at this block, which starts a memo
  };
  // The list ends at fit.TailAt, inside the file: the file is cut after the last memo that a
  // record links from there on and the list's end moved there. False when that cannot be done.
  bool SettleTail(const Fit& fit, BlockNo fileEnd);
  bool FindFit(int32_t n, BlockNo old, int32_t oldCount, BlockNo fileEnd, uint32_t head, Fit& fit);
};

}  // namespace engine
