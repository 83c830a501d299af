/*
 * Both conversions are one forward pass without shared state; reading looks one byte ahead, so a
 * 0Dh or 8Dh as the last byte stays a character.
 */
#include "engine/memo/memo_bytes.h"

namespace engine {
namespace {

constexpr char kCarriageReturn = '\x0D';
constexpr char kLineFeed = '\x0A';
constexpr char kSoftEnd = '\x8D';

}  // namespace

std::string MemoBytesToText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    bool lineFeedNext = i + 1 < bytes.size() && bytes[i + 1] == kLineFeed;
    if (c == kCarriageReturn && lineFeedNext) {
      text.push_back('\n');
      ++i;
    } else if (c == kLineFeed) {
      text.push_back('\n');
    } else if (c == kSoftEnd && lineFeedNext) {
      // An empty text counts as a line start, so a leading soft end adds no blank.
      char last = text.empty() ? '\n' : text.back();
      if (last != '\n' && last != '\r' && last != ' ' && last != '-') text.push_back(' ');
      ++i;
    } else {
      text.push_back(c);
    }
  }
  return text;
}

std::string MemoTextToBytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    // A '\r' already there is kept: "\r\n" becomes 0Dh 0Dh 0Ah, which reads back as "\r\n".
    if (c == '\n') bytes.push_back(kCarriageReturn);
    bytes.push_back(c);
  }
  return bytes;
}

}  // namespace engine
