#include "engine/table/dbase7_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/convert/dates.h"

namespace engine::dbase7 {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t v : b) {
    if (!s.empty()) s.push_back(' ');
    s.push_back(kDigits[v >> 4]);
    s.push_back(kDigits[v & 15]);
  }
  return s;
}

// A field's bytes, its canonical text, and back: the bytes are the layout's (written out by
// hand from the encoding rules, not by the encoder), the text is what dump shows.
struct CodecCase {
  char Letter;
  Bytes Stored;
  const char* Text;
};

const CodecCase kCodecCases[] = {
    // I: big-endian, sign bit flipped
    {'I', {0x80, 0x00, 0x00, 0x00}, "0"},
    {'I', {0x80, 0x00, 0x00, 0x01}, "1"},
    {'I', {0x7F, 0xFF, 0xFF, 0xFF}, "-1"},
    {'I', {0x80, 0x00, 0x01, 0x00}, "256"},
    {'I', {0x7F, 0xFF, 0xFF, 0x9C}, "-100"},
    {'I', {0xFF, 0xFF, 0xFF, 0xFF}, "2147483647"},
    {'I', {0x00, 0x00, 0x00, 0x01}, "-2147483647"},
    {'I', {0x00, 0x00, 0x00, 0x00}, ""},
    // +: stored as I
    {'+', {0x80, 0x00, 0x00, 0x2A}, "42"},
    {'+', {0x00, 0x00, 0x00, 0x00}, ""},
    // O: big-endian double; positive: sign bit set; negative: every bit inverted
    {'O', {0x80, 0, 0, 0, 0, 0, 0, 0}, "0"},
    {'O', {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-0"},
    {'O', {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}, "1"},
    {'O', {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
    {'O', {0xC0, 0x04, 0, 0, 0, 0, 0, 0}, "2.5"},
    {'O', {0x3F, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-2.5"},
    {'O', {0xBF, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}, "0.1"},
    {'O', {0xFF, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "1.7976931348623157e+308"},
    {'O', {0x80, 0, 0, 0, 0, 0, 0, 1}, "5e-324"},
    {'O', {0xFF, 0xF0, 0, 0, 0, 0, 0, 0}, "inf"},
    {'O', {0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-inf"},
    {'O', {0xFF, 0xF8, 0, 0, 0, 0, 0, 0}, "nan"},
    {'O', {0, 0, 0, 0, 0, 0, 0, 0}, ""},
    // @: as O, milliseconds from the start of Julian day 0. 1 January 1970 is day 2440588:
    // 2440588 * 86400000 = 210866803200000, the double 42E7F9081CCA0000h.
    {'@', {0xC2, 0xE7, 0xF9, 0x08, 0x1C, 0xCA, 0x00, 0x00}, "1970-01-01T00:00:00.000"},
    // plus 13:45:07.250 (49507250 ms)
    {'@', {0xC2, 0xE7, 0xF9, 0x08, 0x7B, 0x37, 0x76, 0x40}, "1970-01-01T13:45:07.250"},
    // 1 January 2000 (day 2451545) plus 23:59:59.999
    {'@', {0xC2, 0xE8, 0x14, 0x96, 0x1B, 0x8A, 0xFF, 0xE0}, "2000-01-01T23:59:59.999"},
    // not a whole number of milliseconds: shown as the number
    {'@', {0xBF, 0xF8, 0, 0, 0, 0, 0, 0}, "1.5"},
    // a day before the calendar's first (1 March of year 0): the number again
    {'@', {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}, "1"},
    {'@', {0, 0, 0, 0, 0, 0, 0, 0}, ""},
};

TEST(Dbase7FieldsTest, BytesAndTheirCanonicalTextBothWays) {
  for (const CodecCase& c : kCodecCases) {
    SCOPED_TRACE(std::string(1, c.Letter) + " " + Hex(c.Stored));
    EXPECT_EQ(FieldText(c.Letter, c.Stored), c.Text);
    Bytes written(c.Stored.size(), 0x55);
    ASSERT_TRUE(ParseFieldText(c.Letter, c.Text, written)) << c.Text;
    EXPECT_EQ(Hex(written), Hex(c.Stored)) << c.Text;
  }
}

// The @ bytes of the table above are the doubles the layout gives; check them against the date
// module's day numbers, so that the day count's origin is the engine's own.
TEST(Dbase7FieldsTest, TimestampsCountFromTheEnginesDayNumbers) {
  EXPECT_EQ(DayNumber(1, 1, 1970), 2440588);
  EXPECT_EQ(DayNumber(1, 1, 2000), 2451545);
  std::optional<Timestamp> t = TimestampOf(2440588.0 * kMillisecondsPerDay + 49507250.0);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->Day, 2440588);
  EXPECT_EQ(t->Millisecond, 49507250);
  EXPECT_EQ(MillisecondsOf(*t), 2440588.0 * kMillisecondsPerDay + 49507250.0);
  EXPECT_FALSE(TimestampOf(-1.0).has_value());
  EXPECT_FALSE(TimestampOf(std::nan("")).has_value());
  EXPECT_FALSE(TimestampOf(1e300).has_value());
}

struct RefusedCase {
  char Letter;
  const char* Text;
};

TEST(Dbase7FieldsTest, TextsThatAreNoValueOfTheTypeWriteNothing) {
  const RefusedCase cases[] = {
      {'I', "-2147483648"},  // would read as blank
      {'I', "2147483648"},
      {'I', "1.5"},
      {'I', " 1"},
      {'I', "1 "},
      {'I', "+1"},
      {'I', "x"},
      {'+', "99999999999"},
      {'O', "1,5"},
      {'O', "1e"},
      {'O', " 2"},
      {'O', "0x10"},
      {'@', "2024-02-30T00:00:00.000"},
      {'@', "2024-05-17T24:00:00.000"},
      {'@', "2024-05-17 13:45:07.250"},
      {'@', "2024-05-17T13:45:07"},
      {'@', "tomorrow"},
      {'C', "text"},
      {'N', "1"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(std::string(1, c.Letter) + " \"" + c.Text + "\"");
    Bytes bytes(8, 0x55);
    EXPECT_FALSE(ParseFieldText(c.Letter, c.Text, bytes));
    EXPECT_EQ(bytes, Bytes(8, 0x55));
  }
  Bytes shortField(3, 0x55);
  EXPECT_FALSE(ParseFieldText('I', "1", shortField));
  EXPECT_EQ(FieldText('I', shortField), "");
  EXPECT_EQ(FieldText('O', Bytes(7, 0x80)), "");
}

// Every 4- and 8-byte pattern but NaNs of other payloads reads back to the same bytes through
// its text: the order of the bytes is the order of the numbers.
TEST(Dbase7FieldsTest, RandomBytesComeBackThroughTheirTextAndSortAsTheirValues) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    uint64_t r = rng();
    for (char letter : {'I', 'O', '@'}) {
      Bytes bytes(BinaryWidth(letter));
      for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(r >> (8 * k));
      std::optional<double> d = DecodeDouble(bytes);
      if (letter != 'I' && d && std::isnan(*d)) continue;
      SCOPED_TRACE(std::string(1, letter) + " " + Hex(bytes));
      std::string text = FieldText(letter, bytes);
      Bytes back(bytes.size(), 0x55);
      ASSERT_TRUE(ParseFieldText(letter, text, back)) << text;
      EXPECT_EQ(Hex(back), Hex(bytes)) << text;
    }
    Bytes a(8), b(8);
    uint64_t s = rng();
    for (std::size_t k = 0; k < 8; ++k) {
      a[k] = static_cast<uint8_t>(r >> (56 - 8 * k));
      b[k] = static_cast<uint8_t>(s >> (56 - 8 * k));
    }
    std::optional<double> x = DecodeDouble(a), y = DecodeDouble(b);
    if (x && y && !std::isnan(*x) && !std::isnan(*y) && *x != *y) {
      EXPECT_EQ(*x < *y, a < b) << Hex(a) << " / " << Hex(b);
    }
  }
}

}  // namespace
}  // namespace engine::dbase7
