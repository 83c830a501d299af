#include "engine/table/dbf_creator.h"

#include <memory>
#include <vector>

#include "engine/base/byte_coding.h"
#include "engine/base/disk_file.h"
#include "engine/convert/strings.h"
#include "engine/table/dbf_table.h"
#include "platform/clock.h"
#include "platform/dos_errors.h"
#include "platform/files.h"

namespace engine {
namespace {

constexpr int kFieldCapacity = 32;
constexpr int kFieldGrowth = 32;
constexpr int kMemoHeaderSize = 24;

// `name` with its last path component upper-cased; the directories keep their spelling, so the
// table lands in the directory that was named even beside one of the same name in another case.
std::string WithUpperCaseFileName(const std::string& name) {
  std::string::size_type cut = name.find_last_of('/');
  if (cut == std::string::npos) return UpperCase(name);
  return name.substr(0, cut + 1) + UpperCase(name.substr(cut + 1));
}

// The last path component of `tableName` up to its first '.', cut to 8 characters.
std::string BaseNameOf(const std::string& tableName) {
  // Without a slash, find_last_of returns npos, and npos + 1 wraps to 0, so the whole name is
  // taken. A name without a dot works alike: min picks 8 over npos.
  std::string last = tableName.substr(tableName.find_last_of('/') + 1);
  return last.substr(0, std::min(last.find('.'), std::string::size_type{8}));
}

}  // namespace

// The other names are built from tableName_, so it must stay declared before them in the class:
// members are initialised in declaration order, not in the order of this list.
DbfCreator::DbfCreator(const std::string& name)
    : Collection<FieldDescriptor>(kFieldCapacity, kFieldGrowth),
      tableName_(WithUpperCaseFileName(name)),
      baseName_(BaseNameOf(tableName_)),
      tableFileName_(tableName_ + ".DBF"),
      memoFileName_(tableName_ + ".DBT") {}

DbfCreator::DbfCreator(InitMemo8BTag, const std::string& name) : DbfCreator(name) {
  plainVersion_ = table_version::kPlain;
  memoVersion_ = table_version::kMemo8B;
}

DbfCreator::DbfCreator(const std::string& name, const NameAsTyped& spelling)
    : Collection<FieldDescriptor>(kFieldCapacity, kFieldGrowth),
      tableName_(name),
      baseName_(BaseNameOf(tableName_)),
      tableFileName_(tableName_ + spelling.Extension),
      memoFileName_(tableName_ + MemoExtensionOf(spelling.Extension)) {}

DbfCreator::DbfCreator(InitMemo8BTag, const std::string& name, const NameAsTyped& spelling)
    : DbfCreator(name, spelling) {
  plainVersion_ = table_version::kPlain;
  memoVersion_ = table_version::kMemo8B;
}

void DbfCreator::AddField(const std::string& name, char typeLetter, int16_t width,
                          int16_t decimals) {
  auto field = std::make_unique<FieldDescriptor>();
  TextToBuffer(UpperCase(name), field->Bytes.data(), FieldDescriptor::kNameSize);
  char type = UpperCase(std::string(1, typeLetter))[0];
  field->Bytes[table_format::kLayout32.TypeAt] = static_cast<uint8_t>(type);
  switch (type) {
    case 'D':
      width = 8;
      decimals = 0;
      break;
    case 'L':
      width = 1;
      decimals = 0;
      break;
    case 'M':
      width = 10;
      decimals = 0;
      hasMemo_ = true;
      break;
    default:
      break;
  }
  field->Bytes[table_format::kLayout32.WidthAt] = static_cast<uint8_t>(width);
  field->Bytes[table_format::kLayout32.DecimalsAt] = static_cast<uint8_t>(decimals);
  recordLength_ += width;
  storedWidths_ += field->Width();
  int before = Count();
  Add(field.get());
  if (Count() > before) (void)field.release();  // the collection owns it now
}

void DbfCreator::WriteHeader() {
  headerImage_.fill(0);
  headerImage_[table_format::kVersionAt] = hasMemo_ ? memoVersion_ : plainVersion_;
  platform::CalendarDate today = platform::Today();
  table_format::WriteHeaderDate(headerImage_, today.Year, today.Month, today.Day);
  PutU16(&headerImage_[table_format::kHeaderLengthAt],
         static_cast<uint16_t>(FieldDescriptor::kSize * Count() + table_format::kMinHeaderLength));
  PutU16(&headerImage_[table_format::kRecordLengthAt], static_cast<uint16_t>(recordLength_));
  headerImage_[table_format::kLanguageDriverAt] = languageDriver_;

  // One write: a create stopped in the middle leaves a file too short for its header, which no
  // program takes for a table.
  std::vector<uint8_t> file(headerImage_.begin(), headerImage_.end());
  for (int i = 0; i < Count(); ++i) {
    file.insert(file.end(), Items()[i]->Bytes.begin(), Items()[i]->Bytes.end());
  }
  file.push_back(table_format::kTerminator);
  file.push_back(table_format::kEndMark);
  tableFile_->WriteAt(0, file.data(), static_cast<uint16_t>(file.size()));
}

int DbfCreator::CreateMemoFile(CreatedFile& memo, int& info) {
  std::array<uint8_t, 32> header{};
  PutU32(&header[0], 1);  // the next free block
  for (std::size_t i = 0; i < baseName_.size(); ++i)
    header[8 + i] = static_cast<uint8_t>(baseName_[i]);
  header[18] = 0x02;
  header[19] = 0x01;
  PutU16(&header[20], 512);  // the block length
  memo.HoldErrors();
  memo.Create(1);
  if (memo.IsOpen()) memo.WriteAt(0, header.data(), kMemoHeaderSize);
  return memo.ReleaseErrors(info);
}

bool DbfCreator::Readable() const {
  // A single field of width -1 shows the last test: the record length is 0 and the stored widths
  // are 255, and 0 is below 256, so the table is refused.
  return Count() <= kMaxFields && recordLength_ <= kMaxRecordLength &&
         recordLength_ >= 1 + storedWidths_;
}

void DbfCreator::Done() {
  if (!Readable()) {
    // Refused before any file is touched, with the code the open would answer.
    FreeAll();
    Clear();
    Error(table_error::kBadTable, creator_info::kDone);
    return;
  }
  // A create whose writes fail leaves no file behind: what it created is deleted before the
  // failure is reported. The memo file comes first, so a create stopped before the table file is
  // written leaves no table (a memo file without one, which the next create makes anew).
  CreatedFile memo(memoFileName_);
  CreatedFile table(tableFileName_);
  int info = 0;
  int code = platform::dos::kOk;
  CreatedFile* failed = nullptr;
  bool memoCreated = false;
  bool tableCreated = false;
  if (hasMemo_) {
    code = CreateMemoFile(memo, info);
    memoCreated = memo.IsOpen();
    memo.Close();
    if (code != platform::dos::kOk) failed = &memo;
  }
  if (code == platform::dos::kOk) {
    table.HoldErrors();
    table.Create(1);
    tableCreated = table.IsOpen();
    if (tableCreated) {
      tableFile_ = &table;
      WriteHeader();
      tableFile_ = nullptr;
    }
    code = table.ReleaseErrors(info);
    table.Close();
    if (code != platform::dos::kOk) failed = &table;
  }
  if (failed != nullptr) {
    if (tableCreated) (void)platform::DeleteFile(tableFileName_);
    if (memoCreated) (void)platform::DeleteFile(memoFileName_);
    failed->Error(code, info);
  }
  FreeAll();
  Clear();
}

}  // namespace engine
