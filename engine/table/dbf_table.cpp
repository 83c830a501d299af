// DbfTable: construction, opening and closing, movement and record writes.
#include "engine/table/dbf_table.h"

#include <algorithm>

#include "engine/base/byte_coding.h"
#include "engine/base/scope_exit.h"
#include "engine/table/dbase7_fields.h"
#include "engine/table/dbf_creator.h"
#include "engine/table/pack_recovery.h"
#include "engine/table/table_errors.h"
#include "engine/table/table_format.h"
#include "platform/clock.h"
#include "platform/dos_errors.h"
#include "platform/error_notes.h"
#include "platform/files.h"

namespace engine {
namespace {

using table_format::kDeletedFlag;
using table_format::kEndMark;
using table_format::kTerminator;
constexpr uint8_t kBlank = table_format::kLiveFlag;

// Why a table file whose first 32 bytes were read (`complete`) is refused by its version byte
// when the open reads `kinds`.
std::string BadVersionNote(bool complete, uint8_t v, int64_t fileSize,
                           table_format::TableKinds kinds) {
  if (!complete) {
    return "the file is shorter than a table's header (" + std::to_string(fileSize) + " bytes)";
  }
  const table_format::VersionFacts* facts = table_format::FindVersion(v);
  const std::string read = " (read here: " + table_format::AcceptedVersions(kinds) + ")";
  const std::string version = "version byte " + table_format::HexByte(v) + ": ";
  if (facts == nullptr) return version + "no kind of table known here" + read;
  if (kinds == table_format::TableKinds::kDbaseThree) {
    return version + facts->Kind + ", a kind not read here" + read;
  }
  return version + facts->Kind + ", a kind this version does not read yet" + read;
}

}  // namespace

DbfTable::DbfTable(const std::string& name) : DbfTable(name, DeferStructure{}) {
  ReadStructure(name);
}

DbfTable::DbfTable(const std::string& name, const NameAsTyped& spelling)
    : DbfTable(name, DeferStructure{}, spelling.Extension) {
  ReadStructure(name);
}

DbfTable::DbfTable(const std::string& name, WithoutMemoFile) : DbfTable(name, DeferStructure{}) {
  withoutMemoFile_ = true;
  ReadStructure(name);
}

DbfTable::DbfTable(const std::string& name, WithoutMemoFile, const NameAsTyped& spelling)
    : DbfTable(name, DeferStructure{}, spelling.Extension) {
  withoutMemoFile_ = true;
  ReadStructure(name);
}

DbfTable::DbfTable(const std::string& name, const TableOpening& opening,
                   const NameAsTyped& spelling)
    : DbfTable(name, DeferStructure{}, spelling.Extension) {
  withoutMemoFile_ = opening.WithoutMemoFile;
  kinds_ = opening.Kinds;
  ReadStructure(name);
}

DbfTable::DbfTable(const std::string& name, DeferStructure, const std::string& extension)
    : DiskFile(name + extension, kSharedReadWrite), extension_(extension) {}

std::string DbfTable::ErrorNote(int code, int info) const {
  if (code == table_error::kBadTable && info == table_info::kInit) return badTableNote_;
  if (code == platform::dos::kSharingViolation && info == table_info::kInit) {
    return "a pack in another program has set the table aside; run again when it is done";
  }
  if (code == platform::dos::kSharingViolation && info == info::kOpen) {
    return platform::SharingViolationNote("table", "this open", OpenMode());
  }
  return DiskFile::ErrorNote(code, info);
}

void DbfTable::ReadStructure(const std::string& name) {
  PackRecoveryResult recovery = RecoverInterruptedPack(name);
  if (recovery.Outcome == PackRecovery::kPutBack || recovery.Outcome == PackRecovery::kFinished) {
    AssignName(name + extension_);  // the table file is back in place
  }
  if (!Exists() &&
      (recovery.Code != platform::dos::kOk || recovery.Outcome == PackRecovery::kPackAtWork)) {
    state_ = TableState::NotFound;
    if (recovery.Code != platform::dos::kOk) {
      Error(recovery.Code, table_info::kRecoverPack);
    } else {
      Error(platform::dos::kSharingViolation, table_info::kInit);
    }
    return;
  }
  if (!Exists()) {
    state_ = TableState::NotFound;
    Error(platform::dos::kFileNotFound, table_info::kInit);
    return;
  }
  Open(1);
  if (!IsOpen()) {
    state_ = TableState::NotFound;
    return;
  }
  DiskFile::ReadAt(0, header_.data(), table_format::kHeaderSize);
  int64_t fileSize = DiskFile::FileSize();
  bool complete = Transferred() == table_format::kHeaderSize;
  const uint8_t version = header_[table_format::kVersionAt];
  if (!complete || !table_format::Accepts(kinds_, version)) {
    version_ = 0;
    DiskFile::Close();
    state_ = TableState::NotFound;
    badTableNote_ = BadVersionNote(complete, version, fileSize, kinds_);
    Error(table_error::kBadTable, table_info::kInit);
    return;
  }
  const table_format::VersionFacts& facts = *table_format::FindVersion(version);
  // The FoxPro family, read as its own (with its .FPT) when the open asks for the whole family.
  const bool foxPro =
      kinds_ == table_format::TableKinds::kFamily && facts.Memo == table_format::MemoKind::kFpt;
  rawDescriptors_.clear();
  version_ = version;
  headerLength_ = U16At(&header_[table_format::kHeaderLengthAt]);
  recordLength_ = U16At(&header_[table_format::kRecordLengthAt]);

  // The descriptors run up to the terminator 0Dh, and never past the header length: a header
  // may hold more after its terminator (FoxPro-family writers leave 263 bytes, any writer may
  // pad), and that room holds no field. The header is read as far as the file holds it.
  std::vector<uint8_t> header(std::max<std::size_t>(headerLength_, table_format::kHeaderSize));
  std::copy(header_.begin(), header_.end(), header.begin());
  if (headerLength_ > table_format::kHeaderSize) {
    const auto rest = static_cast<uint16_t>(headerLength_ - table_format::kHeaderSize);
    DiskFile::ReadAt(table_format::kHeaderSize, header.data() + table_format::kHeaderSize, rest);
    header.resize(table_format::kHeaderSize + Transferred());
  }
  form_ = table_format::DescriptorFormOf(facts, header, headerLength_, recordLength_);
  table_format::DescriptorWalk walk = table_format::WalkDescriptors(header, headerLength_, form_);
  const bool widened = table_format::WidenCharacterFields(walk, recordLength_);
  const table_format::DescriptorLayout& layout = table_format::LayoutOf(form_);
  fields_.clear();
  fields_.reserve(walk.Fields.size());
  for (std::size_t i = 0; i < walk.Fields.size(); ++i) {
    FieldDescriptor field;
    const auto at = static_cast<std::ptrdiff_t>(layout.FirstAt + i * layout.Size);
    if (form_ == table_format::DescriptorForm::k32) {
      std::copy_n(header.begin() + at, FieldDescriptor::kSize, field.Bytes.begin());
      if (widened && walk.Fields[i].Width > 0xFF) field.WideWidth = walk.Fields[i].Width;
    } else {
      // The 32-byte form's places for type, width and decimals; the name kept whole beside.
      const table_format::Descriptor& d = walk.Fields[i];
      field.LongName = d.Name;
      field.Binary = dbase7::IsBinaryType(d.Type);
      field.Bytes[table_format::kLayout32.TypeAt] = static_cast<uint8_t>(d.Type);
      field.Bytes[table_format::kLayout32.WidthAt] =
          static_cast<uint8_t>(d.Width);  // 48-byte descriptors keep C widths below 256
      field.Bytes[table_format::kLayout32.DecimalsAt] = d.Decimals;
    }
    fields_.push_back(field);
    if (foxPro) rawDescriptors_.push_back(field.Bytes);
  }
  headerBytes_ = std::move(header);
  DiskFile::Close();
  badTableNote_.clear();
  // A descriptor that the file does not hold whole is refused as a header that contradicts it.
  if (walk.Cut || !ValidateStructure(fileSize) ||
      (IsDbase7() && !ValidateDbase7Header(walk.Terminator))) {
    // The kinds that not every program reads are named.
    const std::string kind =
        facts.DbaseThree ? "" : std::string(" (") + table_format::KindName(facts, form_) + ")";
    if (badTableNote_.empty()) {
      badTableNote_ = recordLength_ != 0 && headerLength_ <= fileSize &&
                              (fileSize - headerLength_) / recordLength_ > recordLimit_
                          ? "more records than this program serves"
                          : "version byte " + table_format::HexByte(version) + kind +
                                ", but the header contradicts the file (dbftool check says how)";
    } else {
      badTableNote_ = "version byte " + table_format::HexByte(version) + kind + ": " +
                      badTableNote_ + " (dbftool check says more)";
    }
    fields_.clear();
    version_ = 0;
    state_ = TableState::NotFound;
    Error(table_error::kBadTable, table_info::kInit);
    return;
  }

  // A header that reaches past the end of the file holds no record (and counts none).
  recordCount_ = fileSize < headerLength_ ? 0 : (fileSize - headerLength_) / recordLength_;
  recordNumber_ = 0;
  atEof_ = atBof_ = false;
  record_.assign(recordLength_ + 1u, kBlank);
  record_[recordLength_] = kEndMark;
  incoming_.assign(recordLength_, 0);
  appendTail_.assign(recordLength_ + 1u, 0);
  tableLocked_ = false;
  lockDepth_ = 0;
  state_ = TableState::Closed;
  uint32_t offset = 1;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    fields_[i].SetOffset(offset);
    fields_[i].SetNumber(static_cast<FieldNo>(i + 1));
    offset += fields_[i].Width();
  }
  BlankBinaryFields();

  hasMemo_ = facts.Memo != table_format::MemoKind::kNone;
  isDeleted_ = false;
  const bool dbt = facts.Memo == table_format::MemoKind::kDbtFirst ||
                   facts.Memo == table_format::MemoKind::kDbtSecond;
  if (foxPro) {
    const std::string found = SubjectName();
    const std::size_t cut = found.size() - extension_.size();
    ReadFoxProStructure(found.substr(0, cut), found.substr(cut));
  } else if (withoutMemoFile_) {
    // no memo file, as for version F5h
  } else if (dbt) {
    // Beside the table file as found: its extension's case names a memo file that is missing.
    const std::string found = SubjectName();
    const std::size_t cut = found.size() - extension_.size();
    const std::string memoBase = found.substr(0, cut);
    const std::string memoExtension = MemoExtensionOf(found.substr(cut));
    if (facts.Memo == table_format::MemoKind::kDbtFirst) {
      memo_ = std::make_unique<MemoFile83>(memoBase, version_, memoExtension);
    } else {
      memo_ = std::make_unique<MemoFile8B>(memoBase, version_, memoExtension);
    }
  }
  if (memo_) {
    memo_->SetLinkedBlocks([this](BlockNo from, BlockNo to, std::vector<BlockNo>& linked) {
      return LinkedMemoBlocks(from, to, linked);
    });
  }
  cacheActive_ = false;
}

// A header that cannot describe a table is refused before any record is touched, so that no
// field ever reaches outside the record buffer and no count divides by zero.
// A record length of 65535 is refused too: the record and its end mark must fit one transfer.
bool DbfTable::ValidateStructure(int64_t fileSize) {
  if (headerLength_ < table_format::kMinHeaderLength || recordLength_ == 0 ||
      recordLength_ == 0xFFFF)
    return false;
  const table_format::DescriptorLayout& layout = table_format::LayoutOf(form_);
  int64_t descriptorsEnd =
      layout.FirstAt + int64_t{layout.Size} * static_cast<int64_t>(fields_.size());
  if (descriptorsEnd > fileSize) return false;
  int64_t used = 1;
  for (const FieldDescriptor& field : fields_) used += field.Width();
  return used <= recordLength_ && (fileSize - headerLength_) / recordLength_ <= recordLimit_;
}

DbfTable::~DbfTable() {
  try {
    DbfTable::Close();
  } catch (...) {  // reported through Error already; nothing leaves a destructor
  }
  if (memo_) memo_.reset();
  hasMemo_ = false;
}

void DbfTable::OpenTable() {
  if (state_ == TableState::Closed) {
    Open(1);
    if (IsOpen()) {
      state_ = TableState::Open;
      recordNumber_ = 0;
      lockDepth_ = 0;
    }
  }
  if (memo_) memo_->EnsureOpen();
  if (fpt_) fpt_->EnsureOpen();
}

void DbfTable::Close() {
  DropStoredMemos();
  if (memo_) memo_->Close();
  if (fpt_) fpt_->Close();
  ReleaseCache();
  if (state_ == TableState::NotFound || state_ == TableState::Closed) return;
  // Closed from here on even when the rewrite fails: the failure is reported once, and a later
  // Close (the destructor's) only gives the handle back.
  bool rewrite = state_ == TableState::Changed;
  state_ = TableState::Closed;
  if (rewrite) {
    WriteHeader();
    state_ = TableState::Closed;
  }
  DiskFile::Close();
}

void DbfTable::Flush() {
  FlushMode mode = CurrentFlushMode();
  SetFlushMode(FlushMode::kNever);
  WriteHeader();
  SetFlushMode(mode);
  DiskFile::Flush();
}

RecordNo DbfTable::CountRecords() {
  if (recordLength_ == 0) return 0;
  int64_t size = FileSize();
  if (size < headerLength_) return 0;
  return std::min(recordLimit_, (size - headerLength_) / recordLength_);
}

void DbfTable::StampHeader() {
  platform::CalendarDate today = platform::Today();
  table_format::WriteHeaderDate(header_, today.Year, today.Month, today.Day);
  recordCount_ = CountRecords();
  PutU32(&header_[table_format::kRecordCountAt], static_cast<uint32_t>(recordCount_));
}

void DbfTable::WriteHeader() {
  bool lockHeader = Shared() && !tableLocked_;
  if (lockHeader && !HeaderLock()) {
    Error(platform::dos::kAccessDenied, table_info::kWriteHeader);
    return;
  }
  ScopeExit release([this] { UnlockHeaderRange(); });  // an error trap that throws past it
  StampHeader();
  // Inside a write whose errors are held already (a flush after an append), a failure stays
  // with that write.
  bool hold = !ErrorsHeld();
  if (hold) HoldErrors();
  WriteAt(0, header_.data(), 8);
  int failedInfo = 0;
  int failed = hold ? ReleaseErrors(failedInfo) : platform::dos::kOk;
  bool written = LastError() == platform::dos::kOk;
  release.Dismiss();
  // The header range is given back before anything is reported, so that an error that ends the
  // program finds no range held and the exit procedure's close does not fail on it again.
  int unlocked = UnlockHeaderRange();
  if (failed != platform::dos::kOk) {
    Error(failed, failedInfo);
    return;
  }
  if (!written) return;
  state_ = TableState::Open;
  if (unlocked != platform::dos::kOk) Error(unlocked, table_info::kWriteHeader);
}

void DbfTable::AppendRecord() {
  appendEnd_ = -1;
  appendTailKnown_ = false;
  if (!RetryLock(&DbfTable::LockAppendRegion)) {
    GiveBackStoredMemos();
    Error(platform::dos::kAccessDenied, table_info::kAppendRecord);
    return;
  }
  ScopeExit release([this] { ReleaseLock(); });  // an error trap that throws past the append
  TableState before = state_;
  state_ = TableState::Changed;
  // The size under the append region, as the region's lock found it: no append can have
  // changed it since.
  int64_t size = appendEnd_ >= 0 ? appendEnd_ : FileSize();
  if (size >= headerLength_ && (size - headerLength_) / recordLength_ >= recordLimit_) {
    release.Dismiss();
    ReleaseLock();  // the header could not count one more record
    state_ = before;
    GiveBackStoredMemos();
    Error(table_error::kBadRecordNumber, table_info::kAppendRecord);
    return;
  }
  if (int code = AssignAutoincrements(); code != platform::dos::kOk) {
    release.Dismiss();
    ReleaseLock();
    state_ = before;
    GiveBackStoredMemos();
    Error(code, table_info::kAppendRecord);
    return;
  }
  uint16_t back = AppendBack(size);
  // The bytes the append overwrites, kept for its undo: read with the check of the end when the
  // append region was taken, or here.
  std::size_t got = 0;
  if (appendTailKnown_ && size == appendEnd_) {
    got = back;
  } else {
    appendTail_.resize(std::max<std::size_t>(appendTail_.size(), back));
    if (back > 0 && platform::ReadBytes(Handle(), static_cast<uint64_t>(size - back),
                                        appendTail_.data(), back, got) != platform::dos::kOk) {
      got = 0;
    }
  }
  HoldErrors();
  std::vector<KeptAutoNext> autoKept;
  if (foxpro_) AssignAutoIncrement(autoKept);
  if (LastError() == platform::dos::kOk) {
    WriteFromKnownEnd(record_.data(), static_cast<uint16_t>(recordLength_ + 1), back, size);
  }
  int failedInfo = 0;
  int failed = ReleaseErrors(failedInfo);
  int undone = platform::dos::kOk;
  if (failed != platform::dos::kOk) {
    undone = CutBackAppend(size, appendTail_.data(), got, Transferred());
    const int putBack = PutBackAutoIncrement(autoKept);
    if (undone == platform::dos::kOk) undone = putBack;
  } else {
    // The header's count is part of the append: it is rewritten while the append region is
    // still held (the region overlaps the next append's, so no other station appends behind
    // this record meanwhile), and when it cannot be rewritten the record is taken away again.
    failed = AppendHeader(size, got, failedInfo, undone);
    if (failed != platform::dos::kOk) {
      const int putBack = PutBackAutoIncrement(autoKept);
      if (undone == platform::dos::kOk) undone = putBack;
    }
  }
  if (failed != platform::dos::kOk) {
    release.Dismiss();
    ReleaseLock();
    state_ = before;
    GiveBackStoredMemos();
    Error(failed, failedInfo);
    if (undone != platform::dos::kOk) Error(undone, info::kTruncate);
    return;
  }
  // The record landed where the file ended while the append region was held; its number comes
  // from there, not from a count that other stations' appends may have made stale.
  int64_t written = size - back;  // where WriteFromKnownEnd put it
  release.Dismiss();
  SettleStoredMemos();
  recordNumber_ = (written - headerLength_) / recordLength_ + 1;
  state_ = TableState::Open;
  ReleaseLock();
}

int DbfTable::AppendHeader(int64_t size, std::size_t got, int& failedInfo, int& undone) {
  undone = platform::dos::kOk;
  bool lockHeader = Shared() && !tableLocked_;
  if (lockHeader && !HeaderLock()) {
    failedInfo = table_info::kWriteHeader;
    undone = CutBackAppend(size, appendTail_.data(), got, static_cast<uint16_t>(recordLength_ + 1));
    return platform::dos::kAccessDenied;
  }
  ScopeExit release([this] { UnlockHeaderRange(); });
  // The header as the file holds it, to be put back if the rewrite fails.
  std::array<uint8_t, 8> previous{};
  std::copy_n(header_.begin(), previous.size(), previous.begin());
  std::size_t read = 0;
  (void)platform::ReadBytes(Handle(), 0, previous.data(), previous.size(), read);
  std::array<uint8_t, 32> kept = header_;
  RecordNo keptCount = recordCount_;
  StampHeader();
  HoldErrors();
  WriteAt(0, header_.data(), 8);
  int failed = ReleaseErrors(failedInfo);
  if (failed != platform::dos::kOk) {
    // The record goes first, then the header: whatever the header then holds, the file holds
    // the records it held before the append.
    undone = CutBackAppend(size, appendTail_.data(), got, static_cast<uint16_t>(recordLength_ + 1));
    std::size_t put = 0;
    int rc = platform::WriteBytes(Handle(), 0, previous.data(), previous.size(), put);
    if (rc == platform::dos::kOk && put < previous.size()) rc = platform::dos::kDiskWriteError;
    if (undone == platform::dos::kOk) undone = rc;
    header_ = kept;
    recordCount_ = keptCount;
    if (cacheActive_) cacheFirst_ = -1;
  }
  release.Dismiss();
  int unlocked = UnlockHeaderRange();
  if (failed == platform::dos::kOk && unlocked != platform::dos::kOk) {
    failed = unlocked;  // the record and its count are on disk; the range is reported
    failedInfo = table_info::kWriteHeader;
  }
  return failed;
}

void DbfTable::GiveBackStoredMemos() {
  for (const StoredMemo& m : storedMemos_) {
    std::copy(m.OldText.begin(), m.OldText.end(), record_.begin() + m.Field->Offset());
  }
  DropStoredMemos();
}

void DbfTable::DropStoredMemos() {
  std::vector<StoredMemo> stored;
  stored.swap(storedMemos_);
  // Newest first, so that memos written one after the other at the end of the memo file are all
  // cut off.
  for (auto m = stored.rbegin(); m != stored.rend(); ++m) {
    if (m->Block == 0) continue;
    if (memo_) (void)memo_->GiveBackBlocks(m->Block);
    if (fpt_) (void)fpt_->GiveBackBlocks(m->Block);
  }
}

void DbfTable::SettleStoredMemos() {
  std::vector<BlockNo> replaced;
  std::vector<BlockNo> unlinked;
  for (const StoredMemo& m : storedMemos_) {
    BlockNo linked = MemoBlockOf(FieldText(*m.Field));
    // Only a memo that the record just written no longer links.
    if (m.OldBlock != 0 && linked != m.OldBlock) replaced.push_back(m.OldBlock);
    if (m.Block != 0 && linked != m.Block) unlinked.push_back(m.Block);
  }
  storedMemos_.clear();
  if (fpt_) {
    // The memos replaced stay in the .FPT, used by no record, until a pack.
    for (auto b = unlinked.rbegin(); b != unlinked.rend(); ++b) (void)fpt_->GiveBackBlocks(*b);
    return;
  }
  if (!memo_) return;
  (void)memo_->SettleMemos(replaced);
  for (auto b = unlinked.rbegin(); b != unlinked.rend(); ++b) (void)memo_->GiveBackBlocks(*b);
}

bool DbfTable::LinkedMemoBlocks(BlockNo from, BlockNo to, std::vector<BlockNo>& linked) {
  return ForEachRecordOnDisk([&](std::span<const uint8_t> record) {
    for (const FieldDescriptor& field : fields_) {
      if (field.Type() != 'M') continue;
      BlockNo b = MemoBlockOf(std::string(
          reinterpret_cast<const char*>(record.data()) + field.Offset(), field.Width()));
      if (b >= from && b < to) linked.push_back(b);
    }
  });
}

bool DbfTable::ForEachRecordOnDisk(const std::function<void(std::span<const uint8_t>)>& visit) {
  int64_t size = 0;
  if (!IsOpen() || platform::FileLength(Handle(), size) != platform::dos::kOk) return false;
  std::vector<uint8_t> record(recordLength_);
  for (int64_t at = headerLength_; at + recordLength_ <= size; at += recordLength_) {
    std::size_t got = 0;
    if (platform::ReadBytes(Handle(), static_cast<uint64_t>(at), record.data(), record.size(),
                            got) != platform::dos::kOk ||
        got < record.size()) {
      return false;
    }
    visit(record);
  }
  return true;
}

int DbfTable::CutBackAppend(int64_t size, const uint8_t* overwritten, std::size_t length,
                            uint16_t moved) {
  // The cut comes first: it frees the space that putting the end mark back may need.
  int64_t now = 0;
  int rc = platform::FileLength(Handle(), now);
  if (rc == platform::dos::kOk && now != size) {
    rc = platform::TruncateFile(Handle(), static_cast<uint64_t>(size));
  }
  if (rc != platform::dos::kOk) return rc;  // the tail stays; the header keeps the old count
  std::size_t restore = std::min<std::size_t>(length, moved);
  if (restore == 0) return platform::dos::kOk;
  std::size_t put = 0;
  rc = platform::WriteBytes(Handle(), static_cast<uint64_t>(size) - length, overwritten, restore,
                            put);
  if (rc == platform::dos::kOk && put < restore) rc = platform::dos::kDiskWriteError;
  return rc;
}

void DbfTable::WriteRecord(RecordNo n) {
  if (n < 1 || n > recordCount_) {
    AppendRecord();
    return;
  }
  RecordNo remembered = recordNumber_;
  recordNumber_ = n;
  if (!RetryLock(&DbfTable::LockRecord)) {
    recordNumber_ = remembered;
    GiveBackStoredMemos();
    Error(platform::dos::kAccessDenied, table_info::kWriteRecord);
    return;
  }
  ScopeExit release([this] { ReleaseLock(); });  // an error trap that throws past the write
  TableState before = state_;
  state_ = TableState::Changed;
  HoldErrors();
  WriteAt(headerLength_ + (n - 1) * recordLength_, record_.data(), recordLength_);
  int failedInfo = 0;
  int failed = ReleaseErrors(failedInfo);
  release.Dismiss();
  ReleaseLock();
  if (failed != platform::dos::kOk) {
    state_ = before;
    GiveBackStoredMemos();
    Error(failed, failedInfo);
    return;
  }
  SettleStoredMemos();
}

void DbfTable::WriteCurrentRecord() {
  WriteRecord(recordNumber_);
}

void DbfTable::BlankRecord() {
  DropStoredMemos();
  if (recordLength_ == 0) return;
  std::fill(record_.begin(), record_.begin() + recordLength_, kBlank);
  BlankBinaryFields();
  if (!foxpro_) return;
  // Binary values, varlength values and _NullFlags are blank as zeros.
  for (const FoxProField& f : foxpro_->Fields()) {
    if (f.BinaryCoded || f.Facts.VarLength()) {
      std::fill_n(record_.begin() + f.Offset, f.Width, uint8_t{0});
    }
  }
  if (foxpro_->NullFlagsIndex() >= 0) {
    const auto& d = rawDescriptors_[static_cast<std::size_t>(foxpro_->NullFlagsIndex())];
    int offset = 1;
    for (int i = 0; i < foxpro_->NullFlagsIndex(); ++i) {
      offset += rawDescriptors_[static_cast<std::size_t>(i)][16];
    }
    std::fill_n(record_.begin() + offset, d[16], uint8_t{0});
  }
}

void DbfTable::DeleteRecord() {
  isDeleted_ = true;
  if (!record_.empty()) record_[0] = kDeletedFlag;
  WriteRecord(recordNumber_);
}

void DbfTable::RecallRecord() {
  isDeleted_ = false;
  if (!record_.empty()) record_[0] = kBlank;
  WriteRecord(recordNumber_);
}

void DbfTable::ReadRecord(RecordNo n) {
  if (recordCount_ == 0) {
    atEof_ = atBof_ = true;
    return;
  }
  atEof_ = atBof_ = false;
  switch (n) {
    case kNext:
      n = recordNumber_ + 1;
      break;
    case kPrevious:
      n = recordNumber_ - 1;
      if (n < 1) {  // before the first record, or no record read yet
        atBof_ = true;
        return;
      }
      break;
    case kFirst:
      n = 1;
      break;
    case kLast:
      n = CountRecords();
      recordCount_ = n;
      if (n < 1) {
        atEof_ = atBof_ = true;
        return;
      }
      break;
    default:
      if (n < 1) {
        Error(table_error::kBadRecordNumber, table_info::kGoTo);
        return;
      }
      if (n > recordCount_) {
        recordCount_ = CountRecords();
        if (n > recordCount_) {
          atEof_ = true;
          return;
        }
      }
  }
  int64_t position = headerLength_ + (n - 1) * recordLength_;
  // A record that the read cache holds comes whole, so it is read straight into the buffer;
  // any other read goes through incoming_, so that a short one leaves the buffer as it was.
  bool cached =
      cacheActive_ && cacheFirst_ != -1 && position >= cacheFirst_ && position <= cacheLast_;
  uint8_t* into = cached ? record_.data() : incoming_.data();
  ReadAt(position, into, recordLength_);
  if (Transferred() < recordLength_) {
    atEof_ = true;  // the buffer keeps the previous record
    return;
  }
  if (!cached) std::copy(incoming_.begin(), incoming_.end(), record_.begin());
  // The same record read again keeps the memos stored for it: a write that follows still
  // settles them (links them, or gives back those it does not link). Another record leaves them
  // linked by nothing.
  if (n != recordNumber_) DropStoredMemos();
  recordNumber_ = n;
  isDeleted_ = record_[0] == kDeletedFlag;
}

void DbfTable::GoTo(RecordNo n) {
  atEof_ = atBof_ = false;
  RecordNo step = n == kFirst ? kNext : n == kLast ? kPrevious : n;
  bool finished = false;
  do {
    if (!atEof_ && !atBof_) {
      ReadRecord(n);
      finished = step > 0 || IsVisible();
    }
    n = step;
  } while (!finished && !atEof_ && !atBof_);
}

void DbfTable::Skip(RecordNo n) {
  if (n == 0) return;
  RecordNo step = n > 0 ? kNext : kPrevious;
  RecordNo target = recordNumber_ + n;
  bool pastEnd = target > recordCount_;
  bool beforeStart = target < 1;
  target = std::max<RecordNo>(target, 1);
  target = std::min<RecordNo>(target, recordCount_);
  if (pastEnd || beforeStart) {
    GoTo(target);
    if (pastEnd) {
      atEof_ = true;
    } else {
      atBof_ = true;
    }
    return;
  }
  GoTo(target);
  while (!IsVisible() && !atEof_ && !atBof_) GoTo(step);
}

bool DbfTable::IsVisible() const {
  return BuiltInIsVisible();
}

bool DbfTable::BuiltInIsVisible() const {
  return !isDeleted_ || kShowDeleted;
}

}  // namespace engine
