// Records as JSON objects, one per line, the form in which dbftool dumps and appends them:
//
//   {"recno": 1, "deleted": false, "fields": {"NAME": "raw text", ...}, "memos": {"NOTE": "text"}}
//
// Field texts are the field's bytes exactly as stored (blanks kept); memo texts are the memo's
// lines, each hard-ended line followed by "\n" and each soft-ended (word-wrapped) line by nothing.
// Text inside the table is code page 437; in JSON it is UTF-8.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/string_collection.h"

namespace engine {
class DbfTable;
}

namespace dbftool {

// The longest memo line the memo file keeps; longer lines are stored as soft-ended pieces.
inline constexpr std::size_t kMemoLineLimit = 255;

// The memo lines as one text (code page 437): each hard-ended line followed by '\n', each
// soft-ended one by nothing.
std::string MemoText(const engine::StringCollection& lines);

// The lines that store `text` (code page 437) as a memo. The text is split at '\n' into
// hard-ended lines; a '\n' at the very end ends the last line and starts no empty one, so the
// text of MemoText comes back as it was. A line longer than kMemoLineLimit is cut into
// soft-ended pieces of at most that length so that a reader joins them back without a change:
// after the last blank or hyphen that fits, else in place of a blank that follows a full piece
// (a reader puts a blank back at a soft line end after any other character). A run of more than
// kMemoLineLimit characters without either is cut after kMemoLineLimit characters, and a reader
// then joins the pieces with a blank. An empty text gives no lines.
std::vector<engine::TextLine> MemoLines(const std::string& text);

// Why a memo text cannot be stored: the characters that the memo format reads as a line end or
// as the end of the text (CR, 1Ah and 8Dh, which is 'ì' in code page 437). Empty when it can.
std::string MemoTextProblem(const std::string& text);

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
