#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

struct GlyphCase {
  uint8_t Byte;
  char32_t Unicode;
  const char* Utf8;
};

// Characters the screens and the French texts rely on, one or two from each block of the table.
constexpr GlyphCase kGlyphCases[] = {
    {0x41, U'A', "A"},           {0x7E, U'~', "~"},           {0x80, U'\u00C7', "\u00C7"},
    {0x82, U'\u00E9', "\u00E9"}, {0x85, U'\u00E0', "\u00E0"}, {0x87, U'\u00E7', "\u00E7"},
    {0x88, U'\u00EA', "\u00EA"}, {0x8A, U'\u00E8', "\u00E8"}, {0x90, U'\u00C9', "\u00C9"},
    {0x9E, U'\u20A7', "\u20A7"}, {0xB0, U'\u2591', "\u2591"}, {0xB3, U'\u2502', "\u2502"},
    {0xBA, U'\u2551', "\u2551"}, {0xBB, U'\u2557', "\u2557"}, {0xBC, U'\u255D', "\u255D"},
    {0xC4, U'\u2500', "\u2500"}, {0xC8, U'\u255A', "\u255A"}, {0xC9, U'\u2554', "\u2554"},
    {0xCD, U'\u2550', "\u2550"}, {0xDA, U'\u250C', "\u250C"}, {0xDB, U'\u2588', "\u2588"},
    {0xE1, U'\u00DF', "\u00DF"}, {0xE6, U'\u00B5', "\u00B5"}, {0xF8, U'\u00B0', "\u00B0"},
    {0xFE, U'\u25A0', "\u25A0"}, {0xFF, U'\u00A0', "\u00A0"},
};

TEST(Cp437, KnownCharactersInBothDirections) {
  for (const GlyphCase& c : kGlyphCases) {
    SCOPED_TRACE(static_cast<int>(c.Byte));
    const std::string byte(1, static_cast<char>(c.Byte));
    EXPECT_EQ(Cp437ToUnicode(c.Byte), c.Unicode);
    EXPECT_EQ(UnicodeToCp437(c.Unicode), c.Byte);
    EXPECT_EQ(Cp437ToUtf8(byte), c.Utf8);
    EXPECT_EQ(Utf8ToCp437(c.Utf8), byte);
  }
}

TEST(Cp437, ControlPositionsAreGlyphsOnScreenButControlsInText) {
  struct Case {
    uint8_t Byte;
    char32_t Glyph;
  };
  constexpr Case kCases[] = {{0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x09, U'\u25CB'},
                             {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x1A, U'\u2192'},
                             {0x1F, U'\u25BC'}, {0x7F, U'\u2302'}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.Byte));
    EXPECT_EQ(Cp437ToUnicode(c.Byte), c.Glyph);
    EXPECT_EQ(UnicodeToCp437(c.Glyph), c.Byte);
    EXPECT_EQ(UnicodeToCp437(static_cast<char32_t>(c.Byte)), c.Byte);
    const std::string byte(1, static_cast<char>(c.Byte));
    EXPECT_EQ(Cp437ToUtf8(byte), byte);
  }
  // An empty (NUL) cell shows as a blank; in text NUL stays NUL.
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
  EXPECT_EQ(Cp437ToUtf8(std::string(1, '\0')), std::string(1, '\0'));
  EXPECT_EQ(Utf8ToCp437(std::string(1, '\0')), std::string(1, '\0'));
  EXPECT_EQ(Utf8ToCp437("\u263A\r\n"), "\x01\r\n");
}

TEST(Cp437, EveryByteSurvivesTextRoundTrip) {
  const std::string all = AllBytes();
  const std::string utf8 = Cp437ToUtf8(all);
  EXPECT_EQ(Utf8ToCp437(utf8), all);
  EXPECT_EQ(utf8.substr(0, 128), all.substr(0, 128));  // ASCII is unchanged
}

TEST(Cp437, EveryGlyphIsDistinctAndMapsBack) {
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), b);
  }
}

TEST(Cp437, CharactersWithoutCp437FormBecomeQuestionMarks) {
  struct Case {
    char32_t Unicode;
    const char* Utf8;
  };
  constexpr Case kCases[] = {
      {U'\u20AC', "\u20AC"},          // euro sign
      {U'\u0153', "\u0153"},          // oe ligature
      {U'\u00C0', "\u00C0"},          // capital A grave: CP437 has only the small letter
      {U'\u4E2D', "\u4E2D"},          // CJK ideograph
      {U'\U0001F600', "\U0001F600"},  // four-byte sequence
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Utf8);
    EXPECT_EQ(UnicodeToCp437(c.Unicode), -1);
    EXPECT_EQ(Utf8ToCp437(c.Utf8), "?");
  }
  EXPECT_EQ(UnicodeToCp437(0x110000), -1);
  EXPECT_EQ(Utf8ToCp437("caf\u00E9 \u20AC5"), "caf\x82 ?5");
}

TEST(Cp437, InvalidUtf8BecomesQuestionMarks) {
  struct Case {
    std::string Input;
    std::string Expected;
  };
  const Case kCases[] = {
      {"\xE9t\xE9", "?t?"},                   // Latin-1 text
      {"\x80", "?"},                          // stray continuation byte
      {"\xBF\x80", "??"},                     // two stray continuation bytes
      {"\xC0\xAF", "??"},                     // overlong '/'
      {"\xC1\xBF", "??"},                     // overlong DEL
      {"\xE0\x80\xAF", "???"},                // overlong three-byte form
      {"\xED\xA0\x80", "???"},                // surrogate U+D800
      {"\xF4\x90\x80\x80", "????"},           // above U+10FFFF
      {"\xF5\x80", "??"},                     // lead byte that never occurs
      {"\xFF", "?"},                          //
      {"\xE2\x95", "?"},                      // truncated at the end
      {std::string("\xE2\x95") + "A", "?A"},  // truncated before an ASCII character
      {"\xE2\x95\xE2\x95\x94", "?\xC9"},      // truncated, then a complete U+2554
      {"\xF0\x9F\x98", "?"},                  // truncated four-byte sequence
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.Input));
    EXPECT_EQ(Utf8ToCp437(c.Input), c.Expected);
  }
}

// The UTF-8 codec on its own: every length of form encodes and decodes back, at the edges of
// each length; each invalid run decodes to -1 and is passed over whole.
TEST(Cp437, Utf8CodecRoundTripsEveryLengthAndPassesOverInvalidRuns) {
  const struct {
    char32_t C;
    const char* Utf8;
  } forms[] = {{0x41, "A"},
               {0x7F, "\x7F"},
               {0x80, "\xC2\x80"},
               {0x7FF, "\xDF\xBF"},
               {0x800, "\xE0\xA0\x80"},
               {0xFFFD, "\xEF\xBF\xBD"},
               {0x10000, "\xF0\x90\x80\x80"},
               {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (const auto& f : forms) {
    std::string out;
    AppendUtf8(out, f.C);
    EXPECT_EQ(out, f.Utf8) << std::hex << static_cast<uint32_t>(f.C);
    std::size_t pos = 0;
    EXPECT_EQ(DecodeUtf8(out, pos), static_cast<long>(f.C));
    EXPECT_EQ(pos, out.size());
  }
  const struct {
    const char* Text;
    std::size_t Passed;  // the bytes of the invalid run
  } invalid[] = {{"\x80"
                  "A",
                  1},
                 {"\xC0\xAF", 1},
                 {"\xE0\x80\x80", 1},
                 {"\xED\xA0\x80", 1},
                 {"\xF4\x90\x80\x80", 1},
                 {"\xE2\x82", 2},
                 {"\xF0\x9F\x98"
                  "A",
                  3},
                 {"\xFF", 1}};
  for (const auto& i : invalid) {
    std::size_t pos = 0;
    EXPECT_EQ(DecodeUtf8(i.Text, pos), -1) << i.Text;
    EXPECT_EQ(pos, i.Passed) << i.Text;
  }
}

TEST(Cp437, EmptyText) {
  EXPECT_EQ(Cp437ToUtf8(""), "");
  EXPECT_EQ(Utf8ToCp437(""), "");
}

}  // namespace
}  // namespace platform
