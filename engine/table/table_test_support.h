// Helpers for tests of tables: building tables, recording errors instead of ending the program.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/dbf_table.h"
#include "platform/memory.h"
#include "testsupport/recording_errors.h"

namespace testsupport {

// A table whose Error records (code, info) and returns, so that the operation goes on.
class RecordingTable : public RecordingErrors<engine::DbfTable> {
 public:
  // The structure is read with this Error already in force, so construction errors are recorded.
  explicit RecordingTable(const std::string& name) : RecordingErrors(name, DeferStructure{}) {
    ReadStructure(name);
  }
};

// Free memory of a fixed figure, in place of the system's while the object lives.
class FixedFreeMemory final : public platform::MemoryService {
 public:
  explicit FixedFreeMemory(int64_t bytes) : bytes_(bytes) { platform::InstallMemoryService(*this); }
  ~FixedFreeMemory() override { platform::Memory().Reset(); }
  FixedFreeMemory(const FixedFreeMemory&) = delete;
  FixedFreeMemory& operator=(const FixedFreeMemory&) = delete;
  int64_t LargestFreeBlock() override { return bytes_; }

 private:
  int64_t bytes_;
};

struct FieldSpec {
  std::string Name;
  char Type;
  int Width;
  int Decimals = 0;
};

enum class MemoFormat { First, Second };

// Creates the table `name` (a path without extension) with the fields given.
void CreateTable(const std::string& name, const std::vector<FieldSpec>& fields,
                 MemoFormat format = MemoFormat::Second);

// The fields of catalog's table, tempo: NOM C 12, ATTR C 4, CHEMIN C 79.
const std::vector<FieldSpec>& CatalogueFields();

// Creates the table `name` with the catalogue's fields, as catalog makes it (CreateTable).
void CreateCatalogue(const std::string& name);

// Appends one record per row: row[i] is put into field i + 1 as text.
void AppendRows(engine::DbfTable& table, const std::vector<std::vector<std::string>>& rows);

}  // namespace testsupport
