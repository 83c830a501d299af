/*
 * Checks the text helpers against tables of inputs and expected results, through parameterised
 * tests for most functions and loops over local cases for the two buffer functions. The cases
 * gather at the edges: empty texts, zero, negative and oversized widths, the 255-character limit,
 * NUL bytes and bytes from 80h up. Each test builds its own data, so the tests need no particular
 * order.
 */
#include "engine/convert/strings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace engine {
namespace {

// Longer than the 255-character limit, so a result that was not cut shows up in the comparison.
const std::string kLong300(300, 'x');

// One case of a function from text to text.
struct TextCase {
  // Becomes the last part of the test's name through the lambda that ends the instantiation, so it
  // has to be unique in its table and made of letters and digits.
  const char* Name;
  // Held as std::function so that one table can mix cases of different functions.
  std::function<std::string(const std::string&)> Function;
  std::string Input;
  std::string Expected;
};

class TextFunctionTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextFunctionTest, GivesExpectedText) {
  const TextCase& c = GetParam();
  EXPECT_EQ(c.Function(c.Input), c.Expected);
}

const auto Upper = [](const std::string& s) { return UpperCase(s); };
const auto Left = [](const std::string& s) { return TrimLeft(s); };
const auto Right = [](const std::string& s) { return TrimRight(s); };

// The bytes ` { @ [ stand directly beside a-z and A-Z, where a range test that is off by one would
// change them. The tab and NUL cases pin down that only the space is trimmed. Inputs with a NUL
// give std::string an explicit length, because a bare literal would end at its first NUL. In the
// last case the two blanks go first, 302 to 300 characters, and then the cut leaves 255.
INSTANTIATE_TEST_SUITE_P(
    CaseAndTrim, TextFunctionTest,
    testing::Values(
        TextCase{"UpperAscii", Upper, "abc xyz", "ABC XYZ"},
        TextCase{"UpperLeavesAccentedLetters", Upper, "\x82t\x85", "\x82T\x85"},
        TextCase{"UpperLeavesNeighboursOfLetters", Upper, "`a{z@Z[", "`A{Z@Z["},
        TextCase{"UpperLeavesHighBytes", Upper, "\xE1\xFF\x81", "\xE1\xFF\x81"},
        TextCase{"UpperEmpty", Upper, "", ""},
        TextCase{"UpperCutsTo255", Upper, kLong300, std::string(255, 'X')},
        TextCase{"TrimLeftBlanks", Left, "   ab c ", "ab c "},
        TextCase{"TrimLeftAllBlanks", Left, "    ", ""}, TextCase{"TrimLeftEmpty", Left, "", ""},
        TextCase{"TrimLeftKeepsTab", Left, "\tab", "\tab"},
        TextCase{"TrimLeftKeepsNul", Left, std::string("\0 a", 3), std::string("\0 a", 3)},
        TextCase{"TrimRightBlanks", Right, " a b   ", " a b"},
        TextCase{"TrimRightAllBlanks", Right, "     ", ""},
        TextCase{"TrimRightEmpty", Right, "", ""}, TextCase{"TrimRightSingleBlank", Right, " ", ""},
        TextCase{"TrimRightNothingToTrim", Right, "abc", "abc"},
        TextCase{"TrimRightKeepsTab", Right, "ab\t", "ab\t"},
        TextCase{"TrimRightKeepsNul", Right, std::string("a \0", 3), std::string("a \0", 3)},
        TextCase{"TrimRightCutsTo255", Right, kLong300 + "  ", std::string(255, 'x')}),
    [](const testing::TestParamInfo<TextCase>& Info) { return std::string(Info.param.Name); });

// Whether a part occurs in a text without regard to case, over code page 437.
struct ContainsCase {
  // Used as the test name suffix, under the same rules as TextCase::Name.
  const char* Name;
  std::string Text;
  std::string Part;
  bool Expected;
};

class ContainsIgnoringCaseTest : public testing::TestWithParam<ContainsCase> {};

TEST_P(ContainsIgnoringCaseTest, FindsThePartInEitherCase) {
  const ContainsCase& C = GetParam();
  EXPECT_EQ(ContainsIgnoringCase(C.Text, C.Part), C.Expected);
}

// "ce" is absent from "abcde" although both letters occur, since a match has to be contiguous. [
// and {, and @ and `, differ only by 20h, so a fold that merely flipped that bit would wrongly
// match them. The accented literals are split before A and a because a hex escape takes in every
// hex digit that follows it.
INSTANTIATE_TEST_SUITE_P(
    Texts, ContainsIgnoringCaseTest,
    testing::Values(ContainsCase{"SameCase", "photo.jpg", "jpg", true},
                    ContainsCase{"OtherCase", "PHOTO.JPG", "jpg", true},
                    ContainsCase{"MixedCase", "Photo.Jpg", "pHOTO.j", true},
                    ContainsCase{"AtTheEnd", "abcde", "DE", true},
                    ContainsCase{"Absent", "abcde", "ce", false},
                    ContainsCase{"PartLongerThanText", "ab", "abc", false},
                    ContainsCase{"EmptyPart", "ab", "", true},
                    ContainsCase{"EmptyPartOfEmptyText", "", "", true},
                    // é (82h) and É (90h), ç (87h) and Ç (80h) are one letter in two cases.
                    ContainsCase{"AccentedLetters",
                                 "CAF\x90 \x80"
                                 "A",
                                 "caf\x82 \x87"
                                 "a",
                                 true},
                    // à (85h) has no capital in the code page: it matches only itself.
                    ContainsCase{"LetterWithoutCapital", "\x85", "A", false},
                    ContainsCase{"NeighboursOfLetters", "[@`{", "{`@[", false},
                    ContainsCase{"NulBytes", std::string("a\0b", 3), std::string("\0B", 2), true}),
    [](const testing::TestParamInfo<ContainsCase>& Info) { return std::string(Info.param.Name); });

// One case of a function of a text and a width.
struct WidthCase {
  std::string Input;
  // May be zero, negative or above 255; both the padding and the justifying tests use such widths.
  int Width;
  std::string Expected;
};

class PadRightTest : public testing::TestWithParam<WidthCase> {};

TEST_P(PadRightTest, FitsToWidth) {
  const WidthCase& c = GetParam();
  EXPECT_EQ(PadRight(c.Input, c.Width), c.Expected);
}

// Width 300 is limited to 255, so "ab" gains 253 blanks. Widths 0 and -5 both give the empty text.
INSTANTIATE_TEST_SUITE_P(Widths, PadRightTest,
                         testing::Values(WidthCase{"abc", 6, "abc   "}, WidthCase{"abc", 3, "abc"},
                                         WidthCase{"abcdef", 4, "abcd"}, WidthCase{"abc", 0, ""},
                                         WidthCase{"abc", -5, ""}, WidthCase{"", 3, "   "},
                                         WidthCase{"ab", 300, "ab" + std::string(253, ' ')},
                                         WidthCase{kLong300, 255, std::string(255, 'x')}));

class RightJustifyTest : public testing::TestWithParam<WidthCase> {};

TEST_P(RightJustifyTest, FitsToWidth) {
  const WidthCase& c = GetParam();
  EXPECT_EQ(RightJustify(c.Input, c.Width), c.Expected);
}

// The last input has 301 characters; keeping the last 255 drops the leading "a". A cut from the
// wrong end would keep it and fail.
INSTANTIATE_TEST_SUITE_P(Widths, RightJustifyTest,
                         testing::Values(WidthCase{"42", 5, "   42"}, WidthCase{"abc", 3, "abc"},
                                         WidthCase{"abcde", 3, "cde"}, WidthCase{"abc", 0, ""},
                                         WidthCase{"abc", -1, ""}, WidthCase{"", 2, "  "},
                                         WidthCase{"ab", 300, std::string(253, ' ') + "ab"},
                                         WidthCase{"a" + kLong300, 255, std::string(255, 'x')}));

struct SubstringCase {
  // Counted from 1, so 3 with a count of 2 takes "cd" from "abcdef".
  int Start;
  int Count;
  std::string Expected;
};

class SubstringTest : public testing::TestWithParam<SubstringCase> {};

TEST_P(SubstringTest, TakesPartOfText) {
  const SubstringCase& c = GetParam();
  EXPECT_EQ(Substring("abcdef", c.Start, c.Count), c.Expected);
}

// Position 6 is the last character and 7 the first one beyond the end. The INT32_MAX and INT32_MIN
// cases would expose int arithmetic that adds the count to the start, or subtracts 1 from the
// start before testing it.
INSTANTIATE_TEST_SUITE_P(StartsAndCounts, SubstringTest,
                         testing::Values(SubstringCase{1, 3, "abc"},   //
                                         SubstringCase{3, 2, "cd"},    //
                                         SubstringCase{6, 1, "f"},     //
                                         SubstringCase{4, 10, "def"},  // stops at the end
                                         SubstringCase{0, 2, "ab"},    // start below 1
                                         SubstringCase{-4, 2, "ab"},   //
                                         SubstringCase{1, 0, ""},      //
                                         SubstringCase{1, -1, ""},     //
                                         SubstringCase{7, 1, ""},      // beyond the end
                                         SubstringCase{1000, 5, ""},   //
                                         SubstringCase{2, INT32_MAX, "bcdef"},
                                         SubstringCase{INT32_MIN, 3, "abc"}));

TEST(Substring, OfEmptyTextIsEmpty) {
  EXPECT_EQ(Substring("", 1, 5), "");
}

TEST(Substring, CutsTo255) {
  // From position 2 there are 299 characters left and 299 are asked for, so the limit of 255, and
  // not the end of the text, decides the size.
  EXPECT_EQ(Substring(kLong300, 2, 299).size(), 255u);
}

TEST(BufferToText, StopsAtFirstNul) {
  struct Case {
    std::string Bytes;
    int Len;
    std::string Expected;
  };
  // Bytes with an inner NUL are built with an explicit length; the literal alone would lose what
  // follows the NUL and the case would prove nothing.
  const Case kCases[] = {
      {std::string("NOM\0\0\0\0\0\0\0\0", 11), 11, "NOM"},
      {std::string("\0ABC", 4), 4, ""},
      {std::string("AB\0CD", 5), 5, "AB"},
      {"CHEMIN12345", 11, "CHEMIN12345"},  // no NUL: all Len bytes
      {"ABCDEF", 3, "ABC"},                // only the first Len bytes
      {"ABC", 0, ""},
      {"ABC", -2, ""},
      {"\x82t\xC9", 3, "\x82t\xC9"},
  };
  for (const Case& c : kCases) {
    // All cases share one EXPECT line, so the trace tells which one failed.
    SCOPED_TRACE(testing::PrintToString(c.Bytes) + " " + std::to_string(c.Len));
    EXPECT_EQ(BufferToText(c.Bytes.data(), c.Len), c.Expected);
  }
}

TEST(BufferToText, ReadsNothingWhenLenIsZero) {
  EXPECT_EQ(BufferToText(nullptr, 0), "");
}

TEST(BufferToText, CutsTo255) {
  // Holds no NUL and is as long as the length passed, so only the 255-character limit can end the
  // text.
  const std::string bytes(400, 'y');
  EXPECT_EQ(BufferToText(bytes.data(), 400), std::string(255, 'y'));
}

TEST(TextToBuffer, FillsWithNulThenCopies) {
  struct Case {
    std::string Text;
    int Len;
    std::string Expected;  // the Len bytes of the buffer
  };
  const Case kCases[] = {
      {"NOM", 11, std::string("NOM\0\0\0\0\0\0\0\0", 11)},
      {"", 4, std::string(4, '\0')},
      {"ABCD", 4, "ABCD"},       // exactly Len: no terminator
      {"ABCDEFGH", 5, "ABCDE"},  // longer: only Len characters, no terminator
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Text + " " + std::to_string(c.Len));
    // A guard byte after the area shows that nothing is written beyond Len.
    std::array<char, 16> buf;
    // A fill other than NUL shows whether the call itself wrote the NULs after the text.
    buf.fill('#');
    TextToBuffer(c.Text, buf.data(), c.Len);
    // Built from a pointer and a length, since a full area has no terminator to stop at.
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(c.Len)), c.Expected);
    // This index exists only while each Len stays below the 16 bytes of buf; the longest here is
    // 11.
    EXPECT_EQ(buf[static_cast<size_t>(c.Len)], '#');
  }
}

TEST(TextToBuffer, WritesNothingWhenLenIsNotPositive) {
  std::array<char, 4> buf;
  buf.fill('#');
  TextToBuffer("AB", buf.data(), 0);
  TextToBuffer("AB", buf.data(), -3);
  EXPECT_EQ(std::string(buf.data(), buf.size()), "####");
  // Passes by returning: with length 0 the null pointer must not be touched.
  TextToBuffer("AB", nullptr, 0);
}

TEST(TextToBuffer, RoundTripsWithBufferToText) {
  // Starts uninitialised and is reused without clearing, so the empty name reads back empty only
  // because TextToBuffer fills the area with NUL.
  std::array<char, 11> buf;
  // "ABCDEFGHIJK" takes all 11 bytes and leaves no NUL, so reading it back has to stop at the
  // length.
  for (const char* name : {"", "A", "ATTR", "CHEMIN", "ABCDEFGHIJK"}) {
    TextToBuffer(name, buf.data(), 11);
    EXPECT_EQ(BufferToText(buf.data(), 11), name);
  }
}

}  // namespace
}  // namespace engine
