// Records as JSON objects, one per line, the form in which dbftool dumps and appends them:
//
//   {"recno": 1, "deleted": false, "fields": {"NAME": "raw text", ...}, "memos": {"NOTE": "text"}}
//
// Field texts are the field's bytes exactly as stored (blanks kept); memo texts are the memo's
// text whole, each hard line end a "\n" (dbftool/memo_text.h). Text inside the table is code page
// 437; in JSON it is UTF-8.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {
class DbfTable;
}

namespace dbftool {

// The record in the table's buffer as one JSON object, with its memos loaded through the
// table's memo file (each memo field whose block number is not 0).
nlohmann::ordered_json RecordToJson(engine::DbfTable& table);

// An input line that is no record object for the table; the message says what is wrong.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One input record, checked against the table; names and texts in code page 437.
struct RecordInput {
  bool Deleted = false;
  std::vector<std::pair<std::string, std::string>> Fields;  // non-memo fields
  std::vector<std::pair<std::string, std::string>> Memos;
};

// Parses and checks one input line: a JSON object with the optional members "recno" (ignored),
// "deleted" (a Boolean), "fields" and "memos" (objects of strings). Every field name must name a
// field of the table, every memo name a memo field of a table with a memo file; the value of a
// memo field under "fields" is a block number of some other memo file and is ignored. Throws
// InputError.
RecordInput ParseRecordLine(const std::string& line, engine::DbfTable& table);

// Appends the record as one station does: BlankRecord, the field texts, the memos (stored
// through the memo file), the deletion flag, AppendRecord.
void AppendRecordInput(const RecordInput& input, engine::DbfTable& table);

}  // namespace dbftool
