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

namespace platform {
namespace {

TEST(TerminalGlyph, TheCodesetNamesOfTheLocales) {
  struct Case {
    const char* codeset;
    Charset charset;
  } cases[] = {{"UTF-8", Charset::kUtf8},         {"utf8", Charset::kUtf8},
               {"ISO-8859-1", Charset::kLatin1},  {"ISO8859-1", Charset::kLatin1},
               {"ISO-8859-15", Charset::kLatin9}, {"ANSI_X3.4-1968", Charset::kAscii},
               {"ISO-8859-2", Charset::kAscii},   {"", Charset::kAscii}};
  for (const Case& c : cases) EXPECT_EQ(CharsetOfCodeset(c.codeset), c.charset) << c.codeset;
}

// Each glyph as each character set shows it: itself where the set has it, the line-drawing set
// for frames, shades, blocks and arrows, an ASCII stand-in for the rest.
TEST(TerminalGlyph, EachCharacterSetShowsWhatItHasAndStandsInForTheRest) {
  struct Case {
    uint8_t b;
    TerminalGlyph utf8, latin1, latin9, ascii;
  } cases[] = {
      {'A', {'A', 0}, {'A', 0}, {'A', 0}, {'A', 0}},
      {0x82 /* é */, {0xE9, 0}, {0xE9, 0}, {0xE9, 0}, {'e', 0}},
      {0x85 /* à */, {0xE0, 0}, {0xE0, 0}, {0xE0, 0}, {'a', 0}},
      {0x80 /* Ç */, {0xC7, 0}, {0xC7, 0}, {0xC7, 0}, {'C', 0}},
      {0xAB /* ½, not in ISO 8859-15 */, {0xBD, 0}, {0xBD, 0}, {'?', 0}, {'?', 0}},
      {0xDA /* ┌ */, {0x250C, 0}, {'+', 'l'}, {'+', 'l'}, {'+', 'l'}},
      {0xC4 /* ─ */, {0x2500, 0}, {'-', 'q'}, {'-', 'q'}, {'-', 'q'}},
      {0xB3 /* │ */, {0x2502, 0}, {'|', 'x'}, {'|', 'x'}, {'|', 'x'}},
      {0xC5 /* ┼ */, {0x253C, 0}, {'+', 'n'}, {'+', 'n'}, {'+', 'n'}},
      {0xCD /* ═ */, {0x2550, 0}, {'=', 'q'}, {'=', 'q'}, {'=', 'q'}},
      {0xBC /* ╝ */, {0x255D, 0}, {'+', 'j'}, {'+', 'j'}, {'+', 'j'}},
      {0xB1 /* ▒ */, {0x2592, 0}, {'#', 'a'}, {'#', 'a'}, {'#', 'a'}},
      {0xDB /* █ */, {0x2588, 0}, {'#', '0'}, {'#', '0'}, {'#', '0'}},
      {0xDC /* ▄ */, {0x2584, 0}, {'#', 0}, {'#', 0}, {'#', 0}},
      {0x1A /* → */, {0x2192, 0}, {'>', '+'}, {'>', '+'}, {'>', '+'}},
      {0xF8 /* ° */, {0xB0, 0}, {0xB0, 0}, {0xB0, 0}, {'o', 'f'}},
      {0xF3 /* ≤ */, {0x2264, 0}, {'<', 'y'}, {'<', 'y'}, {'<', 'y'}},
      {0xE1 /* ß */, {0xDF, 0}, {0xDF, 0}, {0xDF, 0}, {'B', 0}},
      {0xE3 /* π */, {0x3C0, 0}, {'p', '{'}, {'p', '{'}, {'p', '{'}},
      {0x9E /* ₧ */, {0x20A7, 0}, {'P', 0}, {'P', 0}, {'P', 0}},
      {0xFF /* no-break space */, {0xA0, 0}, {0xA0, 0}, {0xA0, 0}, {' ', 0}},
      {0x00, {' ', 0}, {' ', 0}, {' ', 0}, {' ', 0}},
      {0x01 /* ☺ */, {0x263A, 0}, {'o', 0}, {'o', 0}, {'o', 0}},
      {0x15 /* § */, {0xA7, 0}, {0xA7, 0}, {0xA7, 0}, {'S', 0}},
      {0x7F /* ⌂ */, {0x2302, 0}, {'^', 0}, {'^', 0}, {'^', 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.b));
    EXPECT_EQ(TerminalGlyphOf(c.b, Charset::kUtf8), c.utf8);
    EXPECT_EQ(TerminalGlyphOf(c.b, Charset::kLatin1), c.latin1);
    EXPECT_EQ(TerminalGlyphOf(c.b, Charset::kLatin9), c.latin9);
    EXPECT_EQ(TerminalGlyphOf(c.b, Charset::kAscii), c.ascii);
  }
}

// Whatever the byte, a terminal gets a character of its set: printable ASCII outside UTF-8 and
// the ISO 8859 upper half, a stand-in of printable ASCII with every line-drawing letter.
TEST(TerminalGlyph, EveryByteGivesACharacterOfTheSet) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto byte = static_cast<uint8_t>(b);
    EXPECT_EQ(TerminalGlyphOf(byte, Charset::kUtf8).Char, Cp437ToUnicode(byte));
    for (Charset set : {Charset::kLatin1, Charset::kLatin9, Charset::kAscii}) {
      const TerminalGlyph g = TerminalGlyphOf(byte, set);
      const bool ascii = g.Char >= 0x20 && g.Char <= 0x7E;
      const bool upper = g.Char >= 0xA0 && g.Char <= 0xFF;
      EXPECT_TRUE(ascii || (set == Charset::kLatin1 && upper) ||
                  (set == Charset::kLatin9 && (upper || g.Char == 0x20AC || g.Char > 0xFF)));
      if (g.LineDrawing != 0) {
        EXPECT_TRUE(ascii);
      }
    }
    const TerminalGlyph a = TerminalGlyphOf(byte, Charset::kAscii);
    EXPECT_TRUE(a.Char >= 0x20 && a.Char <= 0x7E);
  }
}

}  // namespace
}  // namespace platform
