/*
 * Turns FoxPro integer, double, currency and date-time fields into text and back, and reads and
 * writes memo block numbers. Bytes are gathered low byte first with LittleAt and written with
 * PutLittle. The encoders write as their last step, so a refused text leaves the bytes as they
 * were, and an empty text is stored as zero. Date-times rest on JulianDayOf and DateOfJulianDay, a
 * pair that must stay inverse to each other.
 */
#include "engine/convert/foxpro_values.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "engine/convert/numbers.h"

namespace engine {
namespace {

constexpr int64_t kFirstDay = 1721426;     // 0001-01-01
constexpr int64_t kLastDay = 5373484;      // 9999-12-31
constexpr uint32_t kDayMillis = 86400000;  // milliseconds of a day

// Starts at the highest byte and works down to the first: 01 02 00 00 gives 2 * 256 + 1 = 513. A
// count above 8 would not fit the result.
uint64_t LittleAt(const uint8_t* p, int count) {
  uint64_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void PutLittle(uint8_t* p, int count, uint64_t v) {
  for (int i = 0; i < count; ++i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

// The whole of `text` as a number of type T.
template <typename T>
bool WholeNumber(std::string_view text, T& value) {
  // from_chars takes no leading blank or plus sign and reports overflow; the test against end
  // refuses anything left over, as in "12x". An empty text fails too, so callers deal with it
  // first.
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

void AppendPadded(std::string& out, int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) {
    out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  }
  out += digits;
}

// The month must already be 1 to 12, as it indexes the table. Here 4000 is a leap year, unlike in
// IsLeapYear of dates.cpp, so the two sets of day numbers part from 29 February 4000 on.
int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

int64_t JulianDayOf(int64_t year, int month, int day) {
  // Days from 0000-03-01 in the proleptic Gregorian calendar, years starting in March.
  const int64_t y = month <= 2 ? year - 1 : year;
  // Rounds down for negative years too: -1 gives (-1 - 399) / 400 = -1, which keeps yoe within 0
  // to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1 January 2000: era 4, yoe 399, doy 306 and doe 146037, so 584388 + 146037 + 1721120 =
  // 2451545.
  return era * 146097 + doe + 1721120;  // 1721120: the Julian day of 0000-03-01
}

void DateOfJulianDay(int64_t julianDay, int64_t& year, int& month, int& day) {
  const int64_t z = julianDay - 1721120;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365; the last term keeps the final day of a cycle,
  // doe 146096, in year 399 instead of 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

bool DecodeVfpInteger(std::span<const uint8_t, 4> bytes, std::string& text) {
  text = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(LittleAt(bytes.data(), 4))));
  return true;
}

bool EncodeVfpInteger(std::string_view text, std::span<uint8_t, 4> bytes) {
  int32_t value = 0;
  if (!text.empty() && !WholeNumber(text, value)) return false;
  PutLittle(bytes.data(), 4, static_cast<uint32_t>(value));
  return true;
}

bool DecodeVfpDouble(std::span<const uint8_t, 8> bytes, std::string& text) {
  const uint64_t bits = LittleAt(bytes.data(), 8);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  char buf[32];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  text.assign(buf, ec == std::errc() ? ptr : buf);
  // A NaN of another payload than the one its text reads back as has no text of its own.
  uint8_t again[8] = {};
  return ec == std::errc() && EncodeVfpDouble(text, std::span<uint8_t, 8>(again)) &&
         std::memcmp(again, bytes.data(), sizeof again) == 0;
}

bool EncodeVfpDouble(std::string_view text, std::span<uint8_t, 8> bytes) {
  double value = 0;
  if (!text.empty() && !WholeNumber(text, value)) return false;
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  PutLittle(bytes.data(), 8, bits);
  return true;
}

// The field is a signed count of ten-thousandths: 12345 gives "1.2345". The sign is written apart,
// because the whole part of -5, shown as "-0.0005", is a zero that carries none.
bool DecodeVfpCurrency(std::span<const uint8_t, 8> bytes, std::string& text) {
  const auto value = static_cast<int64_t>(LittleAt(bytes.data(), 8));
  // In unsigned arithmetic: the most negative value has no positive counterpart.
  const uint64_t magnitude =
      value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  text = value < 0 ? "-" : "";
  text += std::to_string(magnitude / 10000);
  text += '.';
  std::string fraction = std::to_string(magnitude % 10000);
  text.append(4 - fraction.size(), '0');
  text += fraction;
  return true;
}

bool EncodeVfpCurrency(std::string_view text, std::span<uint8_t, 8> bytes) {
  if (text.empty()) {
    PutLittle(bytes.data(), 8, 0);
    return true;
  }
  const bool negative = text.front() == '-';
  std::string_view rest = negative ? text.substr(1) : text;
  const std::size_t point = rest.find('.');
  std::string_view whole = rest.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
  // Refuses "-", "." and "5.", but lets ".5" through; a fifth decimal would be finer than the
  // stored unit.
  if ((whole.empty() && fraction.empty()) || fraction.size() > 4 ||
      (point != std::string_view::npos && fraction.empty())) {
    return false;
  }
  uint64_t units = 0;
  if (!whole.empty() && (whole.front() == '+' || !WholeNumber(whole, units))) return false;
  int fractionUnits = 0;
  if (!fraction.empty() && !DigitsAt(fraction, 0, fraction.size(), fractionUnits)) return false;
  // Scales short fractions to ten-thousandths: the 5 of "1.5" becomes 5000.
  for (std::size_t i = fraction.size(); i < 4; ++i) fractionUnits *= 10;
  constexpr uint64_t kMaxUnits = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Tested before the multiplication, which could otherwise wrap in 64 bits and slip past the next
  // check.
  if (units > (kMaxUnits + 1) / 10000) return false;
  const uint64_t magnitude = units * 10000 + static_cast<uint64_t>(fractionUnits);
  // The negative side reaches one unit further, to -922337203685477.5808.
  if (magnitude > kMaxUnits + (negative ? 1 : 0)) return false;
  PutLittle(bytes.data(), 8, negative ? 0 - magnitude : magnitude);
  return true;
}

bool DecodeVfpDateTime(std::span<const uint8_t, 8> bytes, std::string& text) {
  text.clear();
  const auto day = static_cast<int64_t>(LittleAt(bytes.data(), 4));
  const auto millis = static_cast<uint32_t>(LittleAt(bytes.data() + 4, 4));
  // Day 0 with time 0 is the empty date-time and gives an empty text; day 0 with a time is
  // refused.
  if (day == 0) return millis == 0;
  if (day < kFirstDay || day > kLastDay || millis >= kDayMillis) return false;
  int64_t year = 0;
  int month = 0;
  int dayOfMonth = 0;
  DateOfJulianDay(day, year, month, dayOfMonth);
  AppendPadded(text, year, 4);
  text += '-';
  AppendPadded(text, month, 2);
  text += '-';
  AppendPadded(text, dayOfMonth, 2);
  text += 'T';
  // As an example, 45296789 milliseconds split into 12, 34, 56 and 789.
  AppendPadded(text, millis / 3600000, 2);
  text += ':';
  AppendPadded(text, millis / 60000 % 60, 2);
  text += ':';
  AppendPadded(text, millis / 1000 % 60, 2);
  text += '.';
  AppendPadded(text, millis % 1000, 3);
  return true;
}

bool EncodeVfpDateTime(std::string_view text, std::span<uint8_t, 8> bytes) {
  if (text.empty()) {
    PutLittle(bytes.data(), 8, 0);
    return true;
  }
  int year = 0;
  int month = 0;
  int day = 0;
  // The length is tested before the separators are indexed, and the month before DaysInMonth looks
  // it up. Four digits hold the year to 9999, which keeps the day inside the range
  // DecodeVfpDateTime accepts.
  if (!DigitsAt(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
      !DigitsAt(text, 5, 2, month) || !DigitsAt(text, 8, 2, day) || year < 1 || month < 1 ||
      month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return false;
  }
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int millis = 0;
  if (text.size() > 10) {
    if ((text[10] != 'T' && text[10] != ' ') || text.size() < 19 || text[13] != ':' ||
        text[16] != ':' || !DigitsAt(text, 11, 2, hours) || !DigitsAt(text, 14, 2, minutes) ||
        !DigitsAt(text, 17, 2, seconds) || hours > 23 || minutes > 59 || seconds > 59) {
      return false;
    }
    if (text.size() > 19) {
      const std::size_t digits = text.size() - 20;
      if (text[19] != '.' || digits < 1 || digits > 3 || !DigitsAt(text, 20, digits, millis)) {
        return false;
      }
      for (std::size_t i = digits; i < 3; ++i) millis *= 10;
    }
  }
  const int64_t julianDay = JulianDayOf(year, month, day);
  const auto dayMillis =
      static_cast<uint32_t>(((hours * 60 + minutes) * 60 + seconds) * 1000 + millis);
  PutLittle(bytes.data(), 4, static_cast<uint64_t>(julianDay));
  PutLittle(bytes.data() + 4, 4, dayMillis);
  return true;
}

uint32_t VfpMemoBlock(std::span<const uint8_t, 4> bytes) {
  return static_cast<uint32_t>(LittleAt(bytes.data(), 4));
}

// All 32 bits are kept, so block numbers above 2147483647 pass unchanged in both directions.
void PutVfpMemoBlock(uint32_t block, std::span<uint8_t, 4> bytes) {
  PutLittle(bytes.data(), 4, block);
}

}  // namespace engine
