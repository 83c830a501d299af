/*
 * Converts the binary column types of a table, selected by the letters 'I', '+', 'O' and '@',
 * between their stored bytes and text. FieldText decodes bytes to a number and then formats it,
 * while ParseFieldText parses text to a number and then encodes it. Values are stored big-endian
 * with their sign handling changed so that comparing the bytes as unsigned gives numeric order.
 * All-zero bytes mean a blank field, which appears as empty text in both directions. An '@' column
 * is a double that counts milliseconds, so it shares the double codec and adds a calendar step.
 */
#include "engine/table/dbase7_fields.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/convert/dates.h"
#include "engine/convert/numbers.h"

namespace engine::dbase7 {
namespace {

constexpr uint32_t kLongSignBit = 0x80000000u;
constexpr uint64_t kDoubleSignBit = uint64_t{1} << 63;
constexpr int64_t kMsPerDay = 86400000;

// Reads kDoubleSize bytes without checking the span, so callers must check its length first.
uint64_t BigEndian64(std::span<const uint8_t> bytes) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < kDoubleSize; ++i) v = v << 8 | bytes[i];
  return v;
}

void PutBigEndian64(uint64_t v, std::span<uint8_t> bytes) {
  for (std::size_t i = kDoubleSize; i-- > 0;) {
    bytes[i] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

std::string DoubleText(double value) {
  if (std::isnan(value)) return "nan";
  char buf[64];
  // Without a precision, to_chars writes the shortest text that from_chars reads back as the same
  // double.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// The whole of `text` as a double; "nan" and "inf" in any case, with a '-' before them.
std::optional<double> ParseDouble(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Drops a NaN's sign and payload so that each NaN text is stored as the same bytes. A negative
  // NaN with every payload bit set would otherwise be complemented to all zeros, which reads as
  // blank.
  if (std::isnan(value)) return std::numeric_limits<double>::quiet_NaN();
  return value;
}

std::string TimestampText(const Timestamp& t) {
  uint16_t month = 0, day = 0, year = 0;
  DayToDate(t.Day, month, day, year);
  int ms = t.Millisecond;
  char buf[48];
  // %04u is a minimum width, so years above 9999 take five digits; ParseTimestamp tells the two
  // forms apart by length.
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02d:%02d:%02d.%03d", static_cast<unsigned>(year),
                static_cast<unsigned>(month), static_cast<unsigned>(day), ms / 3600000,
                ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return buf;
}

// "YYYY-MM-DDTHH:MM:SS.mmm" (a year of 4 or 5 digits) as a timestamp of the engine's calendar.
std::optional<Timestamp> ParseTimestamp(std::string_view text) {
  // Everything after the year takes 19 characters, so the text is 23 long with a four-digit year
  // and 24 with five.
  std::size_t yearDigits = text.size() == 24 ? 5 : 4;
  if (text.size() != 19 + yearDigits) return std::nullopt;
  std::size_t at = yearDigits;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
  if (!DigitsAt(text, 0, yearDigits, year) || text[at] != '-' ||
      !DigitsAt(text, at + 1, 2, month) || text[at + 3] != '-' || !DigitsAt(text, at + 4, 2, day) ||
      text[at + 6] != 'T' || !DigitsAt(text, at + 7, 2, hour) || text[at + 9] != ':' ||
      !DigitsAt(text, at + 10, 2, minute) || text[at + 12] != ':' ||
      !DigitsAt(text, at + 13, 2, second) || text[at + 15] != '.' ||
      !DigitsAt(text, at + 16, 3, milli)) {
    return std::nullopt;
  }
  // Five digits can hold up to 99999, so the year must be checked before the cast to uint16_t
  // would wrap it.
  if (year > 65535 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const auto m = static_cast<uint16_t>(month), d = static_cast<uint16_t>(day),
             y = static_cast<uint16_t>(year);
  if (!IsValidDate(m, d, y)) return std::nullopt;
  int32_t n = DayNumber(m, d, y);
  if (n < 0) return std::nullopt;
  return Timestamp{n, ((hour * 60 + minute) * 60 + second) * 1000 + milli};
}

}  // namespace

bool IsBlank(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

std::optional<int32_t> DecodeLong(std::span<const uint8_t> bytes) {
  if (bytes.size() < kLongSize || IsBlank(bytes.first(kLongSize))) return std::nullopt;
  uint32_t u = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  // Flipping the sign bit back undoes EncodeLong: 80 00 00 01 gives 1 and 7F FF FF FF gives -1.
  return static_cast<int32_t>(u ^ kLongSignBit);
}

bool EncodeLong(int32_t value, std::span<uint8_t> bytes) {
  // The minimum int32_t would encode to four zero bytes and read back as blank, so it is refused.
  if (bytes.size() < kLongSize || value == std::numeric_limits<int32_t>::min()) return false;
  uint32_t u = static_cast<uint32_t>(value) ^ kLongSignBit;
  for (std::size_t i = 0; i < kLongSize; ++i) {
    bytes[i] = static_cast<uint8_t>(u >> (8 * (kLongSize - 1 - i)));
  }
  return true;
}

std::optional<double> DecodeDouble(std::span<const uint8_t> bytes) {
  if (bytes.size() < kDoubleSize || IsBlank(bytes.first(kDoubleSize))) return std::nullopt;
  uint64_t v = BigEndian64(bytes);
  // A set top bit marks a non-negative value, which only needs that bit cleared; otherwise all
  // bits were inverted.
  v = (v & kDoubleSignBit) != 0 ? v & ~kDoubleSignBit : ~v;
  return std::bit_cast<double>(v);
}

bool EncodeDouble(double value, std::span<uint8_t> bytes) {
  if (bytes.size() < kDoubleSize) return false;
  auto v = std::bit_cast<uint64_t>(value);
  // Negative values are inverted whole because a larger magnitude must sort lower. For example,
  // 1.0 (3FF0...) becomes BFF0..., and -1.0 (BFF0...) becomes 400FFF.... Zero becomes 8000..., so
  // it stays distinct from blank.
  v = (v & kDoubleSignBit) != 0 ? ~v : v | kDoubleSignBit;
  PutBigEndian64(v, bytes);
  return true;
}

std::optional<Timestamp> TimestampOf(double milliseconds) {
  // Day numbers of the calendar reach 25,657,575: well inside 2^53 milliseconds.
  if (!std::isfinite(milliseconds) || milliseconds < 0 || milliseconds > 0x1p53 ||
      std::floor(milliseconds) != milliseconds) {
    return std::nullopt;
  }
  auto ms = static_cast<int64_t>(milliseconds);
  int64_t day = ms / kMsPerDay;
  uint16_t month = 0, dayOfMonth = 0, year = 0;
  if (day > std::numeric_limits<int32_t>::max()) return std::nullopt;
  DayToDate(static_cast<int32_t>(day), month, dayOfMonth, year);
  // A month still at 0 means the day has no calendar date.
  if (month == 0) return std::nullopt;
  return Timestamp{static_cast<int32_t>(day), static_cast<int32_t>(ms % kMsPerDay)};
}

double MillisecondsOf(const Timestamp& t) {
  // Widening before the multiplication avoids 32-bit overflow, which would start at day 25. Day 2
  // with 1500 ms gives 172801500, which TimestampOf splits back into the same pair.
  return static_cast<double>(int64_t{t.Day} * kMsPerDay + t.Millisecond);
}

bool IsBinaryType(char letter) {
  return letter == 'I' || letter == '+' || letter == 'O' || letter == '@';
}

uint8_t BinaryWidth(char letter) {
  return letter == 'I' || letter == '+' ? kLongSize : IsBinaryType(letter) ? kDoubleSize : 0;
}

std::string FieldText(char letter, std::span<const uint8_t> bytes) {
  if (letter == 'I' || letter == '+') {
    std::optional<int32_t> v = DecodeLong(bytes);
    return v ? std::to_string(*v) : std::string();
  }
  if (letter != 'O' && letter != '@') return std::string();
  std::optional<double> v = DecodeDouble(bytes);
  if (!v) return std::string();
  if (letter == '@') {
    std::optional<Timestamp> t = TimestampOf(*v);
    if (t) return TimestampText(*t);
  }
  // Also reached by an '@' value that is no valid timestamp, such as a negative or fractional one,
  // so its number is still shown.
  return DoubleText(*v);
}

bool ParseFieldText(char letter, std::string_view text, std::span<uint8_t> bytes) {
  const std::size_t width = BinaryWidth(letter);
  if (width == 0 || bytes.size() < width) return false;
  if (text.empty()) {
    std::fill_n(bytes.begin(), width, uint8_t{0});
    return true;
  }
  if (width == kLongSize) {
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    return EncodeLong(value, bytes);
  }
  std::optional<double> value;
  if (letter == '@') {
    std::optional<Timestamp> t = ParseTimestamp(text);
    if (t) value = MillisecondsOf(*t);
  }
  // An '@' text that is not a timestamp may still be a plain number, which lets FieldText's
  // fallback output be read back.
  if (!value) value = ParseDouble(text);
  return value && EncodeDouble(*value, bytes);
}

}  // namespace engine::dbase7
