// Records as CSV (RFC 4180), the second form in which dbftool dumps and appends them: a header
// row of field names, then one row per record, values separated by commas and rows ended by
// CR LF; a value that holds a comma, a quote, a CR or a LF is put in quotes, its quotes doubled.
//
//   NAME,QTY,DAY,OK,NOTE
//   "Smith, John",3.50,2024-05-17,T,"first line
//   second line
//   "
//
// Values are trimmed of their padding, dates are YYYY-MM-DD and memo fields hold the memo's
// text. Text inside the table is code page 437; in CSV it is UTF-8 unless it is taken raw.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbftool/json_records.h"

namespace engine {
class DbfTable;
struct FieldDescriptor;
}  // namespace engine

namespace dbftool {

// The header of the column that holds the deletion flag (T or F), in lower case: a field of
// that name in another case is still a field.
inline constexpr const char* kDeletedColumn = "_deleted";

// One row: the values joined by commas, each quoted when it holds a comma, a quote, a CR or a
// LF, ended by CR LF. A row of one empty value is written as "" so that it is no empty line.
std::string CsvRow(const std::vector<std::string>& values);

// Field n of the record in the table's buffer as CSV shows it, in code page 437: C and the types
// the engine does not know without their trailing blanks, N, F and L without the blanks around
// them, D as YYYY-MM-DD (a blank date empty, a text that is no YYYYMMDD trimmed), M the memo's
// text (read through LoadMemoText; empty without a memo).
std::string CsvValue(engine::DbfTable& table, engine::FieldNo n);

// Reads CSV records from input lines (given without their line end, '\n'): a CR at the end of a
// line outside quotes belongs to the line end, a quoted value may run over several lines (it
// keeps their line ends as "\n", a CR before one included). Empty lines are skipped. A quote
// inside an unquoted value, text after a closing quote or a quoted value that is not closed at
// the end of the input is no record: Next throws InputError.
class CsvReader {
 public:
  using LineSource = std::function<bool(std::string& line)>;
  explicit CsvReader(LineSource next) : next_(std::move(next)) {}

  // The next record's values; false at the end of the input.
  bool Next(std::vector<std::string>& values);
  // The input line (from 1) on which the record that Next read or refused last begins.
  int Line() const { return recordLine_; }

 private:
  LineSource next_;
  int lineNumber_ = 0;
  int recordLine_ = 0;
};

// The columns that a header row names, for the records that follow it: each a field of the
// table (its name in any case) or kDeletedColumn. A field that is not named is left blank.
class CsvColumns {
 public:
  // Throws InputError for a name that names no field, or a field named twice. With
  // options.Raw the names are code page 437 bytes, else UTF-8.
  CsvColumns(const std::vector<std::string>& header, engine::DbfTable& table,
             const InputOptions& options);

  // The record of one row: as many values as the header has names, each checked as append
  // checks a JSON text for its field (FieldValueText, MemoValueText); an empty memo text stores
  // no memo; the deletion column takes what a logical field takes (empty: not deleted). Throws
  // InputError; counts fitted values in `changed`.
  RecordInput Record(const std::vector<std::string>& values, const InputOptions& options,
                     int32_t& changed) const;

 private:
  engine::DbfTable& table_;
  std::vector<const engine::FieldDescriptor*> fields_;  // null for the deletion column
};

}  // namespace dbftool
