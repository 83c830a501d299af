/*
 * Checks the date conversions in both directions, against known Julian day numbers, by a walk over
 * the whole calendar and with tables of texts. DayNumber, DayToDate, IsLeapYear, IsValidDate and
 * DayToRecordText have plain tests, since these functions read no settings. Tests of display texts
 * change the shared object of DateState, so they build on DateTest, which resets it around each
 * test. The table tests copy one row into the settings and then compare results.
 */
#include "engine/convert/dates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace engine {
namespace {

// Repeated here because the constants of dates.cpp sit in an unnamed namespace; a change of the
// range has to be made in both places.
constexpr int32_t kFirstDay = 1721120;  // 1 March of year 0
constexpr int32_t kLastDay = 25657575;  // 31 December 65535

struct Date {
  uint16_t Month, Day, Year;
};

// Every test starts and ends with the start-up settings.
class DateTest : public testing::Test {
 protected:
  void SetUp() override { DateState().Reset(); }
  void TearDown() override { DateState().Reset(); }
};

struct DayCase {
  Date D;
  int32_t N;
};

// Dates with known Julian day numbers, and the ends of the range.
constexpr DayCase kKnownDays[] = {
    {{1, 1, 2000}, 2451545},   {{12, 31, 1999}, 2451544}, {{2, 29, 2000}, 2451604},
    {{3, 1, 2000}, 2451605},   {{1, 1, 1900}, 2415021},   {{1, 1, 1970}, 2440588},
    {{10, 15, 1582}, 2299161}, {{3, 1, 0}, kFirstDay},    {{12, 31, 65535}, kLastDay},
};

TEST(DayNumber, KnownDays) {
  for (const DayCase& c : kKnownDays) {
    SCOPED_TRACE(c.N);
    EXPECT_EQ(DayNumber(c.D.Month, c.D.Day, c.D.Year), c.N);
  }
}

TEST(DayToDate, KnownDays) {
  for (const DayCase& c : kKnownDays) {
    SCOPED_TRACE(c.N);
    // 99 is no expected value in the table, so a part left unset would show.
    uint16_t month = 99, day = 99, year = 99;
    DayToDate(c.N, month, day, year);
    EXPECT_EQ(month, c.D.Month);
    EXPECT_EQ(day, c.D.Day);
    EXPECT_EQ(year, c.D.Year);
  }
}

// 28 February of year 0 works out as 1721119, one below the first day, so the range check at the
// end of DayNumber is what gives -1; IsValidDate is not involved.
TEST(DayNumber, BeforeTheRangeIsMinusOne) {
  EXPECT_EQ(DayNumber(2, 28, 0), -1);
  EXPECT_EQ(DayNumber(1, 1, 0), -1);
}

TEST(DayToDate, OutsideTheRangeIsZeros) {
  // Both neighbours of the range and the extremes of the type. DayToDate has to test the range
  // before it computes: INT32_MIN less its offset, or four times INT32_MAX, would overflow.
  for (int32_t n : {kFirstDay - 1, kLastDay + 1, 0, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(n);
    uint16_t month = 99, day = 99, year = 99;
    DayToDate(n, month, day, year);
    EXPECT_EQ(month, 0);
    EXPECT_EQ(day, 0);
    EXPECT_EQ(year, 0);
  }
}

TEST(DayNumber, Year4000HasNoLeapDay) {
  EXPECT_EQ(DayNumber(3, 1, 4000) - DayNumber(2, 28, 4000), 1);
  EXPECT_EQ(DayNumber(1, 1, 4001) - DayNumber(1, 1, 4000), 365);
  // A 400-year span normally has 146097 days; the one that starts with 4000 is a day shorter. The
  // year 2400 below shows that a multiple of 400 keeps its leap day when 4000 does not divide it.
  EXPECT_EQ(DayNumber(1, 1, 4400) - DayNumber(1, 1, 4000), 146097 - 1);
  EXPECT_EQ(DayNumber(1, 1, 8001) - DayNumber(1, 1, 8000), 365);
  EXPECT_EQ(DayNumber(1, 1, 2401) - DayNumber(1, 1, 2400), 366);
}

// Walks every date of the range in calendar order: each has the day number after the previous
// one, and DayToDate gives it back.
TEST(DayNumber, EveryDateOfTheRangeIsTheNextDayNumber) {
  int32_t expected = kFirstDay;
  int64_t failures = 0;
  // Wider than the 16-bit year, since a uint16_t would wrap from 65535 to 0 and the loop would not
  // end.
  for (uint32_t year = 0; year <= 65535; ++year) {
    for (uint16_t month = year == 0 ? 3 : 1; month <= 12; ++month) {
      // IsValidDate ends the loop on the first day past the month, so the walk also tests the
      // month lengths against the arithmetic.
      for (uint16_t day = 1; IsValidDate(month, day, static_cast<uint16_t>(year)); ++day) {
        const uint16_t y = static_cast<uint16_t>(year);
        uint16_t m2, d2, y2;
        DayToDate(expected, m2, d2, y2);
        if (DayNumber(month, day, y) != expected || m2 != month || d2 != day || y2 != y) {
          // Every mismatch is counted but just five are printed; one wrong month length would put
          // the later dates out of step and could give millions of messages.
          if (++failures <= 5) {
            ADD_FAILURE() << month << "/" << day << "/" << year << " expected day " << expected
                          << ", got " << DayNumber(month, day, y) << " and back " << m2 << "/" << d2
                          << "/" << y2;
          }
        }
        ++expected;
      }
    }
  }
  EXPECT_EQ(failures, 0);
  // Ending one past the last day shows that the walk met 23936456 dates, 25657575 - 1721120 + 1.
  EXPECT_EQ(expected, kLastDay + 1);
}

TEST(IsLeapYear, Rule) {
  struct Case {
    uint16_t Year;
    bool Leap;
  };
  // The rows take each part of the rule in turn: 1900 and 2100 fall to the 100 rule, 2000 and 2400
  // are saved by 400, and 4000, 8000, 12000 and 0 fall to the 4000 rule. 65532 and 65535 are at
  // the top of the 16-bit range.
  constexpr Case kCases[] = {{1996, true},  {1999, false},  {1900, false}, {2000, true},
                             {2100, false}, {2400, true},   {4000, false}, {4400, true},
                             {8000, false}, {12000, false}, {0, false},    {4, true},
                             {65532, true}, {65535, false}};
  for (const Case& c : kCases) {
    EXPECT_EQ(IsLeapYear(c.Year), c.Leap) << c.Year;
  }
}

TEST(IsValidDate, Rule) {
  struct Case {
    Date D;
    bool Valid;
  };
  // Many rows sit on either side of a limit, such as 30 and 31 April or 28 and 29 February 4000.
  // 65535 is what -1 turns into as a uint16_t, and the year 0 rows mark the start of the range
  // between 28 February and 1 March.
  constexpr Case kCases[] = {
      {{2, 29, 2000}, true},   {{2, 29, 1900}, false},    {{2, 29, 4000}, false},
      {{2, 28, 4000}, true},   {{2, 29, 1996}, true},     {{2, 30, 2000}, false},
      {{1, 31, 2001}, true},   {{1, 32, 2001}, false},    {{4, 30, 2001}, true},
      {{4, 31, 2001}, false},  {{6, 31, 2001}, false},    {{9, 31, 2001}, false},
      {{11, 31, 2001}, false}, {{12, 31, 2001}, true},    {{7, 31, 2001}, true},
      {{8, 31, 2001}, true},   {{0, 1, 2001}, false},     {{13, 1, 2001}, false},
      {{1, 0, 2001}, false},   {{65535, 1, 2001}, false}, {{1, 65535, 2001}, false},
      {{1, 31, 0}, false},     {{2, 28, 0}, false},       {{3, 1, 0}, true},
      {{12, 31, 0}, true},     {{12, 31, 65535}, true},   {{1, 1, 1}, true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(IsValidDate(c.D.Month, c.D.Day, c.D.Year), c.Valid)
        << c.D.Month << "/" << c.D.Day << "/" << c.D.Year;
  }
}

TEST(DayToRecordText, Texts) {
  struct Case {
    int32_t N;
    std::string Text;
  };
  // kLastDay gives 65531231 because the year 65535 is cut to 6553 before 1231 follows. Numbers
  // below zero give blanks, while 0 and kLastDay + 1 go through DayToDate and come out as zeros.
  const Case kCases[] = {
      {2451545, "20000101"},
      {2451544, "19991231"},
      {kFirstDay, "00000301"},
      {kLastDay, "65531231"},
      {DayNumber(3, 5, 987), "09870305"},
      {DayNumber(7, 4, 12345), "12340704"},  // a five-digit year keeps its first four digits
      {-1, "        "},
      {INT32_MIN, "        "},
      {0, "00000000"},  // not negative but outside the range
      {kLastDay + 1, "00000000"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DayToRecordText(c.N), c.Text) << c.N;
  }
}

// The display text of 31 December 1999 and the blank picture in each format.
struct DisplayCase {
  uint8_t Format;
  const char* CenturyOff;
  const char* CenturyOn;
  const char* BlankOff;
  const char* BlankOn;
};

// DateTest brings the reset of the settings, WithParamInterface the GetParam of a table row.
class DisplayFormatTest : public DateTest, public testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayFormatTest, ShowsDateInFormat) {
  const DisplayCase& c = GetParam();
  DateState().DateFormat = c.Format;
  const int32_t n = DayNumber(12, 31, 1999);
  EXPECT_EQ(DayToDisplayText(n), c.CenturyOff);
  // Three ways to no date: -1 skips DayToDate, while a number past the end and 0 go through it and
  // come back with month 0.
  EXPECT_EQ(DayToDisplayText(-1), c.BlankOff);
  EXPECT_EQ(DayToDisplayText(kLastDay + 1), c.BlankOff);
  EXPECT_EQ(DayToDisplayText(0), c.BlankOff);
  DateState().CenturyOn = true;
  EXPECT_EQ(DayToDisplayText(n), c.CenturyOn);
  EXPECT_EQ(DayToDisplayText(-1), c.BlankOn);
  EXPECT_EQ(DayToDisplayText(INT32_MAX), c.BlankOn);
}

TEST_P(DisplayFormatTest, ReadsBackItsOwnDisplayText) {
  const DisplayCase& c = GetParam();
  DateState().DateFormat = c.Format;
  // A fixed century keeps the test independent of the clock; with "20" the years 03, 99 and 00
  // come back as 2003, 2099 and 2000.
  DateState().CurrentCentury = "20";
  for (int32_t n : {DayNumber(1, 2, 2003), DayNumber(12, 31, 2099), DayNumber(2, 29, 2000)}) {
    DateState().CenturyOn = false;
    EXPECT_EQ(TextToDay(DayToDisplayText(n)), n) << DayToDisplayText(n);
    DateState().CenturyOn = true;
    EXPECT_EQ(TextToDay(DayToDisplayText(n)), n) << DayToDisplayText(n);
  }
  // Years outside 2000 to 2099 need four digits to survive the round trip here: 1789 would show as
  // 89 and be read as 2089.
  DateState().CenturyOn = true;
  for (int32_t n : {DayNumber(7, 14, 1789), DayNumber(3, 1, 4000), DayNumber(12, 31, 9999)}) {
    EXPECT_EQ(TextToDay(DayToDisplayText(n)), n) << DayToDisplayText(n);
  }
}

// Each row runs through both tests of the fixture. 11 is the first value past the table of formats
// and 255 the largest a uint8_t holds.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, DisplayFormatTest,
    testing::Values(DisplayCase{0, "12/31/99", "12/31/1999", "  /  /  ", "  /  /    "},
                    DisplayCase{1, "99.12.31", "1999.12.31", "  .  .  ", "    .  .  "},
                    DisplayCase{2, "31/12/99", "31/12/1999", "  /  /  ", "  /  /    "},
                    DisplayCase{3, "31/12/99", "31/12/1999", "  /  /  ", "  /  /    "},
                    DisplayCase{4, "31.12.99", "31.12.1999", "  .  .  ", "  .  .    "},
                    DisplayCase{5, "31-12-99", "31-12-1999", "  -  -  ", "  -  -    "},
                    DisplayCase{6, "99/12/31", "1999/12/31", "  /  /  ", "    /  /  "},
                    DisplayCase{7, "12-31-99", "12-31-1999", "  -  -  ", "  -  -    "},
                    DisplayCase{8, "12/31/99", "12/31/1999", "  /  /  ", "  /  /    "},
                    DisplayCase{9, "31/12/99", "31/12/1999", "  /  /  ", "  /  /    "},
                    DisplayCase{10, "99/12/31", "1999/12/31", "  /  /  ", "    /  /  "},
                    // A format above 10 is never set; it works as format 0.
                    DisplayCase{11, "12/31/99", "12/31/1999", "  /  /  ", "  /  /    "},
                    DisplayCase{255, "12/31/99", "12/31/1999", "  /  /  ", "  /  /    "}));

TEST_F(DateTest, DisplayTextHasLeadingZeros) {
  const int32_t n = DayNumber(1, 1, 2000);
  EXPECT_EQ(DayToDisplayText(n), "01/01/00");
  DateState().DateFormat = 1;
  EXPECT_EQ(DayToDisplayText(n), "00.01.01");
  DateState().CenturyOn = true;
  EXPECT_EQ(DayToDisplayText(DayNumber(3, 5, 7)), "0007.03.05");
}

TEST_F(DateTest, DisplayTextOfFiveDigitYearUsesItsFirstFourDigits) {
  const int32_t n = DayNumber(7, 4, 12345);
  // The text keeps 1234 of 12345, and the short form takes its last two digits, hence 34 and not
  // 45.
  EXPECT_EQ(DayToDisplayText(n), "07/04/34");
  DateState().CenturyOn = true;
  EXPECT_EQ(DayToDisplayText(n), "07/04/1234");
}

struct ReadCase {
  uint8_t Format;
  const char* Century;  // CurrentCentury for the case
  std::string Text;
  int32_t Expected;
};

class TextToDayTest : public DateTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(TextToDayTest, ReadsText) {
  const ReadCase& c = GetParam();
  DateState().DateFormat = c.Format;
  DateState().CurrentCentury = c.Century;
  EXPECT_EQ(TextToDay(c.Text), c.Expected);
}

const int32_t k2000 = 2451545;  // 1 January 2000

// Expected values are worked out with DayNumber outside any fixture, which is possible because it
// reads no settings. Some rows turn on position: in "1/1/99" the month field is "1/", in
// "999/12/31" the separator at 4 makes the year three digits, and in " 9.12.31" the leading blank
// itself counts as the separator. The text 65531231 reads as year 6553, so a cut five-digit year
// does not come back.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextToDayTest,
    testing::Values(
        // Record text, in any format.
        ReadCase{0, "20", "20000101", k2000}, ReadCase{1, "20", "20000101", k2000},
        ReadCase{2, "20", "20000101", k2000}, ReadCase{10, "19", "20000101", k2000},
        ReadCase{0, "20", "00000301", kFirstDay},
        ReadCase{0, "20", "65531231", DayNumber(12, 31, 6553)}, ReadCase{0, "20", "20000230", -1},
        ReadCase{0, "20", "20001301", -1}, ReadCase{0, "20", "00000000", -1},
        ReadCase{0, "20", "00000101", -1}, ReadCase{0, "20", "2000O101", -1},
        // Only the first 10 characters count; of a record text only its first 8.
        ReadCase{0, "20", "01/01/2000 and more", k2000}, ReadCase{0, "20", "20000101ZZ", k2000},
        // Two-digit years take the current century; four-digit years do not.
        ReadCase{0, "20", "01/01/00", k2000}, ReadCase{0, "19", "01/01/00", 2415021},
        ReadCase{0, "20", "01/01/2000", k2000}, ReadCase{0, "19", "01/01/2000", k2000},
        ReadCase{0, "19", "12/31/99", DayNumber(12, 31, 1999)},
        // A one-digit year is read as it stands.
        ReadCase{0, "20", "03/01/5", DayNumber(3, 1, 5)}, ReadCase{0, "20", "01/01/0", -1},
        // Fields are read by position whatever the separator.
        ReadCase{0, "20", "01-01-00", k2000}, ReadCase{0, "20", "01.01.2000", k2000},
        // Blank texts.
        ReadCase{0, "20", "  /  /  ", -1}, ReadCase{0, "20", "  /  /    ", -1},
        ReadCase{0, "20", "        ", -1}, ReadCase{0, "20", "", -1},
        ReadCase{1, "20", "    .  .  ", -1},
        // A single digit followed by the separator is no number; a blank before it is fine.
        ReadCase{0, "19", "1/1/99", -1}, ReadCase{0, "19", " 1/ 1/99", DayNumber(1, 1, 1999)},
        ReadCase{2, "19", " 2/ 1/99", DayNumber(1, 2, 1999)},
        // Day first.
        ReadCase{2, "19", "31/12/99", DayNumber(12, 31, 1999)},
        ReadCase{4, "20", "31.12.1999", DayNumber(12, 31, 1999)},
        ReadCase{9, "20", "12/31/1999", -1},  // month 31
        // Year first: the year runs up to the separator.
        ReadCase{1, "19", "99.12.31", DayNumber(12, 31, 1999)},
        ReadCase{1, "20", "1999.12.31", DayNumber(12, 31, 1999)},
        ReadCase{6, "20", "999/12/31", DayNumber(12, 31, 999)},
        ReadCase{10, "20", "00/02/29", DayNumber(2, 29, 2000)},
        ReadCase{10, "20", "2100/02/29", -1}, ReadCase{1, "20", " 9.12.31", -1},
        // Invalid dates and fields that are not numbers.
        ReadCase{0, "20", "02/30/2000", -1}, ReadCase{0, "20", "13/01/2000", -1},
        ReadCase{0, "20", "00/10/2000", -1}, ReadCase{0, "20", "02/29/4000", -1},
        ReadCase{0, "20", "1a/01/2000", -1}, ReadCase{0, "20", "01/01/20x0", -1},
        // A format above 10 reads as format 0.
        ReadCase{200, "19", "12/31/99", DayNumber(12, 31, 1999)}));

TEST_F(DateTest, CurrentCenturyComesFromTheClockWhenFirstNeeded) {
  // Neither text has a two-digit year, so CurrentCentury must stay empty; the returned days do not
  // matter here.
  TextToDay("20000101");
  TextToDay("01/01/2000");
  EXPECT_EQ(DateState().CurrentCentury, "");  // not needed yet

  const int century = platform::Today().Year / 100;
  EXPECT_EQ(TextToDay("01/01/00"), DayNumber(1, 1, static_cast<uint16_t>(century * 100)));
  EXPECT_EQ(DateState().CurrentCentury, std::to_string(century));
}

TEST_F(DateTest, TextToDayOrZero) {
  DateState().CurrentCentury = "20";
  EXPECT_EQ(TextToDayOrZero("20000101"), k2000);
  EXPECT_EQ(TextToDayOrZero("01/01/00"), k2000);
  EXPECT_EQ(TextToDayOrZero("        "), 0);
  EXPECT_EQ(TextToDayOrZero("02/30/2000"), 0);
}

TEST_F(DateTest, StartUpSettings) {
  // Values other than the defaults come first, so that the reset can be seen.
  DateState().DateFormat = 5;
  DateState().CenturyOn = true;
  StartDateModule();
  EXPECT_EQ(DateState().DateFormat, 0);
  EXPECT_FALSE(DateState().CenturyOn);
  // Two calls must give the same object, or a setting made through one would be lost to the other.
  EXPECT_EQ(&DateState(), &DateState());
  EXPECT_EQ(DayToDisplayText(k2000), "01/01/00");
}

}  // namespace
}  // namespace engine
