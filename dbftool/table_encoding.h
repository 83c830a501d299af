// The code page of the table that a dbftool command works on, and the conversions of its text
// to and from UTF-8.
//
// Which code page a table is in: the one that --encoding names wins; then a .cpg file beside the
// table file (found whatever its case, as the memo file is) that names one; then the language
// driver id in byte 29 of the header; then 437. Byte 29 of 00h, or an id not known here, gives
// 437: the tables of this engine carried 00h before they were marked 01h. A .cpg file that names
// no known page is an error (kUnknownCodePage) rather than a guess.
//
// One table per command: the command sets the table text once it has found its table, and every
// conversion of field names and texts (JSON, CSV, messages) goes through it; until then it is 437.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/convert/code_pages.h"
#include "platform/text_encoding.h"

namespace engine {
class DbfTable;
}  // namespace engine

namespace dbftool {

// Run-time error codes: a table text that is no text of the table's code page (a byte that the
// page leaves undefined, a malformed sequence), and a .cpg file that names no code page known.
inline constexpr int kTextNotInCodePage = 67;
inline constexpr int kUnknownCodePage = 68;

// Where a table's code page comes from.
struct TableCodePage {
  enum class From { Option, CpgFile, LanguageDriver, Assumed };
  const engine::CodePage* Page = nullptr;  // nullptr: the .cpg file names no known page
  From Source = From::Assumed;
  uint8_t Driver = 0;   // byte 29
  std::string CpgName;  // the .cpg file as spelled on disk (its own name), when one is there
  std::string CpgText;  // what it holds
  // "language driver 03h", "from t.cpg", "--encoding", "assumed: language driver 00h".
  std::string Description() const;
};

// The code page of `table` (its header read), with `option` the value of --encoding (empty: not
// given; it names a known page, checked on the command line).
TableCodePage FindTableCodePage(const engine::DbfTable& table, const std::string& option);
// The same for the table file `tableFile` (as spelled on disk) whose byte 29 is `driver`.
TableCodePage FindTableCodePage(const std::string& tableFile, uint8_t driver,
                                const std::string& option);

// A table text that is no text of the code page: the offset of the first bad byte.
class UndefinedText : public std::runtime_error {
 public:
  UndefinedText(const std::string& what, std::size_t offset)
      : std::runtime_error(what), Offset(offset) {}
  std::size_t Offset;
};

// The conversions of one code page.
class TableText {
 public:
  explicit TableText(const engine::CodePage& page);

  const engine::CodePage& Page() const { return page_; }
  const platform::TextEncoding& Encoding() const { return encoding_; }
  // Code page 437, whose every byte is text and whose conversions are the screen's own tables.
  bool Is437() const { return is437_; }

  // Table bytes as UTF-8; throws UndefinedText at a byte that the page leaves undefined, saying
  // which ("byte 81h is no character of code page 1252").
  std::string ToUtf8(std::string_view bytes) const;
  // As messages show table bytes: a byte that is no text as \xNN.
  std::string ForMessage(std::string_view bytes) const;
  // What is wrong with the bytes as text of the page: empty when nothing.
  std::string Problem(std::string_view bytes) const;

  // UTF-8 as table bytes. Empty when it converts, else what is wrong ("holds € (U+20AC), which
  // code page 1252 lacks", "is not valid UTF-8"); `bytes` then holds the replacing conversion
  // (a '?' for each character that the page lacks).
  std::string FromUtf8(std::string_view utf8, std::string& bytes) const;
  // UTF-8 as table bytes, '?' for each character that the page lacks.
  std::string FromUtf8Replacing(std::string_view utf8) const;

  // The bytes as the screen's code page 437 cells, one cell for each character that 437 has and
  // kNotShown for each it lacks and each byte that is no text of the page; blanks after them up
  // to the length of `bytes` (a UTF-8 text takes fewer cells than bytes).
  static constexpr char kNotShown = '\xFE';  // a small square
  std::string ForScreen(std::string_view bytes) const;

  // `bytes` cut to at most `width` bytes, between two characters.
  std::string Fitted(std::string bytes, std::size_t width) const;

 private:
  const engine::CodePage& page_;
  platform::TextEncoding encoding_;
  bool is437_ = false;
};

// The table text of the running command: 437 until SetTableText.
const TableText& CurrentTableText();
void SetTableText(const engine::CodePage& page);

// Finds the code page of `table` and makes it the current table text. A .cpg file that names no
// known page ends the program with run-time error kUnknownCodePage.
TableCodePage UseTableCodePage(const engine::DbfTable& table, const std::string& option);

}  // namespace dbftool
