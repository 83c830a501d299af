/*
 * Checks the SVG text that RenderSvg makes from small screens built by hand, comparing exact
 * pieces of markup and not a parsed document. Screen makes a snapshot and hands its cells to a
 * callback, which normally fills them through Put; the rendered string is then searched with find
 * or Count. A table of cases covers text, backgrounds, box lines, blocks and blink, and separate
 * tests cover the document's frame, the cursor and the range of box characters. Since pieces are
 * matched byte for byte, a new order of attributes or another cell size fails here even if the
 * picture looks the same.
 */
#include "tools/screenshots/screen_svg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace screenshots {
namespace {

// A blank screen in light grey on black, with `put` applied, the cursor hidden.
Snapshot Screen(const std::function<void(platform::ScreenCells&)>& put) {
  Snapshot shot;
  // A snapshot shows its cursor by default, at column 1 of row 1, so without this each picture
  // would carry an extra underline rectangle.
  shot.ShowCursor = false;
  put(shot.Cells);
  return shot;
}

// `col` and `row` are 1-based: column 3 of row 2 is index (2 - 1) * 80 + 3 - 1 = 82. Nothing clips
// the text, so it runs on into the next row after column 80 and must end within the screen.
void Put(platform::ScreenCells& cells, int col, int row, std::string_view text, uint8_t attr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    platform::Cell& cell = cells[static_cast<std::size_t>((row - 1) * 80 + col - 1) + i];
    cell.Char = static_cast<uint8_t>(text[i]);
    cell.Attr = attr;
  }
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search resumes one character after the last match, so overlapping matches count too.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ScreenSvg, TheCellsBecomeTheirParts) {
  struct Case {
    const char* what;
    std::function<void(platform::ScreenCells&)> put;
    // In the box cases the cell's centre is (5, 10) and double strokes lie 3 pixels either side,
    // hence x 2 and 8, y 7 and 13.
    std::vector<std::string> present;  // parts the picture must hold
    std::vector<std::string> absent;   // parts it must not hold
  } cases[] = {
      {"a word of one colour: every character at its own column, baseline in its row",
       [](platform::ScreenCells& c) { Put(c, 3, 2, "NOM", 0x1E); },
       {"<text x=\"20 30 40\" y=\"35\" fill=\"#FFFF55\">NOM</text>",
        "<rect x=\"20\" y=\"20\" width=\"30\" height=\"20\" fill=\"#0000AA\"/>"},
       {}},
      {"blanks and a change of colour split words; a change of background alone does not",
       [](platform::ScreenCells& c) {
         Put(c, 1, 1, "ab cd", 0x07);
         Put(c, 6, 1, "e", 0x0C);
         // 0Ch and 4Ch share foreground 12, so "ef" stays one word, while background 4 gives
         // column 7 its own rectangle at x = 60.
         Put(c, 7, 1, "f", 0x4C);
       },
       {">ab</text>", ">cd</text>", "<text x=\"50 60\" y=\"15\" fill=\"#FF5555\">ef</text>",
        "<rect x=\"60\" y=\"0\" width=\"10\" height=\"20\" fill=\"#AA0000\"/>"},
       {">ab cd"}},
      {"the ground is the most common background, drawn once over the whole picture",
       [](platform::ScreenCells& c) {
         // Recolouring all the cells leaves no black behind, which the absent part relies on.
         // Background 1 then holds 24 rows against one of background 7, whose top is 24 * 20 =
         // 480.
         for (platform::Cell& cell : c) cell.Attr = 0x1E;
         Put(c, 1, 25, std::string(80, ' '), 0x71);
       },
       {"<rect width=\"800\" height=\"500\" fill=\"#0000AA\"/>",
        "<rect x=\"0\" y=\"480\" width=\"800\" height=\"20\" fill=\"#AAAAAA\"/>"},
       {"fill=\"#000000\""}},
      {"markup characters are escaped, in the text and in the description",
       [](platform::ScreenCells& c) { Put(c, 1, 1, "<a&b>", 0x07); },
       {">&lt;a&amp;b&gt;</text>", "\n&lt;a&amp;b&gt;\n"},
       {"<a&b>"}},
      {"code page 437 glyphs as UTF-8; 00h and FFh are blank",
       [](platform::ScreenCells& c) {
         // The explicit length 7 is needed because a plain literal would end at the 00h. The 00h
         // and FFh become the two spaces in the description and split the text into two words.
         Put(c, 1, 1, std::string_view("\x82t\x85\x01\x00\xff\x7f", 7), 0x07);
       },
       {">\xc3\xa9t\xc3\xa0\xe2\x98\xba</text>", ">\xe2\x8c\x82</text>",
        "\n\xc3\xa9t\xc3\xa0\xe2\x98\xba  \xe2\x8c\x82\n"},
       {"\xc2\xa0"}},
      {"the 16 foreground colours and brown",
       [](platform::ScreenCells& c) {
         for (int i = 0; i < 16; ++i) Put(c, 1 + 2 * i, 1, "x", static_cast<uint8_t>(i));
       },
       {"fill=\"#AA5500\">x", "fill=\"#555555\">x", "fill=\"#55FFFF\">x", "fill=\"#FFFFFF\">x"},
       {}},
      {"box lines are strokes, not text: a single corner's arms meet at the centre",
       [](platform::ScreenCells& c) { Put(c, 1, 1, "\xda", 0x0E); },
       {"<path d=\"M5 20V10M10 10H5\" stroke=\"#FFFF55\""},
       {"\xe2\x94\x8c</text>"}},
      {"a double corner: the outer strokes meet outside, the inner ones inside",
       [](platform::ScreenCells& c) { Put(c, 1, 1, "\xc9", 0x07); },
       {"<path d=\"M2 20V7M8 20V13M10 7H2M10 13H8\""},
       {}},
      {"a single line hangs from the lower stroke of a double line (\xd1)",
       [](platform::ScreenCells& c) { Put(c, 1, 1, "\xd1", 0x07); },
       {"<path d=\"M5 20V13M0 7H5M0 13H5M10 7H5M10 13H5\""},
       {}},
      {"a row of lines in one colour is one path",
       [](platform::ScreenCells& c) { Put(c, 1, 1, "\xc4\xc4\xc5\xc4", 0x07); },
       {"<path d=\"M0 10H5M10 10H5M10 10H15M20 10H15M25 0V10M25 20V10M20 10H25M30 10H25M30 10H35"
        "M40 10H35\""},
       {}},
      {"blocks and shades are rectangles in the foreground colour",
       [](platform::ScreenCells& c) {
         Put(c, 1, 1, "\xdb\xdb", 0x0A);
         Put(c, 1, 2, "\xb1", 0x0A);
         // DCh fills the lower half of its cell: row 3 starts at y = 40, so the rectangle starts
         // at 50 and is 10 high.
         Put(c, 1, 3, "\xdc", 0x0A);
       },
       {"<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#55FF55\">",
        "<rect x=\"0\" y=\"20\" width=\"10\" height=\"20\" fill=\"#55FF55\" fill-opacity=\"0.5\">",
        "<rect x=\"0\" y=\"50\" width=\"10\" height=\"10\" fill=\"#55FF55\">"},
       {}},
      {"blink blinks; the same colour without it does not",
       [](platform::ScreenCells& c) {
         // 8Fh is foreground 15 with the blink bit; 0Fh is the same white without it.
         Put(c, 1, 1, "on", 0x8F);
         Put(c, 4, 1, "off", 0x0F);
       },
       {"fill=\"#FFFFFF\">on<animate attributeName=\"visibility\"", ">off</text>"},
       {}},
  };
  for (const Case& c : cases) {
    std::string svg = RenderSvg(Screen(c.put), "t");
    for (const std::string& part : c.present) {
      EXPECT_NE(svg.find(part), std::string::npos) << c.what << ": no " << part << "\n" << svg;
    }
    for (const std::string& part : c.absent) {
      EXPECT_EQ(svg.find(part), std::string::npos) << c.what << ": " << part;
    }
  }
}

TEST(ScreenSvg, TheDocumentAndItsDescription) {
  // Leading blanks stay, so "third" at column 5 follows four spaces. Row 2 is an empty line, and
  // rows 4 to 25 give the 22 bare newlines.
  Snapshot shot = Screen([](platform::ScreenCells& c) {
    Put(c, 1, 1, "first row  ", 0x07);
    Put(c, 5, 3, "third", 0x07);
  });
  std::string svg = RenderSvg(shot, "a & b");
  // Searching backwards from position 0 can match only at the very start, so 0 means the document
  // begins with this text.
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"500\"", 0),
            0u);
  EXPECT_NE(svg.find("<title>a &amp; b</title>"), std::string::npos);
  // The 25 rows, trailing blanks dropped.
  EXPECT_NE(svg.find("<desc>\nfirst row\n\n    third\n" + std::string(22, '\n') + "</desc>"),
            std::string::npos)
      << svg;
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_EQ(RenderSvg(shot, "a & b"), svg);  // the same cells, the same bytes
}

TEST(ScreenSvg, TheCursorIsAnUnderlineInItsCellsColour) {
  Snapshot shot = Screen([](platform::ScreenCells& c) { Put(c, 10, 5, "x", 0x1E); });
  shot.CursorX = 10;
  shot.CursorY = 5;
  std::string hidden = RenderSvg(shot, "t");
  shot.ShowCursor = true;
  std::string shown = RenderSvg(shot, "t");
  // Column 10 gives x = 9 * 10 = 90; row 5 gives y = 4 * 20 + 17 = 97. The colour is foreground 14
  // of 1Eh.
  const std::string cursor = "<rect x=\"90\" y=\"97\" width=\"10\" height=\"2\" fill=\"#FFFF55\"/>";
  EXPECT_EQ(Count(shown, cursor), 1u) << shown;
  EXPECT_EQ(Count(hidden, cursor), 0u);
  shot.CursorX = 81;  // off the screen: no cursor
  // The closing quote in the pattern keeps the cells' height="20" from counting.
  EXPECT_EQ(Count(RenderSvg(shot, "t"), "height=\"2\""), 0u);
}

TEST(ScreenSvg, EveryBoxCharacterIsDrawnAndNoneIsText) {
  for (int c = 0xB3; c <= 0xDA; ++c) {
    Snapshot shot = Screen([c](platform::ScreenCells& cells) {
      Put(cells, 1, 1, std::string(1, static_cast<char>(c)), 0x07);
    });
    std::string svg = RenderSvg(shot, "t");
    // Box characters of one colour on a row share a path, so a lone character must give exactly
    // one.
    EXPECT_EQ(Count(svg, "<path "), 1u) << std::hex << c;
    EXPECT_EQ(Count(svg, "<text "), 0u) << std::hex << c;
  }
}

}  // namespace
}  // namespace screenshots
