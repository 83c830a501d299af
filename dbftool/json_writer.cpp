#include "dbftool/json_writer.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "dbftool/table_encoding.h"
#include "platform/cp437.h"

namespace dbftool {
namespace {

// The JSON form of one byte of a single-byte code page inside a string: at most six bytes.
struct Escaped {
  std::array<char, 6> Bytes{};
  uint8_t Size = 0;
  bool Plain = false;      // the byte stands for itself
  bool Undefined = false;  // the page leaves the byte undefined
};

// The escapes of the bytes of `page` (a single-byte page); of the ASCII bytes of UTF-8 text when
// `page` is null.
std::array<Escaped, 256> MakeEscapes(const platform::TextEncoding* page) {
  std::array<Escaped, 256> table{};
  const char* const kHex = "0123456789abcdef";
  for (int b = 0; b < 256; ++b) {
    Escaped& e = table[static_cast<std::size_t>(b)];
    auto put = [&e](char c) { e.Bytes[e.Size++] = c; };
    const char* named = nullptr;
    switch (b) {
      case '"':
        named = "\\\"";
        break;
      case '\\':
        named = "\\\\";
        break;
      case '\b':
        named = "\\b";
        break;
      case '\f':
        named = "\\f";
        break;
      case '\n':
        named = "\\n";
        break;
      case '\r':
        named = "\\r";
        break;
      case '\t':
        named = "\\t";
        break;
      default:
        break;
    }
    if (named != nullptr) {
      for (const char* c = named; *c != '\0'; ++c) put(*c);
    } else if (b < 0x20) {
      for (char c : {'\\', 'u', '0', '0'}) put(c);
      put(kHex[b >> 4]);
      put(kHex[b & 0xF]);
    } else if (page == nullptr) {
      e.Plain = true;  // ASCII, or a byte of a UTF-8 character
    } else if (page->CharOf(static_cast<uint8_t>(b)) < 0) {
      e.Undefined = true;
    } else {
      std::string utf8;
      platform::AppendUtf8(utf8, static_cast<char32_t>(page->CharOf(static_cast<uint8_t>(b))));
      for (char c : utf8) put(c);
      e.Plain = utf8.size() == 1 && utf8[0] == static_cast<char>(b);
    }
  }
  return table;
}

// The escapes of the current table text's page, made once for each page.
const std::array<Escaped, 256>& Escapes(const TableText& text) {
  static const engine::CodePage* madeFor = nullptr;
  static std::array<Escaped, 256> table{};
  if (madeFor != &text.Page()) {
    table = MakeEscapes(text.Encoding().SingleByte() ? &text.Encoding() : nullptr);
    madeFor = &text.Page();
  }
  return table;
}

void AppendEscaped(std::string& out, std::string_view text,
                   const std::array<Escaped, 256>& escapes) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Escaped& e = escapes[static_cast<uint8_t>(text[i])];
    if (e.Plain) continue;
    if (e.Undefined) CurrentTableText().ToUtf8(text);  // throws, naming the byte
    out.append(text.data() + start, i - start);
    out.append(e.Bytes.data(), e.Size);
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view bytes) {
  const TableText& text = CurrentTableText();
  const std::array<Escaped, 256>& escapes = Escapes(text);
  out += '"';
  if (text.Encoding().SingleByte()) {
    AppendEscaped(out, bytes, escapes);
  } else {
    AppendEscaped(out, text.ToUtf8(bytes), escapes);
  }
  out += '"';
}

void AppendRecordStart(std::string& out, int64_t recordNumber, bool deleted) {
  out += "{\"recno\":";
  char number[24];
  out.append(number, std::to_chars(number, number + sizeof number, recordNumber).ptr);
  out += deleted ? ",\"deleted\":true,\"fields\":{" : ",\"deleted\":false,\"fields\":{";
}

}  // namespace dbftool
