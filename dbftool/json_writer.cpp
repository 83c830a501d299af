/*
 * Turns code page 437 bytes into JSON string text by table lookup. MakeEscapes works out the JSON
 * form of all 256 byte values, Escapes keeps that table from its first use on, and
 * AppendJsonString walks the input, copying runs of plain bytes in one piece and putting table
 * entries between them.
 */
#include "dbftool/json_writer.h"

#include <array>
#include <cstdint>

#include "platform/cp437.h"

namespace dbftool {
namespace {

// The JSON form of one code page 437 byte inside a string: at most six bytes.
struct Escaped {
  std::array<char, 6> Bytes{};
  uint8_t Size = 0;
  bool Plain = false;  // the byte stands for itself
};

std::array<Escaped, 256> MakeEscapes() {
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
    } else {
      const std::string utf8 = platform::Cp437ToUtf8(std::string(1, static_cast<char>(b)));
      for (char c : utf8) put(c);
      e.Plain = b < 0x80;
    }
  }
  return table;
}

// A function-local static is built once, on the first call, even when several threads arrive
// together.
const std::array<Escaped, 256>& Escapes() {
  static const std::array<Escaped, 256> table = MakeEscapes();
  return table;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view cp437) {
  const std::array<Escaped, 256>& escapes = Escapes();
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    // Without the cast a signed char such as E1h would become a negative index.
    const Escaped& e = escapes[static_cast<uint8_t>(cp437[i])];
    // Plain bytes only lengthen the run that begins at `start`. For a"b the quote at index 1
    // flushes "a", adds \" and sets start to 2; the append after the loop then writes "b".
    if (e.Plain) continue;
    out.append(cp437.data() + start, i - start);
    out.append(e.Bytes.data(), e.Size);
    start = i + 1;
  }
  out.append(cp437.data() + start, cp437.size() - start);
  out += '"';
}

}  // namespace dbftool
