/*
 * Drives the memo editor and its viewer without a real screen or keyboard: a text is loaded into a
 * string collection, an editor is set up on it, and keys go in one at a time through HandleKey or
 * are queued on the console for Run. The results are read back from three places, namely the
 * collection, the editor's own accessors and the cells of the console. Editor, viewer, console and
 * colours are shared module state, so the fixture resets them around each test. A window has to be
 * set before the editor is set up, because Init takes its sizes from it.
 */
#include "screen/memoedit/memo_editor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/string_collection.h"
#include "engine/memo/memo_file.h"
#include "platform/screen.h"
#include "screen/memoedit/memo_viewer.h"
#include "screen/toolkit/keyboard.h"
#include "testsupport/test_support.h"

namespace screen {
namespace {

using platform::Cell;
using platform::TheConsole;
namespace key = platform::key;

// Kept as int although a line stores its ending in a byte, so that LinesOf can answer -1 for a
// null item without meeting a real ending.
constexpr int kHard = engine::kHardLineEnd;
constexpr int kSoft = engine::kSoftLineEnd;
// Yellow on blue, the normal colours of the catalog.
constexpr uint8_t kNormal = 0x1E;
constexpr char kRule = static_cast<char>(205);
const std::string kKeyHelp = " F10 to Quit    ESC to Abort";

// A memo as its lines: each line's Ending and text.
using Text = std::vector<std::pair<int, std::string>>;

std::pair<int, std::string> Hard(std::string text) {
  return {kHard, std::move(text)};
}
std::pair<int, std::string> Soft(std::string text) {
  return {kSoft, std::move(text)};
}

// Resizing both pads and cuts: "fin" becomes 80 characters with 77 blanks, but a text longer than
// `width` silently loses its end. An expected text that may be too long has to be cut on purpose
// by the caller, as ExpectConsistent does.
std::string Padded(std::string text, int width = 80) {
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

// Lines "line 0", "line 1", ... ending hard.
Text Numbered(int count) {
  Text text;
  for (int i = 0; i < count; ++i) text.push_back(Hard("line " + std::to_string(i)));
  return text;
}

// Holds the text under edit and the helpers that press keys and read the outcome. The editor works
// on `lines_` in place and keeps its address, so a test changes the text through keys and looks at
// the same collection afterwards.
class MemoEditorTest : public testing::Test {
 protected:
  // The order matters: the console is reset first, then the colours are chosen, and the window is
  // cleared last so that its blank cells already carry the normal attribute. Resetting the editors
  // makes a test independent of whatever ran before it.
  void SetUp() override {
    TheConsole().Reset();
    Keyboard().Reset();
    MemoEditors().Reset();
    // Foreground 14 on background 1 gives the attribute 1 * 16 + 14 = 30 = 0x1E, which is the
    // value of kNormal.
    SetColours(14, 11, 1, 1, 7);
    UseNormalColours();
    platform::ClearWindow();
  }
  // Runs while `lines_` still exists. The editors outlive the fixture, so their pointer to the
  // collection has to be dropped here, before the fixture is destroyed.
  void TearDown() override {
    MemoEditors().Reset();
    TheConsole().Reset();
  }

  static MemoEditor& Editor() { return MemoEditors().Editor; }
  static MemoViewer& Viewer() { return MemoEditors().Viewer; }

  // Empties the collection first, so a test can call it again for each of its cases and start from
  // exactly the given lines.
  void Load(const Text& text) {
    lines_.FreeAll();
    for (const auto& [ending, line] : text) lines_.AddLine(static_cast<uint8_t>(ending), line);
  }
  MemoEditor& Edit(const Text& text, int16_t wrapWidth = 70) {
    Load(text);
    Editor().Init(lines_, wrapWidth);
    return Editor();
  }

  // Hands each key to `viewer` (the editor by default); answers the keys as they came back.
  static std::vector<uint16_t> Press(std::initializer_list<uint16_t> keys,
                                     MemoViewer& viewer = Editor()) {
    // The codes are copied before use because HandleKey sets a handled key to 0. The answer
    // therefore reads as one entry per key: 0 for a key that was taken, the code itself for one
    // that was not.
    std::vector<uint16_t> left;
    for (uint16_t code : keys) {
      uint16_t k = code;
      viewer.HandleKey(k);
      left.push_back(k);
    }
    return left;
  }
  static void PressTimes(uint16_t code, int times, MemoViewer& viewer = Editor()) {
    for (int i = 0; i < times; ++i) {
      uint16_t k = code;
      viewer.HandleKey(k);
    }
  }
  // Checks after each character that the editor took the key. A failed ASSERT leaves only this
  // function, so the calling test goes on; what is typed may wrap, and the cursor may end on
  // another line than the one it started on.
  static void Type(std::string_view text) {
    for (char c : text) {
      uint16_t k = platform::BiosKeyForChar(static_cast<uint8_t>(c));
      Editor().HandleKey(k);
      ASSERT_EQ(k, 0) << "typing " << c;
    }
  }
  // Puts the cursor on line `line`, column `column` of a text that fits the window.
  static void MoveTo(int line, int column) {
    PressTimes(key::kCtrlPgUp, 1);
    PressTimes(key::kCtrlHome, 1);
    PressTimes(key::kDown, line);
    PressTimes(key::kHome, 1);
    PressTimes(key::kRight, column);
    ASSERT_EQ(Editor().CurrentLine(), line);
    ASSERT_EQ(Editor().TextColumn(), column);
  }

  // A null item is reported as ending -1 with the text "<null>", so it cannot pass for an empty
  // line in a comparison.
  static Text LinesOf(const engine::StringCollection& lines) {
    Text text;
    for (int i = 0; i < lines.Count(); ++i) {
      const engine::TextLine* line = lines.Items()[i];
      text.emplace_back(line ? line->Ending : -1, line ? line->Text : "<null>");
    }
    return text;
  }
  // Reads the collection and not the editor's working copy of the current line. That is enough
  // after a handled key, since Draw puts the working copy back first.
  Text Now() const { return LinesOf(lines_); }
  // Drops the endings and the line breaks, leaving only the characters in order. Wrapping just
  // moves characters between lines, so this string must stay the same through any reflow; a
  // difference means a character was lost, doubled or moved.
  std::string Joined() const {
    std::string all;
    for (const auto& [ending, line] : Now()) all += line;
    return all;
  }

  // Takes the row first, while the console takes the column first. Both are 1-based positions on
  // the whole screen, also when a smaller window is set: a window starting at column 11 is read
  // with `col` 11.
  static std::string Row(int row, int col = 1, int length = 80) {
    return TheConsole().Text(col, row, length);
  }
  static std::pair<int, int> Cursor() { return {TheConsole().CursorX, TheConsole().CursorY}; }

  // The window shows the lines from TopLine on, the cursor stands where the editor says and the
  // editor's state agrees with the lines.
  void ExpectConsistent(const MemoViewer& v, bool editor = true) const {
    // The checks that guard an index are ASSERTs, as the lines below index the collection with the
    // current line. The item is also dereferenced unchecked, so this helper is for texts without
    // null items.
    ASSERT_GE(lines_.Count(), 1);
    EXPECT_EQ(v.KnownLines(), lines_.Count());
    ASSERT_GE(v.CurrentLine(), 0);
    ASSERT_LT(v.CurrentLine(), lines_.Count());
    EXPECT_GE(v.CurrentLine(), v.TopLine());
    EXPECT_LT(v.CurrentLine(), v.TopLine() + v.TextRows());
    EXPECT_EQ(v.CurrentLine() - v.TopLine(), v.WinRow());
    EXPECT_EQ(v.CurrentText(), lines_.Items()[v.CurrentLine()]->Text);
    for (int i = 0; i < lines_.Count(); ++i) {
      ASSERT_LE(lines_.Items()[i]->Text.size(), 255u) << "line " << i;
    }
    // Compares whole screen rows from row 1 on, so it holds only while the window is the full 80
    // by 25 screen. A longer line is expected cut at column 80, and rows past the last line are
    // expected blank, which catches remains of an earlier drawing.
    for (int row = 0; row < v.TextRows(); ++row) {
      int index = v.TopLine() + row;
      std::string expected = index < lines_.Count() ? lines_.Items()[index]->Text : "";
      ASSERT_EQ(Row(row + 1), Padded(expected.substr(0, 80))) << "row " << row + 1;
    }
    EXPECT_EQ(Row(25, 65, 11), Padded("Line: " + std::to_string(v.CurrentLine() + 1), 11));
    // The viewer has no column of its own and leaves the cursor in column 1; only the editor's
    // cursor follows the text, one higher than its 0-based window column.
    int column = editor ? v.WinColumn() + 1 : 1;
    EXPECT_EQ(Cursor(), std::make_pair(column, v.WinRow() + 1));
    if (editor) {
      EXPECT_LE(v.WinColumn(), static_cast<int>(v.CurrentText().size()));
      EXPECT_EQ(v.TextColumn(), v.WinColumn());
    }
  }

  // Googletest builds a new fixture object for each test, so this starts empty every time.
  engine::StringCollection lines_{50, 10};
};

// ---- Screen layout -------------------------------------------------------------------------

TEST_F(MemoEditorTest, FirstDrawingShowsTheTextTheRuleAndTheStatusRowInTheColoursInForce) {
  // The screen is cleared in 0x07 before the normal colours are put in force. Cells the editor
  // writes then show 0x1E and cells it leaves alone still show 0x07, which is how the attribute
  // checks further down tell them apart.
  platform::SetTextAttribute(0x07);
  platform::ClearWindow();
  UseNormalColours();
  Edit({Hard("Premi\x8Are ligne"), Soft("deuxi\x8Ame "), Hard("fin")});

  EXPECT_EQ(Row(1), Padded("Premi\x8Are ligne"));
  EXPECT_EQ(Row(2), Padded("deuxi\x8Ame "));
  EXPECT_EQ(Row(3), Padded("fin"));
  for (int row = 4; row <= 23; ++row) EXPECT_EQ(Row(row), Padded("")) << row;
  EXPECT_EQ(Row(24), std::string(80, kRule));
  // The fields add up to the full row: 28 characters of key help, 19 blanks up to column 47, the
  // mode in 48 to 52, two blanks, the column in 55 to 61, three blanks, the line in 65 to 75 and
  // five blanks to column 80.
  EXPECT_EQ(Row(25), kKeyHelp + std::string(19, ' ') + "[Ins]" + "  " + "Col:  1" + "   " +
                         "Line: 1    " + std::string(5, ' '));
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));

  // Everything written is in the attribute in force; the cells of the status row that carry no
  // text keep the colours of the cleared screen.
  for (int row = 1; row <= 24; ++row) {
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(TheConsole().At(col, row).Attr, kNormal);
  }
  auto attrAt = [](int col) { return TheConsole().At(col, 25).Attr; };
  for (int col = 1; col <= 28; ++col) EXPECT_EQ(attrAt(col), kNormal) << col;
  for (int col = 29; col <= 47; ++col) EXPECT_EQ(attrAt(col), 0x07) << col;
  for (int col = 48; col <= 52; ++col) EXPECT_EQ(attrAt(col), kNormal) << col;
  for (int col = 55; col <= 61; ++col) EXPECT_EQ(attrAt(col), kNormal) << col;
  for (int col = 65; col <= 75; ++col) EXPECT_EQ(attrAt(col), kNormal) << col;
  for (int col = 76; col <= 80; ++col) EXPECT_EQ(attrAt(col), 0x07) << col;

  EXPECT_EQ(platform::TextAttribute(), kNormal);  // the editor sets no colours
  EXPECT_EQ(Editor().WindowWidth(), 80);
  EXPECT_EQ(Editor().TextRows(), 23);
  EXPECT_EQ(Editor().WrapWidth(), 70);
  EXPECT_TRUE(Editor().InsertOn());
  EXPECT_FALSE(Editor().Modified());
}

TEST_F(MemoEditorTest, StatusRowFollowsTheCursor) {
  Edit(Numbered(30));
  PressTimes(key::kDown, 11);
  PressTimes(key::kRight, 4);
  EXPECT_EQ(Row(25, 48, 33), Padded("[Ins]  Col:  5   Line: 12", 33));
  // The cursor is at column 4 and 11 letters are typed, which makes 15, shown as 16. With two
  // digits the number fills its field and the padding blank of "Col:  5" is gone.
  Type("abcdefghijk");
  EXPECT_EQ(Row(25, 55, 7), "Col: 16");
  PressTimes(key::kUp, 3);  // "line 8" is shorter: the cursor goes to its end
  EXPECT_EQ(Row(25, 48, 33), Padded("[Ins]  Col:  7   Line: 9", 33));
  EXPECT_EQ(Cursor(), std::make_pair(7, 9));
  Press({key::kIns});
  EXPECT_EQ(Row(25, 48, 5), "[OvL]");
  Press({key::kIns});
  EXPECT_EQ(Row(25, 48, 5), "[Ins]");
}

TEST_F(MemoEditorTest, EmptyMemoGetsOneEmptyLineAndIsFirstDrawnByTheFirstKey) {
  Edit({});
  EXPECT_EQ(Now(), (Text{Hard("")}));
  EXPECT_EQ(Editor().KnownLines(), 1);
  // The rule and the key help are already there, but no mode, column or line number: for an empty
  // memo Init adds a line without calling Draw. The Right key below has nowhere to go, yet it
  // counts as handled and so brings the first drawing.
  EXPECT_EQ(Row(24), std::string(80, kRule));
  EXPECT_EQ(Row(25), Padded(kKeyHelp));
  EXPECT_FALSE(Editor().Modified());

  EXPECT_EQ(Press({key::kRight}), std::vector<uint16_t>{0});
  EXPECT_EQ(Row(25, 48, 33), Padded("[Ins]  Col:  1   Line: 1", 33));
  Type("Bonjour");
  EXPECT_EQ(Now(), (Text{Hard("Bonjour")}));
  EXPECT_EQ(Row(1), Padded("Bonjour"));
  EXPECT_EQ(Cursor(), std::make_pair(8, 1));
}

TEST_F(MemoEditorTest, EmptyMemoEndedAtOnceKeepsItsOneLine) {
  const std::pair<uint16_t, bool> cases[] = {{key::kF10, true}, {key::kEsc, false}};
  for (auto [ending, kept] : cases) {
    SCOPED_TRACE(ending == key::kEsc ? "Esc" : "F10");
    TheConsole().Keys.clear();
    // Wipes what the case before has drawn, so that the check after Edit sees only what this Init
    // puts on the screen.
    platform::ClearWindow();
    Edit({});
    ASSERT_EQ(Row(25), Padded(kKeyHelp));
    TheConsole().TypeKeys({ending});
    EXPECT_EQ(Editor().Run(), kept);
    EXPECT_EQ(Now(), (Text{Hard("")}));
    EXPECT_FALSE(Editor().Modified());
    // The key that ended the editor drew the memo for the first time.
    EXPECT_EQ(Row(25, 48, 33), Padded("[Ins]  Col:  1   Line: 1", 33));
    ExpectConsistent(Editor());
  }
}

// ---- The viewer ----------------------------------------------------------------------------

TEST_F(MemoEditorTest, ViewerShowsAndMovesButNeverChangesTheText) {
  const Text text = {Hard("un"), Hard("deux"), Soft("trois "), Hard("quatre")};
  Load(text);
  Viewer().Init(lines_);
  EXPECT_EQ(Row(1), Padded("un"));
  EXPECT_EQ(Row(4), Padded("quatre"));
  EXPECT_EQ(Row(25), Padded(kKeyHelp + std::string(36, ' ') + "Line: 1    "));
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));

  // The editing keys are not the viewer's: left as they are, nothing drawn, nothing changed.
  const std::vector<uint16_t> editing = {platform::BiosKeyForChar('x'),
                                         key::kDel,
                                         key::kBackspace,
                                         key::kEnter,
                                         key::kIns,
                                         key::kCtrlY,
                                         key::kShiftF10};
  // Each code is checked on its own copy, since a key the viewer does not know must come back
  // unchanged and not as 0.
  for (uint16_t code : editing) {
    uint16_t k = code;
    Viewer().HandleKey(k);
    EXPECT_EQ(k, code);
  }
  EXPECT_EQ(Now(), text);

  EXPECT_EQ(Press({key::kDown, key::kDown, key::kEnd, key::kRight}, Viewer()),
            (std::vector<uint16_t>{0, 0, 0, 0}));
  EXPECT_EQ(Viewer().CurrentLine(), 2);
  EXPECT_EQ(Cursor(), std::make_pair(1, 3));  // the viewer's cursor stays in column 1
  EXPECT_EQ(Row(25, 65, 11), "Line: 3    ");
  EXPECT_EQ(Row(25, 48, 14), std::string(14, ' '));  // no mode, no column
  ExpectConsistent(Viewer(), false);

  TheConsole().TypeKeys({key::kDown, platform::BiosKeyForChar('z'), key::kF10});
  EXPECT_TRUE(Viewer().Run());
  EXPECT_EQ(Now(), text);
  EXPECT_EQ(Viewer().CurrentLine(), 3);
}

TEST_F(MemoEditorTest, ViewerOfAnEmptyMemoDrawsNothingButTheRuleAndTheKeys) {
  Viewer().Init(lines_);
  EXPECT_EQ(Row(24), std::string(80, kRule));
  EXPECT_EQ(Row(25), Padded(kKeyHelp));
  EXPECT_EQ(Press({key::kDown, key::kPgDn, key::kCtrlPgDn}, Viewer()),
            (std::vector<uint16_t>{0, 0, 0}));
  EXPECT_EQ(Row(25), Padded(kKeyHelp));
  EXPECT_EQ(Viewer().TopLine(), 0);
  EXPECT_EQ(lines_.Count(), 0);
  EXPECT_FALSE(Viewer().Run());  // headless without keys: Esc
}

// ---- Typing and word wrap ------------------------------------------------------------------

TEST_F(MemoEditorTest, The70thCharacterWithoutABlankEndsTheLineSoftAndOpensANewHardLine) {
  Edit({});
  Type(std::string(69, 'a'));
  EXPECT_EQ(Now(), (Text{Hard(std::string(69, 'a'))}));
  EXPECT_EQ(Row(25, 55, 7), "Col: 70");
  // The line now reaches 70 characters. No blank or hyphen is found on the way back to position 0,
  // so the break falls at the width itself and the remainder is empty. The cursor, at column 70,
  // is not before the break and goes to column 70 - 70 = 0 of the new line.
  Type("a");
  EXPECT_EQ(Now(), (Text{Soft(std::string(70, 'a')), Hard("")}));
  EXPECT_EQ(Editor().CurrentLine(), 1);
  EXPECT_EQ(Cursor(), std::make_pair(1, 2));
  EXPECT_EQ(Row(1), Padded(std::string(70, 'a')));
  EXPECT_EQ(Row(25, 48, 33), Padded("[Ins]  Col:  1   Line: 2", 33));
  Type("b");
  EXPECT_EQ(Now(), (Text{Soft(std::string(70, 'a')), Hard("b")}));
  ExpectConsistent(Editor());
}

TEST_F(MemoEditorTest, TypingWrapsWordsAtTheWrapWidth) {
  struct Case {
    int16_t Width;
    std::string Typed;
    Text Expected;
    int CursorLine;
    int CursorColumn;
  };
  // For "hello wonderful world" at width 10, the d of "hello wond" is the tenth character. The
  // search back finds the blank at position 6, so "hello " stays and "wond" moves down with the
  // cursor at 10 - 6 = 4. Six characters later "wonderful " is ten long and ends in a blank, so it
  // breaks there with nothing left over.
  const Case cases[] = {
      // A blank typed as the last character that fits ends the line there.
      {20,
       "the quick brown fox jumps over the lazy dog",
       {Soft("the quick brown fox "), Soft("jumps over the lazy "), Hard("dog")},
       2,
       3},
      // A word that does not fit goes on to the next line with the cursor.
      {10, "hello wonderful world", {Soft("hello "), Soft("wonderful "), Hard("world")}, 2, 5},
      // A hyphen is a break too and stays at the end of its line.
      {10, "well-known fact", {Soft("well-"), Soft("known "), Hard("fact")}, 2, 4},
      // A hyphen that is the last character that fits is no break there: the line breaks at the
      // break before it, and the hyphen goes on with its word.
      {5, "ab-d-", {Soft("ab-"), Hard("d-")}, 1, 2},
      // A word longer than the width is cut at the width.
      {8, "abcdefghijklmnopq", {Soft("abcdefgh"), Soft("ijklmnop"), Hard("q")}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    Edit({}, c.Width);
    Type(c.Typed);
    EXPECT_EQ(Now(), c.Expected);
    EXPECT_EQ(Editor().CurrentLine(), c.CursorLine);
    EXPECT_EQ(Editor().TextColumn(), c.CursorColumn);
    ExpectConsistent(Editor());
    // At most the width, and not below it: a line that breaks at its last character, such as
    // "wonderful " at width 10, keeps all ten characters. The line being typed is wrapped as soon
    // as it reaches the width.
    for (const auto& [ending, line] : Now()) EXPECT_LE(line.size(), std::size_t(c.Width));
  }
}

TEST_F(MemoEditorTest, TypingIntoAParagraphReflowsTheFollowingSoftLinesAndTheCursorStaysWithIt) {
  Edit({Soft("one two "), Soft("three four "), Hard("five"), Hard("other")}, 12);
  MoveTo(0, 4);
  Type("sixty");
  // The moved rest joins "three four " and overflows again, then "three four " joins "five" and
  // overflows a third time. There the paragraph ends, so "five" gets a new hard-ended line and
  // "other" is not touched.
  EXPECT_EQ(Now(), (Text{Soft("one "), Soft("sixtytwo "), Soft("three four "), Hard("five"),
                         Hard("other")}));
  EXPECT_EQ(Editor().CurrentLine(), 1);
  EXPECT_EQ(Editor().TextColumn(), 5);
  // "sixty two " has 10 characters, still below 12, so this blank causes no reflow and the cursor
  // just moves from column 5 to 6.
  Type(" ");
  EXPECT_EQ(Now(), (Text{Soft("one "), Soft("sixty two "), Soft("three four "), Hard("five"),
                         Hard("other")}));
  EXPECT_EQ(Cursor(), std::make_pair(7, 2));
  ExpectConsistent(Editor());
}

TEST_F(MemoEditorTest, WhereTheCursorGoesWhenItsLineIsSplit) {
  struct Case {
    int Column;  // where "x" is typed into "aaa bbbb" at width 9
    Text After;
    int CursorLine;
    int CursorColumn;
  };
  // The x makes 9 characters out of 8, so every case splits. In the first two the break follows
  // position 5 and the cursor, at 3 or 4 after typing, is before it and stays. In the third the
  // break follows position 4 and the cursor at 7 goes on to column 7 - 4 = 3.
  const Case cases[] = {
      // Before the break: the cursor stays on the first part.
      {2, {Soft("aaxa "), Hard("bbbb")}, 0, 3},
      // Before the blank that becomes the break: it stays before that blank.
      {3, {Soft("aaax "), Hard("bbbb")}, 0, 4},
      // Inside the word that moves: it goes with its character.
      {6, {Soft("aaa "), Hard("bbxbb")}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Column);
    Edit({Hard("aaa bbbb")}, 9);
    MoveTo(0, c.Column);
    Type("x");
    EXPECT_EQ(Now(), c.After);
    EXPECT_EQ(Editor().CurrentLine(), c.CursorLine);
    EXPECT_EQ(Editor().TextColumn(), c.CursorColumn);
    ExpectConsistent(Editor());
  }
}

TEST_F(MemoEditorTest, CharactersTypedWhereALineBreaksStayInTheOrderTyped) {
  struct Case {
    Text Before;
    int16_t Width;
    int Column;  // where "xy" is typed
    Text After;
    int CursorLine;
    int CursorColumn;
  };
  // In the second case the x gives "abcdefxg", cut at 8 with an empty rest, and the cursor stays
  // at column 7 before the g. The y then makes nine characters, so the g moves to the next line
  // and the cursor, now at 8, goes to its start. Had the cursor moved on at the x, the y would
  // have landed behind the g.
  const Case cases[] = {
      // Just before the blank at the break.
      {{Hard("aaa bbbb")}, 9, 3, {Soft("aaaxy "), Hard("bbbb")}, 0, 5},
      // Just before the last character of a word cut at the wrap width.
      {{Hard("abcdefg")}, 8, 6, {Soft("abcdefxy"), Hard("g")}, 1, 0},
      // At the end of a full line the cursor goes on with what it typed.
      {{Hard("abcdefg")}, 8, 7, {Soft("abcdefgx"), Hard("y")}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Column);
    Edit(c.Before, c.Width);
    MoveTo(0, c.Column);
    Type("xy");
    EXPECT_EQ(Now(), c.After);
    EXPECT_EQ(Editor().CurrentLine(), c.CursorLine);
    EXPECT_EQ(Editor().TextColumn(), c.CursorColumn);
    ExpectConsistent(Editor());
  }
}

TEST_F(MemoEditorTest, WrapWidthIsKeptBetweenOneAndTheWindowWidth) {
  const std::pair<int16_t, int16_t> cases[] = {{70, 70}, {80, 80}, {200, 80},
                                               {1, 1},   {0, 1},   {-5, 1}};
  for (auto [given, kept] : cases) {
    Edit({}, given);
    EXPECT_EQ(Editor().WrapWidth(), kept) << given;
  }
  // At width 1 every character is a line of its own, and typing comes to an end.
  Edit({}, 0);
  // Each cut takes one character off the line, even with no break found, so the rest gets shorter
  // until it is empty and the loop in Wrap stops. That is why the width must not be 0.
  Type("ab");
  EXPECT_EQ(Now(), (Text{Soft("a"), Soft("b"), Hard("")}));
}

TEST_F(MemoEditorTest, AWrapOfTheLastLineOfASoftEndedParagraphAddsAHardEndedLine) {
  struct Case {
    std::string Name;
    Text Before;
    std::vector<uint16_t> Moves;
  };
  const Case cases[] = {
      {"loaded so", {Soft("aaa bbb")}, {key::kEnd}},
      // Ctrl-Y on the hard-ended last line leaves the soft-ended line above it last.
      {"left so by Ctrl-Y", {Soft("aaa bbb"), Hard("gone")}, {key::kDown, key::kCtrlY, key::kEnd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Edit(c.Before, 8);
    for (uint16_t code : c.Moves) Press({code});
    // Both cases have to arrive at the same starting text: a single soft-ended line with nothing
    // after it.
    ASSERT_EQ(Now(), (Text{Soft("aaa bbb")}));
    // "aaa bbbc" reaches the width of 8 and breaks after the blank. The soft end promises a
    // following line, but there is none to load, so Wrap adds an empty one, which ends hard and
    // closes the paragraph.
    Type("c");
    EXPECT_EQ(Now(), (Text{Soft("aaa "), Hard("bbbc")}));
    EXPECT_EQ(Editor().CurrentLine(), 1);
    EXPECT_EQ(Editor().TextColumn(), 4);
    ExpectConsistent(Editor());
  }
}

TEST_F(MemoEditorTest, TheCursorGoesDownWithItsWordThroughCascadedSplits) {
  // A line longer than the wrap width (a memo read at 70 characters, edited in a narrower
  // window) splits twice when typed into, and the word typed into goes down two lines with the
  // cursor.
  struct Case {
    std::string Name;
    Text Before;
    int Column;  // where "s" is typed into line 0 at width 10
    Text After;
    int CursorColumn;
  };
  // In the first case the s puts the cursor at column 19 of "one two three fours". The first break
  // follows position 8 and leaves it at 11 in "three fours"; the second follows position 6 and
  // leaves it at 5. This works because Wrap moves the current line on before it looks for the next
  // break, so the cursor's line is recognised again.
  const Case cases[] = {
      {"a hard-ended line",
       {Hard("one two three four")},
       18,
       {Soft("one two "), Soft("three "), Hard("fours")},
       5},
      {"into the next line of the paragraph",
       {Soft("one two three four "), Hard("fiv")},
       18,
       {Soft("one two "), Soft("three "), Hard("fours fiv")},
       5},
      {"in the middle of the word",
       {Hard("one two three four")},
       16,
       {Soft("one two "), Soft("three "), Hard("fosur")},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Edit(c.Before, 10);
    MoveTo(0, c.Column);
    Type("s");
    EXPECT_EQ(Now(), c.After);
    EXPECT_EQ(Editor().CurrentLine(), 2);
    EXPECT_EQ(Editor().TextColumn(), c.CursorColumn);
    ExpectConsistent(Editor());
  }
}

TEST_F(MemoEditorTest, ACharacter8DhIsRefusedWithTheWarningBeepAndOthersFrom80hUpAreTyped) {
  // 8Dh is the soft line end of the memo file: typed into a line it would come back from the
  // file as a line end, and the character would be lost.
  std::string everyCharacter;
  // The counter is an int because a byte could never exceed 0xFF and the loop would not end. The
  // 224 characters are more than one line holds at width 70, which is why the cases compare the
  // joined text and not the lines.
  for (int c = 0x20; c <= 0xFF; ++c) everyCharacter += static_cast<char>(c);
  std::string allButSoftEnd = everyCharacter;
  // The string starts at 20h, so a character's position is its code less 20h: 8Dh stands at 109.
  allButSoftEnd.erase(0x8D - 0x20, 1);
  struct Case {
    std::string Name;
    Text Before;
    std::vector<uint16_t> Moves;
    std::string Typed;
    std::string After;  // the characters of all lines
    int Beeps;
    bool Modified;
  };
  // Written as single characters because b is a hexadecimal digit: in a string literal, "\x8Db"
  // would be read as one escape.
  const std::string between{'z', '\x8D', 'b'};
  const Case cases[] = {
      {"between two letters", {}, {}, between, "zb", 1, true},
      {"alone", {Hard("abc")}, {key::kEnd}, "\x8D", "abc", 1, false},
      {"in overwrite mode", {Hard("abc")}, {key::kIns}, "\x8D", "abc", 1, false},
      {"its neighbours", {}, {}, "\x82\x8A\x8C\x8E", "\x82\x8A\x8C\x8E", 0, true},
      {"every character from 20h to FFh", {}, {}, everyCharacter, allButSoftEnd, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Beeps are counted over the whole test, so the count has to start from 0 for each case.
    TheConsole().BeepCount = 0;
    Edit(c.Before);
    for (uint16_t code : c.Moves) Press({code});
    Type(c.Typed);  // every key is handled
    EXPECT_EQ(Joined(), c.After);
    EXPECT_EQ(TheConsole().BeepCount, c.Beeps);
    EXPECT_EQ(Editor().Modified(), c.Modified);
    EXPECT_EQ(Joined().find('\x8D'), std::string::npos);
    ExpectConsistent(Editor());
  }
  Edit({});
  // The refused character moves nothing: the b lands directly behind the z and the cursor ends at
  // column 2, not 3.
  Type(between);
  EXPECT_EQ(Now(), (Text{Hard("zb")}));
  EXPECT_EQ(Editor().TextColumn(), 2);
}

// ---- Insert and overwrite ------------------------------------------------------------------

TEST_F(MemoEditorTest, InsTogglesOverwriteWhichReplacesAndAppendsAtTheEnd) {
  Edit({Hard("abcd")});
  MoveTo(0, 1);
  Press({key::kIns});
  EXPECT_FALSE(Editor().InsertOn());
  EXPECT_FALSE(Editor().Modified());
  EXPECT_EQ(Row(25, 48, 5), "[OvL]");
  Type("XY");
  EXPECT_EQ(Now(), (Text{Hard("aXYd")}));
  // The Z replaces the d in column 3. The cursor is then at column 4, the length of the line, so
  // the W has nothing to replace and is appended.
  Type("ZW");
  EXPECT_EQ(Now(), (Text{Hard("aXYZW")}));
  EXPECT_EQ(Editor().TextColumn(), 5);
  Press({key::kIns});
  EXPECT_EQ(Row(25, 48, 5), "[Ins]");
  PressTimes(key::kLeft, 2);
  Type("-");
  EXPECT_EQ(Now(), (Text{Hard("aXY-ZW")}));
  EXPECT_TRUE(Editor().Modified());
}

TEST_F(MemoEditorTest, OverwriteModeAppendingUpToTheWrapWidthWrapsAsInsertModeDoes) {
  struct Case {
    int16_t Width;
    std::string Typed;
    Text Expected;
  };
  const Case cases[] = {
      {8, "abcdefgh", {Soft("abcdefgh"), Hard("")}},
      {10, "hello wonderful world", {Soft("hello "), Soft("wonderful "), Hard("world")}},
      {10, "well-known fact", {Soft("well-"), Soft("known "), Hard("fact")}},
      {20,
       "the quick brown fox jumps over the lazy dog",
       {Soft("the quick brown fox "), Soft("jumps over the lazy "), Hard("dog")}},
  };
  for (const Case& c : cases) {
    for (bool insert : {true, false}) {
      SCOPED_TRACE(c.Typed + (insert ? " inserted" : " overwritten"));
      Edit({}, c.Width);
      // Init always starts in insert mode, so one Ins per case is enough to reach overwrite mode.
      // Typing at the end of a line appends in both modes, and after a wrap the cursor is again at
      // the end of the text, so the two must give equal lines.
      if (!insert) Press({key::kIns});
      Type(c.Typed);
      EXPECT_EQ(Now(), c.Expected);
      EXPECT_EQ(Editor().InsertOn(), insert);
      EXPECT_EQ(Editor().CurrentLine(), static_cast<int>(c.Expected.size()) - 1);
      EXPECT_EQ(Editor().TextColumn(), static_cast<int>(c.Expected.back().second.size()));
      ExpectConsistent(Editor());
    }
  }
}

// ---- Enter ---------------------------------------------------------------------------------

TEST_F(MemoEditorTest, EnterSplitsTheLineAtTheCursorWithAHardEnd) {
  struct Case {
    Text Before;
    int Line;
    int Column;
    Text After;
  };
  // The text before the cursor goes into a new line with a hard end, and the rest stays in the old
  // line with the ending it had. At column 0 the new line is empty; at the end of the line the
  // rest is.
  const Case cases[] = {
      {{Hard("hello world"), Hard("x")}, 0, 5, {Hard("hello"), Hard(" world"), Hard("x")}},
      {{Hard("abc")}, 0, 0, {Hard(""), Hard("abc")}},
      {{Hard("abc")}, 0, 3, {Hard("abc"), Hard("")}},
      // The rest keeps the line's soft end.
      {{Soft("aaa bbb "), Hard("ccc")}, 0, 4, {Hard("aaa "), Soft("bbb "), Hard("ccc")}},
      {{Hard("a"), Hard("bc")}, 1, 1, {Hard("a"), Hard("b"), Hard("c")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Before.front().second);
    Edit(c.Before);
    MoveTo(c.Line, c.Column);
    Press({key::kEnter});
    EXPECT_EQ(Now(), c.After);
    EXPECT_EQ(Editor().CurrentLine(), c.Line + 1);
    EXPECT_EQ(Editor().TextColumn(), 0);
    EXPECT_TRUE(Editor().Modified());
    ExpectConsistent(Editor());
  }
}

TEST_F(MemoEditorTest, EnterInOverwriteModeOnlyMovesToTheStartOfTheNextLine) {
  const Text text = {Hard("abc"), Hard("def")};
  Edit(text);
  Press({key::kIns});
  MoveTo(0, 2);
  Press({key::kEnter});
  EXPECT_EQ(Now(), text);
  EXPECT_EQ(Editor().CurrentLine(), 1);
  EXPECT_EQ(Cursor(), std::make_pair(1, 2));
  PressTimes(key::kRight, 2);
  // There is no line after this one to go to and overwrite mode adds none, so only the column
  // changes. Modified is set all the same, as Enter sets it before anything else.
  Press({key::kEnter});  // on the last line: to its start
  EXPECT_EQ(Now(), text);
  EXPECT_EQ(Editor().CurrentLine(), 1);
  EXPECT_EQ(Cursor(), std::make_pair(1, 2));
  EXPECT_TRUE(Editor().Modified());
}

// ---- Backspace and Del ---------------------------------------------------------------------

TEST_F(MemoEditorTest, BackspaceDeletesBeforeTheCursorAndJoinsAtTheStartOfALine) {
  struct Case {
    std::string Name;
    Text Before;
    int Line;
    int Column;
    int16_t Width;
    Text After;
    int CursorLine;
    int CursorColumn;
  };
  const Case cases[] = {
      {"within the line", {Hard("abc")}, 0, 2, 70, {Hard("ac")}, 0, 1},
      {"at the very start", {Hard("abc"), Hard("d")}, 0, 0, 70, {Hard("abc"), Hard("d")}, 0, 0},
      {"line 2 of 3",
       {Hard("one"), Hard("two"), Hard("three")},
       1,
       0,
       70,
       {Hard("onetwo"), Hard("three")},
       0,
       3},
      {"keeps the removed line's end",
       {Hard("aaa "), Soft("bbb "), Hard("ccc")},
       1,
       0,
       70,
       {Soft("aaa bbb "), Hard("ccc")},
       0,
       4},
      {"a join that overflows wraps",
       {Hard("abcdef "), Hard("ghij klm"), Hard("z")},
       1,
       0,
       10,
       {Soft("abcdef "), Hard("ghij klm"), Hard("z")},
       1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Edit(c.Before, c.Width);
    MoveTo(c.Line, c.Column);
    Press({key::kBackspace});
    EXPECT_EQ(Now(), c.After);
    EXPECT_EQ(Editor().CurrentLine(), c.CursorLine);
    EXPECT_EQ(Editor().TextColumn(), c.CursorColumn);
    EXPECT_TRUE(Editor().Modified());
    ExpectConsistent(Editor());
  }
}

TEST_F(MemoEditorTest, DelDeletesUnderTheCursorAndJoinsTheNextLineAtTheEnd) {
  Edit({Hard("abc"), Soft("de "), Hard("f")});
  MoveTo(0, 2);
  Press({key::kDel});  // on the last character
  EXPECT_EQ(Now(), (Text{Hard("ab"), Soft("de "), Hard("f")}));
  EXPECT_EQ(Editor().TextColumn(), 2);
  // At the end of a line Del goes to the start of the next one and does a Backspace there. That is
  // why the cursor ends at column 2, the old length of "ab", and why the joined line has the soft
  // end of "de ".
  Press({key::kDel});  // after it: the next line joins, with its end
  EXPECT_EQ(Now(), (Text{Soft("abde "), Hard("f")}));
  EXPECT_EQ(Editor().CurrentLine(), 0);
  EXPECT_EQ(Editor().TextColumn(), 2);
  ExpectConsistent(Editor());
  MoveTo(1, 1);
  // No line follows, so CanJoin refuses and the text stays. Modified is set before that check.
  Press({key::kDel});  // at the end of the last line: nothing
  EXPECT_EQ(Now(), (Text{Soft("abde "), Hard("f")}));
  EXPECT_EQ(Editor().TextColumn(), 1);
  EXPECT_TRUE(Editor().Modified());
}

// ---- Ctrl-Y --------------------------------------------------------------------------------

TEST_F(MemoEditorTest, CtrlYDeletesTheLine) {
  struct Case {
    std::string Name;
    Text Before;
    int Line;
    Text After;
    int CurrentLine;
  };
  // Only a sole line is emptied in place; with more lines the current one is removed, except that
  // the first is kept. After removing the last line the one above becomes current, since no line
  // moves up into the gap.
  const Case cases[] = {
      {"the only line is emptied", {Hard("abc")}, 0, {Hard("")}, 0},
      {"the first of several stays", {Hard("a"), Hard("b")}, 0, {Hard("a"), Hard("b")}, 0},
      {"the second of three goes", {Hard("a"), Hard("b"), Hard("c")}, 1, {Hard("a"), Hard("c")}, 1},
      {"the last goes, the one above is current",
       {Hard("a"), Hard("b"), Hard("c")},
       2,
       {Hard("a"), Hard("b")},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Edit(c.Before);
    MoveTo(c.Line, 0);
    EXPECT_EQ(Press({key::kCtrlY}), std::vector<uint16_t>{0});
    EXPECT_EQ(Now(), c.After);
    EXPECT_EQ(Editor().CurrentLine(), c.CurrentLine);
    EXPECT_TRUE(Editor().Modified());
    ExpectConsistent(Editor());
  }
  // Any key with character code 19h is Ctrl-Y.
  Edit({Hard("x")});
  Press({0x0019});
  EXPECT_EQ(Now(), (Text{Hard("")}));
}

// ---- Moving, scrolling and paging ----------------------------------------------------------

TEST_F(MemoEditorTest, UpAndDownScrollTheWindowPastItsEdgesInBothDirections) {
  Edit(Numbered(100));
  PressTimes(key::kDown, 22);
  EXPECT_EQ(Editor().TopLine(), 0);
  EXPECT_EQ(Cursor(), std::make_pair(1, 23));
  Press({key::kDown});
  EXPECT_EQ(Editor().TopLine(), 1);
  EXPECT_EQ(Editor().CurrentLine(), 23);
  EXPECT_EQ(Row(1), Padded("line 1"));
  EXPECT_EQ(Row(23), Padded("line 23"));
  ExpectConsistent(Editor());

  PressTimes(key::kDown, 200);  // stops at the last line
  EXPECT_EQ(Editor().CurrentLine(), 99);
  EXPECT_EQ(Row(Editor().WinRow() + 1), Padded("line 99"));
  ExpectConsistent(Editor());

  // The number of presses is read once, before the first Up, so the cursor ends exactly on the top
  // row and the next Up has to scroll.
  PressTimes(key::kUp, Editor().WinRow());
  const int top = Editor().TopLine();
  EXPECT_EQ(Editor().WinRow(), 0);
  Press({key::kUp});
  EXPECT_EQ(Editor().TopLine(), top - 1);
  EXPECT_EQ(Row(1), Padded("line " + std::to_string(top - 1)));
  ExpectConsistent(Editor());
  PressTimes(key::kUp, 200);  // stops at the first line
  EXPECT_EQ(Editor().TopLine(), 0);
  EXPECT_EQ(Editor().CurrentLine(), 0);
  ExpectConsistent(Editor());
}

TEST_F(MemoEditorTest, PagingMovesTheWindowByTheTextRows) {
  Edit(Numbered(100));
  Press({key::kPgDn});
  EXPECT_EQ(Editor().TopLine(), 22);  // the old bottom line is the top line
  EXPECT_EQ(Row(1), Padded("line 22"));
  Press({key::kPgUp});
  EXPECT_EQ(Editor().TopLine(), 0);  // the first window again
  EXPECT_EQ(Row(1), Padded("line 0"));
  ExpectConsistent(Editor());

  // PgDn moves on by 23 - 1 = 22 lines, so one line stays in view. PgUp goes back by 24 and stops
  // at 0: from 44 to 20, from 99 to 75, and from 22 to 0. The two keys therefore do not cancel
  // each other once the window is away from the top.
  PressTimes(key::kPgDn, 2);
  EXPECT_EQ(Editor().TopLine(), 44);
  Press({key::kPgUp});
  EXPECT_EQ(Editor().TopLine(), 20);
  Press({key::kPgDn});
  EXPECT_EQ(Editor().TopLine(), 42);
  ExpectConsistent(Editor());

  PressTimes(key::kDown, 5);
  Press({key::kCtrlPgUp});  // first line at the top, the cursor keeps its row
  EXPECT_EQ(Editor().TopLine(), 0);
  EXPECT_EQ(Editor().CurrentLine(), 5);
  EXPECT_EQ(Cursor(), std::make_pair(1, 6));
  ExpectConsistent(Editor());

  Press({key::kCtrlPgDn});  // the last line alone at the top, with the cursor
  EXPECT_EQ(Editor().TopLine(), 99);
  EXPECT_EQ(Editor().CurrentLine(), 99);
  EXPECT_EQ(Row(1), Padded("line 99"));
  for (int row = 2; row <= 23; ++row) EXPECT_EQ(Row(row), Padded("")) << row;
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));
  ExpectConsistent(Editor());

  PressTimes(key::kPgDn, 3);  // nothing beyond the last line
  EXPECT_EQ(Editor().TopLine(), 99);
  Press({key::kPgUp});
  EXPECT_EQ(Editor().TopLine(), 75);
  ExpectConsistent(Editor());
}

TEST_F(MemoEditorTest, CtrlHomeAndCtrlEndGoToTheTopAndBottomRowOfTheWindow) {
  Edit(Numbered(100));
  PressTimes(key::kPgDn, 1);
  PressTimes(key::kDown, 3);
  Press({key::kCtrlEnd});
  EXPECT_EQ(Editor().CurrentLine(), 22 + 22);
  EXPECT_EQ(Cursor(), std::make_pair(1, 23));
  Press({key::kCtrlHome});
  EXPECT_EQ(Editor().CurrentLine(), 22);
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));

  Edit(Numbered(3));
  Press({key::kCtrlEnd});  // a short text: the last line
  EXPECT_EQ(Editor().CurrentLine(), 2);
  EXPECT_EQ(Cursor(), std::make_pair(1, 3));
  ExpectConsistent(Editor());
}

TEST_F(MemoEditorTest, HomeEndLeftAndRightMoveWithinTheLine) {
  Edit({Hard("abcdef"), Hard("xy")});
  struct Step {
    uint16_t Key;
    int Column;
  };
  // The steps run on one editor, each from where the last one ended. Down cuts column 6 to 2, the
  // length of "xy", and the Up after it stays at 2. The closing Ctrl-Y is on the first of two
  // lines, which is kept, so the cursor does not move either.
  const Step steps[] = {{key::kEnd, 6},  {key::kRight, 6}, {key::kLeft, 5},  {key::kHome, 0},
                        {key::kLeft, 0}, {key::kRight, 1}, {key::kRight, 2}, {key::kEnd, 6},
                        {key::kDown, 2}, {key::kUp, 2},    {key::kEnd, 6},   {key::kCtrlY, 6}};
  for (const Step& s : steps) {
    Press({s.Key});
    EXPECT_EQ(Editor().TextColumn(), s.Column) << std::hex << s.Key;
    EXPECT_EQ(Cursor().first, s.Column + 1);
  }
}

TEST_F(MemoEditorTest, DownOnTheBottomRowScrollsTheWindowOneLinePerPress) {
  Edit(Numbered(100));
  Press({key::kCtrlEnd});
  ASSERT_EQ(Editor().CurrentLine(), 22);
  for (int press = 1; press <= 5; ++press) {
    SCOPED_TRACE(press);
    Press({key::kDown});
    EXPECT_EQ(Editor().TopLine(), press);
    EXPECT_EQ(Editor().WinRow(), 22);
    EXPECT_EQ(Editor().CurrentLine(), 22 + press);
    EXPECT_EQ(Row(23), Padded("line " + std::to_string(22 + press)));
    ExpectConsistent(Editor());
  }

  // With the last line on the bottom row the cursor stays on that line. The window is fitted to
  // the row below it, though: it moves on by one line, the last line now one row up and the
  // bottom row blank; from there Down changes nothing.
  Edit(Numbered(30));
  Press({key::kCtrlEnd});
  PressTimes(key::kDown, 7);
  ASSERT_EQ(Editor().TopLine(), 7);
  ASSERT_EQ(Editor().CurrentLine(), 29);
  ASSERT_EQ(Editor().WinRow(), 22);
  for (int press = 1; press <= 3; ++press) {
    SCOPED_TRACE("at the end " + std::to_string(press));
    Press({key::kDown});
    EXPECT_EQ(Editor().TopLine(), 8);
    EXPECT_EQ(Editor().CurrentLine(), 29);
    EXPECT_EQ(Editor().WinRow(), 21);
    EXPECT_EQ(Row(23), Padded(""));
    ExpectConsistent(Editor());
  }
}

TEST_F(MemoEditorTest, EditingKeysScrollTheWindowToTheLineTheyLeaveTheCursorOn) {
  auto ch = [](char c) { return platform::BiosKeyForChar(static_cast<uint8_t>(c)); };
  struct Case {
    std::string Name;
    int Lines;
    int16_t Width;
    std::vector<uint16_t> Keys;
    int TopLine;
    int CurrentLine;
    int WinRow;
    int Column;
    std::string CurrentText;
  };
  const Case cases[] = {
      {"a wrap on the bottom row",
       30,
       10,
       {key::kCtrlEnd, key::kEnd, ch('x'), ch('y'), ch('z')},
       1,
       23,
       22,
       5,
       "22xyz"},
      {"Enter on the bottom row",
       30,
       70,
       {key::kCtrlEnd, key::kEnd, key::kEnter},
       1,
       23,
       22,
       0,
       ""},
      {"Enter in overwrite mode on the bottom row",
       30,
       70,
       {key::kIns, key::kCtrlEnd, key::kEnter},
       1,
       23,
       22,
       0,
       "line 23"},
      {"Backspace joining the top row to the line above the window",
       100,
       70,
       {key::kPgDn, key::kBackspace},
       21,
       21,
       0,
       7,
       "line 21line 22"},
      {"Ctrl-Y of the last line alone at the top",
       100,
       70,
       {key::kCtrlPgDn, key::kCtrlY},
       98,
       98,
       0,
       0,
       "line 98"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Edit(Numbered(c.Lines), c.Width);
    for (uint16_t code : c.Keys) Press({code});
    EXPECT_EQ(Editor().TopLine(), c.TopLine);
    EXPECT_EQ(Editor().CurrentLine(), c.CurrentLine);
    EXPECT_EQ(Editor().WinRow(), c.WinRow);
    EXPECT_EQ(Editor().TextColumn(), c.Column);
    EXPECT_EQ(Editor().CurrentText(), c.CurrentText);
    EXPECT_EQ(Row(c.WinRow + 1), Padded(c.CurrentText));
    ExpectConsistent(Editor());
  }
}

TEST_F(MemoEditorTest, AColumnCutBackOnAShorterLineStaysThereOnTheNextLine) {
  // The cursor keeps no wish for its old column: moved on from a shorter line, it stands where
  // it stood on that line.
  struct Case {
    std::string Name;
    int Line;  // starting at column 10
    uint16_t ToShortLine;
    uint16_t Away;
    int EndLine;
  };
  const Case cases[] = {
      {"Up, then Down", 2, key::kUp, key::kDown, 2},
      {"Down, then Up", 0, key::kDown, key::kUp, 0},
      {"Down, then Down", 0, key::kDown, key::kDown, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Edit({Hard("a long line of text"), Hard("abc"), Hard("another long line")});
    // Drawing on the line "abc" cuts the column from 10 to 3 and stores it as the text column as
    // well, so the 10 is already gone when the next key arrives.
    MoveTo(c.Line, 10);
    Press({c.ToShortLine});
    EXPECT_EQ(Editor().TextColumn(), 3);
    Press({c.Away});
    EXPECT_EQ(Editor().CurrentLine(), c.EndLine);
    EXPECT_EQ(Editor().TextColumn(), 3);
    EXPECT_EQ(Cursor(), std::make_pair(4, c.EndLine + 1));
    EXPECT_EQ(Row(25, 55, 7), "Col:  4");
    Type("X");
    EXPECT_EQ(Editor().CurrentText()[3], 'X');
    ExpectConsistent(Editor());
  }
}

// ---- Run and the changed flag --------------------------------------------------------------

TEST_F(MemoEditorTest, RunEndsOnF10WithTrueAndOnEscWithFalseLeavingTheLinesAsLastDrawn) {
  Edit({Hard("abc")});
  TheConsole().TypeKeys({key::kEnd});
  TheConsole().TypeText("de");
  TheConsole().TypeKeys({key::kF10, platform::BiosKeyForChar('z')});
  EXPECT_TRUE(Editor().Run());
  EXPECT_EQ(Now(), (Text{Hard("abcde")}));
  EXPECT_TRUE(Editor().Modified());
  // Only the z is left in the queue. It must be removed before the next part, or that Run would
  // read it first.
  EXPECT_EQ(TheConsole().Keys.size(), 1u);  // nothing read after F10

  Edit({Hard("abc")});
  TheConsole().Keys.clear();
  TheConsole().TypeKeys({key::kShiftF10, key::kEnter});  // Shift-F10 does not end the editor
  TheConsole().TypeKeys({key::kEsc});
  EXPECT_FALSE(Editor().Run());
  // The split made by Enter is still there after Esc. Run only reports how it ended and undoes
  // nothing, so a caller that wants the old text has to restore it itself.
  EXPECT_EQ(Now(), (Text{Hard(""), Hard("abc")}));
  EXPECT_TRUE(Editor().Modified());

  // Headless without keys every read answers Esc.
  Edit({Hard("abc")});
  EXPECT_FALSE(Editor().Run());
  EXPECT_EQ(Now(), (Text{Hard("abc")}));
  EXPECT_FALSE(Editor().Modified());
}

TEST_F(MemoEditorTest, ModifiedIsSetByEveryEditingKeyEvenWhenNothingChanged) {
  struct Case {
    std::string Name;
    std::vector<uint16_t> Keys;
    bool Modified;
  };
  // The flag says that an editing key was pressed, not that the text differs. The editing
  // operations set it before they look whether there is anything to do, so Backspace at the very
  // start counts too, while moving and Ins do not.
  const Case cases[] = {
      {"moving",
       {key::kDown, key::kUp, key::kPgDn, key::kPgUp, key::kHome, key::kEnd, key::kLeft,
        key::kRight, key::kCtrlHome, key::kCtrlEnd, key::kCtrlPgUp, key::kCtrlPgDn},
       false},
      {"Ins", {key::kIns, key::kIns}, false},
      {"Esc and F10", {key::kEsc, key::kF10}, false},
      {"an extended key of no use", {key::kF1, key::kShiftF10, key::kF9}, false},
      {"Backspace at the very start", {key::kBackspace}, true},
      {"Del at the very end", {key::kCtrlPgDn, key::kEnd, key::kDel}, true},
      {"Ctrl-Y on the first line", {key::kCtrlY}, true},
      {"Enter", {key::kEnter}, true},
      {"Enter in overwrite mode", {key::kIns, key::kCtrlPgDn, key::kEnter}, true},
      {"a typed blank", {platform::BiosKeyForChar(' ')}, true},
      {"a typed character from 80h up", {0x0082}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Edit({Hard("abc"), Hard("def")});
    for (uint16_t code : c.Keys) Press({code});
    EXPECT_EQ(Editor().Modified(), c.Modified);
  }
}

TEST_F(MemoEditorTest, KeysOfNoUseAreLeftAsTheyAreAndDrawNothing) {
  Edit({Hard("abc")});
  // Plants a mark where a drawing would write the first letter of "abc" and another where it would
  // write "Line:". Both survive only if the keys below draw nothing at all.
  TheConsole().At(1, 1) = Cell{'#', 0x4F};
  TheConsole().At(65, 25) = Cell{'#', 0x4F};
  // The last two codes probe the edges of the matching: 0001h is a control character with no
  // meaning here, and 2308h has the character code of Backspace but is another key, since
  // Backspace is compared as a whole code.
  for (uint16_t code : {key::kF1, key::kF2, key::kF9, key::kShiftF10, key::kTab, key::kShiftTab,
                        uint16_t{0x0001}, uint16_t{0x2308}}) {
    uint16_t k = code;
    Editor().HandleKey(k);
    EXPECT_EQ(k, code);
  }
  EXPECT_EQ(TheConsole().At(1, 1), (Cell{'#', 0x4F}));
  EXPECT_EQ(TheConsole().At(65, 25), (Cell{'#', 0x4F}));
  EXPECT_EQ(Now(), (Text{Hard("abc")}));
  EXPECT_FALSE(Editor().Modified());
}

// ---- Long lines and limits -----------------------------------------------------------------

TEST_F(MemoEditorTest, ALineOf255CharactersIsShownCutAndLosesNothingWhenTypedInto) {
  std::string words;
  while (words.size() < 255) words += "abcdefghi ";
  words.resize(255);
  Edit({Hard(words), Hard("next")});
  EXPECT_EQ(Row(1), words.substr(0, 80));
  EXPECT_EQ(Row(2), Padded("next"));

  Press({key::kEnd});  // the cursor stops at the window's last column
  EXPECT_EQ(Editor().TextColumn(), 79);
  EXPECT_EQ(Cursor(), std::make_pair(80, 1));
  EXPECT_EQ(Row(25, 55, 7), "Col: 80");

  // The Z goes in at column 79 and the cursor to 80. The first break follows position 70, a blank,
  // which leaves the cursor at column 10 of the next line. That line breaks after position 61, so
  // the cursor stays there, right behind the Z.
  Type("Z");
  std::string expected = words;
  expected.insert(79, "Z");
  EXPECT_EQ(Joined(), expected + "next");
  const Text now = Now();
  // Stops short of the last two lines, which are the hard-ended rest of the long line and "next".
  // Written as `i + 2 < size` so that nothing is subtracted from an unsigned size.
  for (std::size_t i = 0; i + 2 < now.size(); ++i) {
    EXPECT_EQ(now[i].first, kSoft) << i;
    EXPECT_LE(now[i].second.size(), 70u) << i;
  }
  EXPECT_EQ(now[now.size() - 2].first, kHard);
  EXPECT_EQ(now.back(), Hard("next"));
  // The cursor stays behind the typed Z.
  const std::string& line = Editor().CurrentText();
  ASSERT_GT(Editor().TextColumn(), 0);
  EXPECT_EQ(line[static_cast<std::size_t>(Editor().TextColumn() - 1)], 'Z');
  ExpectConsistent(Editor());
}

TEST_F(MemoEditorTest, TypingIntoALongWordOf255CharactersCutsItIntoLinesOfTheWrapWidth) {
  Edit({Hard(std::string(255, 'x'))});
  Type("y");
  EXPECT_EQ(Now(), (Text{Soft("y" + std::string(69, 'x')), Soft(std::string(70, 'x')),
                         Soft(std::string(70, 'x')), Hard(std::string(46, 'x'))}));
  EXPECT_EQ(Editor().CurrentLine(), 0);
  EXPECT_EQ(Editor().TextColumn(), 1);
  ExpectConsistent(Editor());

  // Overwriting in such a line changes no length, and still wraps it.
  Edit({Hard(std::string(255, 'x'))});
  Press({key::kIns});
  Type("o");
  EXPECT_EQ(Joined(), "o" + std::string(254, 'x'));
  // The length stays 255, which is three lines of 70 and one of 45. The check on the width comes
  // after the character is set, so a line loaded too long is wrapped even by an overwrite.
  EXPECT_EQ(lines_.Count(), 4);
}

TEST_F(MemoEditorTest, JoiningTwoLinesOf255CharactersKeepsEveryCharacter) {
  const std::string first(255, 'a');
  const std::string second = std::string(100, 'b') + " " + std::string(154, 'c');
  Edit({Hard(first), Hard(second), Hard("tail")});
  MoveTo(1, 0);
  // The join makes a working line of 510 characters, twice what a stored line may hold. Wrap cuts
  // it before anything is put back, so no line in the collection is ever that long.
  Press({key::kBackspace});
  EXPECT_EQ(Joined(), first + second + "tail");
  for (const auto& [ending, line] : Now()) EXPECT_LE(line.size(), 70u);
  EXPECT_EQ(Now().back(), Hard("tail"));
  ExpectConsistent(Editor());

  // Del at the cursor's last reachable column deletes there; it never joins a line whose end the
  // cursor cannot reach.
  Edit({Hard(first), Hard("tail")});
  Press({key::kEnd, key::kDel});
  EXPECT_EQ(Now(), (Text{Hard(std::string(254, 'a')), Hard("tail")}));
}

TEST_F(MemoEditorTest, NothingIsWrittenOutsideANarrowWindow) {
  // Fills the screen with a pattern the editor does not write, so that the sweep at the end finds
  // any cell changed outside the window.
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) TheConsole().At(col, row) = Cell{'.', 0x70};
  }
  platform::SetWindow(11, 4, 50, 13);  // 40 x 10: 8 text rows
  UseNormalColours();
  platform::ClearWindow();
  Text text = Numbered(20);
  // Longer than the window and than the wrap width taken from it. Loading does not wrap, so this
  // line is only shown cut to 40 characters.
  text[3] = Hard(std::string(60, 'w'));
  Edit(text, 70);
  EXPECT_EQ(Editor().WindowWidth(), 40);
  EXPECT_EQ(Editor().TextRows(), 8);
  EXPECT_EQ(Editor().WrapWidth(), 40);
  EXPECT_EQ(Row(4, 11, 40), Padded("line 0", 40));
  EXPECT_EQ(Row(7, 11, 40), std::string(40, 'w'));
  EXPECT_EQ(Row(12, 11, 40), std::string(40, kRule));
  EXPECT_EQ(Row(13, 11, 40), Padded(kKeyHelp, 40));  // the rest lies beyond the window

  PressTimes(key::kDown, 12);
  Type("a long run of words typed into the narrow window wraps at forty");
  Press({key::kEnter, key::kCtrlPgDn, key::kEnd, key::kBackspace, key::kPgUp, key::kCtrlY});
  PressTimes(key::kDown, 30);
  EXPECT_EQ(Editor().CurrentLine(), lines_.Count() - 1);
  EXPECT_EQ(Cursor().second, 4 + Editor().WinRow());
  for (const auto& [ending, line] : Now()) {
    // The line of 60 is excused because a loaded line keeps its length until an edit reaches it.
    // Lines that were typed into or joined have to fit the window width.
    if (line != std::string(60, 'w')) {
      EXPECT_LE(line.size(), 40u) << line;
    }
  }

  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      bool inside = col >= 11 && col <= 50 && row >= 4 && row <= 13;
      if (!inside) {
        ASSERT_EQ(TheConsole().At(col, row), (Cell{'.', 0x70})) << col << "," << row;
      }
    }
  }
}

TEST_F(MemoEditorTest, AWindowOfTwoRowsStillEditsOneTextRow) {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) TheConsole().At(col, row) = Cell{'.', 0x70};
  }
  // Of the two rows one holds text and the other the rule, which leaves no place for the status
  // row. The row just below the window is checked at the end, because a status text written there
  // would land outside.
  platform::SetWindow(1, 10, 80, 11);
  Edit(Numbered(5));
  EXPECT_EQ(Editor().TextRows(), 1);
  EXPECT_EQ(Row(10), Padded("line 0"));
  EXPECT_EQ(Row(11), std::string(80, kRule));
  Press({key::kDown, key::kDown});
  EXPECT_EQ(Row(10), Padded("line 2"));
  EXPECT_EQ(Editor().TopLine(), 2);
  Type("!");
  EXPECT_EQ(Row(10), Padded("!line 2"));
  for (int row : {9, 12, 25}) EXPECT_EQ(Row(row), std::string(80, '.')) << row;
}

TEST_F(MemoEditorTest, AFullLineListRefusesTheKeysThatWouldAddLines) {
  // Filled to the collection's limit, where even one more line does not fit. The wrap width of 4
  // used below makes a wrap due after a few characters.
  engine::StringCollection full(engine::StringCollection::kMaxCapacity, 10);
  for (int i = 0; i < engine::StringCollection::kMaxCapacity; ++i) full.AddLine(kHard, "ab");
  MemoEditor& editor = Editor();
  editor.Init(full, 4);
  auto press = [&](uint16_t code) {
    uint16_t k = code;
    editor.HandleKey(k);
    EXPECT_EQ(k, 0);
  };
  press(key::kRight);
  press(key::kEnter);  // no room for the split
  EXPECT_EQ(full.Count(), engine::StringCollection::kMaxCapacity);
  EXPECT_EQ(full.Items()[0]->Text, "ab");
  EXPECT_TRUE(editor.Modified());
  press(platform::BiosKeyForChar('c'));  // "acb" stays below the width
  EXPECT_EQ(full.Items()[0]->Text, "acb");
  // The d would make 4 characters, which is the width. With fewer than kWrapReserve free slots the
  // key is dropped before the text is touched, so "acb" stays instead of being changed and left
  // unwrapped.
  press(platform::BiosKeyForChar('d'));  // would reach the width and wrap
  EXPECT_EQ(full.Items()[0]->Text, "acb");
  press(key::kEnd);
  press(key::kDel);  // "acb" + "ab" would wrap
  EXPECT_EQ(full.Count(), engine::StringCollection::kMaxCapacity);
  // Two characters go, leaving "a". Joined to "ab" that is 3 characters, below the width of 4, so
  // no wrap can follow and the join is allowed without the reserve.
  press(key::kBackspace);
  press(key::kBackspace);
  press(key::kDel);  // "a" + "ab" fits: the join is made
  EXPECT_EQ(full.Items()[0]->Text, "aab");
  EXPECT_EQ(full.Count(), engine::StringCollection::kMaxCapacity - 1);
  // A split needs exactly one slot, and the join has just freed it; the larger reserve is asked
  // for only where a wrap may follow. The cursor stands at column 1, where the two lines met, so
  // the split restores "a" and "ab".
  press(key::kEnter);  // one slot is free now
  EXPECT_EQ(full.Count(), engine::StringCollection::kMaxCapacity);
  EXPECT_EQ(full.Items()[0]->Text, "a");
  EXPECT_EQ(full.Items()[1]->Text, "ab");

  // With room for any wrap, typing wraps as usual.
  while (full.Count() > engine::StringCollection::kMaxCapacity - MemoEditor::kWrapReserve) {
    full.RemoveAndFree(full.Items()[full.Count() - 1]);
  }
  // The collection was shortened behind the editor's back, so the editor is set up again before it
  // gets another key.
  editor.Init(full, 4);
  press(key::kEnd);
  press(platform::BiosKeyForChar('c'));
  press(platform::BiosKeyForChar('d'));
  EXPECT_EQ(full.Items()[0]->Text, "acd");  // "abcd" wrapped: the word cut at the width
  EXPECT_EQ(full.Count(), engine::StringCollection::kMaxCapacity - MemoEditor::kWrapReserve);
  // `full` is destroyed when this function returns, before TearDown runs, so the editor has to let
  // go of it here.
  MemoEditors().Reset();
}

// ---- Odd lines -----------------------------------------------------------------------------

TEST_F(MemoEditorTest, ControlCharactersInALineShowAsTheirGlyphs) {
  // Built from pieces because the letters b to e are hexadecimal digits and would be read as part
  // of the escape before them. The characters are bell, backspace, line feed and carriage return;
  // each has to take one cell, without sounding or moving the cursor.
  const std::string odd = std::string("a\x07") + "b\x08" + "c\x0A" + "d\x0D" + "e";
  Edit({Hard(odd), Hard("next")});
  EXPECT_EQ(Row(1), Padded(odd));
  EXPECT_EQ(Row(2), Padded("next"));
  EXPECT_EQ(TheConsole().BeepCount, 0);
  ExpectConsistent(Editor());
}

TEST_F(MemoEditorTest, ANullItemReadsAsAnEmptyLine) {
  lines_.AddLine(kHard, "first");
  lines_.Add(nullptr);
  lines_.AddLine(kHard, "third");
  Viewer().Init(lines_);
  EXPECT_EQ(Row(2), Padded(""));
  EXPECT_EQ(Row(3), Padded("third"));

  Editor().Init(lines_, 70);
  Press({key::kDown});
  Type("x");
  // The null item has become a real line with a hard end: the editor took it as empty text, and
  // drawing after the x put the line back into its place.
  EXPECT_EQ(Now(), (Text{Hard("first"), Hard("x"), Hard("third")}));
}

// ---- Drawing -------------------------------------------------------------------------------

TEST_F(MemoEditorTest, AKeyThatOnlyChangesTheCurrentLineRewritesThatRowAlone) {
  Edit(Numbered(60));
  // Column 40 lies behind the short texts, so redrawing that row blanks the mark, while a key that
  // rewrites only its own row leaves it. Row 5 is never the cursor's row while a mark is expected
  // to survive.
  auto mark = [](int row) { TheConsole().At(40, row) = Cell{'#', 0x4F}; };
  auto marked = [](int row) { return TheConsole().At(40, row) == Cell{'#', 0x4F}; };
  mark(5);
  Type("x");
  EXPECT_TRUE(marked(5));
  EXPECT_EQ(Row(1), Padded("xline 0"));
  Press({key::kDown, key::kHome, key::kBackspace});  // a join
  EXPECT_FALSE(marked(5));                           // redraws the whole window
  ExpectConsistent(Editor());

  mark(5);
  Press({key::kDown, key::kDown, key::kEnd, key::kLeft, key::kDel});
  EXPECT_TRUE(marked(5));
  Press({key::kPgDn});  // a scrolled window is redrawn whole
  EXPECT_FALSE(marked(5));
  ExpectConsistent(Editor());
}

TEST_F(MemoEditorTest, TheWindowAlwaysShowsTheTextUnderAnyMixOfKeys) {
  const uint16_t pool[] = {
      key::kUp,    key::kDown,      key::kPgUp,     key::kPgDn,    key::kHome,     key::kEnd,
      key::kLeft,  key::kRight,     key::kCtrlHome, key::kCtrlEnd, key::kCtrlPgUp, key::kCtrlPgDn,
      key::kEnter, key::kBackspace, key::kDel,      key::kIns,     key::kCtrlY,    key::kShiftF10};
  // Rich in blanks and hyphens, so that breaks come often, with one character above 80h among
  // them.
  const std::string typed = "abcdefgh    --ij\x82";
  for (int16_t width : {int16_t{12}, int16_t{70}}) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE("width " + std::to_string(width) + " seed " + std::to_string(seed));
      // The start text offers what reflowing has to cope with: a paragraph of soft-ended lines to
      // run through and a line of 255 characters that is longer than both wrap widths.
      Text text = Numbered(40);
      text[5] = Soft("a paragraph that goes ");
      text[6] = Soft("on over ");
      text[7] = Hard("three lines");
      text[9] = Hard(std::string(255, 'q'));
      Edit(text, width);
      // The C++ standard fixes the numbers this generator gives for a seed, and they are used by
      // remainder only, so a failure comes back with the same seed and step on any library.
      std::mt19937 random(seed);
      for (int step = 0; step < 1500; ++step) {
        uint16_t code =
            random() % 3 == 0
                ? pool[random() % std::size(pool)]
                : platform::BiosKeyForChar(static_cast<uint8_t>(typed[random() % typed.size()]));
        uint16_t k = code;
        const std::string before = Joined();
        Editor().HandleKey(k);
        // True for the keys that may not change a character: moving, Ins and the unused Shift-F10.
        // A character code of 20h or more means typed text; the four editing keys have lower codes
        // or none and so are named one by one.
        const bool moving = code != key::kEnter && code != key::kBackspace && code != key::kDel &&
                            code != key::kCtrlY && (code & 0xFF) < 0x20;
        if (moving) {
          ASSERT_EQ(Joined(), before) << "key " << std::hex << code;
        }
        ExpectConsistent(Editor());
        // Stops at the first step that fails, also for checks that do not end the function
        // themselves. The state after it would only add follow-up failures and hide the key that
        // caused the first one.
        if (HasFatalFailure() || HasFailure()) {
          ADD_FAILURE() << "after step " << step << ", key " << std::hex << code;
          return;
        }
      }
    }
  }
}

// ---- The memo file -------------------------------------------------------------------------

TEST_F(MemoEditorTest, TextTypedWrittenToTheMemoFileAndReadBackHasTheSameLines) {
  // Ordinary text, wrapped after blanks and a hyphen, in two paragraphs with an empty line
  // between them; the refused 8Dh never reaches the file. (The memo file wraps a line once it is
  // longer than its width, the editor once it reaches it: no word of this text ends in the 70th
  // column of a line, where the two would break differently.)
  const std::string first =
      "Le fichier memo garde le texte de chaque enregistrement en blocs de 512 octets. "
      "Le programme coupe les lignes apr\x8As le dernier blanc qui tient, et le "
      "lecteur les recoupe \x85 la m\x88me largeur; un mot tr\x8As long-temps reste entier.";
  const std::string second = "Seconde partie, tr\x8As courte: caf\x8D\x82.";
  for (uint8_t version : {uint8_t{0x83}, uint8_t{0x8B}}) {
    SCOPED_TRACE(version == 0x83 ? "first block format" : "second block format");
    testsupport::TempDir dir;
    // The 24 bytes that a new memo file holds: the next free block 1, the table's base name and
    // the block length 512.
    std::string header(24, '\0');
    header[0] = 1;
    header[8] = 'T';
    header[18] = 2;
    header[19] = 1;
    header[21] = 2;
    testsupport::WriteText(dir / "T.DBT", header);
    // Declared after `dir`, so it is destroyed before it at the end of each round.
    std::unique_ptr<engine::MemoFile> file;
    if (version == 0x83) {
      file = std::make_unique<engine::MemoFile83>(dir / "T", version);
    } else {
      file = std::make_unique<engine::MemoFile8B>(dir / "T", version);
    }
    engine::MemoFile& memo = *file;
    memo.EnsureOpen();

    Editor().Init(memo.Lines(), static_cast<int16_t>(memo.LineWidth()));
    Type(first);
    // The first Enter starts a new line after the paragraph, and the second leaves that one empty
    // and opens another for the second text. With the four lines of the first paragraph this makes
    // six.
    Press({key::kEnter, key::kEnter});
    Type(second);
    // A copy, taken before the memo is written. ReadMemo fills the same collection that the editor
    // worked on, so there would be nothing to compare with otherwise.
    const Text typed = LinesOf(memo.Lines());
    ASSERT_EQ(typed.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(typed[i].first, kSoft) << i;
      // Each soft line has to end in a blank or a hyphen, which shows that no word was cut at the
      // width.
      EXPECT_NE(std::string(" -").find(typed[i].second.back()), std::string::npos) << i;
    }
    EXPECT_EQ(typed[2].second.back(), '-');
    EXPECT_EQ(typed[typed.size() - 2], Hard(""));
    EXPECT_EQ(typed.back(), Hard("Seconde partie, tr\x8As courte: caf\x82."));

    const int32_t block = memo.WriteMemo(0);
    EXPECT_EQ(block, 1);
    memo.ReadMemo(block);
    EXPECT_EQ(LinesOf(memo.Lines()), typed);
    // The memo and its lines are destroyed at the end of this round, while the editor lives on, so
    // its pointer to them is dropped first.
    MemoEditors().Reset();
  }
}

// ---- Module state --------------------------------------------------------------------------

TEST_F(MemoEditorTest, InitAssumesNothingAboutTheEditorsEarlierUse) {
  Edit(Numbered(50));
  // Leaves the editor in overwrite mode, with a scrolled window and a modified text, so that every
  // value checked after the next Init has to come from that Init.
  Press({key::kIns, key::kPgDn, key::kDown});
  Type("zz");
  ASSERT_TRUE(Editor().Modified());

  engine::StringCollection other(50, 10);
  other.AddLine(kHard, "autre memo");
  Editor().Init(other, 70);
  EXPECT_TRUE(Editor().InsertOn());
  EXPECT_FALSE(Editor().Modified());
  EXPECT_EQ(Editor().TopLine(), 0);
  EXPECT_EQ(Editor().CurrentLine(), 0);
  EXPECT_EQ(Editor().TextLines(), &other);
  EXPECT_EQ(Editor().KnownLines(), 1);
  EXPECT_EQ(Row(1), Padded("autre memo"));
  EXPECT_EQ(Row(2), Padded(""));  // rows past the last line are blank

  // Also needed because `other` is destroyed at the end of this function, before TearDown.
  MemoEditors().Reset();
  EXPECT_EQ(Editor().TextLines(), nullptr);
  EXPECT_EQ(Editor().KnownLines(), 0);
  EXPECT_FALSE(Editor().Modified());
  EXPECT_FALSE(Editor().InsertOn());
  uint16_t k = platform::BiosKeyForChar('x');
  Editor().HandleKey(k);  // no lines: nothing to edit
  EXPECT_EQ(Editor().TextLines(), nullptr);
}

}  // namespace
}  // namespace screen
