/*
 * Checks the in-memory text screen: window, cursor, attributes, writing, scrolling, key codes and
 * the hand-over to a backend. The tests work on one shared console, so the fixture resets it
 * before and after its tests. Calls such as SetWindow, GoToXY and WriteText change that console,
 * and the result is read back from its cells. Window calls count from the window's corner while
 * cells are addressed by screen position, both from 1. Most cases run with no backend, where keys
 * come from a script and then Esc; one installs a recording backend, and one starts the console in
 * a child process.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {
namespace {

class ScreenTest : public testing::Test {
 protected:
  // The console outlives a single test, so it is reset on both sides: a test neither inherits
  // state nor leaves a backend, window or unread key behind.
  void SetUp() override { TheConsole().Reset(); }
  void TearDown() override { TheConsole().Reset(); }

  static Console& Con() { return TheConsole(); }

  // Fills every cell with a character and attribute of its own, so that a misplaced move or
  // scroll shows.
  static void FillPattern() {
    // Stepping one column changes the letter by one and the attribute by 7; stepping one row
    // changes them by one and 3. Cells on a diagonal share a letter but not an attribute: (10, 5)
    // is 'P' with 0x55 and (11, 4) is 'P' with 0x59.
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int col = 1; col <= kScreenColumns; ++col) {
        Con().At(col, row) = Cell{static_cast<uint8_t>('A' + (col + row) % 26),
                                  static_cast<uint8_t>((col * 7 + row * 3) & 0xFF)};
      }
    }
  }
  // Must use the same formula as FillPattern, because the comparisons take this as the value a
  // cell had before the call under test.
  static Cell PatternAt(int col, int row) {
    return Cell{static_cast<uint8_t>('A' + (col + row) % 26),
                static_cast<uint8_t>((col * 7 + row * 3) & 0xFF)};
  }
  // Whether every cell outside the rectangle still holds the pattern.
  static bool PatternKeptOutside(int x1, int y1, int x2, int y2) {
    // The bounds are inclusive screen positions, as for SetWindow. Cells inside are not looked at,
    // so a caller checks those itself.
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int col = 1; col <= kScreenColumns; ++col) {
        bool inside = col >= x1 && col <= x2 && row >= y1 && row <= y2;
        if (!inside && !(Con().At(col, row) == PatternAt(col, row))) return false;
      }
    }
    return true;
  }
};

TEST_F(ScreenTest, StartsBlankInLightGreyOnBlackWithTheWholeScreenAsWindow) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenColumns; ++col) {
      // The parentheses keep the comma inside the braces from splitting the macro's arguments.
      // ASSERT stops at the first wrong cell rather than reporting up to 2000 of them.
      ASSERT_EQ(Con().At(col, row), (Cell{' ', 0x07})) << col << "," << row;
    }
  }
  TextWindow w = CurrentWindow();
  EXPECT_EQ(w.Left, 1);
  EXPECT_EQ(w.Top, 1);
  EXPECT_EQ(w.Right, 80);
  EXPECT_EQ(w.Bottom, 25);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(TextAttribute(), 0x07);
  EXPECT_EQ(StartAttribute(), 0x07);
}

// The cursor is seen in two systems: WhereX and WhereY give (1, 1) in the window, while CursorX
// and CursorY hold the screen position (3, 5). Both edges belong to the window, so the width is 78
// - 3 + 1 = 76.
TEST_F(ScreenTest, WindowPutsTheCursorOnItsTopLeftCorner) {
  GoToXY(10, 10);
  SetWindow(3, 5, 78, 8);
  TextWindow w = CurrentWindow();
  EXPECT_EQ(w.Left, 3);
  EXPECT_EQ(w.Top, 5);
  EXPECT_EQ(w.Right, 78);
  EXPECT_EQ(w.Bottom, 8);
  EXPECT_EQ(w.Width(), 76);
  EXPECT_EQ(w.Height(), 4);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(Con().CursorX, 3);
  EXPECT_EQ(Con().CursorY, 5);
}

// The cases cover an edge below 1, an edge past 80 or 25, right before left, bottom before top,
// and windows wholly off the screen. Nothing is clamped: a rejected call leaves both the old
// window and the cursor as they were.
TEST_F(ScreenTest, AnInvalidWindowIsIgnored) {
  struct Case {
    int x1, y1, x2, y2;
  } cases[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {10, 5, 9, 6},
               {10, 5, 12, 4}, {81, 1, 81, 1}, {1, 26, 1, 26}, {-3, 2, 10, 4}};
  for (const Case& c : cases) {
    SetWindow(3, 5, 78, 8);
    GoToXY(4, 2);
    SetWindow(c.x1, c.y1, c.x2, c.y2);
    TextWindow w = CurrentWindow();
    EXPECT_EQ(w.Left, 3) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    EXPECT_EQ(w.Top, 5);
    EXPECT_EQ(w.Right, 78);
    EXPECT_EQ(w.Bottom, 8);
    EXPECT_EQ(WhereX(), 4);
    EXPECT_EQ(WhereY(), 2);
  }
  SetWindow(5, 5, 5, 5);  // a single cell is a window
  EXPECT_EQ(CurrentWindow().Width(), 1);
  EXPECT_EQ(CurrentWindow().Height(), 1);
}

// Window position (76, 4) is the last one inside: 3 + 75 = 78 and 5 + 3 = 8 on the screen. One
// step further, 77 or 5, is refused as a whole, so the valid coordinate of the pair is not applied
// either.
TEST_F(ScreenTest, CursorPositionsAreRelativeToTheWindowAndIgnoredOutsideIt) {
  SetWindow(3, 5, 78, 8);
  GoToXY(1, 2);
  EXPECT_EQ(Con().CursorX, 3);
  EXPECT_EQ(Con().CursorY, 6);
  GoToXY(76, 4);
  EXPECT_EQ(Con().CursorX, 78);
  EXPECT_EQ(Con().CursorY, 8);
  struct Case {
    int x, y;
  } outside[] = {{0, 1}, {1, 0}, {77, 1}, {1, 5}, {-1, 2}, {200, 200}};
  for (const Case& c : outside) {
    GoToXY(5, 3);
    GoToXY(c.x, c.y);
    EXPECT_EQ(WhereX(), 5) << c.x << "," << c.y;
    EXPECT_EQ(WhereY(), 3) << c.x << "," << c.y;
  }
}

// The steps form a chain, each starting from the attribute the one before left, so their order
// matters. For 143 the low four bits give 15 and a value above 15 sets the blink bit, which over
// background 7 makes 0xFF.
TEST_F(ScreenTest, ForegroundAndBackgroundComposeTheAttribute) {
  struct Step {
    bool fore;  // SetTextColor, else SetTextBackground
    int colour;
    uint8_t attr;  // the attribute afterwards
  } steps[] = {
      {true, 14, 0x0E},   // yellow on black
      {false, 1, 0x1E},   // yellow on blue
      {true, 4, 0x14},    // red on blue
      {false, 7, 0x74},   // red on light grey
      {true, 143, 0xFF},  // white + blink (128)
      {false, 9, 0x9F},   // only three bits of background: blue; blink kept
      {true, 20, 0x94},   // above 15: colour 4 with blink
      {true, 2, 0x12},    // 15 or less: blink off
      {false, 0, 0x02},
  };
  SetTextAttribute(0x07);
  for (const Step& s : steps) {
    if (s.fore) {
      SetTextColor(s.colour);
    } else {
      SetTextBackground(s.colour);
    }
    EXPECT_EQ(TextAttribute(), s.attr) << (s.fore ? "fore " : "back ") << s.colour;
  }
}

TEST_F(ScreenTest, ClearWindowFillsOnlyTheWindowInTheTextAttribute) {
  FillPattern();
  SetWindow(3, 5, 78, 8);
  GoToXY(10, 3);
  SetTextAttribute(0x1E);
  ClearWindow();
  for (int row = 5; row <= 8; ++row) {
    for (int col = 3; col <= 78; ++col) ASSERT_EQ(Con().At(col, row), (Cell{' ', 0x1E}));
  }
  EXPECT_TRUE(PatternKeptOutside(3, 5, 78, 8));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
}

// Only the cursor's row is touched, from the cursor to the window's edge; the two dots before it
// keep their old attribute and the cursor stays.
TEST_F(ScreenTest, ClearToEndOfLineStopsAtTheWindowsRightEdge) {
  FillPattern();
  SetWindow(3, 5, 78, 8);
  GoToXY(1, 2);
  WriteText("..");  // the cursor on window column 3, screen column 5, row 6
  SetTextAttribute(0x1E);
  ClearToEndOfLine();
  EXPECT_EQ(Con().At(3, 6), (Cell{'.', 0x07}));
  EXPECT_EQ(Con().At(4, 6), (Cell{'.', 0x07}));
  for (int col = 5; col <= 78; ++col) EXPECT_EQ(Con().At(col, 6), (Cell{' ', 0x1E})) << col;
  EXPECT_TRUE(PatternKeptOutside(3, 6, 78, 6));
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);
}

TEST_F(ScreenTest, TextGoesAtTheCursorInTheTextAttribute) {
  GoToXY(5, 3);
  SetTextAttribute(0x4F);
  // One byte fills one cell, so the accented letter 0x82 of code page 437 advances the cursor by
  // one like the others: 5 + 4 = 9.
  WriteText("Caf\x82");
  EXPECT_EQ(Con().Text(5, 3, 4), "Caf\x82");
  for (int col = 5; col <= 8; ++col) EXPECT_EQ(Con().At(col, 3).Attr, 0x4F);
  EXPECT_EQ(Con().At(9, 3), (Cell{' ', 0x07}));
  EXPECT_EQ(WhereX(), 9);
  EXPECT_EQ(WhereY(), 3);
}

TEST_F(ScreenTest, TextWrapsAtTheWindowsRightEdge) {
  FillPattern();
  SetWindow(11, 4, 15, 7);  // 5 x 4
  ClearWindow();
  WriteText("abcdefg");
  EXPECT_EQ(Con().Text(11, 4, 5), "abcde");
  EXPECT_EQ(Con().Text(11, 5, 5), "fg   ");
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);
  EXPECT_TRUE(PatternKeptOutside(11, 4, 15, 7));
}

// The window scrolls when its last cell is filled, not when the next character arrives. Row 5 then
// holds two attributes, 0x2A for the first three cells and 0x4C for the last two, and the blank
// row takes the attribute current at the time of the scroll.
TEST_F(ScreenTest, TextScrollsTheWindowUpWhenItPassesTheBottom) {
  FillPattern();
  SetWindow(11, 4, 15, 6);  // 5 x 3
  SetTextAttribute(0x1E);
  ClearWindow();
  WriteText("11111");
  SetTextAttribute(0x2A);
  WriteText("22222");
  WriteText("333");
  EXPECT_EQ(Con().At(11, 6).Attr, 0x2A);
  SetTextAttribute(0x4C);
  WriteText("33");  // fills the bottom row: the window scrolls at once
  EXPECT_EQ(Con().Text(11, 4, 5), "22222");
  EXPECT_EQ(Con().Text(11, 5, 5), "33333");
  EXPECT_EQ(Con().Text(11, 6, 5), "     ");
  EXPECT_EQ(Con().At(11, 4).Attr, 0x2A);  // rows keep their attributes as they move
  EXPECT_EQ(Con().At(11, 5).Attr, 0x2A);
  EXPECT_EQ(Con().At(14, 5).Attr, 0x4C);
  for (int col = 11; col <= 15; ++col) EXPECT_EQ(Con().At(col, 6).Attr, 0x4C);  // new row
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 3);
  EXPECT_TRUE(PatternKeptOutside(11, 4, 15, 6));
}

TEST_F(ScreenTest, WritingTheLastCellOfTheScreenScrollsTheWholeScreen) {
  FillPattern();
  GoToXY(80, 25);
  WriteText("Z");
  EXPECT_EQ(Con().At(80, 24), (Cell{'Z', 0x07}));
  // After a scroll by one row, the top row holds what was in row 2, which shows that the whole
  // screen moved.
  EXPECT_EQ(Con().At(1, 1), PatternAt(1, 2));
  EXPECT_EQ(Con().Text(1, 25, 80), std::string(80, ' '));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 25);
}

TEST_F(ScreenTest, ControlCharactersMoveTheCursorAndWriteNothing) {
  FillPattern();
  SetWindow(11, 4, 20, 6);
  SetTextAttribute(0x1E);
  ClearWindow();
  WriteText("abc\rX");  // CR: back to the left edge of the same row
  EXPECT_EQ(Con().Text(11, 4, 3), "Xbc");
  WriteText("\n");  // LF: one row down, same column
  EXPECT_EQ(WhereX(), 2);
  EXPECT_EQ(WhereY(), 2);
  // The cursor is in column 2, so the first backspace reaches column 1 and the other two do
  // nothing; Y lands at screen column 11.
  WriteText("\b\b\bY");  // BS: one column left each, never past the left edge, nothing erased
  EXPECT_EQ(Con().At(11, 5).Char, 'Y');
  EXPECT_EQ(Con().Text(11, 4, 3), "Xbc");
  WriteText("\a");  // BEL: the bell, no cell
  EXPECT_EQ(Con().BeepCount, 1);
  EXPECT_EQ(WhereX(), 2);
  EXPECT_EQ(Con().At(12, 5), (Cell{' ', 0x1E}));
  WriteText("\n\n");  // LF on the bottom row scrolls
  EXPECT_EQ(WhereY(), 3);
  EXPECT_EQ(Con().Text(11, 4, 3), "Y  ");
  EXPECT_TRUE(PatternKeptOutside(11, 4, 20, 6));
}

TEST_F(ScreenTest, GlyphTextWritesEveryCharacterAsACellControlCharactersToo) {
  FillPattern();
  SetWindow(11, 4, 15, 6);  // 5 x 3
  SetTextAttribute(0x1E);
  ClearWindow();
  // The NUL is appended as a character because a string literal converted to std::string would end
  // at it.
  const std::string text = std::string("a\r\n\b\a\t\x1b") + '\0' + "z";  // 9 characters
  WriteGlyphs(text);
  EXPECT_EQ(Con().Text(11, 4, 5), text.substr(0, 5));
  EXPECT_EQ(Con().Text(11, 5, 5), text.substr(5) + " ");
  EXPECT_EQ(Con().At(13, 4), (Cell{'\n', 0x1E}));
  EXPECT_EQ(WhereX(), 5);  // it wraps at the window's edge as text does, and only so
  EXPECT_EQ(WhereY(), 2);
  EXPECT_EQ(Con().BeepCount, 0);
  // The 1 completes the second row, 23456 fills the third and scrolls the window, and 78 starts
  // the new bottom row.
  WriteGlyphs("12345678");  // past the bottom row the window scrolls as for text
  EXPECT_EQ(Con().Text(11, 4, 5), text.substr(5) + "1");
  EXPECT_EQ(Con().Text(11, 5, 5), "23456");
  EXPECT_EQ(Con().Text(11, 6, 5), "78   ");
  EXPECT_TRUE(PatternKeptOutside(11, 4, 15, 6));
}

TEST_F(ScreenTest, TheVideoBiosReadsAndWritesAtTheCursorWithoutMovingIt) {
  FillPattern();
  SetWindow(3, 5, 78, 8);
  GoToXY(4, 2);  // screen (6, 6)
  // The packed cell has the attribute in the high byte and the character in the low one: the
  // pattern at (6, 6) is 'M' with 0x3C, so 0x3C4D.
  EXPECT_EQ(ReadCellAtCursor(), PatternAt(6, 6).Bios());
  SetTextAttribute(0x07);
  WriteCellAtCursor(0xDA, 0x1E);
  EXPECT_EQ(Con().At(6, 6), (Cell{0xDA, 0x1E}));
  EXPECT_EQ(ReadCellAtCursor(), 0x1EDA);
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(WhereY(), 2);
  EXPECT_EQ(Con().At(7, 6), PatternAt(7, 6));
  EXPECT_EQ(TextAttribute(), 0x07);
}

// The third argument is a repeat count. Three cells from (79, 3) end at (1, 4), outside the
// window; ten from (79, 25) are cut to the two that are left on the screen.
TEST_F(ScreenTest, TheVideoBiosWriteIgnoresTheWindowAndStopsAtTheEndOfTheScreen) {
  FillPattern();
  GoToXY(79, 3);
  SetWindow(79, 3, 80, 4);
  WriteCellAtCursor('*', 0x70, 3);  // along the row and on into the next one
  EXPECT_EQ(Con().At(79, 3), (Cell{'*', 0x70}));
  EXPECT_EQ(Con().At(80, 3), (Cell{'*', 0x70}));
  EXPECT_EQ(Con().At(1, 4), (Cell{'*', 0x70}));
  EXPECT_EQ(Con().At(2, 4), PatternAt(2, 4));
  SetWindow(1, 1, 80, 25);
  GoToXY(79, 25);
  WriteCellAtCursor('#', 0x70, 10);
  EXPECT_EQ(Con().Text(78, 25, 3), std::string(1, PatternAt(78, 25).Char) + "##");
  EXPECT_EQ(Con().At(1, 1), PatternAt(1, 1));  // nothing wrapped round to the top
}

// The high byte is the scan code of the key, the low byte the character. Shifted pairs share a
// key, as o and O share 0x18, and control characters take their letter's key: 0x01 has 0x1E like
// a. Characters with no key on that keyboard, such as 0x82, get scan code 0.
TEST_F(ScreenTest, TypedCharactersCarryTheirUsKeyboardScanCodes) {
  struct Case {
    uint8_t ch;
    uint16_t code;
  } cases[] = {
      {'o', 0x186F},  {'O', 0x184F},  {'n', 0x316E},  {'N', 0x314E},  {'a', 0x1E61},
      {'z', 0x2C7A},  {'1', 0x0231},  {'!', 0x0221},  {'0', 0x0B30},  {')', 0x0B29},
      {' ', 0x3920},  {'-', 0x0C2D},  {'_', 0x0C5F},  {'=', 0x0D3D},  {'+', 0x0D2B},
      {'[', 0x1A5B},  {'}', 0x1B7D},  {';', 0x273B},  {':', 0x273A},  {'\'', 0x2827},
      {'"', 0x2822},  {'`', 0x2960},  {'~', 0x297E},  {'\\', 0x2B5C}, {'|', 0x2B7C},
      {',', 0x332C},  {'<', 0x333C},  {'.', 0x342E},  {'/', 0x352F},  {'?', 0x353F},
      {'@', 0x0340},  {'^', 0x075E},  {'*', 0x092A},  {'\r', 0x1C0D}, {'\t', 0x0F09},
      {0x08, 0x0E08}, {0x1B, 0x011B}, {0x19, 0x1519}, {0x01, 0x1E01}, {0x82, 0x0082},
      {0xE1, 0x00E1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BiosKeyForChar(c.ch), c.code) << "character " << int{c.ch};
  }
}

TEST_F(ScreenTest, KeysComeFromTheScriptAndThenEscForever) {
  // Both calls add to one queue, so the text follows the two keys. Six reads take the four
  // scripted keys and then Esc twice, which shows that Esc repeats.
  Con().TypeKeys({key::kF10, key::kEnter});
  Con().TypeText("oN");
  EXPECT_TRUE(KeyPressed());
  std::vector<uint16_t> read;
  for (int i = 0; i < 6; ++i) read.push_back(ReadKey());
  EXPECT_EQ(read, (std::vector<uint16_t>{0x4400, 0x1C0D, 0x186F, 0x314E, 0x011B, 0x011B}));
  EXPECT_TRUE(KeyPressed());  // headless, Esc is always there to read
}

// A BIOS code's halves: the character code, 0 for an extended key, and the scan code.
TEST_F(ScreenTest, BiosCodesSplitIntoCharacterAndScanCodes) {
  const struct {
    uint16_t Code;
    uint8_t Character, Scan;
  } cases[] = {{key::kF1, 0, 0x3B},     {BiosKeyForChar('x'), 'x', 0x2D},
               {key::kHome, 0, 0x47},   {key::kCtrlPgUp, 0, 0x84},
               {key::kEnter, 13, 0x1C}, {key::kSpace, ' ', 0x39}};
  for (const auto& c : cases) {
    EXPECT_EQ(key::CharacterOf(c.Code), c.Character) << std::hex << c.Code;
    EXPECT_EQ(key::ScanOf(c.Code), c.Scan) << std::hex << c.Code;
  }
  EXPECT_EQ(BiosKeyForChar(' '), key::kSpace);
}

TEST_F(ScreenTest, BeepIsCounted) {
  Beep();
  Beep();
  EXPECT_EQ(Con().BeepCount, 2);
}

TEST_F(ScreenTest, ResetGivesTheStateOfAFreshProgram) {
  FillPattern();
  SetWindow(3, 5, 78, 8);
  GoToXY(2, 2);
  SetTextAttribute(0x1E);
  Con().TypeKeys({key::kF1, key::kF2});
  // Only one of the two keys is read, so kF2 is still queued when Reset has to discard it.
  EXPECT_EQ(ReadKey(), key::kF1);
  Beep();
  Con().Reset();
  EXPECT_EQ(Con().At(40, 12), (Cell{' ', 0x07}));
  EXPECT_EQ(CurrentWindow().Width(), 80);
  EXPECT_EQ(CurrentWindow().Height(), 25);
  EXPECT_EQ(Con().CursorX, 1);
  EXPECT_EQ(Con().CursorY, 1);
  EXPECT_EQ(TextAttribute(), 0x07);
  EXPECT_EQ(Con().BeepCount, 0);
  EXPECT_EQ(ReadKey(), key::kEsc);  // no key left over
}

// A backend that records what the console asks of it.
class RecordingBackend : public ScreenBackend {
 public:
  // Kept apart from the backend because the console owns the backend and drops it on Reset, while
  // the test still reads the counts afterwards.
  struct Log {
    std::vector<bool> presents;  // the force flag of each Present
    int reads = 0;
    int bells = 0;
    int closes = 0;
  };
  explicit RecordingBackend(Log& log) : log_(log) {}
  void Present(const Console&, bool force) override { log_.presents.push_back(force); }
  uint16_t ReadKey(const Console&) override {
    // Returns a key that is neither in the test's script nor the headless Esc, so the result tells
    // where the key came from.
    ++log_.reads;
    return key::kF9;
  }
  bool KeyPressed() override { return false; }
  void Bell() override { ++log_.bells; }
  void Close() override { ++log_.closes; }

 private:
  // Held by reference, so the log must outlive the backend.
  Log& log_;
};

TEST_F(ScreenTest, TheConsoleHandsDisplayKeysAndBellToItsBackend) {
  RecordingBackend::Log log;
  Con().Backend = std::make_unique<RecordingBackend>(log);
  Present();
  Beep();
  WriteText("\a");
  // The script is empty here, so the answer is the backend's false; once a key is scripted,
  // KeyPressed is true whatever the backend says.
  EXPECT_FALSE(KeyPressed());
  Con().TypeKeys({key::kEnter});
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), key::kEnter);  // the script first
  EXPECT_EQ(log.reads, 0);
  EXPECT_EQ(ReadKey(), key::kF9);
  EXPECT_EQ(log.reads, 1);
  // A single unforced entry: ringing the bell, writing text and reading keys did not make the
  // console present by itself.
  EXPECT_EQ(log.presents, std::vector<bool>{false});
  EXPECT_EQ(log.bells, 2);
  EXPECT_EQ(Con().BeepCount, 2);
  // Must happen before the local log goes out of scope. Leaving it to TearDown would close the
  // backend after its log is gone.
  Con().Reset();  // gives the terminal back
  EXPECT_EQ(log.closes, 1);
  EXPECT_EQ(Con().Backend, nullptr);
}

// EXPECT_EXIT runs the block in a child process, so redirecting stdin does not disturb the other
// tests. There is no fixture here, hence the Reset inside. The exit code carries the verdict: 0
// for success, 1 for a wrong backend or key, 3 when stdin could not be redirected.
TEST(ScreenDeathTest, WithoutATerminalTheScreenIsHeadlessAndAnswersEsc) {
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/null", "r", stdin) == nullptr) std::_Exit(3);
        TheConsole().Reset();
        StartConsole();
        bool headless = TheConsole().Backend == nullptr;
        bool esc = ReadKey() == key::kEsc && ReadKey() == key::kEsc;
        std::_Exit(headless && esc ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
