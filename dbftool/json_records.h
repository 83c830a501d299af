// Records as JSON objects, one per line, the form in which dbftool dumps and appends them:
//
//   {"recno": 1, "deleted": false, "fields": {"NAME": "raw text", ...}, "memos": {"NOTE": "text"}}
//
// Field texts are the field's bytes exactly as stored (blanks kept); memo texts are the memo's
// text whole, each hard line end a "\n" (dbftool/memo_fields.h). Text inside the table is code page
// 437; in JSON it is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/base/table_numbers.h"

namespace engine {
class DbfTable;
struct FieldDescriptor;
}  // namespace engine

namespace dbftool {

// The memo of field `n` of the record in the table's buffer as one text (code page 437), read
// whole through the table's memo file (dbftool/memo_fields.h); empty when the table has no memo
// file or the field names no block. Every reader of memo texts (the JSON and CSV dumps) goes
// through here.
std::string LoadMemoText(engine::DbfTable& table, engine::FieldNo n);

// The record in the table's buffer as one JSON object, with its memos loaded through the
// table's memo file (each memo field whose block number is not 0): every field, or the fields
// numbered in `fields`, in that order.
nlohmann::ordered_json RecordToJson(engine::DbfTable& table);
nlohmann::ordered_json RecordToJson(engine::DbfTable& table,
                                    const std::vector<engine::FieldNo>& fields);

// Writes records as RecordToJson(table, fields).dump() writes them, byte for byte, straight from
// the table's record buffer: the field names are converted and escaped once, and a record costs
// no allocation beyond the growth of `out` (and its memos, when it has any).
class RecordJsonWriter {
 public:
  RecordJsonWriter(engine::DbfTable& table, const std::vector<engine::FieldNo>& fields);
  // Appends the record in the table's buffer to `out` (no line end).
  void Append(std::string& out);

 private:
  struct Member {
    std::string Key;  // the field's name as a JSON string and a colon
    engine::FieldNo Number = 0;
    uint32_t Offset = 0;
    uint16_t Width = 0;
    bool Memo = false;
    bool Binary = false;  // dBASE 7's I, +, O, @: written as its canonical text, not its bytes
  };
  engine::DbfTable& table_;
  std::vector<engine::FieldNo> fields_;
  std::vector<Member> members_;
  bool hasMemos_ = false;
  // Two of the fields have one name: a JSON object keeps one member for both, at the place of
  // the first with the value of the last; such records go through RecordToJson.
  bool repeatedName_ = false;
};

// An input line that is no record object for the table; the message says what is wrong.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How append takes the values it reads.
struct InputOptions {
  // Values that do not fit their field are fitted as the engine fits them (cut to the width, a
  // character without a code page 437 form made '?') instead of refused; Changed counts them.
  bool Lenient = false;
  // Texts are code page 437 bytes as they are, not UTF-8 (CSV input only).
  bool Raw = false;
  // The typed form (dbftool/typed_records.h): each field's value typed, no "memos" (JSON only).
  bool Typed = false;
};

// One value read for a field: a text, or (from JSON) a number, a Boolean, null or something
// else (an array or an object). A number's text is its decimal form.
struct InputValue {
  enum class Kind { Text, Number, Boolean, Null, Other };
  Kind Type = Kind::Text;
  std::string Text;
  bool Boolean = false;

  static InputValue OfText(std::string text) { return {Kind::Text, std::move(text), false}; }
};

// A JSON value as an InputValue. A number keeps the digits it was written with as far as a
// double holds them (the shortest decimal text that reads back as the same double); an array or
// an object keeps the start of its JSON text (Shortened), for the message that refuses it.
InputValue JsonValue(const nlohmann::ordered_json& value);

// The text that stores `value` in the (non-memo) field, checked against the field's type and
// width, in code page 437; the engine's PutText then pads or right-justifies it to the width.
//   C and other types: the text, at most the field's width (blanks beyond it are padding);
//   N, F: a decimal number ([sign] digits [. digits], blanks around it) or a JSON number, rounded
//         half away from zero to the field's decimals, that fits the width;
//   D: YYYYMMDD or YYYY-MM-DD of a real date (year 1 to 9999), stored as YYYYMMDD;
//   L: T, F, Y, N in either case, ? (not set), a JSON Boolean, true and false in any case;
//   every type: blanks, the empty text and null give a blank field.
// A value that does not fit throws InputError naming the field; with options.Lenient it is
// fitted as the engine fits it instead and `changed` is counted up.
std::string FieldValueText(const engine::FieldDescriptor& field, const InputValue& value,
                           const InputOptions& options, int32_t& changed);

// The memo text (code page 437) of `value` for memo field `field`: a text whose characters all
// have a code page 437 form and that MemoTextProblem accepts. Throws InputError naming the field;
// with options.Lenient a character without a code page 437 form becomes '?' and counts.
std::string MemoValueText(const engine::FieldDescriptor& field, const InputValue& value,
                          const InputOptions& options, int32_t& changed);

// A text as messages show a name or a value that may be long: its first 40 bytes (cut at the start
// of a UTF-8 character) and "..." when it is longer, else the text itself.
std::string Shortened(const std::string& text);

// "NAME (N 8.2)": the field's name and its type, width and decimals as messages name them.
std::string FieldLabel(const engine::FieldDescriptor& field);

// One input record, checked against the table; names and texts in code page 437.
struct RecordInput {
  bool Deleted = false;
  std::vector<std::pair<std::string, std::string>> Fields;  // non-memo fields
  std::vector<std::pair<std::string, std::string>> Memos;
  std::vector<std::string> Nulls;  // nullable fields of a FoxPro table given as null
};

// Parses and checks one input line: a JSON object with the optional members "recno" (ignored),
// "deleted" (a Boolean), "fields" (values checked by FieldValueText) and "memos" (texts checked
// by MemoValueText). Every field name must name a field of the table, every memo name a memo
// field of a table with a memo file; the value of a memo field under "fields" is a block number
// of some other memo file and is ignored. A member, a field or a memo given twice (a field in
// any case) is refused; with options.Lenient the last value of a key given twice counts. Arrays
// and objects nest at most 100 deep, numbers are at most what a double holds. The line is read
// in one pass, at a cost of a small multiple of its length. Throws InputError; counts fitted
// values in `changed`.
// With options.Typed the line is of the typed form: no "memos", and under "fields" each value
// typed (TypedFieldText; a memo field's the memo's text or null, checked by MemoValueText), its
// numbers read as written, whatever their digits (a value may then hold an object whole).
RecordInput ParseRecordLine(const std::string& line, engine::DbfTable& table,
                            const InputOptions& options, int32_t& changed);
// A value for field `field` of a FoxPro table (table.FoxPro()): text-like fields as
// FieldValueText takes them, binary and varlength ones as the texts dump gives them (I B Y T,
// V Q), checked by the field's kind. `null` is set for a null given to a nullable field (a null
// to another field is its blank). Throws InputError.
std::string FoxProValueText(engine::DbfTable& table, const engine::FieldDescriptor& field,
                            const InputValue& value, const InputOptions& options, int32_t& changed,
                            bool& null);
// As FoxProValueText, for append --typed: I, B, Y take a JSON number, T and V a string, null a
// null; Q (varbinary) is refused; the other fields as TypedFieldText takes them.
std::string FoxProTypedValueText(engine::DbfTable& table, const engine::FieldDescriptor& field,
                                 const InputValue& value, const InputOptions& options,
                                 int32_t& changed, bool& null);
// Refuses a memo for a FoxPro memo field that holds no text memos (G, P, W: OLE objects,
// pictures, blobs): one error naming the field and its kind.
void RefuseFoxProObjectMemo(const engine::FieldDescriptor& field);
RecordInput ParseRecordLine(const std::string& line, engine::DbfTable& table);
// As above, for a line that is not needed afterwards: a long one is freed once it is read.
RecordInput ParseRecordLine(std::string&& line, engine::DbfTable& table,
                            const InputOptions& options, int32_t& changed);

// Appends the record as one station does: BlankRecord, the field texts, the memos (stored
// through StoreMemoText), the deletion flag, AppendRecord.
void AppendRecordInput(const RecordInput& input, engine::DbfTable& table);

}  // namespace dbftool
