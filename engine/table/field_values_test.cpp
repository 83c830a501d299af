// The typed values of fields: what each type's stored bytes read as, and what each value stores.
#include <gtest/gtest.h>

#include <string>

#include "engine/convert/dates.h"
#include "engine/table/field_values.h"

namespace engine {
namespace {

using Kind = FieldValue::Kind;

// Sets only what these tests need: the name at byte 0, the type at 11, the width at 16 and the
// decimals at 17. Width and decimals are cut to one byte each, so a case must keep them at 255 or
// less. The default offset 1 puts the field just past a record's deletion flag.
FieldDescriptor Field(char type, int width, int decimals = 0, uint32_t offset = 1) {
  FieldDescriptor field;
  field.Bytes[0] = 'F';
  field.Bytes[11] = static_cast<uint8_t>(type);
  field.Bytes[16] = static_cast<uint8_t>(width);
  field.Bytes[17] = static_cast<uint8_t>(decimals);
  field.SetOffset(offset);
  return field;
}

// Takes the date in the order year, month, day, as the cases write it, while DayNumber wants
// month, day, year; swapping the arguments here would shift every expected date.
int32_t Day(uint16_t year, uint16_t month, uint16_t day) {
  return DayNumber(month, day, year);
}

// Text for failure messages. The kind shows as its position in the enum, so a Decimal prints as 3.
// Double and Millisecond are left out: two values that differ only there print alike.
std::string Describe(const FieldValue& v) {
  return std::to_string(static_cast<int>(v.Type)) + " b=" + std::to_string(v.Boolean) +
         " i=" + std::to_string(v.Integer) + " day=" + std::to_string(v.Day) + " text=[" + v.Text +
         "]";
}

// Stored must be exactly Width bytes long. The test builds the record from it, and the reader
// takes Width bytes at the field's offset, so a shorter literal would let it read past the text.
struct ReadCase {
  char Type;
  int Width, Decimals;
  const char* Stored;
  FieldValue Expected;
};

// Each row goes through the record overload of ReadFieldValue. The rows near a limit matter most:
// 1e-99 is still a Decimal, while 782e4904 and +1e-9999, out of a double's range, come back as
// Text with every stored byte, even the plus sign that a Decimal drops.
TEST(FieldValuesTest, EachTypeReadsItsStoredBytesAsItsKindOrNullOrTheStoredText) {
  const ReadCase cases[] = {
      // C: without trailing blanks, leading ones kept; no null.
      {'C', 6, 0, "  ab  ", FieldValue::OfText("  ab")},
      {'C', 3, 0, "   ", FieldValue::OfText("")},
      {'C', 3, 0, "a\x82z", FieldValue::OfText("a\x82z")},
      // N and F: the digits as stored, in JSON's grammar.
      {'N', 7, 2, "  12.50", FieldValue::OfDecimal("12.50")},
      {'N', 6, 1, "12.5  ", FieldValue::OfDecimal("12.5")},
      {'N', 5, 0, "   -7", FieldValue::OfDecimal("-7")},
      {'N', 3, 2, ".50", FieldValue::OfDecimal("0.50")},
      {'N', 4, 2, "-.50", FieldValue::OfDecimal("-0.50")},
      {'N', 5, 0, "  +12", FieldValue::OfDecimal("12")},
      {'N', 5, 0, "00012", FieldValue::OfDecimal("12")},
      {'N', 5, 0, "  12.", FieldValue::OfDecimal("12")},
      {'N', 5, 0, "-0000", FieldValue::OfDecimal("-0")},
      {'N', 6, 0, "1.5E+3", FieldValue::OfDecimal("1.5e+3")},
      {'N', 8, 0, "782e4904", FieldValue::OfText("782e4904")},
      {'N', 8, 0, "+1e-9999", FieldValue::OfText("+1e-9999")},
      {'N', 8, 0, "+1e-99  ", FieldValue::OfDecimal("1e-99")},
      {'F', 10, 4, "   -0.1250", FieldValue::OfDecimal("-0.1250")},
      {'N', 25, 2, "1234567890123456789012.34", FieldValue::OfDecimal("1234567890123456789012.34")},
      {'N', 5, 0, "     ", FieldValue::Null()},
      {'N', 5, 0, " 1 2 ", FieldValue::OfText(" 1 2 ")},
      // Asterisks: shapelib's and GDAL's number without a value, as python3-dbfread reads it.
      {'N', 5, 0, "*****", FieldValue::Null()},
      {'F', 6, 2, " **** ", FieldValue::Null()},
      {'N', 5, 0, " *1* ", FieldValue::OfText(" *1* ")},
      {'N', 3, 0, "  .", FieldValue::OfText("  .")},
      {'N', 3, 0, " 1e", FieldValue::OfText(" 1e")},
      {'N', 3, 0, "  -", FieldValue::OfText("  -")},
      // D: a real date; blank and eight zeros are no date.
      {'D', 8, 0, "20240517", FieldValue::OfDate(Day(2024, 5, 17))},
      {'D', 8, 0, "00010101", FieldValue::OfDate(Day(1, 1, 1))},
      {'D', 8, 0, "99991231", FieldValue::OfDate(Day(9999, 12, 31))},
      {'D', 8, 0, "        ", FieldValue::Null()},
      {'D', 8, 0, "00000000", FieldValue::Null()},
      {'D', 8, 0, "20230229", FieldValue::OfText("20230229")},
      {'D', 8, 0, "2024 5 1", FieldValue::OfText("2024 5 1")},
      // L: either case of T, Y, F, N; blank and ? are not set.
      {'L', 1, 0, "T", FieldValue::OfBoolean(true)},
      {'L', 1, 0, "y", FieldValue::OfBoolean(true)},
      {'L', 1, 0, "t", FieldValue::OfBoolean(true)},
      {'L', 1, 0, "N", FieldValue::OfBoolean(false)},
      {'L', 1, 0, "f", FieldValue::OfBoolean(false)},
      {'L', 1, 0, " ", FieldValue::Null()},
      {'L', 1, 0, "?", FieldValue::Null()},
      {'L', 1, 0, "X", FieldValue::OfText("X")},
      // M: the block number; blank or 0 is no memo.
      {'M', 10, 0, "        12", FieldValue::OfInteger(12)},
      {'M', 10, 0, "          ", FieldValue::Null()},
      {'M', 10, 0, "         0", FieldValue::Null()},
      // A type the engine does not know: its bytes as stored.
      {'X', 4, 0, " a  ", FieldValue::OfText(" a  ")},
  };
  for (const ReadCase& c : cases) {
    const FieldDescriptor field = Field(c.Type, c.Width, c.Decimals);
    // The asterisk fills byte 0, the deletion flag, so that Stored begins at offset 1 where Field
    // placed it. It is also dBASE's mark of a deleted record, so the values must read the same in
    // one.
    const std::string record = std::string("*") + c.Stored;
    const FieldValue got = ReadFieldValue(field, reinterpret_cast<const uint8_t*>(record.data()));
    // The defaulted equality compares every member, not just the one the kind uses, so a value
    // left over in another member fails the case too. EXPECT lets the remaining rows run.
    EXPECT_EQ(got, c.Expected) << c.Type << " [" << c.Stored << "]: " << Describe(got);
  }
}

// Text is what StoredFieldText returns before PutText pads or justifies it, so 12.5 in a field of
// width 7 expects "12.50" without blanks.
struct WriteCase {
  char Type;
  int Width, Decimals;
  FieldValue Value;
  const char* Text;     // for PutText
  const char* Problem;  // empty: it fits
};

TEST(FieldValuesTest, EachKindIsStoredByItsFieldsRuleOrRefusedWithWhy) {
  // Rounding has to work on the decimal digits: 2.675 gives 2.68, where the nearest double lies
  // slightly below and would give 2.67. A carry may add a digit (99.995 to 100.00), a result of
  // zero loses its sign (-0.004 to 0.00), and 125E-4 is 0.0125, hence 0.013. Exponents such as
  // 99999999999 must be settled without writing out the zeros, and a zero with such an exponent is
  // still zero.
  const WriteCase cases[] = {
      {'N', 7, 2, FieldValue::OfDecimal("12.50"), "12.50", ""},
      {'N', 7, 2, FieldValue::OfDecimal("12.5"), "12.50", ""},
      {'N', 7, 2, FieldValue::OfDecimal("2.675"), "2.68", ""},
      {'N', 7, 2, FieldValue::OfDecimal("-0.004"), "0.00", ""},
      {'N', 7, 2, FieldValue::OfDecimal("99.995"), "100.00", ""},
      {'N', 3, 2, FieldValue::OfDecimal("0.5"), ".50", ""},
      {'N', 4, 2, FieldValue::OfDecimal("-0.5"), "-.50", ""},
      {'N', 5, 0, FieldValue::OfDecimal("1.5e3"), "1500", ""},
      {'N', 8, 3, FieldValue::OfDecimal("125E-4"), "0.013", ""},
      {'N', 8, 3, FieldValue::OfDecimal("-0e99999999999"), "0.000", ""},
      {'N', 8, 3, FieldValue::OfDecimal("1e-99999999999"), "0.000", ""},
      {'N', 25, 2, FieldValue::OfDecimal("1234567890123456789012.345"), "1234567890123456789012.35",
       ""},
      {'N', 7, 2, FieldValue::OfDecimal("123456.789"), "123456.79", "does not fit in 7 characters"},
      {'N', 5, 0, FieldValue::OfDecimal("1e99999999999"), "1e99999999999",
       "does not fit in 5 characters"},
      {'N', 5, 0, FieldValue::OfBoolean(true), "", "is not a number"},
      {'F', 5, 1, FieldValue::OfText("1"), "", "is not a number"},
      {'N', 5, 0, FieldValue::Null(), "", ""},
      {'D', 8, 0, FieldValue::OfDate(Day(2024, 2, 29)), "20240229", ""},
      {'D', 8, 0, FieldValue::OfDate(Day(10000, 1, 1)), "", "is no date of the years 0 to 9999"},
      {'D', 8, 0, FieldValue::OfText("20240229"), "", "is not a date"},
      {'D', 8, 0, FieldValue::Null(), "", ""},
      {'L', 1, 0, FieldValue::OfBoolean(true), "T", ""},
      {'L', 1, 0, FieldValue::OfBoolean(false), "F", ""},
      {'L', 1, 0, FieldValue::OfDecimal("1"), "", "is not a logical"},
      {'C', 4, 0, FieldValue::OfText("  ab"), "  ab", ""},
      {'C', 4, 0, FieldValue::OfText("abcd    "), "abcd", ""},
      {'C', 4, 0, FieldValue::OfText("abcde"), "abcde", "has 5 characters, more than 4"},
      {'C', 4, 0, FieldValue::OfDecimal("1"), "", "is not a text"},
      {'M', 10, 0, FieldValue::OfText("memo"), "", "is stored through the memo file"},
  };
  for (const WriteCase& c : cases) {
    const StoredText stored = StoredFieldText(Field(c.Type, c.Width, c.Decimals), c.Value);
    // Text is checked for refused values too: a number or text that is too long still hands back
    // what PutText can cut, but a value of the wrong kind must hand back nothing.
    EXPECT_EQ(stored.Text, c.Text) << c.Type << " " << Describe(c.Value);
    EXPECT_EQ(stored.Problem, c.Problem) << c.Type << " " << Describe(c.Value);
  }
}

// What a field of each type reads stores it again, byte for byte, when the bytes are the form
// that the engine writes.
TEST(FieldValuesTest, TheCanonicalBytesOfEachTypeComeBackFromTheirValue) {
  // Only bytes in the engine's own form belong here. A field holding 00012 would read as 12 and
  // come back with blanks for the zeros, so it could not match.
  const struct {
    char Type;
    int Width, Decimals;
    const char* Stored;
  } cases[] = {
      {'C', 5, 0, " a b "},    {'N', 8, 2, "   12.50"}, {'N', 3, 2, ".50"},
      {'N', 5, 0, "  -12"},    {'N', 4, 0, "    "},     {'F', 6, 1, "  -0.5"},
      {'D', 8, 0, "19991231"}, {'D', 8, 0, "        "}, {'L', 1, 0, "T"},
      {'L', 1, 0, "F"},        {'L', 1, 0, " "},
  };
  for (const auto& c : cases) {
    const FieldDescriptor field = Field(c.Type, c.Width, c.Decimals, 0);
    // Stored is a char pointer, which selects the string_view overload: the field's bytes alone,
    // with no record and no deletion flag around them, hence the offset 0 above.
    const StoredText stored = StoredFieldText(field, ReadFieldValue(field, c.Stored));
    // Stops the test at a refused value, because the padding below relies on a text that fits.
    ASSERT_EQ(stored.Problem, "") << c.Stored;
    const bool left = c.Type == 'C' || c.Type == 'D' || c.Type == 'L';
    std::string padded = stored.Text;
    // The subtraction is unsigned, so a text longer than the width would wrap to a huge count of
    // blanks.
    const std::string blanks(static_cast<std::size_t>(c.Width) - padded.size(), ' ');
    // Stands in for PutText's justification: C, D and L start at the left, numbers end at the
    // right, so -12 in five characters becomes two blanks and -12.
    padded = left ? padded + blanks : blanks + padded;
    EXPECT_EQ(padded, c.Stored);
  }
}

TEST(FieldValuesTest, EveryTypeNamesTheKindItTakes) {
  EXPECT_EQ(ValueKindOf(Field('N', 5)), Kind::Decimal);
  EXPECT_EQ(ValueKindOf(Field('F', 5)), Kind::Decimal);
  EXPECT_EQ(ValueKindOf(Field('D', 8)), Kind::Date);
  EXPECT_EQ(ValueKindOf(Field('L', 1)), Kind::Boolean);
  EXPECT_EQ(ValueKindOf(Field('C', 5)), Kind::Text);
  // Text is what a memo field takes, although reading its record bytes gives the block number as
  // an Integer.
  EXPECT_EQ(ValueKindOf(Field('M', 10)), Kind::Text);
  // A letter that is no known type falls back to Text.
  EXPECT_EQ(ValueKindOf(Field('?', 3)), Kind::Text);
}

}  // namespace
}  // namespace engine
