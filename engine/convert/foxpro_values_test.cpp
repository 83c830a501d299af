/*
 * Pins the binary field codecs to literal record bytes, so a mistake shared by an encoder and its
 * decoder cannot cancel out. The table-driven cases decode the bytes, compare the text, then
 * encode that text into a fresh buffer and compare it with the same bytes. Refusals get their own
 * cases; for integers, currency and datetimes these also prove that a refused text leaves the
 * buffer as it was. The Julian day functions are held to fixed days and to a day-by-day walk,
 * since the datetime's first four bytes are such a day number.
 */
#include "engine/convert/foxpro_values.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace engine {
namespace {

// The size is part of the type, so a case of the wrong length does not convert to the fixed-size
// span the codecs take.
template <std::size_t N>
using Raw = std::array<uint8_t, N>;

// Each case: bytes as a table holds them, the text they decode to, and that the text encodes
// back to the same bytes. The datetimes and the currency are those python3-dbf writes.
TEST(FoxProValues, IntegersReadAndWriteBack) {
  // Bytes run from the lowest up: 39 30 00 00 is 0x3039, 12345, and FB FF FF FF is 0xFFFFFFFB,
  // which two's complement reads as -5. The rows with 7F and 80 in the top byte are the two ends
  // of int32.
  const std::vector<std::pair<Raw<4>, std::string>> cases = {
      {{0x00, 0x00, 0x00, 0x00}, "0"},          {{0xFB, 0xFF, 0xFF, 0xFF}, "-5"},
      {{0xFF, 0xFF, 0xFF, 0x7F}, "2147483647"}, {{0x00, 0x00, 0x00, 0x80}, "-2147483648"},
      {{0x39, 0x30, 0x00, 0x00}, "12345"},
  };
  for (const auto& [bytes, text] : cases) {
    std::string decoded;
    EXPECT_TRUE(DecodeVfpInteger(bytes, decoded));
    EXPECT_EQ(decoded, text);
    Raw<4> encoded{};
    EXPECT_TRUE(EncodeVfpInteger(text, encoded));
    EXPECT_EQ(encoded, bytes) << text;
  }
}

TEST(FoxProValues, DoublesReadAsTheShortestTextThatWritesBack) {
  // The sign and exponent sit in the last bytes: 40 0A gives exponent 1 and fraction .625, so
  // 1.625 x 2 = 3.25. The rows also hold the largest finite double and the smallest one above
  // zero.
  const std::vector<std::pair<Raw<8>, std::string>> cases = {
      {{0, 0, 0, 0, 0, 0, 0x0A, 0x40}, "3.25"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0"},
      {{0, 0, 0, 0, 0, 0, 0, 0x80}, "-0"},
      {{0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}, "0.1"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x7F}, "1.7976931348623157e+308"},
      {{0x01, 0, 0, 0, 0, 0, 0, 0}, "5e-324"},
      {{0, 0, 0, 0, 0, 0, 0xF0, 0x7F}, "inf"},
      {{0, 0, 0, 0, 0, 0, 0xF0, 0xFF}, "-inf"},
  };
  for (const auto& [bytes, text] : cases) {
    std::string decoded;
    EXPECT_TRUE(DecodeVfpDouble(bytes, decoded));
    EXPECT_EQ(decoded, text);
    Raw<8> encoded{};
    EXPECT_TRUE(EncodeVfpDouble(text, encoded));
    // Comparing bytes rather than doubles matters for "-0", which equals 0 as a number and differs
    // only in the sign bit.
    EXPECT_EQ(encoded, bytes) << text;
  }
  std::string text;
  EXPECT_FALSE(DecodeVfpDouble(Raw<8>{0x01, 0, 0, 0, 0, 0, 0xF8, 0x7F}, text))
      << "a NaN whose payload its text does not keep";
}

TEST(FoxProValues, CurrencyReadsWithFourDecimals) {
  // 40 E2 01 is 0x1E240, a count of 123456 ten-thousandths, hence "12.3456". The last two rows are
  // the ends of int64; the negative end is one unit further from zero, so its magnitude does not
  // fit a positive int64.
  const std::vector<std::pair<Raw<8>, std::string>> cases = {
      {{0x40, 0xE2, 0x01, 0, 0, 0, 0, 0}, "12.3456"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "0.0000"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-0.0001"},
      {{0x10, 0x27, 0, 0, 0, 0, 0, 0}, "1.0000"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "922337203685477.5807"},
      {{0, 0, 0, 0, 0, 0, 0, 0x80}, "-922337203685477.5808"},
  };
  for (const auto& [bytes, text] : cases) {
    std::string decoded;
    EXPECT_TRUE(DecodeVfpCurrency(bytes, decoded));
    EXPECT_EQ(decoded, text);
    Raw<8> encoded{};
    EXPECT_TRUE(EncodeVfpCurrency(text, encoded));
    EXPECT_EQ(encoded, bytes) << text;
  }
}

TEST(FoxProValues, DateTimesReadAsIsoTextWithMilliseconds) {
  // In the first row 0x258AD2 is day 2460370 and 0x02F369E5 is 49506789 ms, which is 13 h 45 min
  // 6.789 s. The third and fourth rows are the first and last moments accepted, ending at 86399999
  // ms.
  const std::vector<std::pair<Raw<8>, std::string>> cases = {
      {{0xD2, 0x8A, 0x25, 0x00, 0xE5, 0x69, 0xF3, 0x02}, "2024-02-29T13:45:06.789"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {{0x52, 0x44, 0x1A, 0x00, 0, 0, 0, 0}, "0001-01-01T00:00:00.000"},
      {{0x2C, 0xFE, 0x51, 0x00, 0xFF, 0x5B, 0x26, 0x05}, "9999-12-31T23:59:59.999"},
      {{0x59, 0x6A, 0x25, 0x00, 0x00, 0x5C, 0x26, 0x05}, ""},  // milliseconds of a whole day
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [bytes, text] = cases[i];
    std::string decoded;
    // Row 4 is the refused one and is known by its position, so a row inserted before it must move
    // this index too. Its empty text is also checked: a refusal must not leave a half-built text
    // in decoded.
    const bool valid = i != 4;
    EXPECT_EQ(DecodeVfpDateTime(bytes, decoded), valid) << i;
    EXPECT_EQ(decoded, text);
    if (!valid) continue;
    Raw<8> encoded{};
    EXPECT_TRUE(EncodeVfpDateTime(text, encoded));
    EXPECT_EQ(encoded, bytes) << text;
  }
  std::string text;
  EXPECT_FALSE(DecodeVfpDateTime(Raw<8>{0, 0, 0, 0, 1, 0, 0, 0}, text)) << "day 0, not midnight";
  EXPECT_FALSE(DecodeVfpDateTime(Raw<8>{1, 0, 0, 0, 0, 0, 0, 0}, text)) << "before year 1";
}

// The shorter forms a datetime is taken in, and texts that are none.
TEST(FoxProValues, DateTimeTextsTakenAndRefused) {
  // Fraction digits count from the left: ".7" is 700 ms and ".78" is 780 ms, not 7 and 78.
  const std::vector<std::pair<std::string, std::string>> taken = {
      {"2024-02-29", "2024-02-29T00:00:00.000"},
      {"2024-02-29 13:45:06", "2024-02-29T13:45:06.000"},
      {"2024-02-29T13:45:06.7", "2024-02-29T13:45:06.700"},
      {"2024-02-29T13:45:06.78", "2024-02-29T13:45:06.780"},
      {"1999-12-31T23:59:59", "1999-12-31T23:59:59.000"},
  };
  for (const auto& [text, canonical] : taken) {
    Raw<8> bytes{};
    ASSERT_TRUE(EncodeVfpDateTime(text, bytes)) << text;
    std::string decoded;
    EXPECT_TRUE(DecodeVfpDateTime(bytes, decoded));
    EXPECT_EQ(decoded, canonical);
  }
  // Near misses of the accepted forms: a leap day in a common year, month 13 and month 0, year 0,
  // a one-digit month, hour 24, minute 60, missing seconds, a point without digits and a fourth
  // fraction digit.
  for (const char* text :
       {"2023-02-29", "2024-13-01", "2024-00-10", "0000-01-01", "2024-1-01", "2024-02-29T24:00:00",
        "2024-02-29T13:60:00", "2024-02-29T13:45", "2024-02-29T13:45:06.",
        "2024-02-29T13:45:06.1234", "2024-02-29X1", "tomorrow"}) {
    // The filler is not zero because all zeros is itself the empty datetime, and a buffer cleared
    // on refusal would then go unnoticed.
    Raw<8> bytes{9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(EncodeVfpDateTime(text, bytes)) << text;
    EXPECT_EQ(bytes, (Raw<8>{9, 9, 9, 9, 9, 9, 9, 9})) << "left alone: " << text;
  }
}

TEST(FoxProValues, NumberTextsRefused) {
  // The two long numbers lie one past each end of int32. Blanks and a plus sign are refused
  // because the canonical text has neither.
  for (const char* text : {"1.5", "2147483648", "-2147483649", " 1", "1 ", "+1", "0x10", "x"}) {
    Raw<4> bytes{7, 7, 7, 7};
    EXPECT_FALSE(EncodeVfpInteger(text, bytes)) << text;
    EXPECT_EQ(bytes, (Raw<4>{7, 7, 7, 7}));
  }
  // A fifth decimal is refused rather than rounded away, and the two long amounts are one unit
  // beyond int64. "1." needs a digit after its point, although ".5" below does without one before
  // it.
  for (const char* text : {"1.23456", "922337203685477.5808", "-922337203685477.5809", "1.", ".",
                           "-", "+1", "1,5", "--1", "1e3"}) {
    Raw<8> bytes{7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(EncodeVfpCurrency(text, bytes)) << text;
    EXPECT_EQ(bytes, (Raw<8>{7, 7, 7, 7, 7, 7, 7, 7}));
  }
  for (const char* text : {"1,5", " 1", "1x", "--1"}) {
    Raw<8> bytes{};
    EXPECT_FALSE(EncodeVfpDouble(text, bytes)) << text;
  }
  Raw<8> bytes{7, 7, 7, 7, 7, 7, 7, 7};
  // Short amounts are filled up to four decimals: ".5" becomes 5000 units and "-7" becomes -70000.
  EXPECT_TRUE(EncodeVfpCurrency(".5", bytes));
  std::string text;
  DecodeVfpCurrency(bytes, text);
  EXPECT_EQ(text, "0.5000");
  EXPECT_TRUE(EncodeVfpCurrency("-7", bytes));
  DecodeVfpCurrency(bytes, text);
  EXPECT_EQ(text, "-7.0000");
}

// Julian days against the calendar: each day of 400 years (one whole cycle of the Gregorian
// calendar) follows the one before.
TEST(FoxProValues, JulianDaysFollowTheCalendar) {
  // These fixed days anchor the count. The walk below compares the two functions only with each
  // other, so a shift common to both would pass it.
  EXPECT_EQ(JulianDayOf(2000, 1, 1), 2451545);
  EXPECT_EQ(JulianDayOf(1, 1, 1), 1721426);
  EXPECT_EQ(JulianDayOf(2024, 2, 29), 2460370);
  // Starts on the day before the walk, so that 2000-01-01 has to pass as a new year.
  int64_t year = 1999;
  int month = 12;
  int day = 31;
  for (int64_t jd = JulianDayOf(2000, 1, 1); jd < JulianDayOf(2400, 1, 1); ++jd) {
    int64_t y = 0;
    int m = 0;
    int d = 0;
    DateOfJulianDay(jd, y, m, d);
    // At most one of the three can hold. A new month must begin on day 1, and the year may change
    // only from December 31.
    const bool nextDay = y == year && m == month && d == day + 1;
    const bool nextMonth = y == year && m == month + 1 && d == 1;
    const bool nextYear = y == year + 1 && m == 1 && d == 1 && month == 12 && day == 31;
    // ASSERT ends the walk of 146097 days at the first wrong one instead of reporting those after
    // it.
    ASSERT_TRUE(nextDay || nextMonth || nextYear) << y << "-" << m << "-" << d;
    ASSERT_EQ(JulianDayOf(y, m, d), jd);
    year = y;
    month = m;
    day = d;
  }
}

TEST(FoxProValues, MemoPointersAreLittleEndianBlockNumbers) {
  Raw<4> bytes{};
  // Four different bytes, so that any mix-up of their order shows.
  PutVfpMemoBlock(0x01020304, bytes);
  EXPECT_EQ(bytes, (Raw<4>{4, 3, 2, 1}));
  EXPECT_EQ(VfpMemoBlock(bytes), 0x01020304u);
}

}  // namespace
}  // namespace engine
