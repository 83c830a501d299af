// DbfCreator: collects field definitions and writes a new, empty table file, plus an empty memo
// file when a memo field was defined.
//
// Table file: a 32-byte header, one 32-byte descriptor per field, the byte 0Dh, the records and the
// end mark 1Ah. Header: version (03h no memo; 83h or 8Bh with a memo file in the first or second
// block format), the date of the last update as year - 1900, month, day; the record count (32
// bits); the header length 32 * fields + 33 (16 bits); the record length 1 + the field widths (16
// bits); zero bytes, but byte 29, the language driver id of the table's code page (01h, code page
// 437, unless SetLanguageDriver says otherwise). All numbers little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/base/collection.h"
#include "engine/base/disk_file.h"
#include "engine/convert/code_pages.h"
#include "engine/table/field_descriptor.h"
#include "engine/table/name_as_typed.h"
#include "engine/table/table_format.h"

namespace engine {

class DiskFile;

namespace table_version {
constexpr uint8_t kPlain = table_format::kPlain;
constexpr uint8_t kMemo83 = table_format::kMemo83;
constexpr uint8_t kMemo8B = table_format::kMemo8B;
constexpr uint8_t kMemoNoFile = table_format::kMemoNoFile;
}  // namespace table_version

// The largest table the engine opens: a header length of 32 * fields + 33 must fit its 16 bits,
// and a record with the end mark after it must fit one transfer of at most 65535 bytes.
constexpr int kMaxFields = 2046;
constexpr int32_t kMaxRecordLength = 65534;

// Info number: the creator refused its table (Done).
namespace creator_info {
constexpr int kDone = 1301;
}  // namespace creator_info

struct InitMemo8BTag {};
inline constexpr InitMemo8BTag InitMemo8B{};

// Use: construct (Init or InitMemo8B), AddField once per field in field order, then Done, which
// writes both files. The fields themselves are not checked, but Done writes only a table that the
// engine can open again: more than kMaxFields fields, a record longer than kMaxRecordLength, or a
// record length below what the stored widths take (a negative width) is refused with
// Error(1001, creator_info::kDone) before any file is created or emptied.
class DbfCreator : public Collection<FieldDescriptor> {
 public:
  // Init: a creator for the table `name` (a path without extension; its last component, the
  // file's own name, is upper-cased, the directories keep their spelling, and ".DBF" and ".DBT"
  // are appended). A memo table gets version 83h. Writes nothing.
  explicit DbfCreator(const std::string& name);

  // InitMemo8B: as Init, but a memo table gets version 8Bh.
  //   DbfCreator creator(InitMemo8B, "TEMPO");
  DbfCreator(InitMemo8BTag, const std::string& name);

  // Init and InitMemo8B with the names of the files as typed (see NameAsTyped):
  //   DbfCreator creator(InitMemo8B, "data/people", NameAsTyped{".dbf"});
  DbfCreator(const std::string& name, const NameAsTyped& spelling);
  DbfCreator(InitMemo8BTag, const std::string& name, const NameAsTyped& spelling);

  // Appends a field: the name upper-cased and cut to 11 characters, the type letter upper-cased;
  // D gives width 8, L width 1 and M width 10 (with 0 decimals, whatever was passed), any other
  // letter keeps the width and decimals given. Writes nothing.
  void AddField(const std::string& name, char typeLetter, int16_t width, int16_t decimals);

  // The language driver id that byte 29 of the header gets (engine/convert/code_pages.h): 01h,
  // code page 437, the page of the engine's text, unless set here; 00h names none.
  void SetLanguageDriver(uint8_t id) { languageDriver_ = id; }

  // Writes header, descriptors, 0Dh and 1Ah to the table file. Called by Done.
  void WriteHeader();

  // A file that a create writes, whose errors the create holds until it has deleted what it
  // created.
  class CreatedFile : public DiskFile {
   public:
    explicit CreatedFile(const std::string& name) : DiskFile(name, kExclusiveReadWrite) {}
    using DiskFile::HoldErrors;
    using DiskFile::ReleaseErrors;
  };
  // Creates the memo file with its 24-byte header. Called by Done when a memo field was added.
  // Answers 0, or the code (and `info`) of the write that failed, not yet reported.
  int CreateMemoFile(CreatedFile& memo, int& info);

  // Writes the table file (and the memo file) and releases the descriptors. A table that the
  // engine could not open again is refused (see above): nothing is written.
  void Done();

  uint8_t PlainVersion() const { return plainVersion_; }
  uint8_t MemoVersion() const { return memoVersion_; }
  const std::string& TableName() const { return tableName_; }
  // The names of the files that Done writes: TableName() and the extensions.
  const std::string& TableFileName() const { return tableFileName_; }
  const std::string& MemoFileName() const { return memoFileName_; }
  const std::string& BaseName() const { return baseName_; }
  bool HasMemo() const { return hasMemo_; }
  // 1 plus the widths added so far, not cut to the header's 16 bits.
  int32_t RecordLength() const { return recordLength_; }
  const std::array<uint8_t, 32>& HeaderImage() const { return headerImage_; }

 private:
  // True when the engine can open the table that Done would write.
  bool Readable() const;

  uint8_t plainVersion_ = table_version::kPlain;
  uint8_t memoVersion_ = table_version::kMemo83;
  uint8_t languageDriver_ = kCp437Driver;
  DiskFile* tableFile_ = nullptr;  // only while Done writes the table file
  std::array<uint8_t, 32> headerImage_{};
  std::string tableName_;
  bool hasMemo_ = false;
  int32_t recordLength_ = 1;
  int32_t storedWidths_ = 0;  // the sum of the width bytes as stored
  std::string baseName_;
  std::string tableFileName_;
  std::string memoFileName_;
};

}  // namespace engine
