#include "screen/toolkit/framed_window.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/screen.h"

namespace screen {
namespace {

using platform::Cell;
using platform::TheConsole;

constexpr uint8_t kTopLeft = 218;
constexpr uint8_t kTopRight = 191;
constexpr uint8_t kBottomLeft = 192;
constexpr uint8_t kBottomRight = 217;
constexpr uint8_t kHorizontal = 196;
constexpr uint8_t kVertical = 179;

class FramedWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    TheConsole().Reset();
    FramedWindows().Reset();
  }
  void TearDown() override { TheConsole().Reset(); }

  static Cell At(int col, int row) { return TheConsole().At(col, row); }
  static std::string Text(int col, int row, int length) {
    return TheConsole().Text(col, row, length);
  }

  // Gives every cell a character and attribute of its own.
  static Cell PatternAt(int col, int row) {
    return Cell{static_cast<uint8_t>(0x21 + (col * 3 + row * 5) % 200),
                static_cast<uint8_t>((col * 11 + row * 7) & 0xFF)};
  }
  static void FillPattern() {
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      for (int col = 1; col <= platform::kScreenColumns; ++col) {
        TheConsole().At(col, row) = PatternAt(col, row);
      }
    }
  }
  static bool PatternEverywhere() {
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      for (int col = 1; col <= platform::kScreenColumns; ++col) {
        if (!(At(col, row) == PatternAt(col, row))) return false;
      }
    }
    return true;
  }

  // Checks the box (x1, y1)-(x2, y2) drawn in `attr` with its top edge, title included, as
  // `top` (the characters between the corners).
  static void ExpectBox(int x1, int y1, int x2, int y2, uint8_t attr, const std::string& top) {
    EXPECT_EQ(At(x1, y1), (Cell{kTopLeft, attr}));
    EXPECT_EQ(At(x2, y1), (Cell{kTopRight, attr}));
    EXPECT_EQ(At(x1, y2), (Cell{kBottomLeft, attr}));
    EXPECT_EQ(At(x2, y2), (Cell{kBottomRight, attr}));
    EXPECT_EQ(Text(x1 + 1, y1, x2 - x1 - 1), top);
    EXPECT_EQ(Text(x1 + 1, y2, x2 - x1 - 1),
              std::string(static_cast<std::size_t>(x2 - x1 - 1), static_cast<char>(kHorizontal)));
    for (int col = x1; col <= x2; ++col) {
      EXPECT_EQ(At(col, y1).Attr, attr) << col;
      EXPECT_EQ(At(col, y2).Attr, attr) << col;
    }
    for (int row = y1 + 1; row < y2; ++row) {
      EXPECT_EQ(At(x1, row), (Cell{kVertical, attr})) << row;
      EXPECT_EQ(At(x2, row), (Cell{kVertical, attr})) << row;
      for (int col = x1 + 1; col < x2; ++col) ASSERT_EQ(At(col, row), (Cell{' ', attr}));
    }
  }

  // A top edge of `width` horizontal lines with `title` from position `from` (1-based).
  static std::string TopEdge(int width, const std::string& title, int from) {
    std::string edge(static_cast<std::size_t>(width), static_cast<char>(kHorizontal));
    edge.replace(static_cast<std::size_t>(from - 1), title.size(), title);
    return edge;
  }
};

TEST_F(FramedWindowTest, TheCatalogProgressWindow) {
  FillPattern();
  OpenFramedWindow(2, 4, 79, 9, "lecture des fichiers presents", 1, 14);
  // The title starts at column 2 + 38 - 14 = 26, position 24 of the edge between the corners.
  ExpectBox(2, 4, 79, 9, 0x1E, TopEdge(76, "lecture des fichiers presents", 24));
  EXPECT_EQ(Text(26, 4, 29), "lecture des fichiers presents");
  platform::TextWindow w = platform::CurrentWindow();
  EXPECT_EQ(w.Left, 3);
  EXPECT_EQ(w.Top, 5);
  EXPECT_EQ(w.Right, 78);
  EXPECT_EQ(w.Bottom, 8);
  EXPECT_EQ(platform::WhereX(), 1);
  EXPECT_EQ(platform::WhereY(), 1);
  EXPECT_EQ(platform::TextAttribute(), 0x1E);
  EXPECT_EQ(At(1, 4), PatternAt(1, 4));
  EXPECT_EQ(At(80, 9), PatternAt(80, 9));
  EXPECT_EQ(At(2, 3), PatternAt(2, 3));
  EXPECT_EQ(At(79, 10), PatternAt(79, 10));
  // What the caller writes goes into the inner window: the first progress dot.
  platform::GoToXY(1, 2);
  platform::WriteText(".");
  EXPECT_EQ(At(3, 6), (Cell{'.', 0x1E}));
}

TEST_F(FramedWindowTest, ThePurgeWarningWindow) {
  FillPattern();
  OpenFramedWindow(1, 1, 80, 5, "Attention !!!", 7, 4);
  // The title starts at column 1 + 39 - 6 = 34, position 33 of the edge.
  ExpectBox(1, 1, 80, 5, 0x74, TopEdge(78, "Attention !!!", 33));
  EXPECT_EQ(Text(34, 1, 13), "Attention !!!");
  platform::TextWindow w = platform::CurrentWindow();
  EXPECT_EQ(w.Left, 2);
  EXPECT_EQ(w.Top, 2);
  EXPECT_EQ(w.Right, 79);
  EXPECT_EQ(w.Bottom, 4);
  // The corners in column 80 did not scroll the screen.
  for (int col = 1; col <= 80; ++col) ASSERT_EQ(At(col, 6), PatternAt(col, 6)) << col;
  EXPECT_EQ(At(1, 25), PatternAt(1, 25));
}

TEST_F(FramedWindowTest, ATitleIsCentredWhenItFitsAndCutWhenItDoesNot) {
  // Box (10, 3)-(30, 8): 19 positions between the corners, room for 18 characters of title.
  struct Case {
    std::string title;
    std::string written;  // the part of the title on the edge
    int column;           // where it starts
  } cases[] = {
      {"", "", 20},
      {"ab", "ab", 19},
      {"abc", "abc", 19},
      {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ", 12},      // 17
      {"ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQR", 11},    // 18: the longest that is centred
      {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOPQRS", 11},  // 19: cut to 19, the whole edge
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRS", 11},
  };
  for (const Case& c : cases) {
    TheConsole().Reset();
    OpenFramedWindow(10, 3, 30, 8, c.title, 0, 15);
    ExpectBox(10, 3, 30, 8, 0x0F, TopEdge(19, c.written, c.column - 10));
    EXPECT_EQ(Text(c.column, 3, static_cast<int>(c.written.size())), c.written) << c.title;
  }
  // Box (10, 3)-(29, 8), an odd distance between the corners: 18 positions, room for 17.
  Case odd[] = {
      {"abcd", "abcd", 17},                              // 10 + 19 div 2 - 4 div 2
      {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ", 11},    // 17: centred
      {"ABCDEFGHIJKLMNOPQR", "ABCDEFGHIJKLMNOPQR", 11},  // 18: cut, not centred over the corner
  };
  for (const Case& c : odd) {
    TheConsole().Reset();
    OpenFramedWindow(10, 3, 29, 8, c.title, 0, 15);
    ExpectBox(10, 3, 29, 8, 0x0F, TopEdge(18, c.written, c.column - 10));
  }
}

TEST_F(FramedWindowTest, CloseRestoresEveryCellAndLeavesTheCursorOnTheBottomRightCorner) {
  struct Case {
    uint8_t x1, y1, x2, y2;
    const char* title;
    uint8_t background, foreground;
  } cases[] = {
      {2, 4, 79, 9, "lecture des fichiers presents", 1, 14},
      {1, 1, 80, 5, "Attention !!!", 7, 4},
      {30, 12, 45, 20, "a title far too long for its box", 2, 10},
  };
  for (const Case& c : cases) {
    TheConsole().Reset();
    FillPattern();
    platform::SetTextAttribute(0x5A);
    OpenFramedWindow(c.x1, c.y1, c.x2, c.y2, c.title, c.background, c.foreground);
    platform::WriteText(
        "some text written in the window, long enough to wrap and scroll it "
        "several times over: more and more and more and more and more text");
    CloseFramedWindow(c.x1, c.y1, c.x2, c.y2);
    EXPECT_TRUE(PatternEverywhere()) << c.title;
    platform::TextWindow w = platform::CurrentWindow();
    EXPECT_EQ(w.Width(), 80);
    EXPECT_EQ(w.Height(), 25);
    EXPECT_EQ(TheConsole().CursorX, c.x2);
    EXPECT_EQ(TheConsole().CursorY, c.y2);
    EXPECT_EQ(platform::TextAttribute(), platform::StartAttribute());
  }
}

TEST_F(FramedWindowTest, SaveStoresTheCellsRowByRowAsTheBiosReportsThem) {
  FillPattern();
  platform::SetWindow(40, 10, 60, 20);
  SaveScreenRect(5, 2, 7, 3);
  const auto& saved = FramedWindows().SavedCells;
  int k = 0;
  for (int row = 2; row <= 3; ++row) {
    for (int col = 5; col <= 7; ++col) {
      EXPECT_EQ(saved[k], PatternAt(col, row).Attr << 8 | PatternAt(col, row).Char) << k;
      ++k;
    }
  }
  EXPECT_EQ(saved[k], 0);
  EXPECT_EQ(platform::CurrentWindow().Width(), 80);
  EXPECT_EQ(TheConsole().CursorX, 7);
  EXPECT_EQ(TheConsole().CursorY, 3);
  EXPECT_TRUE(PatternEverywhere());
}

TEST_F(FramedWindowTest, AnEmptyRectangleReadsNothing) {
  FillPattern();
  FramedWindows().SavedCells.fill(0xABCD);
  SaveScreenRect(10, 5, 9, 8);
  SaveScreenRect(10, 5, 12, 4);
  EXPECT_EQ(FramedWindows().SavedCells[0], 0xABCD);
}

TEST_F(FramedWindowTest, RestoreAloneWritesTheSavedCellsWhereverItIsTold) {
  FillPattern();
  SaveScreenRect(1, 1, 3, 2);
  RestoreScreenRect(10, 10, 12, 11);
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 3; ++col) {
      EXPECT_EQ(At(10 + col, 10 + row), PatternAt(1 + col, 1 + row));
    }
  }
  EXPECT_EQ(At(13, 10), PatternAt(13, 10));
  EXPECT_EQ(TheConsole().CursorX, 12);
  EXPECT_EQ(TheConsole().CursorY, 11);
}

TEST_F(FramedWindowTest, ASecondWindowOverwritesTheSavedCellsOfTheFirst) {
  FillPattern();
  OpenFramedWindow(1, 1, 20, 10, "first", 1, 14);
  OpenFramedWindow(5, 3, 15, 8, "second", 4, 15);
  CloseFramedWindow(5, 3, 15, 8);
  ExpectBox(1, 1, 20, 10, 0x1E, TopEdge(18, "first", 7));
  CloseFramedWindow(1, 1, 20, 10);
  // The first cells of the buffer are now those under the second window: a blank of the first.
  EXPECT_EQ(At(1, 1), (Cell{' ', 0x1E}));
  EXPECT_EQ(At(20, 10), PatternAt(20, 10));  // beyond them the first window's own cells remain
}

}  // namespace
}  // namespace screen
