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
  const uint8_t F = DateState().DateFormat;
  return kFormats[F < std::size(kFormats) ? F : 0];
}

// V in decimal, right-justified with blanks to Width characters and, when longer, cut to its
// first Width characters.
std::string FieldText(unsigned V, size_t Width) {
  std::string S = std::to_string(V);
  if (S.size() < Width) S.insert(0, Width - S.size(), ' ');
  S.resize(Width);
  return S;
}

void BlanksToZeros(std::string& S) {
  for (char& Ch : S) {
    if (Ch == ' ') Ch = '0';
  }
}

const std::string& CurrentCentury() {
  std::string& Century = DateState().CurrentCentury;
  if (Century.empty()) {
    Century = std::to_string(platform::Today().Year / 100);
    if (Century.size() < 2) Century.insert(0, 2 - Century.size(), '0');
  }
  return Century;
}

// A date field of a text by TextToInt's rules; false when it is not a number. The field is
// taken as an unsigned 16-bit value, as IsValidDate expects.
bool ReadField(const std::string& Text, uint16_t& Value) {
  int32_t N;
  if (!TryTextToInt(Text, N)) return false;
  Value = static_cast<uint16_t>(N);
  return true;
}

}  // namespace

void DateSettings::Reset() {
  *this = DateSettings();
}

DateSettings& DateState() {
  static platform::ModuleState<DateSettings> State;
  return *State;
}

void StartDateModule() {
  DateState().Reset();
}

bool IsLeapYear(uint16_t Year) {
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0) && Year % 4000 != 0;
}

bool IsRecordDate(const std::string& Text) {
  if (Text.size() != 8) return false;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
  }
  auto number = [&Text](std::size_t from, std::size_t count) {
    uint16_t value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      value = static_cast<uint16_t>(value * 10 + (Text[i] - '0'));
    }
    return value;
  };
  return IsValidDate(number(4, 2), number(6, 2), number(0, 4));
}

bool IsValidDate(uint16_t Month, uint16_t Day, uint16_t Year) {
  if (Day == 0 || Month == 0 || Month > 12 || (Year == 0 && Month <= 2)) return false;
  uint16_t Length;
  switch (Month) {
    case 2:
      Length = IsLeapYear(Year) ? 29 : 28;
      break;
    case 4:
    case 6:
    case 9:
    case 11:
      Length = 30;
      break;
    default:
      Length = 31;
  }
  return Day <= Length;
}

int32_t DayNumber(uint16_t Month, uint16_t Day, uint16_t Year) {
  // The year is counted from 1 March, so that February, with its leap day, comes last.
  int32_t Y = Year;
  int32_t M;
  if (Month > 2) {
    M = Month - 3;
  } else {
    M = Month + 9;
    Y = Y - 1;
  }
  const int32_t A = (Y / 4000) * kDaysIn4000Years;
  Y = Y % 4000;
  const int32_t B = (153 * M + 2) / 5;
  const int32_t C = ((Y % 100) * kDaysIn4Years) / 4;
  const int32_t D = ((Y / 100) * kDaysIn400Years) / 4;
  const int32_t N = D + A + C + B + Day + kDaysBefore;
  return N < kFirstDay || N > kLastDay ? -1 : N;
}

void DayToDate(int32_t N, uint16_t& Month, uint16_t& Day, uint16_t& Year) {
  if (N < kFirstDay || N > kLastDay) {
    Month = Day = Year = 0;
    return;
  }
  int32_t J = N - kDaysBefore;
  int32_t Y = ((J - 1) / kDaysIn4000Years) * 4000;
  J = ((J - 1) % kDaysIn4000Years) + 1;
  J = 4 * J - 1;
  const int32_t T = ((J % kDaysIn400Years) / 4) * 4 + 3;
  Y = Y + (J / kDaysIn400Years) * 100 + T / kDaysIn4Years;
  const int32_t U = (((T % kDaysIn4Years) + 4) / 4) * 5 - 3;
  int32_t M = U / 153;
  const int32_t D = ((U % 153) + 5) / 5;
  if (M < 10) {
    M = M + 3;
  } else {
    M = M - 9;
    Y = Y + 1;
  }
  Month = static_cast<uint16_t>(M);
  Day = static_cast<uint16_t>(D);
  Year = static_cast<uint16_t>(Y);
}

std::string DayToRecordText(int32_t N) {
  if (N < 0) return std::string(8, ' ');
  uint16_t Month, Day, Year;
  DayToDate(N, Month, Day, Year);
  std::string S = FieldText(Year, 4) + FieldText(Month, 2) + FieldText(Day, 2);
  BlanksToZeros(S);
  return S;
}

std::string DayToDisplayText(int32_t N) {
  uint16_t Month = 0, Day = 0, Year = 0;
  if (N >= 0) DayToDate(N, Month, Day, Year);
  const bool HasParts = Month != 0;

  const DateFormatInfo& Format = CurrentFormat();
  const bool Century = DateState().CenturyOn;
  std::string S(Format.Picture);
  if (Format.FieldOrder == Order::YearMonthDay) {
    if (!Century) S.erase(0, 2);
  } else {
    S.resize(Century ? 10 : 8);
  }
  if (!HasParts) return S;

  const std::string M = FieldText(Month, 2);
  const std::string D = FieldText(Day, 2);
  const std::string Y4 = FieldText(Year, 4);
  // With century off a year shows its last two digits (of its four-digit text).
  const std::string Y = Century ? Y4 : Y4.substr(2);
  switch (Format.FieldOrder) {
    case Order::MonthDayYear:
      S.replace(0, 2, M).replace(3, 2, D).replace(6, Y.size(), Y);
      break;
    case Order::DayMonthYear:
      S.replace(0, 2, D).replace(3, 2, M).replace(6, Y.size(), Y);
      break;
    case Order::YearMonthDay: {
      const size_t Y0 = Y.size();  // the month starts after the year and its separator
      S.replace(0, Y0, Y).replace(Y0 + 1, 2, M).replace(Y0 + 4, 2, D);
      break;
    }
  }
  BlanksToZeros(S);
  return S;
}

int32_t TextToDay(const std::string& S) {
  const std::string T = Substring(S, 1, 10);
  int Separator = 0;  // 1-based position of the first character below '0', 0 when none
  for (size_t I = 0; I < T.size(); ++I) {
    if (static_cast<unsigned char>(T[I]) < '0') {
      Separator = static_cast<int>(I) + 1;
      break;
    }
  }

  std::string MonthText, DayText, YearText;
  if (Separator == 0) {
    YearText = Substring(T, 1, 4);
    MonthText = Substring(T, 5, 2);
    DayText = Substring(T, 7, 2);
  } else {
    switch (CurrentFormat().FieldOrder) {
      case Order::MonthDayYear:
        MonthText = Substring(T, 1, 2);
        DayText = Substring(T, 4, 2);
        YearText = Substring(T, 7, 4);
        break;
      case Order::DayMonthYear:
        DayText = Substring(T, 1, 2);
        MonthText = Substring(T, 4, 2);
        YearText = Substring(T, 7, 4);
        break;
      case Order::YearMonthDay:
        YearText = Substring(T, 1, Separator - 1);
        MonthText = Substring(T, Separator + 1, 2);
        DayText = Substring(T, Separator + 4, 2);
        break;
    }
    if (YearText.size() == 2) YearText = CurrentCentury() + YearText;
  }

  uint16_t Month, Day, Year;
  if (!ReadField(MonthText, Month) || !ReadField(DayText, Day) || !ReadField(YearText, Year) ||
      !IsValidDate(Month, Day, Year)) {
    return -1;
  }
  return DayNumber(Month, Day, Year);
}

int32_t TextToDayOrZero(const std::string& S) {
  const int32_t N = TextToDay(S);
  return N <= 0 ? 0 : N;
}

}  // namespace engine
