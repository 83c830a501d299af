/*
 * Cuts, pads, trims and compares code-page-437 texts, and moves them to and from fixed-length byte
 * areas. The functions share no state and can be called in any order. A result that could pass 255
 * characters is bounded either by cutting the finished text or by limiting the width first; only
 * the copy into a buffer takes its length without that upper bound.
 */
#include "engine/convert/strings.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"

namespace engine {

namespace {

constexpr char kBlank = ' ';

std::string Cut(std::string s) {
  // The size test matters: resize on a shorter text would lengthen it with NUL characters.
  if (s.size() > static_cast<size_t>(kMaxTextLength)) s.resize(kMaxTextLength);
  return s;
}

// A width or length argument: negative counts as 0.
size_t Clamp(int n) {
  return n < 0 ? 0 : static_cast<size_t>(n);
}

size_t ClampWidth(int width) {
  return std::min(Clamp(width), static_cast<size_t>(kMaxTextLength));
}

}  // namespace

std::string UpperCase(const std::string& s) {
  std::string r = Cut(s);
  for (char& ch : r) ch = platform::AsciiUpper(ch);
  return r;
}

uint8_t FoldCase(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 'a' + 'A');
  switch (ch) {
    case 0x87:
      return 0x80;  // ç
    case 0x81:
      return 0x9A;  // ü
    case 0x82:
      return 0x90;  // é
    case 0x84:
      return 0x8E;  // ä
    case 0x86:
      return 0x8F;  // å
    case 0x91:
      return 0x92;  // æ
    case 0x94:
      return 0x99;  // ö
    case 0xA4:
      return 0xA5;  // ñ
    default:
      return ch;
  }
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  // Cannot wrap after the length test above. A text of 5 and a part of 2 give 3, so starts 0 to 3
  // are tried.
  const size_t last = text.size() - part.size();
  for (size_t at = 0; at <= last; ++at) {
    size_t k = 0;
    while (k < part.size() && FoldCase(static_cast<uint8_t>(text[at + k])) ==
                                  FoldCase(static_cast<uint8_t>(part[k]))) {
      ++k;
    }
    // An empty part arrives here with k = 0 at the first start, even in an empty text.
    if (k == part.size()) return true;
  }
  return false;
}

std::string TrimLeft(const std::string& s) {
  const size_t first = s.find_first_not_of(kBlank);
  return first == std::string::npos ? std::string() : Cut(s.substr(first));
}

std::string TrimRight(const std::string& s) {
  const size_t last = s.find_last_not_of(kBlank);
  return last == std::string::npos ? std::string() : Cut(s.substr(0, last + 1));
}

std::string PadRight(const std::string& s, int width) {
  const size_t w = ClampWidth(width);
  std::string r = s.substr(0, w);
  r.resize(w, kBlank);
  return r;
}

std::string RightJustify(const std::string& s, int width) {
  const size_t w = ClampWidth(width);
  // "abcde" at width 3 starts at 5 - 3 = 2 and gives "cde".
  if (s.size() >= w) return s.substr(s.size() - w);
  return std::string(w - s.size(), kBlank) + s;
}

std::string Substring(const std::string& s, int start, int count) {
  // Tested before 1 is subtracted, so INT32_MIN cannot overflow.
  const size_t from = start < 1 ? 0 : static_cast<size_t>(start) - 1;
  if (count <= 0 || from >= s.size()) return std::string();
  return Cut(s.substr(from, static_cast<size_t>(count)));
}

std::string BufferToText(const void* buf, int len) {
  const size_t n = ClampWidth(len);
  if (n == 0) return std::string();
  const char* p = static_cast<const char*>(buf);
  // The search is bounded by n, so the buffer needs no terminator.
  const void* nul = std::memchr(p, '\0', n);
  return std::string(p, nul ? static_cast<const char*>(nul) : p + n);
}

void TextToBuffer(const std::string& s, void* buf, int len) {
  const size_t n = Clamp(len);
  // Leaves before memset, so a null buf with length 0 is never touched.
  if (n == 0) return;
  std::memset(buf, 0, n);
  std::memcpy(buf, s.data(), std::min(s.size(), n));
}

}  // namespace engine
