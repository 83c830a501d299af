// libFuzzer target: a table file and its memo file made from the input, opened and read whole.
//
// Input: a 2-byte little-endian length L, then L bytes of the table file (.DBF), then the memo
// file (written as both .DBT and .FPT); with no bytes left for it there is no memo file. The
// table is opened as catalog opens it and as dbftool opens it (the FoxPro family, dBASE 7 and
// XBase's dBASE IV too), and every
// record is read, every field by number in each of its forms (text, display, number, date,
// logical, typed value) and every memo through the memo file; then the memos of the first record
// are rewritten and everything is read again. A failure that the engine reports is a run-time
// error, which the error trap turns into an exception: those are expected outcomes of damaged
// files, never findings. Crashes, sanitizer reports, leaks and hangs are.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "engine/commands/engine_start.h"
#include "engine/convert/strings.h"
#include "engine/memo/memo_file.h"
#include "engine/table/dbf_table.h"
#include "engine/table/field_values.h"
#include "platform/runtime.h"

namespace {

// A run-time error of the engine, thrown by the error trap.
struct EngineError {
  int Code;
};

bool WriteFile(const std::string& path, const uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// catalog's open (the dBASE III kinds) and dbftool's (every kind of the family the engine reads).
const engine::TableOpening kCatalog{};
const engine::TableOpening kFamily{engine::table_format::TableKinds::kFamily, false};

void ReadEverything(const std::string& name, const engine::TableOpening& opening) {
  engine::DbfTable table(name, opening, engine::NameAsTyped{".DBF"});
  table.OpenTable();
  const int64_t count = table.RecordCount();
  for (int64_t n = 1; n <= count; ++n) {
    table.GoTo(n);
    for (int16_t f = 1; f <= table.NumFields(); ++f) {
      (void)table.GetTextByNumber(f);
      (void)table.GetDisplayByNumber(f);
      (void)table.GetNumberByNumber(f);
      (void)table.GetDateByNumber(f);
      (void)table.GetLogicalByNumber(f);
      // The typed value, and the text that would store it again.
      const engine::FieldDescriptor& field = *table.Field(f);
      const engine::FieldValue value = engine::ReadFieldValue(field, table.RecordBuffer());
      if (field.Type() != 'M') (void)engine::StoredFieldText(field, value);
      if (table.FieldType(f) == 'M' && table.Memo() != nullptr) {
        table.LoadMemo(table.FieldName(f));
        (void)table.Memo()->Lines().TextSize();
      }
    }
  }
  table.GoTo(engine::DbfTable::kLast);
  table.Skip(-2);
  table.GoTo(engine::DbfTable::kFirst);
  table.Skip(3);
}

// Rewrites the memos of the first record with one more line and stores the record, so that the
// block allocation (and the free list of the second format) meets the damaged file too.
void RewriteFirstRecord(const std::string& name, const engine::TableOpening& opening) {
  engine::DbfTable table(name, opening, engine::NameAsTyped{".DBF"});
  table.OpenTable();
  if (table.RecordCount() < 1 || table.Memo() == nullptr) return;
  table.GoTo(1);
  for (int16_t f = 1; f <= table.NumFields(); ++f) {
    if (table.FieldType(f) != 'M') continue;
    const std::string field = table.FieldName(f);
    table.LoadMemo(field);
    table.Memo()->StoreLine(-1, "one more line");
    table.StoreMemo(field);
  }
  table.WriteCurrentRecord();
}

// The table as dbftool opens it, the FoxPro family too: every field's text, null and value,
// every memo whole with its type; then a memo of the first record written anew (through the
// .FPT for a FoxPro table) and the record stored.
void ReadAndRewriteAsFoxPro(const std::string& name) {
  engine::DbfTable table(name, engine::TableOpening{engine::table_format::TableKinds::kFamily},
                         engine::NameAsTyped{".DBF"});
  table.OpenTable();
  const int64_t count = table.RecordCount();
  for (int64_t n = 1; n <= count; ++n) {
    table.GoTo(n);
    for (int16_t f = 1; f <= table.NumFields(); ++f) {
      (void)table.GetTextByNumber(f);
      (void)table.TextViewByNumber(f);
      (void)table.GetDisplayByNumber(f);
      (void)table.GetNumberByNumber(f);
      (void)table.IsNullByNumber(f);
      (void)table.InvalidValueByNumber(f);
      if (table.FoxPro() != nullptr) {
        (void)table.FoxPro()->TypedValue(
            std::span<const uint8_t>(table.RecordBuffer(), table.RecordLength()),
            static_cast<std::size_t>(f - 1), *table.Field(f));
      }
      const char type = table.FieldType(f);
      if (table.HasMemoFile() && (type == 'M' || type == 'G' || type == 'P')) {
        (void)table.LoadTypedMemo(table.FieldName(f)).Bytes.size();
      }
    }
  }
  if (count < 1 || !table.HasMemoFile()) return;
  table.GoTo(1);
  for (int16_t f = 1; f <= table.NumFields(); ++f) {
    const char type = table.FieldType(f);
    if (type != 'M' && type != 'G' && type != 'P') continue;
    const std::string field = table.FieldName(f);
    table.StoreMemoBytes(field, table.LoadMemoBytes(field) + "one more line\r\n");
  }
  table.WriteCurrentRecord();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::Start();  // no run-time: a failure is the trap's, not a program's end
  platform::Runtime().ErrorTrap = [](int code) { throw EngineError{code}; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t tableSize = static_cast<std::size_t>(data[0] | data[1] << 8);
  data += 2;
  size -= 2;
  if (tableSize > size) tableSize = size;

  std::string pattern = (std::filesystem::temp_directory_path() / "table_fuzz.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::string dir = pattern;
  const std::string name = dir + "/T";
  if (!WriteFile(name + ".DBF", data, tableSize)) std::abort();
  if (size > tableSize && (!WriteFile(name + ".DBT", data + tableSize, size - tableSize) ||
                           !WriteFile(name + ".FPT", data + tableSize, size - tableSize))) {
    std::abort();
  }
  for (const engine::TableOpening* opening : {&kCatalog, &kFamily}) {
    try {
      ReadEverything(name, *opening);
      RewriteFirstRecord(name, *opening);
      ReadEverything(name, *opening);
    } catch (const EngineError&) {
      // A damaged file, reported as the engine reports it.
    }
  }
  try {
    ReadAndRewriteAsFoxPro(name);
    ReadAndRewriteAsFoxPro(name);
  } catch (const EngineError&) {
  }
  std::filesystem::remove_all(dir);
  return 0;
}
