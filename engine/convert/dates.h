// Dates in their three forms:
//  - the day number, a Julian day number (1 January 2000 is 2451545), for arithmetic and
//    comparison; -1 stands for no date. Valid day numbers run from 1721120 (1 March of year 0)
//    to 25657575 (31 December 65535);
//  - the record text YYYYMMDD in which table records store a date;
//  - the display text, 8 or 10 characters, in one of the eleven date formats.
//
// The calendar is the Gregorian one carried back to year 0, with one more rule: a year divisible
// by 4000 is not a leap year.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// The date module's settings and state, the one object of the module. DateFormat and CenturyOn
// are set at start-up and read by the field layer and the screens.
struct DateSettings {
  // Display format of dates, 0 to 10 (see DayToDisplayText). Nothing here sets a value above 10;
  // the date functions treat one as format 0, so that a stray value still gives a date.
  uint8_t DateFormat = 0;
  // Four-digit years in display texts (10 characters) instead of two (8 characters).
  bool CenturyOn = false;
  // The two digits put in front of a two-digit year typed by the user: empty until first needed,
  // then the current year of the system clock divided by 100, kept for the rest of the run.
  std::string CurrentCentury;

  // Back to the start-up state: format 0, century off, century not yet taken from the clock.
  void Reset();
};

// The module's single settings object.
DateSettings& DateState();

// Start-up of the date module: format 0, century off.
void StartDateModule();

// True when year is a leap year: divisible by 4, and not by 100 unless by 400, and not by 4000.
bool IsLeapYear(uint16_t year);

// True when the date exists: month 1-12, day from 1 to the length of the month, and not in
// January or February of year 0 (day numbers begin on 1 March of year 0).
bool IsValidDate(uint16_t month, uint16_t day, uint16_t year);

// True when text is the record text of a day of this calendar: eight digits YYYYMMDD whose month,
// day and year pass IsValidDate. Every reader and writer of a date field judges a stored date by
// this one rule (eight zeros, which some writers store for no date, are no date here).
bool IsRecordDate(const std::string& text);

// The day number of a date assumed valid; -1 when it falls outside the valid range.
int32_t DayNumber(uint16_t month, uint16_t day, uint16_t year);

// The date of day number n; 0, 0, 0 when n is outside the valid range.
void DayToDate(int32_t n, uint16_t& month, uint16_t& day, uint16_t& year);

// n as record text: 8 characters YYYYMMDD with leading zeros (a five-digit year keeps its first
// four digits); 8 blanks when n < 0, eight zeros when n is not negative but outside the range.
std::string DayToRecordText(int32_t n);

// n as display text in the current DateFormat and CenturyOn, 8 or 10 characters; the blank
// picture of the format (its separators between blanks) when n is no valid day number.
//
//   format  order  picture       century off  century on
//   0       M D Y  "  /  /    "  12/31/99     12/31/1999
//   1       Y M D  "    .  .  "  99.12.31     1999.12.31
//   2, 3    D M Y  "  /  /    "  31/12/99     31/12/1999
//   4       D M Y  "  .  .    "  31.12.99     31.12.1999
//   5       D M Y  "  -  -    "  31-12-99     31-12-1999
//   6       Y M D  "    /  /  "  99/12/31     1999/12/31
//   7       M D Y  "  -  -    "  12-31-99     12-31-1999
//   8       M D Y  "  /  /    "  12/31/99     12/31/1999
//   9       D M Y  "  /  /    "  31/12/99     31/12/1999
//   10      Y M D  "    /  /  "  99/12/31     1999/12/31
std::string DayToDisplayText(int32_t n);

// The day number of a record text (no character below '0' among its first 10) or of a display
// text in the current DateFormat (read by position, whatever its separators); -1 when s is not a
// valid date. A two-digit year of a display text gets CurrentCentury in front of it.
int32_t TextToDay(const std::string& s);

// TextToDay(s), but 0 instead of any result <= 0.
int32_t TextToDayOrZero(const std::string& s);

}  // namespace engine
