/*
 * Decides which code page a table's text is in and converts that text to and from UTF-8, for error
 * messages and for a code page 437 screen. UseTableCodePage looks for the page in the option, then
 * the .cpg file, then the language driver byte of the header, and installs a TableText for it.
 * That object is state shared by the whole program, reached through CurrentTableText. Code page
 * 437 takes a path of its own through the platform's tables, while other pages go through
 * encoding_.
 */
#include "dbftool/table_encoding.h"

#include <cstdio>

#include "engine/table/dbf_table.h"
#include "engine/table/table_format.h"
#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/runtime.h"

namespace dbftool {
namespace {

constexpr std::size_t kCpgLength = 64;  // of the line read from a .cpg file

std::string Hex(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", b);
  return text;
}

std::string PageLabel(const engine::CodePage& page) {
  return "code page " + std::string(page.Name);
}

// The .cpg file beside the table file: its name as spelled on disk and its first line without
// the blanks around it; empty names when there is none (or it is empty). One that cannot be read
// is a run-time error naming it.
void ReadCpgFile(const std::string& found, std::string& name, std::string& text) {
  const std::size_t dot = found.find_last_of('.');
  const std::size_t slash = found.find_last_of('/');
  // A dot before the last slash belongs to a directory: "data.d/t" has no extension and gives
  // "data.d/t.cpg", while "data.d/t.dbf" loses its ".dbf" first.
  const std::string base = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                               ? found
                               : found.substr(0, dot);
  const std::string cpg = platform::ResolveName(base + ".cpg");
  std::string line;
  const int rc = platform::ReadFirstLine(cpg, kCpgLength, line);
  if (rc == platform::dos::kFileNotFound || rc == platform::dos::kPathNotFound) return;
  platform::RunErrorUnlessOk(rc, cpg);  // one that is there but cannot be read is not ignored
  // A UTF-8 byte order mark would otherwise become part of the code page's name.
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  const std::size_t first = line.find_first_not_of(" \t");
  // A blank first line leaves both names empty, so it counts as no .cpg file and the language
  // driver decides.
  if (first == std::string::npos) return;
  text = line.substr(first, line.find_last_not_of(" \t") + 1 - first);
  name = cpg.substr(cpg.find_last_of('/') + 1);
}

// A static inside a function is built at first use, so it does not depend on the order in which
// other statics are set up.
std::unique_ptr<TableText>& Current() {
  static std::unique_ptr<TableText> current;
  return current;
}

}  // namespace

std::string TableCodePage::Description() const {
  switch (Source) {
    case From::Option:
      return "--encoding";
    case From::CpgFile:
      return "from " + CpgName;
    case From::LanguageDriver:
      return "language driver " + Hex(Driver);
    case From::Assumed:
      break;
  }
  return Driver == engine::kNoLanguageDriver
             ? "assumed: language driver 00h"
             : "assumed: language driver " + Hex(Driver) + " is not known";
}

TableCodePage FindTableCodePage(const engine::DbfTable& table, const std::string& option) {
  return FindTableCodePage(table.SubjectName(),
                           table.Header()[engine::table_format::kLanguageDriverAt], option);
}

// The .cpg file is read even when an option is given, so one that cannot be read stops the program
// in either case. Page is null when the option or the .cpg file names an unknown page; the search
// does not then move on to the next source.
TableCodePage FindTableCodePage(const std::string& tableFile, uint8_t driver,
                                const std::string& option) {
  TableCodePage found;
  found.Driver = driver;
  ReadCpgFile(tableFile, found.CpgName, found.CpgText);
  if (!option.empty()) {
    found.Page = engine::CodePageNamed(option);
    found.Source = TableCodePage::From::Option;
  } else if (!found.CpgName.empty()) {
    found.Page = engine::CodePageNamed(found.CpgText);
    found.Source = TableCodePage::From::CpgFile;
  } else if ((found.Page = engine::CodePageOfDriver(found.Driver)) != nullptr) {
    found.Source = TableCodePage::From::LanguageDriver;
  } else {
    found.Page = &engine::Cp437Page();
  }
  return found;
}

// Code page 437 is recognised by the address of its page object, not by its name.
TableText::TableText(const engine::CodePage& page)
    : page_(page), encoding_(std::string(page.SystemName)), is437_(&page == &engine::Cp437Page()) {}

// Throws at the first bytes that are no character of the page. The position in the message counts
// from 1, the one in the exception from 0: a bad byte at offset 4 is reported "at 5".
std::string TableText::ToUtf8(std::string_view bytes) const {
  if (is437_) return platform::Cp437ToUtf8(bytes);
  std::string utf8;
  platform::TextEncoding::BadBytes bad;
  if (encoding_.Decode(bytes, utf8, bad)) return utf8;
  std::string what;
  for (std::size_t i = 0; i < bad.Length; ++i) {
    what += (i == 0 ? "" : " ") + Hex(static_cast<uint8_t>(bytes[bad.Offset + i]));
  }
  throw UndefinedText((bad.Length > 1 ? "bytes " : "byte ") + what + " at " +
                          std::to_string(bad.Offset + 1) + (bad.Length > 1 ? " are" : " is") +
                          " no character of " + PageLabel(page_),
                      bad.Offset);
}

// Runs the full conversion and discards its result; only the exception's text matters.
std::string TableText::Problem(std::string_view bytes) const {
  try {
    ToUtf8(bytes);
  } catch (const UndefinedText& e) {
    return e.what();
  }
  return "";
}

// Never fails: text that decodes is shown as UTF-8, and each bad byte as its hex value, so a bad
// byte 81h between "ab" and "c" gives ab\x81c. Each round handles the text up to one bad run and
// goes on after it.
std::string TableText::ForMessage(std::string_view bytes) const {
  std::string shown;
  while (true) {
    std::string utf8;
    platform::TextEncoding::BadBytes bad;
    if (is437_ || encoding_.Decode(bytes, utf8, bad)) {
      return shown + (is437_ ? platform::Cp437ToUtf8(bytes) : utf8);
    }
    shown += utf8;
    // A length of 0 counts as 1, so each round takes at least one byte off and the loop cannot
    // stand still.
    const std::size_t length = bad.Length == 0 ? 1 : bad.Length;
    for (std::size_t i = 0; i < length; ++i) {
      char text[8];
      std::snprintf(text, sizeof text, "\\x%02X", static_cast<uint8_t>(bytes[bad.Offset + i]));
      shown += text;
    }
    bytes.remove_prefix(bad.Offset + length);
  }
}

// Answers the first problem, or an empty string when there is none. The bytes are filled in either
// way, with replacements where needed, so a caller may report the problem and still use them.
std::string TableText::FromUtf8(std::string_view utf8, std::string& bytes) const {
  platform::TextEncoding::Unencodable bad;
  bool ok = true;
  if (is437_) {
    bytes = platform::Utf8ToCp437(utf8);
    std::size_t pos = 0;
    // The conversion above does not tell which character failed, so the text is walked again. The
    // loop stops at the first failure, leaving its character, offset and length in bad for the
    // message.
    while (ok && pos < utf8.size()) {
      const std::size_t start = pos;
      bad.Char = platform::DecodeUtf8(utf8, pos);
      bad.Offset = start;
      bad.Length = pos - start;
      ok = bad.Char >= 0 && platform::UnicodeToCp437(static_cast<char32_t>(bad.Char)) >= 0;
    }
  } else if (!encoding_.Encode(utf8, bytes, bad)) {
    ok = false;
    int replaced = 0;
    bytes = encoding_.EncodeReplacing(utf8, replaced);
  }
  if (ok) return "";
  if (bad.Char < 0) return "is not valid UTF-8";
  char code[24];
  std::snprintf(code, sizeof code, "U+%04lX", bad.Char);
  return "holds " + std::string(utf8.substr(bad.Offset, bad.Length)) + " (" + code + "), which " +
         PageLabel(page_) + " lacks";
}

// Gives as many cells as there are bytes, so columns keep their width: a two-byte character takes
// one cell, and a blank at the end of the text makes up for the other.
std::string TableText::ForScreen(std::string_view bytes) const {
  if (is437_) return std::string(bytes);
  const std::size_t length = bytes.size();
  std::string cells;
  while (!bytes.empty()) {
    std::string utf8;
    platform::TextEncoding::BadBytes bad;
    const bool whole = encoding_.Decode(bytes, utf8, bad);
    for (std::size_t pos = 0; pos < utf8.size();) {
      const long c = platform::DecodeUtf8(utf8, pos);
      const int cell = c < 0 ? -1 : platform::UnicodeToCp437(static_cast<char32_t>(c));
      cells += cell < 0 ? kNotShown : static_cast<char>(cell);
    }
    if (whole) break;
    cells += kNotShown;
    bytes.remove_prefix(bad.Offset + (bad.Length == 0 ? 1 : bad.Length));
  }
  cells.resize(length, ' ');  // each character and each bad run took at least one byte
  return cells;
}

std::string TableText::FromUtf8Replacing(std::string_view utf8) const {
  if (is437_) return platform::Utf8ToCp437(utf8);
  int replaced = 0;
  return encoding_.EncodeReplacing(utf8, replaced);
}

std::string TableText::Fitted(std::string bytes, std::size_t width) const {
  bytes.resize(encoding_.WholeCharacters(bytes, width));
  return bytes;
}

// Starts with code page 437 until another page is set. SetTableText with a different page destroys
// the object, so the reference must not be kept across that call.
const TableText& CurrentTableText() {
  std::unique_ptr<TableText>& current = Current();
  if (!current) current = std::make_unique<TableText>(engine::Cp437Page());
  return *current;
}

void SetTableText(const engine::CodePage& page) {
  // The same page keeps the present object, and with it the references already handed out.
  if (&CurrentTableText().Page() == &page) return;
  Current() = std::make_unique<TableText>(page);
}

TableCodePage UseTableCodePage(const engine::DbfTable& table, const std::string& option) {
  TableCodePage found = FindTableCodePage(table, option);
  // Checked before SetTableText, which dereferences the page; this relies on RunErrorDetailed not
  // returning.
  if (found.Page == nullptr) {
    platform::RunErrorDetailed(kUnknownCodePage,
                               found.CpgName + " names the code page \"" + found.CpgText +
                                   "\", which dbftool does not know; --encoding NAME names the "
                                   "table's code page");
  }
  SetTableText(*found.Page);
  return found;
}

}  // namespace dbftool
