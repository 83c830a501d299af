// JSON texts written straight from table bytes, without building a JSON value first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dbftool {

// Appends the text `bytes`, in the code page of the current table text (table_encoding.h), to
// `out` as one JSON string, quotes included, exactly as nlohmann::json's dump() writes the text's
// UTF-8 form: each character in UTF-8, '"' and '\' escaped with a backslash, \b \f \n \r \t for
// those control characters and \u00xx (lower-case hexadecimal) for the other characters below
// 20h; 7Fh, '/' and every other character as they are. Text that is no text of the page throws
// UndefinedText.
void AppendJsonString(std::string& out, std::string_view bytes);

// Appends the start of a record object of dump, up to the opening brace of its fields:
// {"recno":N,"deleted":false,"fields":{
void AppendRecordStart(std::string& out, int64_t recordNumber, bool deleted);

}  // namespace dbftool
