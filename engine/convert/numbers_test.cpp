/*
 * Checks the conversions between numbers or logical values and their texts, mostly through tables
 * of literal inputs and results. The writing tests compare whole texts, so padding, sign and
 * rounding are checked together. The reading tests cover both result styles: functions that give 0
 * for a text that is no number, and Try functions that answer false and must leave the caller's
 * variable alone. Round trips tie the writers to the readers.
 */
#include "engine/convert/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace engine {
namespace {

// The rows fill these fields by position, so their order matters. Expected includes the leading
// blanks.
struct RealCase {
  double R;
  int Width;
  int Decimals;
  std::string Expected;
};

// Empty because it only carries the row: TEST_P needs a fixture class, and GetParam returns the
// current case.
class RealToTextTest : public testing::TestWithParam<RealCase> {};

TEST_P(RealToTextTest, Writes) {
  const RealCase& c = GetParam();
  EXPECT_EQ(RealToText(c.R, c.Width, c.Decimals), c.Expected);
}

// Rounding works on the decimal digits. For 9.995 with 2 decimals the digits are 9995 and three
// are kept; the fourth is 5, so 999 grows to 1000 and the point goes before the last two: "10.00".
// For 0.06 with 1 decimal no digit is kept, but the first dropped one is 6, so the empty text
// grows to "1" and is padded to "0.1". 1e-300 lies too far below the last place to round at all.
// The sign is decided after rounding, which is why -0.4 gives "0".
INSTANTIATE_TEST_SUITE_P(
    Values, RealToTextTest,
    testing::Values(
        RealCase{3.14159, 8, 2, "    3.14"}, RealCase{-12.345, 8, 1, "   -12.3"},
        RealCase{1234.5, 2, 0, "1235"},  // wider than the width
        RealCase{0, 5, 2, " 0.00"}, RealCase{0, 0, 0, "0"}, RealCase{-0.0, 4, 1, " 0.0"},
        RealCase{42, 6, 3, "42.000"}, RealCase{0.5, 0, 3, "0.500"},
        // Half away from zero, on the decimal value the user typed.
        RealCase{0.5, 0, 0, "1"}, RealCase{1.5, 0, 0, "2"}, RealCase{2.5, 0, 0, "3"},
        RealCase{-0.5, 0, 0, "-1"}, RealCase{-2.5, 0, 0, "-3"}, RealCase{2.675, 0, 2, "2.68"},
        RealCase{1.005, 0, 2, "1.01"}, RealCase{-1.005, 0, 2, "-1.01"},
        RealCase{0.125, 0, 2, "0.13"}, RealCase{1.45, 0, 1, "1.5"}, RealCase{8.345, 0, 2, "8.35"},
        RealCase{0.0049, 0, 2, "0.00"}, RealCase{1.4999, 0, 0, "1"},
        // Carries through every digit.
        RealCase{9.995, 0, 2, "10.00"}, RealCase{99.5, 0, 0, "100"},
        RealCase{-999.96, 8, 1, " -1000.0"}, RealCase{0.96, 0, 1, "1.0"},
        // Small values: rounding up from below the last decimal, or down to zero without a sign.
        RealCase{0.000005, 0, 5, "0.00001"}, RealCase{0.000004, 0, 5, "0.00000"},
        RealCase{-0.004, 6, 2, "  0.00"}, RealCase{-0.4, 0, 0, "0"}, RealCase{1e-300, 0, 2, "0.00"},
        RealCase{0.06, 0, 1, "0.1"}, RealCase{0.6, 0, 0, "1"},
        // At most 11 decimals; a negative count is 0.
        RealCase{1.0 / 3, 0, 11, "0.33333333333"}, RealCase{1.0 / 3, 0, 15, "0.33333333333"},
        RealCase{2.0 / 3, 0, 20, "0.66666666667"}, RealCase{7.6, 0, -2, "8"},
        RealCase{0.1 + 0.2, 0, 11, "0.30000000000"},
        // Negative width is 0.
        RealCase{5, -3, 0, "5"},
        // Large values: the digits of the shortest text, then zeros.
        RealCase{1e20, 0, 0, "100000000000000000000"},
        RealCase{123456789012.5, 0, 0, "123456789013"},
        RealCase{-2147483648.0, 12, 0, " -2147483648"},
        RealCase{1152921504606846976.0, 0, 1, "1152921504606847000.0"},
        RealCase{std::numeric_limits<double>::infinity(), 5, 2, "  Inf"},
        RealCase{-std::numeric_limits<double>::infinity(), 0, 2, "-Inf"},
        RealCase{std::numeric_limits<double>::quiet_NaN(), 4, 2, " NaN"}));

// 1e300 with 2 decimals takes 304 characters, 301 before the point, and the cut keeps the front,
// as the leading "10" shows. A width of 1000 is different: there the padding is shortened, and the
// digit stays at the end.
TEST(RealToText, IsCutTo255) {
  EXPECT_EQ(RealToText(1e300, 0, 2).size(), 255u);
  EXPECT_EQ(RealToText(1e300, 0, 2).substr(0, 2), "10");
  EXPECT_EQ(RealToText(1, 1000, 0), std::string(254, ' ') + "1");
  EXPECT_EQ(RealToText(std::numeric_limits<double>::max(), 0, 11).size(), 255u);
}

TEST(RealToText, ReadsBackWithTextToReal) {
  // None of these values has more than three decimals, so writing three loses nothing. The second
  // check, with width 20, also sends the leading blanks through the reader.
  for (double r : {0.0, 1.0, -1.0, 3.25, -12.75, 1234567.125, 0.001, 99999999.99}) {
    SCOPED_TRACE(r);
    EXPECT_DOUBLE_EQ(TextToReal(RealToText(r, 0, 3)), std::round(r * 1000) / 1000);
    EXPECT_DOUBLE_EQ(TextToReal(RealToText(r, 20, 3)), std::round(r * 1000) / 1000);
  }
}

struct IntTextCase {
  int32_t L;
  int Width;
  std::string Expected;
};

TEST(IntToText, Writes) {
  // A width too small, zero or negative never cuts the number: 12345 in width 3 stays whole. Width
  // 300 stops at 255 characters, 254 blanks and the digit.
  const IntTextCase kCases[] = {
      {0, 1, "0"},
      {42, 5, "   42"},
      {-42, 5, "  -42"},
      {12345, 3, "12345"},
      {-7, 0, "-7"},
      {7, -4, "7"},
      {INT32_MAX, 12, "  2147483647"},
      {INT32_MIN, 0, "-2147483648"},
      {1, 300, std::string(254, ' ') + "1"},
  };
  for (const IntTextCase& c : kCases) {
    EXPECT_EQ(IntToText(c.L, c.Width), c.Expected) << c.L << " " << c.Width;
  }
}

// An Expected of 0 does not tell a text that spells zero from one that is refused; the
// TryTextToReal test makes that distinction.
struct RealReadCase {
  std::string Text;
  double Expected;
};

class TextToRealTest : public testing::TestWithParam<RealReadCase> {};

TEST_P(TextToRealTest, Reads) {
  const RealReadCase& c = GetParam();
  EXPECT_DOUBLE_EQ(TextToReal(c.Text), c.Expected);
}

// The reader checks the form itself before it calls from_chars, which would take "inf" and "nan"
// and would refuse the plus sign of "+5". Only blanks are skipped, and only in front, so a tab or
// a trailing blank makes the text invalid. "1e-400" gives 0 whether from_chars calls it out of
// range or reads it as zero.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextToRealTest,
    testing::Values(RealReadCase{"3.14", 3.14}, RealReadCase{"   3.14", 3.14},
                    RealReadCase{"-12.5", -12.5}, RealReadCase{"+5", 5},
                    RealReadCase{"  -0.25", -0.25}, RealReadCase{"42", 42},
                    RealReadCase{"1e3", 1000}, RealReadCase{"1E3", 1000},
                    RealReadCase{"1.5e+2", 150}, RealReadCase{"25E-2", 0.25},
                    RealReadCase{"-2.5e-1", -0.25}, RealReadCase{"1.", 1}, RealReadCase{".5", 0.5},
                    RealReadCase{"-.5", -0.5}, RealReadCase{"007", 7}, RealReadCase{"1e-400", 0},
                    // Not entirely a number: 0.
                    RealReadCase{"", 0}, RealReadCase{"   ", 0}, RealReadCase{"3.14 ", 0},
                    RealReadCase{"-", 0}, RealReadCase{"+", 0}, RealReadCase{".", 0},
                    RealReadCase{"-.", 0}, RealReadCase{"e3", 0}, RealReadCase{"1e", 0},
                    RealReadCase{"1e+", 0}, RealReadCase{"1e3.5", 0}, RealReadCase{"1.2.3", 0},
                    RealReadCase{"+-5", 0}, RealReadCase{"--5", 0}, RealReadCase{"- 5", 0},
                    RealReadCase{"1,5", 0}, RealReadCase{"12abc", 0}, RealReadCase{"$1F", 0},
                    RealReadCase{"0x10", 0}, RealReadCase{"inf", 0}, RealReadCase{"nan", 0},
                    RealReadCase{"\t5", 0}, RealReadCase{"1e999", 0}, RealReadCase{"-1e999", 0}));

// Valid separates a real 0, as in "65536", from a refusal. Refused rows must have Expected 0,
// because TextToInt is checked against it as well.
struct IntReadCase {
  std::string Text;
  int32_t Expected;
  bool Valid;
};

class TextToIntTest : public testing::TestWithParam<IntReadCase> {};

TEST_P(TextToIntTest, Reads) {
  const IntReadCase& c = GetParam();
  EXPECT_EQ(TextToInt(c.Text), c.Expected);
  // No valid row expects 12345, so this start value shows both a refusal that writes and a success
  // that does not.
  int32_t value = 12345;
  EXPECT_EQ(TryTextToInt(c.Text, value), c.Valid);
  EXPECT_EQ(value, c.Valid ? c.Expected : 12345);
}

// The range check covers 32 bits, and only then are the low 16 kept: 70000 - 65536 = 4464, and
// -32769 has the low bits 7FFF, so it gives 32767. Hexadecimal is limited by value and not by
// length, so the ten digits of "$0000000001" pass while "$100000000" does not. The long row of
// nines is refused at the first digit that passes the limit, before the 64-bit sum can overflow.
// The last row gives its length because a plain literal would end at the zero character and read
// as "1".
INSTANTIATE_TEST_SUITE_P(
    Texts, TextToIntTest,
    testing::Values(
        IntReadCase{"12", 12, true}, IntReadCase{" 12", 12, true}, IntReadCase{"   -7", -7, true},
        IntReadCase{"+5", 5, true}, IntReadCase{"0", 0, true}, IntReadCase{"-0", 0, true},
        IntReadCase{"0042", 42, true},
        // Low 16 bits, signed.
        IntReadCase{"32767", 32767, true}, IntReadCase{"32768", -32768, true},
        IntReadCase{"65535", -1, true}, IntReadCase{"65536", 0, true},
        IntReadCase{"70000", 4464, true}, IntReadCase{"-70000", -4464, true},
        IntReadCase{"2147483647", -1, true}, IntReadCase{"-2147483648", 0, true},
        IntReadCase{"-32769", 32767, true},
        // Hexadecimal.
        IntReadCase{"$1F", 31, true}, IntReadCase{"$1f", 31, true}, IntReadCase{" $A", 10, true},
        IntReadCase{"$ffff", -1, true}, IntReadCase{"$7FFF", 32767, true},
        IntReadCase{"$12345", 0x2345, true}, IntReadCase{"$FFFFFFFF", -1, true},
        IntReadCase{"$0000000001", 1, true}, IntReadCase{"-$10", -16, true},
        IntReadCase{"+$10", 16, true},
        // More than 32 bits.
        IntReadCase{"2147483648", 0, false}, IntReadCase{"-2147483649", 0, false},
        IntReadCase{"99999999999999999999999", 0, false}, IntReadCase{"$100000000", 0, false},
        // Not entirely a number.
        IntReadCase{"", 0, false}, IntReadCase{"   ", 0, false}, IntReadCase{"12 ", 0, false},
        IntReadCase{"1x", 0, false}, IntReadCase{"-", 0, false}, IntReadCase{"+", 0, false},
        IntReadCase{"$", 0, false}, IntReadCase{"-$", 0, false}, IntReadCase{"$G", 0, false},
        IntReadCase{"$ 1", 0, false}, IntReadCase{"- 5", 0, false}, IntReadCase{"+-5", 0, false},
        IntReadCase{"1.0", 0, false}, IntReadCase{"1e3", 0, false}, IntReadCase{"0x1F", 0, false},
        IntReadCase{"1F", 0, false}, IntReadCase{"\t1", 0, false}, IntReadCase{"1/", 0, false},
        IntReadCase{std::string("1\0", 2), 0, false}));

TEST(LogicalToText, Letters) {
  EXPECT_EQ(LogicalToText(true), "T");
  EXPECT_EQ(LogicalToText(false), "F");
}

TEST(TextToLogical, TrueOnlyForOneLetter) {
  struct Case {
    std::string Text;
    bool Expected;
  };
  // Unlike the number readers, this one skips no blanks, so " T" is false. The length must be
  // exactly one, which rules out "YES" although it starts with an accepted letter.
  const Case kCases[] = {{"T", true},    {"t", true},   {"Y", true},   {"y", true},  {"F", false},
                         {"f", false},   {"N", false},  {"n", false},  {"", false},  {"TT", false},
                         {"YES", false}, {" T", false}, {"T ", false}, {"1", false}, {"?", false}};
  for (const Case& c : kCases) {
    EXPECT_EQ(TextToLogical(c.Text), c.Expected) << '"' << c.Text << '"';
  }
  // The written letters must read back as the same values, so a change to either function's
  // letters has to keep the pair in step.
  EXPECT_TRUE(TextToLogical(LogicalToText(true)));
  EXPECT_FALSE(TextToLogical(LogicalToText(false)));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The form needs to tell a typed 0 from text that is no number at all.
TEST(TryTextToReal, TellsNumbersFromOtherTexts) {
  // In rows that are no number, value is only a filler; the check below expects the start value
  // instead.
  struct Case {
    const char* text;
    bool number;
    double value;
  } cases[] = {{"0", true, 0},  {"  3.14", true, 3.14}, {"-1e2", true, -100},
               {"", false, 0},  {"12a", false, 0},      {"1 ", false, 0},
               {".", false, 0}, {"1e999", false, 0}};
  for (const Case& c : cases) {
    // No row spells 42, so finding it afterwards proves that nothing was stored. "1e999" tests
    // this at the latest point: its form is valid and it fails only in from_chars, after which the
    // result must still be untouched.
    double value = 42;
    EXPECT_EQ(TryTextToReal(c.text, value), c.number) << c.text;
    EXPECT_DOUBLE_EQ(value, c.number ? c.value : 42) << c.text;
  }
}

}  // namespace
}  // namespace engine
