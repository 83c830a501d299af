// Records in the typed JSON form of dump --typed and append --typed: the frame of the raw form
// (dbftool/json_records.h) without "memos", each field's value typed by its field
// (engine/table/field_values.h):
//
//   {"recno":1,"deleted":false,"fields":{"NAME":"Smith","PRICE":12.50,"DAY":"2024-05-17",
//    "PAID":true,"NOTE":"two\nlines","LEFT":null}}
//
//   engine value   JSON
//   Null           null
//   Boolean        true, false
//   Integer        a number, its digits
//   Decimal        a number, its digits as the field stores them (12.50, not 12.5)
//   Double         a number, the shortest digits that read back as that double
//   Date           "YYYY-MM-DD"
//   DateTime       "YYYY-MM-DDTHH:MM:SS.mmm"
//   Text           a string (the table's text in UTF-8; a memo field: the memo's text, each hard
//                  line end a "\n", dbftool/memo_fields.h)
//   Bytes          {"base64": "..."} (RFC 4648)
//
// Bytes that hold no value of their field's kind (a damaged number or date) are their stored
// text, a string: the one place where a string stands for another kind, and which append refuses.
//
// Every kind has its JSON form both ways here already, so a new field type needs only its cases
// in engine/table/field_values.h; a memo type that holds bytes also a case in TypedRecordWriter
// (its memo read through the memo file as a Bytes value) and in the memo branch of
// ParseRecordLine (a Bytes value stored as the memo).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbftool/json_records.h"
#include "engine/table/field_values.h"

namespace engine {
class DbfTable;
struct FieldDescriptor;
}  // namespace engine

namespace dbftool {

// Appends the JSON form of `value` to `out` (a Text in the table's code page, written as the raw
// form writes texts; a Double that is no finite number as null).
void AppendTypedValue(std::string& out, const engine::FieldValue& value);

// The value of kind `kind` that the JSON value `json` gives (read with exact numbers, see
// ParseRecordLine): null gives Null, else it must be of the JSON type of the kind above (a
// Decimal or a Double any number, an Integer a whole number of 64 bits, a Date a real date,
// a DateTime a real date and a time of day). A Text is the JSON text as given, UTF-8. Empty
// `problem` when it is; else what is wrong ("is not a number or null", "is no real date").
engine::FieldValue TypedJsonValue(engine::FieldValue::Kind kind, const InputValue& json,
                                  std::string& problem);

// The text that stores the typed JSON value in the (non-memo) field, by the engine's rules for
// the field (engine::StoredFieldText); texts are converted and checked as the raw form's
// (FieldValueText). Throws InputError naming the field and what is wrong; with options.Lenient a
// value of the right JSON type that does not fit (too wide, a character without a code page 437
// form) is fitted as the engine fits it instead and `changed` counted up.
std::string TypedFieldText(const engine::FieldDescriptor& field, const InputValue& json,
                           const InputOptions& options, int32_t& changed);

// Writes records in the typed form straight from the table's record buffer, the memo texts read
// through LoadMemoText: every field numbered in `fields`, in that order. Two fields of one name
// are one member, at the place of the first with the value of the last (as a JSON object holds
// them). A table opened without its memo file shows a memo field's block number (null for none).
class TypedRecordWriter {
 public:
  TypedRecordWriter(engine::DbfTable& table, const std::vector<engine::FieldNo>& fields);
  // Appends the record in the table's buffer to `out` (no line end).
  void Append(std::string& out);

 private:
  struct Member {
    std::string Key;  // the field's name as a JSON string and a colon
    const engine::FieldDescriptor* Field = nullptr;
    bool Memo = false;  // a memo field whose memo is read
  };
  engine::DbfTable& table_;
  std::vector<Member> members_;
};

}  // namespace dbftool
