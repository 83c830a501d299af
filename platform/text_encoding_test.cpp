/*
 * Checks the conversions of TextEncoding against tables of known bytes and texts, page by page.
 * The pages are picked so that the single-byte tables, the UTF-8 route and the iconv route (CP932)
 * each meet both good and bad input. Each case opens its own page, so no descriptor state passes
 * from one case to the next. The rows need a C library whose iconv knows these pages, because the
 * constructor throws otherwise.
 */
#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/cp437.h"

namespace platform {
namespace {

TEST(TextEncoding, DecodesEachPageAndStopsAtTheFirstByteItLeavesUndefined) {
  struct Case {
    const char* page;
    // A literal is split after a hex escape when the next letter is itself a hex digit: "\x81c"
    // would be read as one escape, not as 81h and a 'c'.
    std::string bytes;
    bool ok;
    std::string utf8;       // the whole text, or the text before the bad byte
    std::size_t badOffset;  // when not ok
  } cases[] = {
      {"CP1252", "Caf\xE9 \x80", true, "Café €", 0},
      {"CP1252",
       "ab\x81"
       "c",
       false, "ab", 2},  // 81h is no character of 1252
      {"CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2", true, "Привет", 0},
      {"CP1251", "x\x98", false, "x", 1},
      {"IBM866", "\x8F\xE0\xA8\xA2\xA5\xE2", true, "Привет", 0},
      {"IBM850", "\x82t\x82", true, "été", 0},
      {"IBM852", "\xA5\xA4", true, "ąĄ", 0},
      {"CP1250", "\xB9\xE6", true, "ąć", 0},
      {"ISO-8859-1", "\xE9\x80", true, "é\u0080", 0},  // every byte a character
      {"UTF-8", "é€", true, "é€", 0},
      {"UTF-8", "ab\xC3", false, "ab", 2},  // a character cut short
      {"UTF-8",
       "a\x80"
       "b",
       false, "a", 1},  // a stray continuation byte
      {"CP932", "a\x82\xA0", true, "aあ", 0},
      {"CP932", "a\x82", false, "a", 1},  // a lead byte without its trail byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.utf8);
    TextEncoding page(c.page);
    std::string utf8;
    TextEncoding::BadBytes bad;
    EXPECT_EQ(page.Decode(c.bytes, utf8, bad), c.ok);
    // Compared after a failure too, since Decode must leave the text before the bad byte in
    // `utf8`.
    EXPECT_EQ(utf8, c.utf8);
    if (!c.ok) {
      EXPECT_EQ(bad.Offset, c.badOffset);
    }
  }
}

TEST(TextEncoding, EncodesEachPageAndNamesTheFirstCharacterItCannotHold) {
  struct Case {
    const char* page;
    std::string utf8;
    bool ok;
    std::string bytes;  // the whole text, or the text before the character
    long bad;           // the character it cannot hold, -1 for invalid UTF-8
    std::size_t badOffset;
  } cases[] = {
      {"CP1252", "Café €", true, "Caf\xE9 \x80", 0, 0},
      {"CP1252", "aЖb", false, "a", 0x0416, 1},
      {"IBM866", "Привет", true, "\x8F\xE0\xA8\xA2\xA5\xE2", 0, 0},
      {"IBM866", "Ж€", false, "\x86", 0x20AC, 2},
      {"CP1251", "Ёлка", true, "\xA8\xEB\xEA\xE0", 0, 0},
      {"CP1251", "é", false, "", 0xE9, 0},
      {"IBM437", "ő", false, "", 0x151, 0},
      {"ISO-8859-1", "€", false, "", 0x20AC, 0},
      {"CP1252", "a\xC3", false, "a", -1, 1},
      {"UTF-8", "é€", true, "é€", 0, 0},
      {"UTF-8", "é\xFF", false, "é", -1, 2},
      {"CP932", "あ\xFF", false, "\x82\xA0", -1, 3},
      {"CP932", "aあ", true, "a\x82\xA0", 0, 0},
      {"CP932", "aあ😀", false, "a\x82\xA0", 0x1F600, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.utf8);
    TextEncoding page(c.page);
    std::string bytes;
    TextEncoding::Unencodable bad;
    EXPECT_EQ(page.Encode(c.utf8, bytes, bad), c.ok);
    EXPECT_EQ(bytes, c.bytes);
    if (!c.ok) {
      EXPECT_EQ(bad.Char, c.bad);
      // The offset counts bytes of the UTF-8 input, not of the output: for "aあ😀" it is 1 + 3 = 4,
      // while the CP932 output so far is 3 bytes long.
      EXPECT_EQ(bad.Offset, c.badOffset);
    }
  }
}

// In CP1252 "a€Жb😀" gives 80h for the euro sign and a '?' each for Ж and 😀, so the count is 2. The
// UTF-8 page lacks no character, so its row needs an invalid byte to get a '?'.
TEST(TextEncoding, ReplacingPutsOneQuestionMarkForEachCharacterOrInvalidRunAndCountsThem) {
  struct Case {
    const char* page;
    std::string utf8;
    std::string bytes;
    int replaced;
  } cases[] = {
      {"CP1252", "a€Жb😀", "a\x80?b?", 2},  {"IBM866", "€€", "??", 2},
      {"CP1251", "x\xFF\xFEy", "x??y", 2},  // FFh and FEh: two invalid runs
      {"CP932", "あ€😀", "\x82\xA0??", 2},  {"UTF-8", "é\x80", "é?", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + c.bytes);
    // Starts at zero for each case because EncodeReplacing adds to the count it is given.
    int replaced = 0;
    EXPECT_EQ(TextEncoding(c.page).EncodeReplacing(c.utf8, replaced), c.bytes);
    EXPECT_EQ(replaced, c.replaced);
  }
}

TEST(TextEncoding, CodePage437OfTheCLibraryIsTheScreensOwnTextView) {
  TextEncoding page("IBM437");
  // Ends the test at once if the page did not get its tables, as the loop is about single bytes.
  ASSERT_TRUE(page.SingleByte());
  for (int b = 0; b < 256; ++b) {
    // Built with a length of 1, so that byte 0 is a text of one byte and not an empty one.
    const std::string byte(1, static_cast<char>(b));
    std::string utf8;
    TextEncoding::BadBytes bad;
    ASSERT_TRUE(page.Decode(byte, utf8, bad)) << b;
    EXPECT_EQ(utf8, Cp437ToUtf8(byte)) << b;
  }
}

// The double-byte pages are told by their lead bytes, which iconv reports as cut short when the
// constructor tries them alone. UTF-8 is recognised by name and never tried.
TEST(TextEncoding, TellsSingleAndMultiByteCodePagesApart) {
  struct Case {
    const char* page;
    bool singleByte;
  } cases[] = {{"IBM437", true}, {"CP1252", true}, {"ISO-8859-1", true}, {"MACINTOSH", true},
               {"UTF-8", false}, {"CP932", false}, {"CP936", false},     {"CP950", false}};
  for (const Case& c : cases) EXPECT_EQ(TextEncoding(c.page).SingleByte(), c.singleByte) << c.page;
}

// The limits fall inside a character and just behind one. With "aé" and limit 3 the text fits and
// is returned whole at once; in the last CP932 row あ ends exactly at 3 and is kept.
TEST(TextEncoding, AFieldIsNeverCutInsideACharacter) {
  struct Case {
    const char* page;
    std::string bytes;
    std::size_t limit, whole;
  } cases[] = {
      {"CP1252", "abcdef", 4, 4},
      {"UTF-8", "aé", 2, 1},  // é takes two bytes
      {"UTF-8", "aé", 3, 3},
      {"UTF-8", "a€b", 3, 1},  // € takes three
      {"CP932",
       "a\x82\xA0"
       "b",
       2, 1},  // あ takes two
      {"CP932",
       "a\x82\xA0"
       "b",
       3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextEncoding(c.page).WholeCharacters(c.bytes, c.limit), c.whole)
        << c.page << " " << c.limit;
  }
}

// The name is not UTF-8, so it reaches iconv_open, whose failure the constructor turns into the
// exception.
TEST(TextEncoding, APageTheCLibraryDoesNotConvertIsRefused) {
  EXPECT_THROW(TextEncoding("NO-SUCH-PAGE"), std::invalid_argument);
}

}  // namespace
}  // namespace platform
