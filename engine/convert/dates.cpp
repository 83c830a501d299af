/*
 * Turns dates between day numbers, month/day/year parts, stored text and screen text. The parts
 * are the hub: a number becomes text by way of DayToDate, and a text is cut into fields, checked
 * with IsValidDate and handed to DayNumber. Both directions of the arithmetic count years from
 * March and must be changed together. The screen forms depend on the shared settings in DateState,
 * while the arithmetic and the stored form do not read them.
 */
#include "engine/convert/dates.h"

#include <iterator>
#include <string_view>

#include "engine/convert/numbers.h"
#include "engine/convert/strings.h"
#include "platform/clock.h"
#include "platform/module_state.h"

namespace engine {

namespace {

constexpr int32_t kFirstDay = 1721120;    // 1 March of year 0
constexpr int32_t kLastDay = 25657575;    // 31 December 65535
constexpr int32_t kDaysBefore = 1721119;  // the day before the first valid day
// Ten 400-year cycles less one day, 10 * 146097 - 1, because a year divisible by 4000 has no leap
// day.
constexpr int32_t kDaysIn4000Years = 1460969;
constexpr int32_t kDaysIn400Years = 146097;
constexpr int32_t kDaysIn4Years = 1461;

enum class Order { MonthDayYear, DayMonthYear, YearMonthDay };

struct DateFormatInfo {
  Order FieldOrder;
  std::string_view Picture;  // 10 characters, the blank date with its separators
};

constexpr DateFormatInfo kFormats[] = {
    {Order::MonthDayYear, "  /  /    "},  // 0
    {Order::YearMonthDay, "    .  .  "},  // 1
    {Order::DayMonthYear, "  /  /    "},  // 2
    {Order::DayMonthYear, "  /  /    "},  // 3
    {Order::DayMonthYear, "  .  .    "},  // 4
    {Order::DayMonthYear, "  -  -    "},  // 5
    {Order::YearMonthDay, "    /  /  "},  // 6
    {Order::MonthDayYear, "  -  -    "},  // 7
    {Order::MonthDayYear, "  /  /    "},  // 8
    {Order::DayMonthYear, "  /  /    "},  // 9
    {Order::YearMonthDay, "    /  /  "},  // 10
};

// The current format; a value above 10 is taken as format 0.
const DateFormatInfo& CurrentFormat() {
  const uint8_t f = DateState().DateFormat;
  return kFormats[f < std::size(kFormats) ? f : 0];
}

// v in decimal, right-justified with blanks to width characters and, when longer, cut to its
// first width characters.
std::string FieldText(unsigned v, size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  s.resize(width);
  return s;
}

// Works on the whole text, so it has to run after the fields are in; separators pass through
// unchanged and a year "   7" becomes "0007".
void BlanksToZeros(std::string& s) {
  for (char& ch : s) {
    if (ch == ' ') ch = '0';
  }
}

const std::string& CurrentCentury() {
  std::string& century = DateState().CurrentCentury;
  if (century.empty()) {
    century = std::to_string(platform::Today().Year / 100);
    if (century.size() < 2) century.insert(0, 2 - century.size(), '0');
  }
  return century;
}

// A date field of a text by TextToInt's rules; false when it is not a number. The field is
// taken as an unsigned 16-bit value, as IsValidDate expects.
bool ReadField(const std::string& text, uint16_t& value) {
  int32_t n;
  if (!TryTextToInt(text, n)) return false;
  value = static_cast<uint16_t>(n);
  return true;
}

}  // namespace

void DateSettings::Reset() {
  *this = DateSettings();
}

DateSettings& DateState() {
  static platform::ModuleState<DateSettings> state;
  return *state;
}

void StartDateModule() {
  DateState().Reset();
}

bool IsLeapYear(uint16_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) && year % 4000 != 0;
}

bool IsRecordDate(const std::string& text) {
  if (text.size() != 8) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto number = [&text](std::size_t from, std::size_t count) {
    uint16_t value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      value = static_cast<uint16_t>(value * 10 + (text[i] - '0'));
    }
    return value;
  };
  return IsValidDate(number(4, 2), number(6, 2), number(0, 4));
}

bool IsValidDate(uint16_t month, uint16_t day, uint16_t year) {
  // The month has to be checked before the switch, whose default would give month 13 a length of
  // 31 days.
  if (day == 0 || month == 0 || month > 12 || (year == 0 && month <= 2)) return false;
  uint16_t length;
  switch (month) {
    case 2:
      length = IsLeapYear(year) ? 29 : 28;
      break;
    case 4:
    case 6:
    case 9:
    case 11:
      length = 30;
      break;
    default:
      length = 31;
  }
  return day <= length;
}

int32_t DayNumber(uint16_t month, uint16_t day, uint16_t year) {
  // The year is counted from 1 March, so that February, with its leap day, comes last.
  int32_t y = year;
  int32_t m;
  if (month > 2) {
    m = month - 3;
  } else {
    m = month + 9;
    y = y - 1;
  }
  // Whole 4000-year blocks are taken out first. The missing leap day belongs to the last February
  // of a block, so what remains follows the plain 400-year pattern.
  const int32_t a = (y / 4000) * kDaysIn4000Years;
  y = y % 4000;
  // Days before month m, at 153 days to five months from March: April (1) gives 31, May (2) 61 and
  // January (10) 306.
  const int32_t b = (153 * m + 2) / 5;
  const int32_t c = ((y % 100) * kDaysIn4Years) / 4;
  const int32_t d = ((y / 100) * kDaysIn400Years) / 4;
  // For 1 January 2000: d 693960, c 36159, b 306, day 1 and the offset 1721119 make 2451545.
  // January and February of year 0 have y = -1 here and land below kFirstDay, hence the -1.
  const int32_t n = d + a + c + b + day + kDaysBefore;
  return n < kFirstDay || n > kLastDay ? -1 : n;
}

void DayToDate(int32_t n, uint16_t& month, uint16_t& day, uint16_t& year) {
  if (n < kFirstDay || n > kLastDay) {
    month = day = year = 0;
    return;
  }
  int32_t j = n - kDaysBefore;
  int32_t y = ((j - 1) / kDaysIn4000Years) * 4000;
  // One is taken off before dividing and put back after, which keeps the last day of a block,
  // 1460969, in its own block.
  j = ((j - 1) % kDaysIn4000Years) + 1;
  // Counting in quarter days lets the average century and year, 36524.25 and 365.25 days, be
  // divided as integers.
  j = 4 * j - 1;
  const int32_t t = ((j % kDaysIn400Years) / 4) * 4 + 3;
  y = y + (j / kDaysIn400Years) * 100 + t / kDaysIn4Years;
  // Five times the day of the March year, less 3, so that dividing by 153 undoes the month formula
  // of DayNumber. For 2451545 the day is 307, u is 1532, m is 10 and d is 1: 1 January, and the
  // year steps from 1999 to 2000.
  const int32_t u = (((t % kDaysIn4Years) + 4) / 4) * 5 - 3;
  int32_t m = u / 153;
  const int32_t d = ((u % 153) + 5) / 5;
  if (m < 10) {
    m = m + 3;
  } else {
    m = m - 9;
    y = y + 1;
  }
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
  year = static_cast<uint16_t>(y);
}

std::string DayToRecordText(int32_t n) {
  if (n < 0) return std::string(8, ' ');
  uint16_t month, day, year;
  DayToDate(n, month, day, year);
  std::string s = FieldText(year, 4) + FieldText(month, 2) + FieldText(day, 2);
  BlanksToZeros(s);
  return s;
}

std::string DayToDisplayText(int32_t n) {
  uint16_t month = 0, day = 0, year = 0;
  if (n >= 0) DayToDate(n, month, day, year);
  const bool hasParts = month != 0;

  const DateFormatInfo& format = CurrentFormat();
  const bool century = DateState().CenturyOn;
  std::string s(format.Picture);
  if (format.FieldOrder == Order::YearMonthDay) {
    if (!century) s.erase(0, 2);
  } else {
    s.resize(century ? 10 : 8);
  }
  // Has to leave before the fill, as BlanksToZeros would turn the blank picture into zeros.
  if (!hasParts) return s;

  const std::string m = FieldText(month, 2);
  const std::string d = FieldText(day, 2);
  const std::string y4 = FieldText(year, 4);
  // With century off a year shows its last two digits (of its four-digit text).
  const std::string y = century ? y4 : y4.substr(2);
  switch (format.FieldOrder) {
    case Order::MonthDayYear:
      s.replace(0, 2, m).replace(3, 2, d).replace(6, y.size(), y);
      break;
    case Order::DayMonthYear:
      s.replace(0, 2, d).replace(3, 2, m).replace(6, y.size(), y);
      break;
    case Order::YearMonthDay: {
      const size_t y0 = y.size();  // the month starts after the year and its separator
      // Month and day start at 5 and 8 after a four-digit year, at 3 and 6 after two digits. Each
      // piece is as long as the one it replaces, so the offsets hold.
      s.replace(0, y0, y).replace(y0 + 1, 2, m).replace(y0 + 4, 2, d);
      break;
    }
  }
  BlanksToZeros(s);
  return s;
}

int32_t TextToDay(const std::string& s) {
  const std::string t = Substring(s, 1, 10);
  int separator = 0;  // 1-based position of the first character below '0', 0 when none
  for (size_t i = 0; i < t.size(); ++i) {
    // Blank, '-', '.' and '/' all sort below '0'. The cast keeps bytes from 128 up from counting
    // as negative and so as separators.
    if (static_cast<unsigned char>(t[i]) < '0') {
      separator = static_cast<int>(i) + 1;
      break;
    }
  }

  std::string monthText, dayText, yearText;
  if (separator == 0) {
    yearText = Substring(t, 1, 4);
    monthText = Substring(t, 5, 2);
    dayText = Substring(t, 7, 2);
  } else {
    switch (CurrentFormat().FieldOrder) {
      case Order::MonthDayYear:
        monthText = Substring(t, 1, 2);
        dayText = Substring(t, 4, 2);
        yearText = Substring(t, 7, 4);
        break;
      case Order::DayMonthYear:
        dayText = Substring(t, 1, 2);
        monthText = Substring(t, 4, 2);
        yearText = Substring(t, 7, 4);
        break;
      case Order::YearMonthDay:
        yearText = Substring(t, 1, separator - 1);
        monthText = Substring(t, separator + 1, 2);
        dayText = Substring(t, separator + 4, 2);
        break;
    }
    if (yearText.size() == 2) yearText = CurrentCentury() + yearText;
  }

  uint16_t month, day, year;
  if (!ReadField(monthText, month) || !ReadField(dayText, day) || !ReadField(yearText, year) ||
      !IsValidDate(month, day, year)) {
    return -1;
  }
  return DayNumber(month, day, year);
}

int32_t TextToDayOrZero(const std::string& s) {
  const int32_t n = TextToDay(s);
  // Day 0 lies outside the valid range, so 0 can stand for no date without hiding a real one.
  return n <= 0 ? 0 : n;
}

}  // namespace engine
