// DbfTable: an open table file with its record buffer, movement, record writes under the locks of
// several stations, an optional read cache, typed field access, key expressions and the memo file.
//
// Locks (byte ranges of the table file; all but the header lock lie at kLockBase and above, past
// any real data, so they never stop a reader; offsets in 64 bits):
//   header         0, 8 bytes                                      WriteHeader, around its write
//   record N       kLockBase + HeaderLength + (N - 1) * RecordLength, RecordLength bytes
//   append region  kLockBase + file size, RecordLength + 1 bytes   AppendRecord
//   whole table    kLockBase, kTableLockLength bytes               LockTable
// The whole-table range reaches past the record and append ranges of the largest table the
// format can count (kMaxRecords records of 65534 bytes), so it excludes them at every size; the
// record and append ranges of a table below 1 GiB lie where other dBASE stations place them.
//
// Record numbers and counts (RecordNo) are 64-bit in the engine and reach the format's count, an
// unsigned 32-bit number: kMaxRecords. A derived table may serve fewer (SetRecordLimit, before the
// structure is read): a file of more records than the limit is refused like a damaged header,
// and an append to a table that holds RecordLimit() records is refused.
//
// Virtual are only IsVisible, ParseKey and BuildKey, before which the work areas' table puts its
// hooks, and the DiskFile operations a table extends. No order (index) is ever attached to a
// table, so there is no key lookup: movement is by record number only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/disk_file.h"
#include "engine/base/table_numbers.h"
#include "engine/memo/fpt_memo_file.h"
#include "engine/memo/memo_file.h"
#include "engine/table/field_descriptor.h"
#include "engine/table/foxpro_record.h"
#include "engine/table/name_as_typed.h"
#include "engine/table/table_format.h"

namespace engine {

// Error codes of the table engine.
namespace table_error {
constexpr int kBadTable = 1001;         // the file is no table this engine can read
constexpr int kBadRecordNumber = 1002;  // a record number below 1 that is no movement code
constexpr int kNoSuchField = 1003;
constexpr int kWrongFieldType = 1004;
constexpr int kBadKeyField = 1006;
constexpr int kNoMemoFile = 1009;  // a memo field of a table whose memo file is not open with it
}  // namespace table_error

// Info numbers: which table operation reported an error.
namespace table_info {
constexpr int kWriteHeader = 1201;
constexpr int kWriteRecord = 1202;
constexpr int kInit = 1204;
constexpr int kAppendRecord = 1206;
constexpr int kGoTo = 1207;
constexpr int kReleaseLock = 1208;  // a held range could not be given back
constexpr int kRecoverPack = 1209;  // an interrupted pack could not be finished or undone
constexpr int kField = 1299;
constexpr int kKey = 2101;
constexpr int kLoadMemo = 2102;
constexpr int kStoreMemo = 2104;
}  // namespace table_info

// The fields of a key expression: the key type ('C' unless the first term is a plain field of
// another type), its decimals, the sum of the widths, and the field numbers, 0 after the last.
struct KeyDescriptor {
  static constexpr int kMaxTerms = 32;
  char KeyType = 'C';
  uint8_t Decimals = 0;
  uint16_t TotalLength = 0;
  std::array<uint16_t, kMaxTerms + 1> FieldNumbers{};
};

// The first memo block that the text of a memo field names: its digits, read as a 32-bit number
// (block 65536 and beyond too). 0 for a blank field and for text that is no block number.
BlockNo MemoBlockOf(const std::string& fieldText);

// How a table is opened: the kinds of table it reads (03h, 83h, 8Bh, F5h unless the caller asks
// for the whole family) and whether without its memo file (see WithoutMemoFile).
struct TableOpening {
  table_format::TableKinds Kinds = table_format::TableKinds::kDbaseThree;
  bool WithoutMemoFile = false;
};

enum class TableState : uint8_t { NotFound = 0, Closed = 1, Open = 2, Changed = 3 };

class DbfTable : public DiskFile {
 public:
  static constexpr uint16_t kLockRetries = 1000;
  static constexpr int32_t kLockBase = 0x40000000;
  static constexpr int64_t kTableLockLength = int64_t{1} << 48;
  static constexpr RecordNo kMaxRecords = 0xFFFFFFFF;
  static constexpr int32_t kMaxCacheSize = 32768;
  static constexpr int32_t kCacheHeapReserve = 16384;
  static constexpr bool kShowDeleted = true;

  // Movement codes of GoTo.
  static constexpr RecordNo kNext = -1;
  static constexpr RecordNo kPrevious = -2;
  static constexpr RecordNo kFirst = -3;
  static constexpr RecordNo kLast = -4;

  // Reads the structure of `name` + ".DBF" (name is a path without extension) and leaves the file
  // closed. A missing file reports (2, 1204); a header that cannot describe a table (a version
  // that the open does not accept: other than 03h, 83h, 8Bh, F5h unless a TableOpening asks for
  // the family's kinds that table_format marks readable; a header length below 33, a record length
  // of 0, a field that reaches past the record, descriptors past the end of the file) reports
  // (1001, 1204). After a failed construction the table is unusable but safe to destroy. A table of
  // version 83h or 8Bh constructs its memo file (name + ".DBT") in the matching block format. A
  // file of more records than RecordLimit() reports (1001, 1204) too. Fields are the descriptors
  // before the terminator 0Dh, within the header length: room after the terminator holds none.
  // First of all, a pack of the table that was interrupted is finished or undone
  // (RecoverInterruptedPack, engine/table/pack_recovery.h). When that leaves no table file, a
  // step that failed is reported with its code and 1209, and a pack still at work holding the
  // files with (32, 1204).
  // The table file is `name` + ".DBF" and the memo file beside it takes the extension's case of
  // the table file found (t.dbf with t.dbt, T.DBF with T.DBT).
  // A table that cannot be read says why after its error's text: the version byte found and the
  // kinds read here, or that its header contradicts the file.
  explicit DbfTable(const std::string& name);
  // As above, the table file named as typed (missing, it is named so in the error's line).
  DbfTable(const std::string& name, const NameAsTyped& spelling);
  // As above, but no memo file is constructed or opened, whether it exists or not: the table is
  // read as one of version F5h (memo fields hold their block numbers, Memo() is null).
  struct WithoutMemoFile {};
  DbfTable(const std::string& name, WithoutMemoFile);
  DbfTable(const std::string& name, WithoutMemoFile, const NameAsTyped& spelling);
  // As above, the kinds read and the memo file as `opening` says. A version of the family that
  // the open does not read is refused with (1001, 1204), its kind named in the note. An open of
  // the whole family reads the FoxPro kinds (FoxPro 2 F5h, Visual FoxPro 30h, 31h, 32h:
  // engine/table/foxpro_record.h) as their own: their fields by kind, their hidden _NullFlags
  // field no field of the table (NumFields() leaves it out), their memo file the .FPT beside
  // them when a field is a memo field (Fpt(); Memo() is null). F5h is read so too, with its
  // .FPT, instead of as a table whose memo fields have no memo file.
  DbfTable(const std::string& name, const TableOpening& opening, const NameAsTyped& spelling);
  // Close, then the memo file and the buffers are released.
  ~DbfTable() override;

  // Opens the table file (and the memo file) for use. No record is in the buffer afterwards.
  void OpenTable();
  // Rewrites a changed header, closes the memo file and the table file, drops the read cache.
  void Close() override;
  // Header rewrite, then commit to disk.
  void Flush() override;

  // Record reads at table positions go through the read cache when it is on; every write
  // empties the cache.
  void ReadAt(int64_t pos, void* buf, uint16_t count) final;
  void WriteAt(int64_t pos, const void* buf, uint16_t count) final;

  // N >= 1: read record N (past the last: AtEof, nothing read); kNext, kPrevious: to the next or
  // previous visible record; kFirst, kLast: to the first or last visible record. Other N < 1
  // report (1002, 1207). An empty table sets AtEof and AtBof and reads nothing.
  void GoTo(RecordNo n);
  // Moves n records forward or back; past either end it stops on the last or first record with
  // AtEof or AtBof set.
  void Skip(RecordNo n);
  // Stores the buffer as a new last record, under the append-region lock; RecordNumber becomes
  // the number of the record written. Failure to lock: (5, 1206); a table that already holds
  // RecordLimit() records: (1002, 1206), nothing written. A write that fails is undone under the
  // lock before it is reported (the table, header and end mark as they were, the record number
  // unchanged); a cut-back that fails as well is reported after it with 1109.
  void AppendRecord();
  // Stores the buffer as record n under its record lock (n outside 1..RecordCount: appends).
  // Failure to lock: (5, 1202), RecordNumber unchanged.
  void WriteRecord(RecordNo n);
  void WriteCurrentRecord();
  // Fills the buffer, deletion flag included, with blanks.
  void BlankRecord();
  // Set or clear the deletion flag of the buffer and store the record.
  void DeleteRecord();
  void RecallRecord();
  // (file size - header length) div record length, at most RecordLimit(). It asks the open file
  // for its size (a failure goes to Error), so it is no const getter: RecordCount() is.
  RecordNo CountRecords();
  // Refreshes date and record count in the file header under the header lock; (5, 1201) when
  // the lock cannot be had.
  void WriteHeader();
  // The record in the buffer passes the filter: it is not deleted, or deleted records are shown.
  virtual bool IsVisible() const;

  // Locks. Each answers true when the range is held (or the table is not shared); LockDepth counts
  // the requests the held range serves, and ReleaseLock gives the range back when it falls to 0.
  bool LockAppendRegion();
  bool LockTable();
  bool LockRecord();
  // A range that cannot be given back is reported with (code, 1208).
  void ReleaseLock();
  // Switches the read cache of whole records on or off.
  void SetReadCache(bool on);

  // Fields. Numbers run from 1 to NumFields(); by-number operations report nothing for a number
  // out of range (empty result, no change). Puts change the buffer only.
  // The field whose Name() is `name`, a-z taken as A-Z and trailing blanks dropped; null when
  // there is none.
  const FieldDescriptor* FindField(const std::string& name) const;
  uint8_t FieldDecimals(FieldNo n) const;
  uint16_t FieldWidth(FieldNo n) const;
  // The field's Name() (up to 11 characters), the name FindField finds it by.
  std::string FieldName(FieldNo n) const;
  char FieldType(FieldNo n) const;
  int32_t GetDateByName(const std::string& name);
  int32_t GetDateByNumber(FieldNo n);
  void PutDateByName(const std::string& name, int32_t day);
  void PutDateByNumber(FieldNo n, int32_t day);
  std::string GetTextByName(const std::string& name);
  std::string GetTextByNumber(FieldNo n);
  // The text of field n as GetTextByNumber gives it, but as a view of the record buffer, without
  // a copy (empty for a number out of range); a binary field (IsBinaryField) gives its bytes. It
  // stays valid until the buffer changes: the next move or record read, a put, BlankRecord, Close.
  std::string_view TextViewByNumber(FieldNo n) {
    if (n < 1 || n > NumFields()) return std::string_view();
    if (foxpro_) return FoxProTextView(n);
    lastField_ = &fields_[static_cast<std::size_t>(n - 1)];
    return std::string_view(reinterpret_cast<const char*>(record_.data()) + lastField_->Offset(),
                            lastField_->Width());
  }
  void PutTextByName(const std::string& name, const std::string& text);
  void PutTextByNumber(FieldNo n, const std::string& text);
  bool GetLogicalByName(const std::string& name);
  bool GetLogicalByNumber(FieldNo n);
  void PutLogicalByName(const std::string& name, bool value);
  void PutLogicalByNumber(FieldNo n, bool value);
  double GetNumberByName(const std::string& name);
  double GetNumberByNumber(FieldNo n);
  void PutNumberByName(const std::string& name, double value);
  void PutNumberByNumber(FieldNo n, double value);
  std::string GetDisplayByName(const std::string& name);
  std::string GetDisplayByNumber(FieldNo n);
  void PutDisplayByName(const std::string& name, const std::string& text);
  void PutDisplayByNumber(FieldNo n, const std::string& text);
  // Inserts a hard-ended line before line lineNo (from 1) of the memo lines; lineNo < 1 appends.
  void InsertMemoLine(int16_t lineNo, const std::string& text);
  // Loads the memo of memo field `name` of the record into Memo()->Lines(). (1004, 2102) when
  // the name is no memo field, (1009, 2102) when the table has no memo file.
  void LoadMemo(const std::string& name);
  // Writes Memo()->Lines() as the memo of field `name` and puts its first block into the field.
  // (1004, 2104) when the name is no memo field, (1009, 2104) when the table has no memo file.
  // The memo file's header lock is let go before it returns, unless `linking` is
  // EndLinking::kWithRecord: then the caller writes or appends the record next, in the same
  // operation, and the lock is held
  // until that write (a second-format memo written at the end joins the free list after it).
  // The memo it replaces is freed once a record write links the new one; a record that is not
  // written (another read into the buffer, a blank, the close) gives the new one back.
  void StoreMemo(const std::string& name, EndLinking linking = EndLinking::kAtOnce);
  // The memo of memo field `name` of the record as its text bytes, whole (ReadMemoBytes); Lines
  // are not changed. (1004, 2102), (1009, 2102) and "" as LoadMemo.
  std::string LoadMemoBytes(const std::string& name);
  // Writes `bytes` as the memo of field `name` (WriteMemoBytes) and puts its first block into
  // the field. (1004, 2104), (1009, 2104) and `linking` as StoreMemo.
  void StoreMemoBytes(const std::string& name, std::string_view bytes,
                      EndLinking linking = EndLinking::kAtOnce);
  // Loads the memo of field `name` into Memo()->Lines() as LoadMemo does, but never more lines
  // than they hold (ReadMemoChecked), and answers how they hold it. (1004, 2102), (1009, 2102)
  // and kFits as LoadMemo.
  MemoFit LoadMemoChecked(const std::string& name);

  // Key expressions: field names joined by '+', each optionally in STR(, DTOC( or DTOS( ... ).
  virtual void ParseKey(const std::string& expression, KeyDescriptor& key);
  virtual std::string BuildKey(KeyDescriptor key);

  TableState State() const { return state_; }
  uint8_t Version() const { return version_; }
  RecordNo RecordCount() const { return recordCount_; }
  RecordNo RecordLimit() const { return recordLimit_; }
  uint16_t HeaderLength() const { return headerLength_; }
  uint16_t RecordLength() const { return recordLength_; }
  FieldNo NumFields() const { return static_cast<FieldNo>(fields_.size()); }
  RecordNo RecordNumber() const { return recordNumber_; }
  bool IsDeleted() const { return isDeleted_; }
  bool AtEof() const { return atEof_; }
  bool AtBof() const { return atBof_; }
  bool HasMemo() const { return hasMemo_; }
  bool TableLocked() const { return tableLocked_; }
  uint16_t LockDepth() const { return lockDepth_; }
  bool CacheActive() const { return cacheActive_; }
  int32_t CacheSize() const { return static_cast<int32_t>(cache_.size()); }
  int64_t CacheFirst() const { return cacheFirst_; }
  const std::array<uint8_t, 32>& Header() const { return header_; }
  // The header as the file held it when the structure was read, up to the header length (less
  // when the file is shorter): the descriptors, and what a kind keeps beside them.
  const std::vector<uint8_t>& HeaderBytes() const { return headerBytes_; }
  // The form of the descriptors (48 bytes: dBASE 7) and the facts of the version read.
  table_format::DescriptorForm Descriptors() const { return form_; }
  bool IsDbase7() const { return form_ == table_format::DescriptorForm::k48; }
  // Whether field `field` holds its value in binary (I, +, O and @ of dBASE 7,
  // engine/table/dbase7_fields.h): its text (GetText*, PutText*) is the value's canonical text,
  // and a blank record holds zeros there.
  bool IsBinaryField(const FieldDescriptor& field) const;
  // The record buffer: RecordLength() bytes of the current record (byte 0 its deletion flag).
  uint8_t* RecordBuffer() { return record_.data(); }
  const uint8_t* RecordBuffer() const { return record_.data(); }
  const FieldDescriptor* Field(FieldNo n) const;
  const FieldDescriptor* LastField() const { return lastField_; }
  // The memo file, or null for a table without one (03h, F5h).
  MemoFile* Memo() { return memo_.get(); }
  const MemoFile* Memo() const { return memo_.get(); }

  // The FoxPro family (tables opened for the whole family): null for the other kinds.
  const FoxProRecord* FoxPro() const { return foxpro_.get(); }
  // The .FPT memo file of a FoxPro table with memo fields; null for others.
  FptMemoFile* Fpt() { return fpt_.get(); }
  // Memo() or Fpt().
  bool HasMemoFile() const { return memo_ != nullptr || fpt_ != nullptr; }
  // The FoxPro facts of field n (flags, autoincrement): the defaults for other kinds.
  FoxProFieldFacts FieldFacts(FieldNo n) const;
  // Field n of the record is null (a FoxPro nullable field whose null bit is set).
  bool IsNullByNumber(FieldNo n) const;
  // The value of field n as its bytes stand, when they stand for none of the field's values (a
  // damaged datetime): why; "" otherwise.
  std::string InvalidValueByNumber(FieldNo n) const;
  // Puts `text` (nullopt: null) into field n of the buffer by the field's kind; "" when done,
  // else why not (nothing changed). Every kind of table: the others as PutTextByNumber, a null
  // refused.
  std::string PutValueByNumber(FieldNo n, std::optional<std::string_view> text);
  // The memo of memo field `name` as the .FPT holds it: its type and bytes (fpt_type). Other
  // memo files: type text, LoadMemoBytes.
  FptMemo LoadTypedMemo(const std::string& name);
  // A Visual FoxPro table's database container (the header's backlink); "" for a free table.
  const std::string& DbcBacklink() const { return dbcBacklink_; }
  // The descriptors as the file holds them, _NullFlags included (FoxPro tables; empty for others).
  const std::vector<std::array<uint8_t, 32>>& FoxProDescriptors() const { return rawDescriptors_; }

 protected:
  // For derived tables whose Error must already be theirs while the structure is read: this
  // constructor only names the file; the derived constructor then calls ReadStructure.
  struct DeferStructure {};
  DbfTable(const std::string& name, DeferStructure, const std::string& extension = ".DBF");
  // Reads the structure of the table file (what the public constructor does).
  void ReadStructure(const std::string& name);
  // The most records this table serves, from 1 to kMaxRecords (the default).
  void SetRecordLimit(RecordNo limit) { recordLimit_ = limit; }
  // The kinds of table that ReadStructure accepts (before it is called); 03h, 83h, 8Bh, F5h by
  // default.
  void AcceptKinds(table_format::TableKinds kinds) { kinds_ = kinds; }

  std::string ErrorNote(int code, int info) const override;

  // The built-in parts that the command layer's hooks come before.
  bool BuiltInIsVisible() const;
  void BuiltInParseKey(const std::string& expression, KeyDescriptor& key);
  std::string BuiltInBuildKey(const KeyDescriptor& key);

  // Reads record n (or a movement code) into the buffer.
  void ReadRecord(RecordNo n);
  // One lock request: true when the range is held (or the table is not shared).
  bool TryLock(int64_t offset, int64_t length);
  // Calls `lock` up to 1 + kLockRetries times until it answers true.
  bool RetryLock(bool (DbfTable::*lock)());

 private:
  bool ValidateStructure(int64_t fileSize);
  // dBASE 7: the field properties structure after the terminator lies inside the header and the
  // file; otherwise badTableNote_ says why, and false.
  bool ValidateDbase7Header(int64_t terminator);
  // dBASE 7, under the append region just taken: each autoincrement field (+) of the record that
  // is blank gets the next value that its descriptor gives, read from the file, and the
  // descriptor the value after it, written before the record is (a failed append leaves that
  // value unused, never handed out twice). 0, or the code of the read or write that failed
  // (nothing of the record written then).
  int AssignAutoincrements();
  // Fills the binary fields of the record buffer with zeros (their blank).
  void BlankBinaryFields();
  // Whether lastField_ is a memo field whose memo can be read and written: (1004, info) for a
  // field that is none, (1009, info) for a table without a memo file (version F5h, or opened
  // WithoutMemoFile).
  bool MemoFieldReadable(int info);
  void ReleaseCache();
  const FieldDescriptor* FieldAt(FieldNo n);
  const FieldDescriptor* TypedField(const std::string& name, char type);
  std::string RawText(const FieldDescriptor& field) const;
  // The field's text: RawText, but by the field's kind in a FoxPro table (its canonical text,
  // "" for null).
  std::string FieldText(const FieldDescriptor& field) const;
  // TextViewByNumber of a FoxPro table: the field's text kept until the buffer changes.
  std::string_view FoxProTextView(FieldNo n);
  // Reads the FoxPro parts of the structure (the descriptors as read, before the offsets).
  void ReadFoxProStructure(const std::string& base, const std::string& tableExtension);
  bool LinkedFptBlocks(BlockNo from, std::vector<BlockNo>& linked);
  // An append's autoincrement values, under the append region: each autoincrement field of the
  // record gets its descriptor's next value as the file holds it now, and the descriptor moves
  // on by its step (written while errors are held). `kept` the descriptors' bytes before, for
  // the undo of a failed append (PutBackAutoIncrement).
  struct KeptAutoNext {
    int64_t Offset = 0;
    std::array<uint8_t, 4> Bytes{};
  };
  void AssignAutoIncrement(std::vector<KeptAutoNext>& kept);
  int PutBackAutoIncrement(const std::vector<KeptAutoNext>& kept);
  void PutText(const FieldDescriptor& field, const std::string& text);
  bool HeaderLock();
  // Sets the header's date and count (from the file's size) in header_.
  void StampHeader();
  // The header rewrite of an append whose record is written, under the append region still held
  // from `size` (the file's length before the append; `got` bytes of appendTail_ were kept). When
  // the rewrite fails (or its lock cannot be had) the record is cut off again and the header put
  // back as the file held it. Reports nothing: answers the failure (0 when none) and its info
  // number; `undone` the code of a failed undo.
  int AppendHeader(int64_t size, std::size_t got, int& failedInfo, int& undone);
  // A memo stored since the record was read or blanked: the record write that should link it
  // (and let go of the memo the field linked before) has not happened yet.
  struct StoredMemo {
    const FieldDescriptor* Field = nullptr;
    BlockNo Block = 0;     // the memo written, 0 when the field was emptied
    std::string OldText;   // the field as it was before
    BlockNo OldBlock = 0;  // the memo it linked before, 0 for none
  };
  // Called with the memo just written into `field` (`old` the block it held, `written` the new).
  void NoteStoredMemo(const FieldDescriptor& field, const std::string& oldText, BlockNo old,
                      BlockNo written);
  // A record write or append failed: the memos stored for it are given back to the memo file
  // and their fields hold what they held before (Memo()->GiveBackBlocks; its failures leave
  // unused blocks, never a damaged file, and are not reported over the write's own).
  void GiveBackStoredMemos();
  // The record in the buffer is left unwritten (another record read into it, a blank, the
  // close): the memos stored for it are given back as above; the buffer is not touched.
  void DropStoredMemos();
  // A record write or append landed: the memo file settles the memos stored for it and frees
  // the memos they replace (Memo()->SettleMemos; its failures are left for the next memo write
  // to settle and are not reported: the record and its memos are on disk). A memo stored for it
  // that the record written does not link (its field put back meanwhile) is given back.
  void SettleStoredMemos();
  // The memo file's LinkedBlocks: the memo fields of every whole record in the file.
  bool LinkedMemoBlocks(BlockNo from, BlockNo to, std::vector<BlockNo>& linked);
  // Calls `visit` with the bytes of every whole record in the file as it is on disk (not the
  // buffer, not the cache); false when the file cannot be measured or read.
  bool ForEachRecordOnDisk(const std::function<void(std::span<const uint8_t>)>& visit);
  // Undoes a failed append while the append region is held: the file is cut back to `size`,
  // its length before the append, and the `overwritten` bytes before it (the end mark) are put
  // back as far as the write had reached them (`moved` bytes). 0, or the code of the step that
  // failed.
  int CutBackAppend(int64_t size, const uint8_t* overwritten, std::size_t length, uint16_t moved);
  // The bytes an append at the end `size` overwrites: the end mark, an incomplete trailing
  // record, or none when the file has no end mark.
  uint16_t AppendBack(int64_t size) const;
  // Whether the file still ends at `size` under the append region just taken; the one read that
  // answers it also fetches the bytes the append overwrites (appendTail_).
  bool EndStillAt(int64_t size);

  std::array<uint8_t, 32> header_{};
  TableState state_ = TableState::NotFound;
  RecordNo recordCount_ = 0;
  RecordNo recordLimit_ = kMaxRecords;
  uint16_t headerLength_ = 0;
  uint16_t recordLength_ = 0;
  bool isDeleted_ = false;
  std::vector<FieldDescriptor> fields_;
  RecordNo recordNumber_ = 0;
  std::vector<uint8_t> record_;    // RecordLength + 1 bytes, the last one 1Ah
  std::vector<uint8_t> incoming_;  // a record being read, copied to record_ only when complete
  bool atEof_ = false;
  bool atBof_ = false;
  uint8_t version_ = 0;
  bool tableLocked_ = false;
  uint16_t lockDepth_ = 0;
  bool hasMemo_ = false;
  bool withoutMemoFile_ = false;
  table_format::TableKinds kinds_ = table_format::TableKinds::kDbaseThree;
  table_format::DescriptorForm form_ = table_format::DescriptorForm::k32;
  std::vector<uint8_t> headerBytes_;
  std::string extension_ = ".DBF";  // of the table file as named
  std::string badTableNote_;        // why the structure was refused (1001 at the open)
  const FieldDescriptor* lastField_ = nullptr;
  std::unique_ptr<MemoFile> memo_;
  int64_t cacheFirst_ = -1;
  int64_t cacheLast_ = -1;
  std::vector<uint8_t> cache_;
  bool cacheActive_ = false;
  int64_t appendEnd_ = -1;  // the size that LockAppendRegion found under its lock; -1: none
  // The bytes before appendEnd_ that the append overwrites, read with the check of the end
  // (RecordLength + 1 bytes of room); appendTailKnown_: that read found the end at appendEnd_.
  std::vector<uint8_t> appendTail_;
  bool appendTailKnown_ = false;
  std::vector<StoredMemo> storedMemos_;
  // The FoxPro family.
  std::unique_ptr<FoxProRecord> foxpro_;
  std::unique_ptr<FptMemoFile> fpt_;
  std::vector<std::array<uint8_t, 32>> rawDescriptors_;
  std::string dbcBacklink_;
  std::vector<std::string> foxTexts_;  // FoxProTextView's texts, one per field
};

}  // namespace engine
