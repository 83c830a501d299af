// JSON texts written straight from code page 437 bytes, without building a JSON value first.
#pragma once

#include <string>
#include <string_view>

namespace dbftool {

// Appends the code page 437 text `cp437` to `out` as one JSON string, quotes included, exactly as
// nlohmann::json's dump() writes the text's UTF-8 form: each byte as its UTF-8 character, '"' and
// '\' escaped with a backslash, \b \f \n \r \t for those control characters and \u00xx (lower-case
// hexadecimal) for the other characters below 20h; 7Fh, '/' and every other character as they are.
void AppendJsonString(std::string& out, std::string_view cp437);

}  // namespace dbftool
