/*
 * Checks the two conversions first on fixed pairs, then by a round trip of random texts rich in
 * the bytes that form line ends.
 */
#include "engine/memo/memo_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace engine {
namespace {

// Only reading is checked here, since different bytes can give one text: "a\nb" and "a\r\nb" both
// read as "a\nb".
TEST(MemoTextTest, BytesReadAsTheTextTheyStore) {
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string Text;
  } cases[] = {
      {"nothing", "", ""},
      {"hard line ends", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"no last line end", "one\r\ntwo", "one\ntwo"},
      {"empty lines", "\r\n\r\nx\r\n", "\n\nx\n"},
      {"a lone line feed of another tool", "a\nb", "a\nb"},
      {"a lone carriage return", "a\rb\r", "a\rb\r"},
      {"CR CR LF", "a\r\r\n", "a\r\n"},
      {"soft ends joined with a blank", "un\x8D\ntexte\r\n", "un texte\n"},
      {"soft ends after a blank or hyphen", "un \x8D\nbien-\x8D\nvenu", "un bien-venu"},
      {"a soft end at a line start", "\r\n\x8D\nx", "\nx"},
      {"ì is 8Dh without a line feed", "Portofino \x8D\r\n\x8D", "Portofino \x8D\n\x8D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MemoBytesToText(c.Bytes), c.Text);
  }
}

TEST(MemoTextTest, TextsAreStoredWithCrLfAndReadBackExactly) {
  EXPECT_EQ(MemoTextToBytes("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(MemoTextToBytes("\r\n\x8D\n"), "\r\r\n\x8D\r\n");
  EXPECT_EQ(MemoTextToBytes(std::string(300, 'x')), std::string(300, 'x'));
  // Every text without 1Ah comes back, whatever its carriage returns, line feeds and 8Dh.
  const std::string alphabet = std::string("ab \r\n\x8D-\0", 8) + "\xFF";
  // The fixed seed draws the same texts on each run, so the n of a failure can be reproduced.
  std::mt19937 rng(7);
  for (int n = 0; n < 2000; ++n) {
    std::string text;
    // Lengths run from 0 to 39, so the empty text can be drawn too.
    std::size_t length = rng() % 40;
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
    std::string bytes = MemoTextToBytes(text);
    ASSERT_EQ(MemoBytesToText(bytes), text) << n;
    // The 0Dh put before each 0Ah parts it from an 8Dh: "\x8D\n" is stored as 8Dh 0Dh 0Ah and is
    // not joined on reading.
    ASSERT_EQ(bytes.find("\x8D\n"), std::string::npos) << "no soft line end is ever written";
  }
}

}  // namespace
}  // namespace engine
