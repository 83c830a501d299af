/*
 * Turns block numbers into byte offsets and reads, appends and gives back whole memos there. Reads
 * go through LocateMemo, which opens the file if needed and checks the memo's place against the
 * file's length before its bytes are fetched. WriteMemo and GiveBackBlocks take the lock first and
 * then read the header again, so the cached block size and next free block are current when they
 * are used. Both hold errors back while they change the file, so that it is settled before a
 * failure is passed on.
 */
#include "engine/memo/fpt_memo_file.h"

#include <algorithm>
#include <limits>

#include "engine/memo/memo_file.h"
#include "platform/dos_errors.h"
#include "platform/error_notes.h"
#include "platform/files.h"

namespace engine {
namespace {

constexpr int kLockAttempts = 10;
constexpr int64_t kMemoHeaderSize = 8;
// The most a next free block may lie past the end of the file: a writer that moves the header
// before its blocks land (or one that leaves its last block short) leaves it past the end, but
// never by this much.
constexpr int64_t kMaxHoleBytes = int64_t{1} << 20;
// The largest piece of one DiskFile transfer (records of 1 byte).
constexpr std::size_t kPiece = 32768;

uint32_t BigU32At(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as an int, a first byte of 80h or more
  // would overflow at 24 bits. Bytes 00 00 01 02 give 258.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

void PutBigU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Rounds up: with 64-byte blocks, 512 bytes take 8 blocks and 513 take 9. blockSize must not be 0,
// so callers rule that out first.
int64_t BlocksFor(int64_t bytes, uint16_t blockSize) {
  return (bytes + blockSize - 1) / blockSize;
}

}  // namespace

std::vector<uint8_t> NewFptHeader(uint16_t blockSize) {
  std::vector<uint8_t> header(kFptHeaderSize, 0);
  const uint16_t size = blockSize == 0 ? kFptDefaultBlockSize : blockSize;
  // At the default size this stores 512 / 64 = 8, the first block after the header.
  PutBigU32(header.data(), static_cast<uint32_t>(BlocksFor(kFptHeaderSize, size)));
  header[6] = static_cast<uint8_t>(size >> 8);
  header[7] = static_cast<uint8_t>(size);
  return header;
}

FptMemoFile::FptMemoFile(const std::string& tableName, const std::string& extension)
    : FptMemoFile(tableName, DeferPresenceCheck{}, extension) {
  // During construction a virtual call does not reach a derived class's override. A derived class
  // that needs its own uses the protected constructor and calls CheckPresence itself.
  CheckPresence();
}

FptMemoFile::FptMemoFile(const std::string& tableName, DeferPresenceCheck,
                         const std::string& extension)
    : DiskFile(tableName + extension, kSharedReadWrite) {}

void FptMemoFile::CheckPresence() {
  // Once this is set, EnsureOpen returns at once and ReadMemo gives an empty memo without a second
  // report.
  missing_ = !Exists();
  if (missing_) Error(platform::dos::kFileNotFound, memo_info::kMissing);
}

FptMemoFile::~FptMemoFile() {
  try {
    FptMemoFile::Close();
  } catch (...) {  // reported through Error already; nothing leaves a destructor
  }
}

std::string FptMemoFile::ErrorNote(int code, int info) const {
  if (code == platform::dos::kFileNotFound && info == memo_info::kMissing) return kMissingMemoNote;
  if (code == platform::dos::kSharingViolation && (info == info::kOpen || info == info::kCreate)) {
    return platform::SharingViolationNote("memo file", "this open", OpenMode());
  }
  return DiskFile::ErrorNote(code, info);
}

void FptMemoFile::EnsureOpen() {
  if (IsOpen() || missing_) return;
  Open(1);
  // A damaged header leaves the file open with blockSize_ 0, so an open file alone does not mean
  // that its blocks can be located.
  if (IsOpen()) ReadHeader();
}

void FptMemoFile::Close() {
  DiskFile::Close();
}

int64_t FptMemoFile::FirstMemoBlock() const {
  // 0 while no valid header has been read, which also avoids dividing by 0.
  return blockSize_ == 0 ? 0 : BlocksFor(kFptHeaderSize, blockSize_);
}

std::size_t FptMemoFile::ReadRange(int64_t offset, uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // Keeps each count within the uint16_t passed below: 70000 bytes go as 32768, 32768 and 4464.
    const std::size_t piece = std::min(kPiece, count - done);
    DiskFile::ReadAt(offset + static_cast<int64_t>(done), out + done, static_cast<uint16_t>(piece));
    if (LastError() != platform::dos::kOk) break;
    done += Transferred();
    // A short piece without an error is the end of the file; the caller sees it as a smaller
    // total.
    if (Transferred() < piece) break;
  }
  return done;
}

void FptMemoFile::WriteRange(int64_t offset, const uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  // After a failed piece no later one is written. There is no return value, so callers look at
  // LastError().
  while (done < count && LastError() == platform::dos::kOk) {
    const std::size_t piece = std::min(kPiece, count - done);
    DiskFile::WriteAt(offset + static_cast<int64_t>(done), bytes + done,
                      static_cast<uint16_t>(piece));
    done += piece;
  }
}

int64_t FptMemoFile::FileBytes() {
  int64_t bytes = 0;
  int rc = IsOpen() ? platform::FileLength(Handle(), bytes) : platform::dos::kFileNotOpen;
  if (!IoStep(rc, info::kFileSize)) return -1;
  return bytes;
}

bool FptMemoFile::ReadHeader() {
  uint8_t header[8] = {};
  IoStep(platform::dos::kOk, info::kReadAt);
  std::size_t got = IsOpen() ? ReadRange(0, header, sizeof header) : 0;
  if (LastError() != platform::dos::kOk) return false;
  // Stored only after the read succeeded, so a read error keeps the earlier values. Bytes 00 40
  // give 64.
  blockSize_ = static_cast<uint16_t>(header[6] << 8 | header[7]);
  nextFree_ = BigU32At(header);
  if (got < sizeof header || blockSize_ == 0) {
    // Also clears a size taken from a short header, so that LocateMemo answers kBadFile.
    blockSize_ = 0;
    // GiveBackBlocks gets here between HoldErrors and ReleaseErrors, where the damage is entered
    // as a failed step and comes back as its return code.
    if (ErrorsHeld()) {
      IoStep(memo_error::kDamaged, fpt_info::kBadHeader);
    } else {
      Error(memo_error::kDamaged, fpt_info::kBadHeader);
    }
    return false;
  }
  return true;
}

FptMemoPlace FptMemoFile::LocateMemo(BlockNo block) {
  FptMemoPlace place;
  if (block <= 0) return place;
  EnsureOpen();
  if (!IsOpen() || blockSize_ == 0) {
    place.Result = FptMemoPlace::kBadFile;
    return place;
  }
  if (block < FirstMemoBlock()) {
    place.Result = FptMemoPlace::kInHeader;
    return place;
  }
  const int64_t fileBytes = FileBytes();
  // Widened before multiplying, since a block number times the block size can pass 32 bits.
  const int64_t offset = static_cast<int64_t>(block) * blockSize_;
  uint8_t head[kMemoHeaderSize] = {};
  // The order counts: an unknown length or a place past the end is settled before anything is
  // read. Block 8 of 64 bytes starts at 512, so the file must hold at least 520 bytes.
  if (fileBytes < 0 || offset + kMemoHeaderSize > fileBytes ||
      ReadRange(offset, head, sizeof head) < sizeof head) {
    place.Result = FptMemoPlace::kHeaderPastEnd;
    return place;
  }
  place.Type = BigU32At(head);
  place.Length = BigU32At(head + 4);
  // A length of 100 makes 108 bytes with the memo header, which is 2 blocks of 64.
  place.Blocks = BlocksFor(kMemoHeaderSize + place.Length, blockSize_);
  place.Result = offset + kMemoHeaderSize + place.Length > fileBytes ||
                         static_cast<int64_t>(place.Length) > kMaxFptMemoBytes
                     ? FptMemoPlace::kLengthPastEnd
                     : FptMemoPlace::kFound;
  return place;
}

FptMemo FptMemoFile::ReadMemo(BlockNo block) {
  FptMemo memo;
  if (block <= 0) return memo;
  const FptMemoPlace place = LocateMemo(block);
  if (place.Result == FptMemoPlace::kBadFile) {
    // kBadFile also covers a file that is not open. Error is raised only when the file is open and
    // no error stands, so that a failure just reported is not repeated.
    if (IsOpen() && LastError() == platform::dos::kOk) {
      Error(memo_error::kDamaged, fpt_info::kBadHeader);
    }
    return memo;
  }
  if (place.Result != FptMemoPlace::kFound) {
    Error(memo_error::kDamaged, fpt_info::kMemoOutside);
    return memo;
  }
  memo.Type = place.Type;
  // The length comes from the file, but LocateMemo has already held it against the file's size and
  // kMaxFptMemoBytes, which bounds this allocation.
  memo.Bytes.resize(place.Length);
  const int64_t offset = static_cast<int64_t>(block) * blockSize_ + kMemoHeaderSize;
  std::size_t got =
      ReadRange(offset, reinterpret_cast<uint8_t*>(memo.Bytes.data()), memo.Bytes.size());
  if (got < memo.Bytes.size()) {
    // The file became shorter since it was measured (another station's undo): no memo.
    memo.Bytes.clear();
    if (LastError() == platform::dos::kOk) Error(memo_error::kDamaged, fpt_info::kMemoOutside);
  }
  return memo;
}

// Serialises the writers on byte 0. A file that is not shared needs no lock; the callers still
// call Unlock on their way out.
bool FptMemoFile::TakeLock() {
  if (!Shared()) return true;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (Lock(0, 1) == 0) return true;
  }
  return false;
}

bool FptMemoFile::NextFreeSound(uint32_t next, int64_t fileBytes) {
  const int64_t offset = static_cast<int64_t>(next) * blockSize_;
  // A block below the first would overwrite the header, and one above the BlockNo maximum could
  // not be returned as a block number.
  if (next < FirstMemoBlock() ||
      next > static_cast<uint32_t>(std::numeric_limits<BlockNo>::max()) ||
      offset > fileBytes + kMaxHoleBytes) {
    return false;
  }
  if (offset >= fileBytes || !linkedBlocks_) return true;
  // Inside the file: the blocks from there on must be a stopped writer's, linked by no record,
  // and no memo before them may reach into them.
  std::vector<BlockNo> linked;
  // Asks from the first memo block, not from next, because a memo that starts earlier can still
  // reach past next.
  if (!linkedBlocks_(static_cast<BlockNo>(FirstMemoBlock()), linked)) return false;
  for (BlockNo b : linked) {
    if (b <= 0) continue;
    if (static_cast<int64_t>(b) >= next) return false;
    const FptMemoPlace place = LocateMemo(b);
    // A memo at block 8 with 3 blocks ends before 11: next = 11 passes, next = 10 is refused.
    if (place.Result == FptMemoPlace::kFound && b + place.Blocks > next) return false;
  }
  return true;
}

BlockNo FptMemoFile::WriteMemo(BlockNo old, uint32_t type, std::string_view bytes) {
  if (bytes.empty()) return 0;
  if (static_cast<int64_t>(bytes.size()) > kMaxFptMemoBytes) {
    Error(memo_error::kTooLong, fpt_info::kTooLong);
    return old;
  }
  EnsureOpen();
  if (!IsOpen()) return old;
  if (!TakeLock()) {
    Error(platform::dos::kAccessDenied, memo_info::kHeaderLock);
    return old;
  }
  // Read again under the lock, since another station may have moved the next free block since the
  // last read.
  if (!ReadHeader()) {
    Unlock();
    return old;
  }
  const int64_t fileBytes = FileBytes();
  if (fileBytes < 0) {
    Unlock();
    return old;
  }
  const uint32_t next = nextFree_;
  if (!NextFreeSound(next, fileBytes)) {
    Unlock();
    Error(memo_error::kDamaged, fpt_info::kNextFreeDamaged);
    return old;
  }
  const int64_t blocks =
      BlocksFor(kMemoHeaderSize + static_cast<int64_t>(bytes.size()), blockSize_);
  // The block after the memo becomes the next free one, so it has to fit a BlockNo too.
  if (static_cast<int64_t>(next) + blocks > std::numeric_limits<BlockNo>::max()) {
    Unlock();
    Error(memo_error::kTooLong, fpt_info::kTooLong);
    return old;
  }
  // Whole blocks of zeros, so the rest of the last block is already 00h: 100 bytes at block size
  // 64 fill 108 of 128.
  std::vector<uint8_t> memo(static_cast<std::size_t>(blocks) * blockSize_, 0);
  PutBigU32(memo.data(), type);
  PutBigU32(memo.data() + 4, static_cast<uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), memo.begin() + kMemoHeaderSize);
  const int64_t offset = static_cast<int64_t>(next) * blockSize_;

  // What the write overwrites, kept for its undo: the header's link and the bytes of the file
  // from the memo's start (a stopped writer's blocks).
  uint8_t headerBefore[4] = {};
  PutBigU32(headerBefore, next);
  std::vector<uint8_t> keptTail;
  if (offset < fileBytes) {
    // Keeps only bytes that exist and will be overwritten: a 128-byte memo at offset 960 of a
    // 1000-byte file keeps 40.
    keptTail.resize(static_cast<std::size_t>(
        std::min<int64_t>(fileBytes - offset, static_cast<int64_t>(memo.size()))));
    keptTail.resize(ReadRange(offset, keptTail.data(), keptTail.size()));
  }

  // From here a failure is kept back until the undo is done and the lock released.
  HoldErrors();
  WriteRange(offset, memo.data(), memo.size());
  // The link moves only after the blocks are written; otherwise the header would count blocks that
  // never arrived.
  if (LastError() == platform::dos::kOk) {
    uint8_t link[4] = {};
    PutBigU32(link, next + static_cast<uint32_t>(blocks));
    WriteRange(0, link, sizeof link);
  }
  int failedInfo = 0;
  const int code = ReleaseErrors(failedInfo);
  if (code != platform::dos::kOk) {
    // The cut first: it frees the room that putting the kept bytes back may need.
    int64_t now = 0;
    int rc = platform::FileLength(Handle(), now);
    if (rc == platform::dos::kOk && now != fileBytes) {
      rc = platform::TruncateFile(Handle(), static_cast<uint64_t>(fileBytes));
    }
    // Writes through the platform directly, because WriteRange writes nothing while LastError() is
    // set. Each call is tried even after an earlier undo step failed, and rc keeps the first
    // failure. A short write without a code counts as kDiskWriteError.
    auto putBack = [&](int64_t at, const uint8_t* data, std::size_t count) {
      std::size_t put = 0;
      int wrc = platform::WriteBytes(Handle(), static_cast<uint64_t>(at), data, count, put);
      if (wrc == platform::dos::kOk && put < count) wrc = platform::dos::kDiskWriteError;
      if (rc == platform::dos::kOk) rc = wrc;
    };
    if (!keptTail.empty()) putBack(offset, keptTail.data(), keptTail.size());
    putBack(0, headerBefore, sizeof headerBefore);
    Unlock();
    Error(code, failedInfo);
    if (rc != platform::dos::kOk) Error(rc, info::kTruncate);
    return old;
  }
  // Follows the file only after both writes succeeded.
  nextFree_ = next + static_cast<uint32_t>(blocks);
  Unlock();
  return static_cast<BlockNo>(next);
}

int FptMemoFile::GiveBackBlocks(BlockNo block) {
  if (block <= 0 || !IsOpen()) return platform::dos::kOk;
  if (!TakeLock()) return platform::dos::kAccessDenied;
  HoldErrors();
  if (ReadHeader()) {
    const FptMemoPlace place = LocateMemo(block);
    // Only the last memo can go back: at block 20 with 3 blocks, nextFree_ must be 23. If another
    // memo was added since, nothing changes and the result is 0.
    if (place.Result == FptMemoPlace::kFound && block + place.Blocks == nextFree_) {
      const int64_t cut = static_cast<int64_t>(block) * blockSize_;
      int64_t bytes = FileBytes();
      if (bytes > cut) {
        IoStep(platform::TruncateFile(Handle(), static_cast<uint64_t>(cut)), info::kTruncate);
      }
      // The link moves back only after the cut. A stop in between leaves the next free block past
      // the end, which NextFreeSound accepts within kMaxHoleBytes.
      if (LastError() == platform::dos::kOk) {
        uint8_t link[4] = {};
        PutBigU32(link, static_cast<uint32_t>(block));
        WriteRange(0, link, sizeof link);
        if (LastError() == platform::dos::kOk) nextFree_ = static_cast<uint32_t>(block);
      }
    }
  }
  int failedInfo = 0;
  const int code = ReleaseErrors(failedInfo);
  Unlock();
  return code;
}

}  // namespace engine
