/*
 * Converts bytes to padded base64 and back, through 24-bit groups that hold three bytes or four
 * 6-bit values. Encoding indexes kAlphabet; decoding looks characters up in kValues, the inverse
 * table built from it. The decoder collects its output in a local string and hands it over only
 * after the last group has passed.
 */
#include "dbftool/base64.h"

#include <array>
#include <cstdint>
#include <utility>

namespace dbftool {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each character of the alphabet, -1 for every other byte.
std::array<int8_t, 256> MakeValues() {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return values;
}

const std::array<int8_t, 256> kValues = MakeValues();

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[group >> shift & 0x3F];
  }
  const std::size_t left = bytes.size() - i;
  // The missing low bytes stay zero: a single FFh makes the group FF0000h, values 63 and 48, so
  // "/w==".
  if (left > 0) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    text += kAlphabet[group >> 18 & 0x3F];
    text += kAlphabet[group >> 12 & 0x3F];
    text += left == 2 ? kAlphabet[group >> 6 & 0x3F] : '=';
    text += '=';
  }
  return text;
}

bool DecodeBase64(std::string_view text, std::string& bytes) {
  if (text.size() % 4 != 0) return false;
  std::string decoded;
  decoded.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // A last group may end in "==" (one byte) or "=" (two bytes).
    const std::size_t padding = !last ? 0 : text[i + 3] != '=' ? 0 : text[i + 2] == '=' ? 2 : 1;
    uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int value = 0;
      // An '=' outside the padding is looked up like any other character, gets -1 and fails the
      // text. Padding places count as zero, which keeps the shifts aligned.
      if (k < 4 - padding) {
        value = kValues[static_cast<unsigned char>(text[i + k])];
        if (value < 0) return false;
      }
      group = group << 6 | static_cast<uint32_t>(value);
    }
    // "AP8=" has the values 0, 15, 60 and a padding zero, so the group is 00FF00h; with padding 1
    // only 00h and FFh are appended.
    decoded += static_cast<char>(group >> 16 & 0xFF);
    if (padding < 2) decoded += static_cast<char>(group >> 8 & 0xFF);
    if (padding < 1) decoded += static_cast<char>(group & 0xFF);
  }
  bytes = std::move(decoded);
  return true;
}

}  // namespace dbftool
