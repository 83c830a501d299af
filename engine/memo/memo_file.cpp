#include "engine/memo/memo_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/byte_coding.h"
#include "engine/memo/memo_bytes.h"
#include "platform/dos_errors.h"
#include "platform/error_notes.h"
#include "platform/error_texts.h"
#include "platform/files.h"
#include "platform/module_state.h"

namespace engine {
namespace {

constexpr uint8_t kEndOfText = 0x1A;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kSoftEndByte = 0x8D;
constexpr uint8_t kHardEndByte = 0x0D;
constexpr uint8_t kMemoStartMark = 0xFF;
constexpr uint16_t kTextOffset = 8;
constexpr int kHeaderLockAttempts = 10;
constexpr int32_t kCreatorHeaderSize = 24;
constexpr int32_t kMaxCount16 = std::numeric_limits<int16_t>::max();
constexpr int64_t kMaxCount32 = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxBlockCount = 0xFFFF;  // BlockCount is 16 bits

// A link of the second format's free list that lies past the end of the file by no more than a
// memo's blocks is the end of the list: an allocation at the end moves the link before it writes
// the memo's blocks, so a writer stopped in between leaves the link up to that many blocks past
// the end. The blocks from the end of the file on are free whatever the link says.
bool EndsPastTheFile(int64_t link, int64_t fileEnd) {
  return link > fileEnd && link - fileEnd <= kMaxMemoBlocks;
}

bool IsBreak(char c) {
  return c == ' ' || c == '-';
}

// Builds memo text into lines as the reader does: a hard line end (0Dh) ends a line (also an
// empty one), a soft one (8Dh) turns into running text (with a blank after any character but a
// blank or hyphen), 0Ah is skipped, 1Ah ends the text, and a line longer than `width` is cut
// after its last blank or hyphen (or after `width` characters) and ends soft. Each line goes to
// `add` as it is built; when `add` answers false the building stops.
void BuildLines(std::string_view bytes, int32_t width,
                const std::function<bool(uint8_t, const std::string&)>& add) {
  MemoWorkState& w = MemoWork();
  std::string& line = w.LineBuffer;
  line.clear();
  w.LineLength = 0;
  auto emit = [&](uint8_t ending) {
    bool more = add(ending, line);
    line.clear();
    w.LineLength = 0;
    return more;
  };
  for (char ch : bytes) {
    const auto c = static_cast<uint8_t>(ch);
    if (c == kEndOfText) break;
    if (c == kLineFeed) continue;
    if (c == kHardEndByte) {
      if (!emit(kHardLineEnd)) return;
      continue;
    }
    if (c == kSoftEndByte) {
      if (!line.empty() && !IsBreak(line.back())) line.push_back(' ');
    } else {
      line.push_back(ch);
    }
    w.LineLength = static_cast<int32_t>(line.size());
    if (w.LineLength <= width) continue;
    // The line is width + 1 characters long: cut it after its last blank or hyphen, or after
    // `width` characters when it has none.
    std::size_t cut = line.size();
    while (cut > 0 && !IsBreak(line[cut - 1])) --cut;
    if (cut == 0) cut = static_cast<std::size_t>(width);
    std::string rest = line.substr(cut);
    line.resize(cut);
    if (!emit(kSoftLineEnd)) return;
    line = rest;
    w.LineLength = static_cast<int32_t>(line.size());
  }
  if (!line.empty()) emit(kHardLineEnd);
}

}  // namespace

void MemoWorkState::Reset() {
  *this = MemoWorkState{};
}

MemoWorkState& MemoWork() {
  static platform::ModuleState<MemoWorkState> state;
  return *state;
}

// --- MemoFile ---------------------------------------------------------------------------------

MemoFile::MemoFile(const std::string& tableName, uint8_t version, const std::string& extension)
    : MemoFile(tableName, version, DeferPresenceCheck{}, extension) {
  CheckPresence();
}

MemoFile::MemoFile(const std::string& tableName, uint8_t version, DeferPresenceCheck,
                   const std::string& extension)
    : DiskFile(tableName + extension, kSharedReadWrite), version_(version) {}

std::string MemoFile::ErrorNote(int code, int info) const {
  if (code == platform::dos::kFileNotFound && info == memo_info::kMissing) return kMissingMemoNote;
  if (code == memo_error::kDamaged && info == memo_info::kBadBlockSize) {
    return "its header gives a block size of " + std::to_string(badBlockSize_) +
           " bytes; multiples of " + std::to_string(kMinMemoBlockSize) + " up to " +
           std::to_string(kMaxMemoBlockSize) + " are read";
  }
  if (code == platform::dos::kSharingViolation && (info == info::kOpen || info == info::kCreate)) {
    return platform::SharingViolationNote("memo file", "this open", OpenMode());
  }
  return DiskFile::ErrorNote(code, info);
}

void MemoFile::CheckPresence() {
  if (Exists()) {
    memoState_ = MemoFileState::kClosed;
  } else {
    memoState_ = MemoFileState::kMissing;
    Error(platform::dos::kFileNotFound, memo_info::kMissing);
  }
}

MemoFile::~MemoFile() {
  try {
    MemoFile::Close();
  } catch (...) {  // reported through Error already; nothing leaves a destructor
  }
}

void MemoFile::Close() {
  // Memos that wait for their record are left for the next write to settle (LinkedBlocks).
  endLink_ = EndLink{};
  lines_.FreeAll();
  DiskFile::Close();
  memoState_ = MemoFileState::kClosed;
}

int32_t MemoFile::HeaderBlockSize(const uint8_t* /*header*/, std::size_t /*size*/) const {
  return kMemoBlockSize;
}

void MemoFile::EnsureOpen() {
  if (memoState_ == MemoFileState::kOpen) return;
  Open(kMemoBlockSize);
  if (!IsOpen()) return;
  // The block size comes from the header; a file of other blocks is opened anew with records of
  // its block size, so that every position stays a block.
  std::array<uint8_t, kBlockSizeAt + 2> header{};
  std::size_t got = 0;
  if (platform::ReadBytes(Handle(), 0, header.data(), header.size(), got) != platform::dos::kOk) {
    got = 0;
  }
  int32_t size = HeaderBlockSize(header.data(), got);
  if (!IsMemoBlockSize(size)) {
    DiskFile::Close();
    badBlockSize_ = size;
    Error(memo_error::kDamaged, memo_info::kBadBlockSize);
    return;
  }
  blockSize_ = size;
  if (blockSize_ != kMemoBlockSize) {
    DiskFile::Close();
    Open(static_cast<uint16_t>(blockSize_));
    if (!IsOpen()) return;
  }
  memoState_ = MemoFileState::kOpen;
}

void MemoFile::SetLineWidth(int16_t width) {
  lineWidth_ = static_cast<uint16_t>(width);
}

void MemoFile::ClearLines() {
  if (lines_.Count() > 0) lines_.FreeAll();
}

int16_t MemoFile::LineCount() {
  return static_cast<int16_t>(lines_.Count());
}

std::string MemoFile::GetLine(int16_t index) {
  const TextLine* line = lines_.ItemAt(index);
  if (line == nullptr) return std::string();
  lastEnding_ = line->Ending;
  return line->Text;
}

void MemoFile::StoreLine(int16_t index, const std::string& text) {
  if (index < 0) {
    lines_.AddLine(kHardLineEnd, text);
  } else if (index < lines_.Count()) {
    lines_.InsertLine(kHardLineEnd, text, index);
  }
}

void MemoFile::ReadBlock(BlockNo block, uint8_t fill) {
  MemoWorkState& w = MemoWork();
  std::fill_n(w.BlockBuffer.begin(), blockSize_, fill);
  ReadAt(block, w.BlockBuffer.data(), 1);
}

void MemoFile::WriteBlock(BlockNo block) {
  if (undoActive_) {
    if (writeFailed_) return;  // once a write has failed, nothing more is written
    KeepForUndo(block);
  }
  WriteAt(block, MemoWork().BlockBuffer.data(), 1);
  if (undoActive_ && LastError() != platform::dos::kOk) writeFailed_ = true;
}

void MemoFile::KeepForUndo(BlockNo block) {
  int64_t offset = static_cast<int64_t>(block) * blockSize_;
  if (block < 0 || offset >= lengthBefore_) return;  // beyond the old end: the cut removes it
  for (const KeptBlock& k : kept_) {
    if (k.Block == block) return;  // kept at its first write
  }
  KeptBlock k;
  k.Block = block;
  k.Bytes.resize(static_cast<std::size_t>(std::min<int64_t>(blockSize_, lengthBefore_ - offset)));
  std::size_t got = 0;
  if (platform::ReadBytes(Handle(), static_cast<uint64_t>(offset), k.Bytes.data(), k.Bytes.size(),
                          got) != platform::dos::kOk) {
    got = 0;
  }
  k.Bytes.resize(got);
  kept_.push_back(std::move(k));
}

void MemoFile::BeginUndo() {
  kept_.clear();
  writeFailed_ = false;
  lengthBefore_ = FileBytes();
  HoldErrors();
  undoActive_ = true;
}

int MemoFile::EndUndo(int& infoNumber, int& undoCode) {
  undoActive_ = false;
  int code = ReleaseErrors(infoNumber);
  undoCode = platform::dos::kOk;
  if (code != platform::dos::kOk) {
    // The cut comes first: it frees the space that putting the kept blocks back may need.
    int64_t now = 0;
    int rc = platform::FileLength(Handle(), now);
    if (rc == platform::dos::kOk && now != lengthBefore_) {
      rc = platform::TruncateFile(Handle(), static_cast<uint64_t>(lengthBefore_));
    }
    for (const KeptBlock& k : kept_) {
      std::size_t put = 0;
      int wrc = platform::WriteBytes(
          Handle(), static_cast<uint64_t>(k.Block) * static_cast<uint64_t>(blockSize_),
          k.Bytes.data(), k.Bytes.size(), put);
      if (wrc == platform::dos::kOk && put < k.Bytes.size()) wrc = platform::dos::kDiskWriteError;
      if (rc == platform::dos::kOk) rc = wrc;
    }
    undoCode = rc;
  }
  kept_.clear();
  writeFailed_ = false;
  return code;
}

int64_t MemoFile::FileBytes() {
  int64_t bytes = 0;
  int rc = IsOpen() ? platform::FileLength(Handle(), bytes) : platform::dos::kFileNotOpen;
  if (!IoStep(rc, info::kFileSize)) return 0;
  return bytes;
}

BlockNo MemoFile::BlocksInFile() {
  int64_t blocks = (FileBytes() + blockSize_ - 1) / blockSize_;
  return static_cast<BlockNo>(std::min<int64_t>(blocks, std::numeric_limits<BlockNo>::max()));
}

bool MemoFile::ReadHeaderBlock() {
  bool shortHeader = FileBytes() < blockSize_;
  ReadBlock(0, 0);
  if (shortHeader) {
    uint8_t* buf = MemoWork().BlockBuffer.data();
    std::fill(buf + kCreatorHeaderSize, buf + blockSize_, 0);
  }
  return shortHeader;
}

int32_t MemoFile::WrapWidth() const {
  return std::clamp<int32_t>(lineWidth_, 1, 255);
}

std::string MemoFile::ReadMemoBytes(BlockNo block) {
  MemoWorkState& w = MemoWork();
  memoBlock_ = block;
  blockCount_ = 0;
  std::string text;
  if (block <= 0) return text;

  const uint8_t* buf = w.BlockBuffer.data();
  BlockNo fileEnd = BlocksInFile();
  ReadBlock(block, kEndOfText);
  BeginRead();
  // Counted in 64 bits: a text without an end runs on to the end of the file, however long.
  int64_t byteCount = w.ByteCount;
  int32_t blocksRead = 0;
  BlockNo current = block;
  while (true) {
    ++blocksRead;
    if (!w.AtEnd && w.BlockPos < blockSize_) {
      int64_t count = blockSize_ - w.BlockPos;
      if (w.MemoLength > 0) count = std::min<int64_t>(count, w.MemoLength - byteCount);
      const uint8_t* from = buf + w.BlockPos;
      const void* stop = std::memchr(from, kEndOfText, static_cast<std::size_t>(count));
      if (stop != nullptr) {
        count = static_cast<const uint8_t*>(stop) - from;
        w.AtEnd = true;
      }
      text.append(reinterpret_cast<const char*>(from), static_cast<std::size_t>(count));
      w.BlockPos += static_cast<int32_t>(count);
      byteCount += count;
      if (w.MemoLength > 0 && byteCount >= w.MemoLength) w.AtEnd = true;
    }
    if (w.AtEnd) break;
    ++current;
    if (current >= fileEnd) {  // the text runs into the end of the file: it ends there
      w.AtEnd = true;
      break;
    }
    ReadBlock(current, kEndOfText);
    w.BlockPos = 0;
  }
  w.ByteCount = static_cast<int32_t>(std::min<int64_t>(byteCount, kMaxCount32));
  blockCount_ = static_cast<uint16_t>(std::min<int32_t>(blocksRead, 0xFFFF));
  return text;
}

void MemoFile::ReadMemo(BlockNo block) {
  ClearLines();
  std::string bytes = ReadMemoBytes(block);
  BuildLines(bytes, WrapWidth(), [this](uint8_t ending, const std::string& text) {
    lines_.AddLine(ending, text);
    return true;
  });
}

MemoFit MemoFile::ReadMemoChecked(BlockNo block) {
  ClearLines();
  std::string bytes = ReadMemoBytes(block);
  std::string written;  // the lines as WriteMemo writes them
  bool full = false;
  BuildLines(bytes, WrapWidth(), [&](uint8_t ending, const std::string& text) {
    if (lines_.Count() >= StringCollection::kMaxCapacity) {
      full = true;
      return false;
    }
    lines_.AddLine(ending, text);
    written += text;
    written.push_back(static_cast<char>(ending == kSoftLineEnd ? kSoftEndByte : kHardEndByte));
    written.push_back(static_cast<char>(kLineFeed));
    return true;
  });
  if (full) return MemoFit::kTooManyLines;
  std::string text = MemoBytesToText(bytes);
  if (!text.empty() && text.back() != '\n') text.push_back('\n');  // the last line gets its end
  return text == MemoBytesToText(written) ? MemoFit::kFits : MemoFit::kChanged;
}

// Copies bytes to the block buffer at BlockPos; each time the bytes pass the end of the block,
// the block is written to CurrentBlock and the bytes that ran over are carried to the start.
void MemoFile::PutBytes(const uint8_t* bytes, std::size_t count) {
  MemoWorkState& w = MemoWork();
  uint8_t* buf = w.BlockBuffer.data();
  while (count > 0) {
    std::size_t room =
        static_cast<std::size_t>(blockSize_ + MemoWorkState::kCarrySize - w.BlockPos);
    std::size_t n = std::min(count, room);
    std::memcpy(buf + w.BlockPos, bytes, n);
    w.BlockPos += static_cast<int32_t>(n);
    bytes += n;
    count -= n;
    while (w.BlockPos >
           blockSize_) {  // blocks shorter than the room behind them pass more than one
      WriteBlock(w.CurrentBlock);
      ++w.CurrentBlock;
      std::memmove(buf, buf + blockSize_, static_cast<std::size_t>(w.BlockPos - blockSize_));
      w.BlockPos -= blockSize_;
    }
  }
}

bool MemoFile::TakeHeaderLock() {
  if (!Shared()) return true;
  for (int attempt = 0; attempt < kHeaderLockAttempts; ++attempt) {
    if (Lock(0, 1) == 0) return true;
  }
  Error(platform::dos::kAccessDenied, memo_info::kHeaderLock);
  return false;
}

BlockNo MemoFile::WriteMemo(BlockNo block, EndLinking linking) {
  return WriteText(block, lines_.TextSize(), linking, [this] {
    std::string bytes;
    for (int i = 0; i < lines_.Count(); ++i) {
      const TextLine* line = lines_.Items()[i];
      if (line == nullptr) continue;
      bytes.assign(line->Text);
      bytes.push_back(
          static_cast<char>(line->Ending == kSoftLineEnd ? kSoftEndByte : kHardEndByte));
      bytes.push_back(static_cast<char>(kLineFeed));
      PutBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
  });
}

BlockNo MemoFile::WriteMemoBytes(BlockNo block, std::string_view bytes, EndLinking linking) {
  if (bytes.size() > static_cast<std::size_t>(MaxTextBytes())) {
    Error(memo_error::kTooLong, memo_info::kTooLong);
    return block;
  }
  return WriteText(block, static_cast<int32_t>(bytes.size()), linking, [this, bytes] {
    PutBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  });
}

BlockNo MemoFile::WriteText(BlockNo block, int32_t textSize, EndLinking linking,
                            const std::function<void()>& putText) {
  if (!TakeHeaderLock()) return block;
  memoBlock_ = block;
  if (textSize == 0) {
    UnlockUnlessUnsettled();
    return 0;
  }
  EndLink endBefore = endLink_;
  // Ends the undo on every path, also when an Error of ReserveBlocks does not return.
  struct UndoScope {
    MemoFile& File;
    int Code = 0;
    int Info = 0;
    int UndoCode = 0;
    bool Ended = false;
    void End() {
      if (!Ended) Code = File.EndUndo(Info, UndoCode);
      Ended = true;
    }
    ~UndoScope() { End(); }
  } undo{*this};
  BeginUndo();
  if (!ReserveBlocks(textSize)) {
    undo.End();
    memoBlock_ = block;
    endLink_ = endBefore;
    UnlockUnlessUnsettled();
    if (undo.Code != platform::dos::kOk) Error(undo.Code, undo.Info);
    return block;
  }
  MemoWorkState& w = MemoWork();
  w.CurrentBlock = memoBlock_;
  putText();
  if (w.BlockPos == blockSize_) {
    WriteBlock(w.CurrentBlock);
    ++w.CurrentBlock;
    w.BlockPos = 0;
  }
  WriteEnd();
  if (w.BlockPos < blockSize_) {
    std::fill(w.BlockBuffer.begin() + w.BlockPos, w.BlockBuffer.begin() + blockSize_, 0);
  }
  WriteBlock(w.CurrentBlock);
  // A memo taken at the end that no record write settles at once joins the list now, while the
  // lock is still held: blocks first, then the list's end, so a stop in between leaves the list
  // ending at this memo's start, which the next write gives back unless a record links it. A
  // memo that joins others waiting for their record waits with them.
  if (linking == EndLinking::kAtOnce && endLink_.Active && !endBefore.Active) LinkEndNow();
  // Without a table, no record write follows: the memo replaced is freed with the write.
  if (!linkedBlocks_ && block > 0 && memoBlock_ != block) FreeBlocks(block);
  undo.End();
  if (undo.Code != platform::dos::kOk) endLink_ = endBefore;
  UnlockUnlessUnsettled();
  if (undo.Code != platform::dos::kOk) {
    memoBlock_ = block;
    Error(undo.Code, undo.Info);
    if (undo.UndoCode != platform::dos::kOk) Error(undo.UndoCode, info::kTruncate);
    return block;
  }
  return memoBlock_;
}

int MemoFile::GiveBackBlocks(BlockNo block) {
  if (block <= 0 || !IsOpen()) return platform::dos::kOk;
  if (Shared()) {
    bool held = false;
    for (int attempt = 0; attempt < kHeaderLockAttempts && !held; ++attempt) {
      held = Lock(0, 1) == 0;
    }
    if (!held) return platform::dos::kAccessDenied;
  }
  HoldErrors();
  int32_t count = CountBlocks(block);
  BlockNo fileEnd = BlocksInFile();
  if (count > 0 && endLink_.Active && static_cast<uint32_t>(block) >= endLink_.Old &&
      block + count == fileEnd) {
    // Written at the end and not yet linked by the list: the cut is all it takes.
    CutAt(block);
    endLink_.Next = static_cast<uint32_t>(block);
    if (LastError() != platform::dos::kOk || endLink_.Next == endLink_.Old) endLink_ = EndLink{};
  } else if (count > 0 && !(endLink_.Active && static_cast<uint32_t>(block) >= endLink_.Old)) {
    ReturnBlocks(block, count, fileEnd);
  }
  // A memo behind the list's end that another written after it keeps from the cut stays unused:
  // freeing it would link the list into blocks it does not reach yet.
  int infoNumber = 0;
  int code = ReleaseErrors(infoNumber);
  UnlockUnlessUnsettled();
  return code;
}

int MemoFile::SettleMemos(const std::vector<BlockNo>& replaced) {
  if ((!endLink_.Active && replaced.empty()) || !IsOpen()) return platform::dos::kOk;
  if (Shared() && !endLink_.Active) {
    bool held = false;
    for (int attempt = 0; attempt < kHeaderLockAttempts && !held; ++attempt) {
      held = Lock(0, 1) == 0;
    }
    if (!held) return platform::dos::kAccessDenied;
  }
  HoldErrors();
  if (endLink_.Active) LinkEndNow();
  for (BlockNo old : replaced) {
    if (LastError() == platform::dos::kOk) FreeBlocks(old);
  }
  int infoNumber = 0;
  int code = ReleaseErrors(infoNumber);
  Unlock();
  return code;
}

void MemoFile::LinkEndNow() {
  uint8_t* buf = MemoWork().BlockBuffer.data();
  ReadBlock(endLink_.Prev, 0);
  PutU32(buf, endLink_.Next);
  WriteBlock(endLink_.Prev);
  endLink_ = EndLink{};
}

void MemoFile::UnlockUnlessUnsettled() {
  if (!endLink_.Active) Unlock();
}

void MemoFile::CutAt(BlockNo block) {
  int64_t offset = static_cast<int64_t>(block) * BlockSize();
  int rc = IsOpen() ? platform::TruncateFile(Handle(), static_cast<uint64_t>(offset))
                    : platform::dos::kFileNotOpen;
  IoStep(rc, info::kTruncate);
}

// --- MemoFile83 -------------------------------------------------------------------------------

bool MemoFile83::ReserveBlocks(int32_t textSize) {
  MemoWorkState& w = MemoWork();
  int32_t n = textSize / BlockSize() + 1;
  bool inPlace = MemoBlock() > 0 && CountBlocks(MemoBlock()) >= n;
  if (!inPlace) {
    ReadHeaderBlock();
    // The next free block lies at most a memo's length beyond the end of the file (a write that
    // was cut short after the header); 0 would be the header itself.
    int64_t limit = static_cast<int64_t>(BlocksInFile()) + kMaxBlockCount;
    uint32_t next = U32At(w.BlockBuffer.data());
    if (next == 0 || next > limit ||
        next > static_cast<uint32_t>(std::numeric_limits<BlockNo>::max() - n)) {
      Error(memo_error::kDamaged, memo_info::kFreeListDamaged);
      return false;
    }
    SetMemoBlock(static_cast<BlockNo>(next));
    PutU32(w.BlockBuffer.data(), next + static_cast<uint32_t>(n));
    WriteBlock(0);
  }
  SetBlockCount(static_cast<uint16_t>(std::min<int32_t>(n, 0xFFFF)));
  w.BlockPos = 0;
  return true;
}

void MemoFile83::FreeBlocks(BlockNo /*block*/) {}

int16_t MemoFile83::CountBlocks(BlockNo block) {
  if (block < 1) return 0;
  const uint8_t* buf = MemoWork().BlockBuffer.data();
  BlockNo fileEnd = BlocksInFile();
  int32_t count = 0;
  for (int32_t b = block; b < fileEnd && count < kMaxCount16; ++b) {
    ReadBlock(b, kEndOfText);
    ++count;
    if (std::memchr(buf, kEndOfText, static_cast<std::size_t>(BlockSize())) != nullptr) break;
  }
  return static_cast<int16_t>(count);
}

void MemoFile83::ReturnBlocks(BlockNo block, int32_t count, int32_t /*fileEnd*/) {
  uint8_t* buf = MemoWork().BlockBuffer.data();
  ReadBlock(0, 0);
  if (U32At(buf) != static_cast<uint32_t>(block) + static_cast<uint32_t>(count)) return;
  // The cut first: a stop before the header is written leaves the next free block past the end,
  // which the next write takes as it is.
  if (FileBytes() > static_cast<int64_t>(block) * BlockSize()) CutAt(block);
  if (LastError() != platform::dos::kOk) return;
  ReadBlock(0, 0);
  PutU32(buf, static_cast<uint32_t>(block));
  WriteBlock(0);
}

void MemoFile83::WriteEnd() {
  MemoWorkState& w = MemoWork();
  w.BlockBuffer[static_cast<std::size_t>(w.BlockPos)] = kEndOfText;
  w.BlockBuffer[static_cast<std::size_t>(w.BlockPos) + 1] = kEndOfText;
  w.BlockPos += 2;
}

void MemoFile83::BeginRead() {
  MemoWorkState& w = MemoWork();
  w.MemoLength = 0;
  w.BlockPos = 0;
  w.ByteCount = 0;
  w.AtEnd = false;
}

// --- MemoFile8B -------------------------------------------------------------------------------

int16_t MemoFile8B::CountBlocks(BlockNo block) {
  if (block < 1) return 0;
  BlockNo fileEnd = BlocksInFile();
  if (block >= fileEnd) return 0;
  ReadBlock(block, kEndOfText);
  const uint8_t* buf = MemoWork().BlockBuffer.data();
  if (buf[0] != kMemoStartMark || buf[1] != kMemoStartMark) return 0;
  // A length that reaches beyond the end of the file is damage: its blocks are not counted, so
  // they are never freed over whatever follows them.
  int64_t count = static_cast<int64_t>(U32At(buf + 4)) / BlockSize() + 1;
  if (block + count > fileEnd || count > kMaxCount16) return 0;
  return static_cast<int16_t>(count);
}

void MemoFile8B::FreeBlocks(BlockNo block) {
  int16_t count = CountBlocks(block);
  if (count <= 0) return;  // no memo starts there: nothing to free
  uint8_t* buf = MemoWork().BlockBuffer.data();
  ReadBlock(0, 0);
  PutU32(buf + 4, static_cast<uint32_t>(count));
  WriteBlock(block);
  PutU32(buf, static_cast<uint32_t>(block));
  PutU32(buf + 4, 0);
  WriteBlock(0);
}

void MemoFile8B::ReturnBlocks(BlockNo block, int32_t count, BlockNo fileEnd) {
  if (block + count != fileEnd) {
    FreeBlocks(block);
    return;
  }
  // The cut first: until the list's last link is moved, it lies past the new end by the memo's
  // blocks, which ends the list there as well.
  CutAt(block);
  if (LastError() != platform::dos::kOk) return;
  uint8_t* buf = MemoWork().BlockBuffer.data();
  ReadBlock(0, 0);
  BlockNo prev = 0;
  int64_t cur = U32At(buf);
  for (int32_t runs = 0; runs < fileEnd; ++runs) {
    if (cur == fileEnd) {  // the link that ended the list at the old end
      ReadBlock(prev, 0);
      PutU32(buf, static_cast<uint32_t>(block));
      WriteBlock(prev);
      return;
    }
    if (cur < 1 || cur >= block) return;  // damaged, or already past the new end: left as it is
    prev = static_cast<BlockNo>(cur);
    ReadBlock(prev, 0);
    cur = U32At(buf);
  }
}

// First fit over the free list, from `head`. Reads only. False when the chain is damaged. The
// old memo (`oldCount` blocks at `old`, none when 0) is not free: a free run over it is damage.
bool MemoFile8B::FindFit(int32_t n, BlockNo old, int32_t oldCount, BlockNo fileEnd, uint32_t head,
                         Fit& fit) {
  fit = Fit{};
  if (endLink_.Active) {
    // Another memo of the same record waits at the end: this one goes behind it.
    fit.Prev = endLink_.Prev;
    fit.Cur = fileEnd;
    fit.EndLink = endLink_.Next;
    return endLink_.Next == static_cast<uint32_t>(fileEnd);
  }
  const uint8_t* buf = MemoWork().BlockBuffer.data();
  int64_t cur = head;
  for (int64_t runs = 0; cur != fileEnd; ++runs) {
    if (EndsPastTheFile(cur, fileEnd)) break;  // the free space at the end of the file
    if (runs >= fileEnd || cur < 1 || cur > fileEnd) return false;
    ReadBlock(static_cast<BlockNo>(cur), 0);
    if (buf[0] == kMemoStartMark && buf[1] == kMemoStartMark) {
      fit.TailAt = static_cast<BlockNo>(cur);  // a memo written at the end, the list not moved
      return true;
    }
    int64_t link = U32At(buf);
    int64_t length = U32At(buf + 4);
    if (length == 0 || cur + length > fileEnd || link < 1 ||
        (link > fileEnd && !EndsPastTheFile(link, fileEnd))) {
      return false;
    }
    if (oldCount > 0 && cur < old + static_cast<int64_t>(oldCount) && old < cur + length) {
      return false;  // a free run over the memo that is being rewritten
    }
    if (n <= length) {
      fit.Cur = static_cast<BlockNo>(cur);
      fit.Found = true;
      return true;
    }
    fit.Prev = static_cast<BlockNo>(cur);
    cur = link;
  }
  fit.Cur = fileEnd;
  fit.EndLink = static_cast<uint32_t>(cur);
  return true;
}

bool MemoFile8B::SettleTail(const Fit& fit, BlockNo fileEnd) {
  std::vector<BlockNo> linked;
  if (!linkedBlocks_ || !linkedBlocks_(fit.TailAt, fileEnd, linked)) return false;
  int64_t end = fit.TailAt;
  for (BlockNo b : linked) {
    int16_t count = CountBlocks(b);
    if (count <= 0) return false;  // a damaged memo that a record links: left for the repair
    end = std::max<int64_t>(end, b + static_cast<int64_t>(count));
  }
  if (end < fileEnd) CutAt(static_cast<BlockNo>(end));
  if (LastError() != platform::dos::kOk) return false;
  uint8_t* buf = MemoWork().BlockBuffer.data();
  ReadBlock(fit.Prev, 0);
  PutU32(buf, static_cast<uint32_t>(end));
  WriteBlock(fit.Prev);
  return LastError() == platform::dos::kOk;
}

bool MemoFile8B::ReserveBlocks(int32_t textSize) {
  MemoWorkState& w = MemoWork();
  uint8_t* buf = w.BlockBuffer.data();
  int32_t n = (textSize + kTextOffset) / BlockSize() + 1;
  BlockNo old = MemoBlock() > 0 ? MemoBlock() : 0;
  int32_t oldCount = old > 0 ? CountBlocks(old) : 0;

  // Everything is looked up before anything is written.
  bool newHeader = ReadHeaderBlock();
  BlockNo fileEnd = newHeader ? 1 : BlocksInFile();
  uint32_t head = U32At(buf);
  Fit fit;
  // The creator's short header is made a whole block before anything else is written, so it
  // never holds a link past its end.
  bool sound = !(newHeader && head != 1) && FindFit(n, old, oldCount, fileEnd, head, fit);
  if (sound && fit.TailAt > 0) {
    if (!SettleTail(fit, fileEnd)) {
      if (LastError() == platform::dos::kOk)
        Error(memo_error::kDamaged, memo_info::kFreeListDamaged);
      return false;
    }
    ReadHeaderBlock();
    fileEnd = BlocksInFile();
    head = U32At(buf);
    sound = FindFit(n, old, oldCount, fileEnd, head, fit) && fit.TailAt == 0;
  }
  if (!sound || static_cast<int64_t>(fit.Cur) + n > std::numeric_limits<BlockNo>::max()) {
    Error(memo_error::kDamaged, memo_info::kFreeListDamaged);
    return false;
  }

  if (newHeader) {
    ReadHeaderBlock();
    WriteBlock(0);
  }
  if (fit.Found) {
    ReadBlock(fit.Cur, 0);
    uint32_t runLength = U32At(buf + 4);
    BlockNo next = static_cast<BlockNo>(U32At(buf));
    if (static_cast<uint32_t>(n) < runLength) {
      PutU32(buf + 4, runLength - static_cast<uint32_t>(n));
      WriteBlock(fit.Cur + n);
      next = fit.Cur + n;
    }
    ReadBlock(fit.Prev, 0);
    PutU32(buf, static_cast<uint32_t>(next));
    WriteBlock(fit.Prev);
  } else if (!linkedBlocks_) {
    // A memo file without a table to settle it: the list's end is moved before the blocks are
    // written (a link past the end by no more than a memo's blocks ends the list).
    ReadBlock(fit.Prev, 0);
    PutU32(buf, static_cast<uint32_t>(fileEnd + n));
    WriteBlock(fit.Prev);
  } else {
    if (!endLink_.Active && fit.EndLink != static_cast<uint32_t>(fileEnd)) {
      // A link past the end (a writer stopped before its blocks landed) is brought back to the
      // end first, so that once the blocks are written it cannot land inside them.
      ReadBlock(fit.Prev, 0);
      PutU32(buf, static_cast<uint32_t>(fileEnd));
      WriteBlock(fit.Prev);
    }
    if (!endLink_.Active) {
      endLink_.Active = true;
      endLink_.Prev = fit.Prev;
      endLink_.Old = static_cast<uint32_t>(fileEnd);
    }
    endLink_.Next = static_cast<uint32_t>(fileEnd + n);
  }

  SetMemoBlock(fit.Cur);
  SetBlockCount(static_cast<uint16_t>(std::min<int32_t>(n, 0xFFFF)));
  buf[0] = kMemoStartMark;
  buf[1] = kMemoStartMark;
  PutU16(buf + 2, kTextOffset);
  PutU32(buf + 4, static_cast<uint32_t>(textSize) + kTextOffset);
  w.BlockPos = kTextOffset;
  return true;
}

int32_t MemoFile8B::HeaderBlockSize(const uint8_t* header, std::size_t size) const {
  uint16_t size16 = size >= kBlockSizeAt + 2 ? U16At(header + kBlockSizeAt) : 0;
  return size16 == 0 ? kMemoBlockSize : size16;
}

void MemoFile8B::WriteEnd() {}

void MemoFile8B::BeginRead() {
  MemoWorkState& w = MemoWork();
  const uint8_t* buf = w.BlockBuffer.data();
  if (buf[0] != kMemoStartMark || buf[1] != kMemoStartMark) {
    w.MemoLength = 0;
    w.BlockPos = BlockSize();
    w.ByteCount = 0;
    w.AtEnd = true;
    Error(memo_error::kDamaged, memo_info::kNoMemoStart);
    return;
  }
  uint32_t length = U32At(buf + 4);
  w.MemoLength =
      static_cast<int32_t>(std::min<uint32_t>(length, std::numeric_limits<int32_t>::max()));
  w.BlockPos = U16At(buf + 2);
  w.ByteCount = w.BlockPos;
  // A length that does not reach past the text offset leaves no text.
  w.AtEnd = w.ByteCount >= w.MemoLength;
}

namespace {

// The texts of the memo file's codes (memo_error in memo_file.h).
constexpr platform::ErrorText kMemoErrorTexts[] = {
    {memo_error::kDamaged, "damaged memo file"},
    {memo_error::kTooLong, "memo too long"},
};

}  // namespace

void RegisterMemoErrorTexts() {
  platform::RegisteredErrorTexts().Add(kMemoErrorTexts);
}

}  // namespace engine
