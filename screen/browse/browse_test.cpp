#include "screen/browse/browse.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "engine/convert/dates.h"
#include "engine/memo/memo_file.h"
#include "engine/table/table_test_support.h"
#include "platform/screen.h"
#include "screen/browse/edit_form.h"
#include "screen/toolkit/keyboard.h"
#include "testsupport/scripted_keyboard.h"
#include "testsupport/test_support.h"

namespace screen {
namespace {

using platform::TheConsole;
namespace key = platform::key;
using testsupport::CreateTable;
using testsupport::JoinKeys;
using testsupport::KeysFor;
using testsupport::TempDir;

std::string Text(const platform::ScreenCells& cells, int column, int row, int length) {
  std::string s;
  for (int i = 0; i < length; ++i)
    s += static_cast<char>(cells[(row - 1) * 80 + column - 1 + i].Char);
  return s;
}

uint8_t AttrAt(const platform::ScreenCells& cells, int column, int row) {
  return cells[(row - 1) * 80 + column - 1].Attr;
}

class BrowseTest : public testing::Test {
 protected:
  void SetUp() override {
    TheConsole().Reset();
    engine::WorkAreas().Reset();
    engine::DateState().Reset();
    StartKeyboard();
    SetColours(14, 11, 1, 1, 7);
    StartEditScreens();
    testsupport::CreateCatalogue(dir_ / "tempo");
    engine::Use(dir_ / "tempo");
  }
  void TearDown() override {
    engine::WorkAreas().Reset();
    TheConsole().Reset();
  }
  // Appends `n` records, numbered in their fields from `first` on.
  void AddRecords(int n, int first = 1) {
    for (int i = first; i < first + n; ++i) {
      engine::Blank();
      engine::Replace("NOM", "FILE" + std::to_string(i));
      engine::Replace("ATTR", "ATTR");
      engine::Replace("CHEMIN", "/data/dir" + std::to_string(i));
      engine::Append();
    }
  }
  // Browses with these keys (Esc after them) and answers the screens seen at each key read.
  std::vector<platform::ScreenCells> Run(std::vector<uint16_t> keys) {
    std::vector<platform::ScreenCells> screens;
    testsupport::ScriptKeys(std::move(keys),
                            [&screens](const platform::Console& c) { screens.push_back(c.Cells); });
    Browse(engine::Current());
    TheConsole().Backend.reset();
    return screens;
  }
  TempDir dir_;
};

TEST_F(BrowseTest, TheListOfTheCatalogue) {
  AddRecords(3);
  std::vector<platform::ScreenCells> s = Run({});
  ASSERT_EQ(s.size(), 1u);
  std::string header = Text(s[0], 1, 1, 79);
  EXPECT_NE(header.find("NOM"), std::string::npos);
  EXPECT_NE(header.find("ATTR"), std::string::npos);
  EXPECT_NE(header.find("CHEMIN"), std::string::npos);
  EXPECT_NE(header.find('\xb3'), std::string::npos);                // │ between the columns
  EXPECT_NE(Text(s[0], 1, 2, 79).find('\xc5'), std::string::npos);  // ┼ under a separator
  EXPECT_EQ(Text(s[0], 1, 3, 5), "FILE1");
  EXPECT_EQ(Text(s[0], 1, 5, 5), "FILE3");
  EXPECT_EQ(Text(s[0], 1, 6, 79), std::string(79, ' '));
  EXPECT_EQ(AttrAt(s[0], 1, 3), 0x1B);  // the cursor line in light cyan on blue
  EXPECT_EQ(AttrAt(s[0], 1, 4), 0x1E);  // the others in yellow on blue
  EXPECT_EQ(Text(s[0], 12, 25, 5), "Liste");
  EXPECT_EQ(Text(s[0], 19, 25, 3), "1/3");
  EXPECT_EQ(Text(s[0], 31, 25, 9),
            "\xb3"
            "F1-Aide"
            "\xb3");
  EXPECT_EQ(AttrAt(s[0], 12, 25), 0x71);
  EXPECT_EQ(Text(s[0], 80, 3, 1), " ");  // the last column is never written
  EXPECT_FALSE(BrowseScreen().Running);
}

TEST_F(BrowseTest, TheCursorMovesAndTheStatusFollowsIt) {
  AddRecords(3);
  std::vector<platform::ScreenCells> s =
      Run({key::kDown, key::kDown, key::kDown, 0x1E61 /* a */, key::kEnter, key::kF9, key::kUp});
  ASSERT_EQ(s.size(), 8u);
  EXPECT_EQ(Text(s[1], 19, 25, 3), "2/3");
  EXPECT_EQ(AttrAt(s[1], 1, 4), 0x1B);
  EXPECT_EQ(AttrAt(s[1], 1, 3), 0x1E);
  EXPECT_EQ(Text(s[2], 19, 25, 3), "3/3");
  EXPECT_EQ(Text(s[3], 19, 25, 3), "3/3");  // Down on the last line does nothing
  EXPECT_EQ(s[4], s[3]);                    // a printable key, Enter and F9 do nothing
  EXPECT_EQ(s[6], s[3]);
  EXPECT_EQ(Text(s[7], 19, 25, 3), "2/3");
}

TEST_F(BrowseTest, TheStatusLineIsDrawnWithoutMovingTheRecordPointer) {
  AddRecords(30);
  engine::Go(5);
  engine::Delete();
  std::vector<platform::ScreenCells> s = Run({key::kDown, key::kDown, key::kDown, key::kDown});
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(Text(s[4], 3, 25, 6), "Effac\x82");  // the mark of record 5, under the cursor
  EXPECT_EQ(Text(s[4], 19, 25, 4), "5/30");
  // The first page was read from record 1 to record 22, and the pointer went on to record 23;
  // showing the status of the records under the cursor left it there.
  EXPECT_EQ(engine::RecNo(), 23);
}

TEST_F(BrowseTest, PagesOfALongTable) {
  AddRecords(30);
  std::vector<platform::ScreenCells> s = Run({key::kPgDn, key::kCtrlEnd, key::kCtrlHome});
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(Text(s[0], 1, 24, 6), "FILE22");
  EXPECT_EQ(Text(s[1], 1, 3, 6), "FILE22");  // the old last line becomes the first
  EXPECT_EQ(Text(s[2], 1, 24, 6), "FILE30");
  EXPECT_EQ(Text(s[3], 1, 3, 6), "FILE1 ");
}

TEST_F(BrowseTest, ALongPathScrollsSideways) {
  AddRecords(1);
  std::vector<platform::ScreenCells> s = Run({key::kEnd, key::kHome, key::kTab});
  ASSERT_EQ(s.size(), 4u);
  std::string atEnd = Text(s[1], 1, 3, 79);
  EXPECT_NE(atEnd.find('\xb3'), std::string::npos);
  EXPECT_NE(Text(s[0], 1, 3, 79), atEnd);
  EXPECT_EQ(s[2], s[0]);                   // Home goes back to the start
  EXPECT_EQ(Text(s[3], 1, 3, 1), "\xb3");  // Tab: the separator after NOM in the first column
}

TEST_F(BrowseTest, DeletedRecordsAreMarkedOnTheStatusLine) {
  AddRecords(2);
  engine::Go(1);
  engine::Delete();
  std::vector<platform::ScreenCells> s = Run({key::kDown});
  EXPECT_EQ(Text(s[0], 3, 25, 6), "Effac\x82");
  EXPECT_EQ(Text(s[1], 3, 25, 8), "        ");
}

TEST_F(BrowseTest, F2EditsTheRecordUnderTheCursor) {
  AddRecords(2);
  // F2 on the second line; type a new name; F10 keeps it; the row shows it.
  std::vector<platform::ScreenCells> s =
      Run({key::kDown, key::kF2, platform::BiosKeyForChar('N'), platform::BiosKeyForChar('O'),
           platform::BiosKeyForChar('W'), key::kF10});
  engine::Go(2);
  EXPECT_EQ(engine::FieldGet("NOM"), "NOW         ");
  ASSERT_GE(s.size(), 7u);
  EXPECT_EQ(Text(s[6], 1, 4, 3), "NOW");  // the list again, with the new value
}

TEST_F(BrowseTest, EscInTheFormLeavesTheRowAsItWas) {
  AddRecords(1);
  std::vector<platform::ScreenCells> s = Run({key::kF2, key::kEsc});
  engine::Go(1);
  EXPECT_EQ(engine::FieldGet("NOM"), "FILE1       ");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(Text(s[2], 1, 3, 5), "FILE1");
  EXPECT_EQ(Text(s[2], 31, 25, 9),
            "\xb3"
            "F1-Aide"
            "\xb3");  // the status line whole again
}

TEST_F(BrowseTest, TheHelpScreen) {
  AddRecords(1);
  std::vector<platform::ScreenCells> s = Run({key::kF1, key::kEsc});
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(Text(s[1], 22, 7, 41), "Les commandes suivantes sont disponibles:");
  EXPECT_EQ(Text(s[1], 22, 9, 42), "Touches de curseur - PgUp, PgDn, Up, Down,");
  EXPECT_EQ(Text(s[1], 43, 10, 14), "Droite, Gauche");
  EXPECT_EQ(Text(s[1], 26, 18, 28), "Chercher texte  - F3, Ctrl-F");
  EXPECT_EQ(Text(s[1], 26, 19, 28), "Quitter         - F10, Echap");
  EXPECT_EQ(Text(s[2], 12, 25, 5), "Liste");  // the list and its status line again
}

TEST_F(BrowseTest, AnEmptyTableShowsAnEmptyPage) {
  std::vector<platform::ScreenCells> s =
      Run({key::kDown, key::kPgDn, key::kPgUp, key::kUp, key::kF2});
  EXPECT_EQ(s.size(), 6u);
  EXPECT_EQ(engine::RecCount(), 0);  // F2 on an empty page writes nothing
  EXPECT_EQ(Text(s[0], 19, 25, 3), "0/0");
}

// `text` with blanks after it up to `width` characters.
std::string Padded(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// The catalogue line of record `i` as AddRecords fills it: each field's column, then a separator.
std::string LineOf(int i) {
  return Padded("FILE" + std::to_string(i), 12) + "\xb3" + "ATTR" + "\xb3" +
         Padded("/data/dir" + std::to_string(i), 79) + "\xb3";
}

// The header line of the catalogue: the field names in their columns.
std::string HeaderLine() {
  return Padded("NOM", 12) + "\xb3" + "ATTR" + "\xb3" + Padded("CHEMIN", 79) + "\xb3";
}

// `n` times the key `k`.
std::vector<uint16_t> Repeated(uint16_t k, int n) {
  return std::vector<uint16_t>(static_cast<size_t>(n), k);
}

// The row of the screen whose cells are in the highlight colours (0 when none is).
int HighlightedRow(const platform::ScreenCells& cells) {
  for (int row = 3; row <= 24; ++row)
    if (AttrAt(cells, 1, row) == 0x1B) return row;
  return 0;
}

TEST_F(BrowseTest, TheRowsForTheListAreTakenFromTheWindowNotFromTheForm) {
  AddRecords(30);
  // The form lowers the field rows to the three fields of the table. The list takes its rows
  // from the window again, else Down on row 3 would already scroll the page.
  struct Case {
    const char* what;
    bool formRanBefore;  // a form has left the field rows lowered before the browse starts
    std::vector<uint16_t> keys;
    size_t afterDown;  // the screen seen once Down has acted
  };
  const Case cases[] = {
      {"F2 then Esc in the list", false, {key::kF2, key::kEsc, key::kDown}, 3},
      {"a form before the browse", true, {key::kDown}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.formRanBefore) Form().FieldRows = 3;
    std::vector<platform::ScreenCells> s = Run(c.keys);
    ASSERT_EQ(s.size(), c.afterDown + 1);
    const platform::ScreenCells& after = s[c.afterDown];
    EXPECT_EQ(HighlightedRow(after), 4);
    EXPECT_EQ(Text(after, 1, 3, 79), LineOf(1).substr(0, 79));  // the page has not scrolled
    EXPECT_EQ(Text(after, 1, 4, 79), LineOf(2).substr(0, 79));
    EXPECT_EQ(Text(after, 1, 24, 6), "FILE22");
    EXPECT_EQ(Text(after, 19, 25, 4), "2/30");
  }
}

TEST_F(BrowseTest, TheLineMovesScrollAtTheTopAndBottomRows) {
  AddRecords(30);
  std::vector<platform::ScreenCells> s =
      Run(JoinKeys({Repeated(key::kDown, 22), Repeated(key::kUp, 22)}));
  ASSERT_EQ(s.size(), 45u);
  struct Case {
    size_t keysDone;
    int cursorRow;
    int firstRecord;  // the record on row 3
    const char* status;
  };
  const Case cases[] = {
      {0, 3, 1, "1/30 "},    // start
      {1, 4, 1, "2/30 "},    // Down moves the cursor
      {21, 24, 1, "22/30"},  // 21 x Down: the last row of the page, nothing scrolled yet
      {22, 24, 2, "23/30"},  // Down on the last row: the page scrolls by one record
      {23, 23, 2, "22/30"},  // Up moves the cursor again
      {43, 3, 2, "2/30 "},   // back on the first row
      {44, 3, 1, "1/30 "},   // Up on the first row: the page scrolls back by one record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("after " + std::to_string(c.keysDone) + " keys");
    const platform::ScreenCells& cells = s[c.keysDone];
    EXPECT_EQ(HighlightedRow(cells), c.cursorRow);
    int record = c.firstRecord + c.cursorRow - 3;
    EXPECT_EQ(Text(cells, 1, c.cursorRow, 79), LineOf(record).substr(0, 79));
    for (int row = 3; row <= 24; ++row)
      EXPECT_EQ(Text(cells, 1, row, 79), LineOf(c.firstRecord + row - 3).substr(0, 79))
          << "row " << row;
    EXPECT_EQ(Text(cells, 19, 25, 5), c.status);
  }
}

TEST_F(BrowseTest, PgUpAfterCtrlEndShowsTheEarlierPage) {
  AddRecords(50);
  // Ctrl-End: records 29 to 50; two Downs put the cursor on row 5. PgUp goes back 21 records from
  // the first line, so the old first line ends the page; the second PgUp reaches the first record.
  std::vector<platform::ScreenCells> s =
      Run({key::kCtrlEnd, key::kDown, key::kDown, key::kPgUp, key::kPgUp, key::kPgUp});
  ASSERT_EQ(s.size(), 7u);
  struct Case {
    size_t keysDone;
    int firstRecord;  // the record on row 3
    int cursorRow;
    const char* status;
  };
  const Case cases[] = {
      {1, 29, 3, "29/50"},  // Ctrl-End
      {3, 29, 5, "31/50"},  // Down, Down
      {4, 8, 5, "10/50"},   // PgUp: the cursor stays on its row
      {5, 1, 5, "3/50 "},   // PgUp
      {6, 1, 5, "3/50 "},   // PgUp on the first page keeps it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("after " + std::to_string(c.keysDone) + " keys");
    for (int row = 3; row <= 24; ++row)
      EXPECT_EQ(Text(s[c.keysDone], 1, row, 12), LineOf(c.firstRecord + row - 3).substr(0, 12))
          << "row " << row;
    EXPECT_EQ(HighlightedRow(s[c.keysDone]), c.cursorRow);
    EXPECT_EQ(Text(s[c.keysDone], 19, 25, 5), c.status);
  }
}

TEST_F(BrowseTest, SidewaysMovesAndTheirControlCodes) {
  AddRecords(2);
  // The separators stand at 13, 18 and 98 of the 98-character line; 79 are shown, so the offset
  // runs from 1 to 20.
  constexpr uint16_t kCtrlI = 0x1709, kCtrlO = 0x180F, kCtrlBracket = 0x1A1B;
  struct Step {
    uint16_t key;
    const char* name;
    int offset;  // the line position in the first screen column afterwards
  };
  const Step steps[] = {
      {key::kRight, "Right", 2},
      {key::kRight, "Right", 3},
      {key::kLeft, "Left", 2},
      {key::kLeft, "Left", 1},
      {key::kLeft, "Left at the start", 1},
      {key::kTab, "Tab", 13},
      {key::kTab, "Tab", 18},
      {key::kRight, "Right", 19},
      {key::kRight, "Right", 20},
      {key::kRight, "Right at the end", 20},
      {key::kShiftTab, "Shift-Tab", 18},
      {key::kShiftTab, "Shift-Tab", 13},
      {key::kShiftTab, "Shift-Tab", 1},
      {key::kShiftTab, "Shift-Tab at the start", 1},
      {kCtrlI, "Ctrl-I", 13},
      {kCtrlI, "Ctrl-I", 18},
      {kCtrlI, "Ctrl-I at the last column", 20},
      {kCtrlO, "Ctrl-O", 18},
      {kCtrlO, "Ctrl-O", 13},
      {kCtrlO, "Ctrl-O", 1},
  };
  std::vector<uint16_t> keys;
  for (const Step& step : steps) keys.push_back(step.key);
  keys.push_back(kCtrlBracket);  // leaves the browse: the key after it is never read
  keys.push_back(key::kRight);
  std::vector<platform::ScreenCells> s = Run(keys);
  ASSERT_EQ(s.size(), std::size(steps) + 1);  // the last read is Ctrl-[
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(std::to_string(i + 1) + ": " + steps[i].name);
    const platform::ScreenCells& cells = s[i + 1];
    size_t from = static_cast<size_t>(steps[i].offset - 1);
    EXPECT_EQ(Text(cells, 1, 1, 79), HeaderLine().substr(from, 79));
    EXPECT_EQ(Text(cells, 1, 3, 79), LineOf(1).substr(from, 79));
    EXPECT_EQ(Text(cells, 1, 4, 79), LineOf(2).substr(from, 79));
    EXPECT_EQ(HighlightedRow(cells), 3);
  }
  EXPECT_FALSE(BrowseScreen().Running);  // Ctrl-[ ended the browse as Esc does
}

TEST_F(BrowseTest, PageMovesPullTheCursorUpToTheLastLine) {
  struct Case {
    const char* what;
    int records;  // the table grows to this many records; the cases go from short to long
    std::vector<uint16_t> keys;
    int cursorRow;
    const char* status;  // the last record, highlighted on the cursor row
    int lines;           // the lines of the page, which ends with the last record
  };
  const Case cases[] = {
      {"a short table: Down, Down, PgDn", 5, {key::kDown, key::kDown, key::kPgDn}, 3, "5/5  ", 1},
      {"PgDn and Down on the one-line page",
       5,
       {key::kDown, key::kDown, key::kPgDn, key::kPgDn, key::kDown},
       3,
       "5/5  ",
       1},
      {"a long table: PgDn with the cursor on the last row", 30,
       JoinKeys({Repeated(key::kDown, 21), {key::kPgDn}}), 11, "30/30", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddRecords(c.records - engine::RecCount(), engine::RecCount() + 1);
    std::vector<platform::ScreenCells> s = Run(c.keys);
    ASSERT_EQ(s.size(), c.keys.size() + 1);
    const platform::ScreenCells& cells = s.back();
    int last = c.records;
    EXPECT_EQ(HighlightedRow(cells), c.cursorRow);
    EXPECT_EQ(Text(cells, 1, c.cursorRow, 79), LineOf(last).substr(0, 79));
    EXPECT_EQ(Text(cells, 1, 3, 79), LineOf(last - c.lines + 1).substr(0, 79));
    for (int row = 3 + c.lines; row <= 24; ++row)
      EXPECT_EQ(Text(cells, 1, row, 80), std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(Text(cells, 19, 25, 5), c.status);
  }
}

TEST_F(BrowseTest, TheStatusLineIsWholeAgainAfterTheHelpAndTheForm) {
  AddRecords(30);
  // Down, then F1 and a key for the help, then F2 and Esc for the form.
  std::vector<platform::ScreenCells> s =
      Run({key::kDown, key::kF1, key::kEsc, key::kF2, key::kEsc});
  ASSERT_EQ(s.size(), 6u);
  std::string name = engine::Current().Name();
  if (name.size() > 36) name = name.substr(name.size() - 36);
  std::string status(80, ' ');
  auto put = [&status](int column, const std::string& text) {
    status.replace(static_cast<size_t>(column - 1), text.size(), text);
  };
  put(12, "Liste");
  put(19, "2/30");
  put(31,
      "\xb3"
      "F1-Aide"
      "\xb3");
  put(40, name);
  struct Case {
    const char* what;
    size_t screen;
  };
  const Case cases[] = {{"the list", 1}, {"after the help", 3}, {"after the form", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::ScreenCells& cells = s[c.screen];
    EXPECT_EQ(Text(cells, 1, 25, 80), status);
    for (int column = 2; column <= 79; ++column)
      EXPECT_EQ(AttrAt(cells, column, 25), 0x71) << "column " << column;
    EXPECT_EQ(cells, s[1]);  // and the list around it as it was
  }
}

TEST_F(BrowseTest, HowTheFormIsLeftDecidesWhatIsWritten) {
  AddRecords(3);
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;  // in the list and in the form
    int row;                     // the row of the record in the list
    const char* field;
    size_t width;
    std::string value;  // the field in the row and in the file afterwards
    int column;         // where the field begins in the list
  };
  const Case cases[] = {
      {"PgUp on the first field", JoinKeys({{key::kF2}, KeysFor("NEW"), {key::kPgUp}}), 3, "NOM",
       12, "NEW", 1},
      {"PgDn on the last field (PgDn on the first goes to it)",
       JoinKeys({{key::kDown, key::kF2, key::kPgDn}, KeysFor("/new/path"), {key::kPgDn}}), 4,
       "CHEMIN", 79, "/new/path", 19},
      {"Esc after a changed field was left: nothing is written",
       JoinKeys({{key::kDown, key::kDown, key::kF2}, KeysFor("GONE"), {key::kEnter, key::kEsc}}), 5,
       "NOM", 12, "FILE3", 1},
      // Ctrl-Home on the first page reads the table past the page and keeps the cursor's record:
      // F2 still edits the record under the cursor.
      {"F10 after a page move that kept the cursor's record",
       JoinKeys({{key::kCtrlHome, key::kF2}, KeysFor("AGAIN"), {key::kF10}}), 3, "NOM", 12, "AGAIN",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<platform::ScreenCells> s = Run(c.keys);
    ASSERT_EQ(s.size(), c.keys.size() + 1);  // the form has ended and the list reads a key
    const platform::ScreenCells& list = s.back();
    EXPECT_EQ(Text(list, c.column, c.row, static_cast<int>(c.value.size()) + 1), c.value + " ");
    EXPECT_EQ(HighlightedRow(list), c.row);
    EXPECT_EQ(Text(list, 19, 25, 3), std::to_string(c.row - 2) + "/3");
    // The table read afresh from its file.
    engine::WorkAreas().Reset();
    engine::Use(dir_ / "tempo");
    EXPECT_EQ(engine::RecCount(), 3);
    engine::Go(c.row - 2);
    EXPECT_EQ(engine::FieldGet(c.field), Padded(c.value, c.width));
  }
}

TEST_F(BrowseTest, KeysWithoutAnActionInTheListNeitherMoveNorBeep) {
  AddRecords(30);
  // Down and Right first, so that a move of the cursor, of the page or sideways would show.
  std::vector<uint16_t> keys = {key::kDown, key::kRight};
  // Printable characters, the letters among them whose codes are the scan codes of the keys the
  // list acts on (H Up, P Down, I PgUp, Q PgDn, ; F1, < F2, D F10, G Home, O End, K Left, M Right,
  // u Ctrl-End, w Ctrl-Home), characters from 80h up, Enter and F9.
  for (int ch = 32; ch <= 126; ++ch)
    keys.push_back(platform::BiosKeyForChar(static_cast<uint8_t>(ch)));
  for (int ch : {0x82, 0xB3, 0xFF})
    keys.push_back(platform::BiosKeyForChar(static_cast<uint8_t>(ch)));
  keys.push_back(key::kEnter);
  keys.push_back(key::kF9);
  std::vector<platform::ScreenCells> s = Run(keys);
  ASSERT_EQ(s.size(), keys.size() + 1);
  EXPECT_EQ(HighlightedRow(s[2]), 4);
  EXPECT_EQ(Text(s[2], 1, 4, 79), LineOf(2).substr(1, 79));
  for (size_t i = 3; i < s.size(); ++i) {
    EXPECT_EQ(s[i], s[2]) << "key " << std::hex << keys[i - 1];
  }
  EXPECT_EQ(TheConsole().BeepCount, 0);
}

// F3 opens the search prompt on the status row; Enter goes to the next record that shows the
// text (on its row of the page, or on the first row of a page that begins with it), again on
// each Enter or F3, until no record after the cursor's shows it: a beep and "Introuvable". Esc
// gives the status line back with the cursor where the search left it; Ctrl-F opens the prompt
// as F3 does, with the last text.
TEST_F(BrowseTest, TheSearchGoesFromMatchToMatchUntilNoneIsLeft) {
  AddRecords(60);
  engine::Go(5);
  engine::Replace("NOM", "a.JPG");
  engine::Update();
  engine::Go(30);
  engine::Replace("NOM", "photo.jpg");
  engine::Update();
  engine::Go(58);
  engine::Replace("CHEMIN", "/data/Jpg");
  engine::Update();
  std::vector<platform::ScreenCells> s =
      Run(JoinKeys({{key::kF3},
                    KeysFor("jpg"),
                    {key::kEnter, key::kEnter, key::kF3, key::kEnter, key::kEsc, key::kCtrlHome,
                     key::kCtrlF, key::kEnter, key::kEsc}}));
  ASSERT_EQ(s.size(), 14u);
  const std::string blankPrompt = "Chercher: " + std::string(68, ' ');
  // The list, then the empty prompt in the input colours where the status line was.
  EXPECT_EQ(Text(s[0], 12, 25, 5), "Liste");
  EXPECT_EQ(Text(s[1], 2, 25, 78), blankPrompt);
  EXPECT_EQ(AttrAt(s[1], 2, 25), 0x71);
  EXPECT_EQ(Text(s[4], 2, 25, 13), "Chercher: jpg");
  // The first match is on the page: the cursor goes to its row.
  EXPECT_EQ(HighlightedRow(s[5]), 7);
  EXPECT_EQ(Text(s[5], 1, 7, 12), "a.JPG       ");
  EXPECT_EQ(Text(s[5], 1, 3, 12), "FILE1       ");
  EXPECT_EQ(Text(s[5], 2, 25, 13), "Chercher: jpg");
  // The second and third are not: each begins a page.
  EXPECT_EQ(HighlightedRow(s[6]), 3);
  EXPECT_EQ(Text(s[6], 1, 3, 12), "photo.jpg   ");
  EXPECT_EQ(Text(s[6], 1, 4, 12), "FILE31      ");
  EXPECT_EQ(HighlightedRow(s[7]), 3);
  EXPECT_EQ(Text(s[7], 1, 3, 30),
            "FILE58      \xb3"
            "ATTR\xb3/data/Jpg   ");
  EXPECT_EQ(Text(s[7], 1, 5, 6), "FILE60");
  EXPECT_EQ(Text(s[7], 1, 6, 79), std::string(79, ' '));
  EXPECT_EQ(Text(s[7], 68, 25, 11), std::string(11, ' '));
  // None after it: the cursor stays, the prompt says so.
  EXPECT_EQ(HighlightedRow(s[8]), 3);
  EXPECT_EQ(Text(s[8], 1, 3, 6), "FILE58");
  EXPECT_EQ(Text(s[8], 2, 25, 78), "Chercher: jpg" + std::string(53, ' ') + "Introuvable ");
  // Esc: the status line of the list again, for the record under the cursor.
  EXPECT_EQ(Text(s[9], 12, 25, 5), "Liste");
  EXPECT_EQ(Text(s[9], 19, 25, 5), "58/60");
  EXPECT_EQ(Text(s[9], 31, 25, 9),
            "\xb3"
            "F1-Aide\xb3");
  EXPECT_EQ(HighlightedRow(s[9]), 3);
  // Ctrl-F on the first page offers the last text; Enter finds the first match again.
  EXPECT_EQ(Text(s[11], 2, 25, 13), "Chercher: jpg");
  EXPECT_EQ(HighlightedRow(s[12]), 7);
  EXPECT_EQ(Text(s[13], 19, 25, 4), "5/60");
  EXPECT_EQ(HighlightedRow(s[13]), 7);
  EXPECT_EQ(TheConsole().BeepCount, 1);  // the one "Introuvable"
}

// Other keys that end the field (Up, Tab) keep the prompt
// open and search nothing; an empty text searches nothing; on an empty table every search ends in
// "Introuvable".
TEST_F(BrowseTest, TheSearchPromptKeepsItsTextAndAnEmptyTableHasNoMatch) {
  std::vector<platform::ScreenCells> s =
      Run(JoinKeys({{key::kF3, key::kEnter, key::kUp, key::kTab}, KeysFor("x"), {key::kEnter}}));
  ASSERT_EQ(s.size(), 8u);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(Text(s[i], 2, 25, 78), "Chercher: " + std::string(68, ' ')) << i;
  }
  EXPECT_EQ(Text(s[6], 2, 25, 78), "Chercher: x" + std::string(55, ' ') + "Introuvable ");
  EXPECT_EQ(TheConsole().BeepCount, 1);
  EXPECT_EQ(Text(s[7], 19, 25, 3), "0/0");
}

TEST_F(BrowseTest, TheHelpScreenAsAWhole) {
  AddRecords(1);
  std::vector<platform::ScreenCells> s = Run({key::kF1});
  ASSERT_EQ(s.size(), 3u);
  std::vector<std::string> rows(25, std::string(80, ' '));
  auto put = [&rows](int column, int row, const std::string& text) {
    rows[static_cast<size_t>(row - 1)].replace(static_cast<size_t>(column - 1), text.size(), text);
  };
  put(22, 7, "Les commandes suivantes sont disponibles:");
  put(22, 9, "Touches de curseur - PgUp, PgDn, Up, Down,");
  const char* commands[] = {"                 Droite, Gauche", "Champ suivant   - Tab",
                            "Champ preced    - Shift-Tab",     "Debut enregistr - Home",
                            "Fin   enregistr - Fin",           "Debut  fichier  - Ctrl-Home",
                            "Fin de fichier  - Ctrl-Fin",      "Edite enregistr - F2",
                            "Chercher texte  - F3, Ctrl-F",    "Quitter         - F10, Echap"};
  for (int i = 0; i < 10; ++i) put(26, 10 + i, commands[i]);
  const platform::ScreenCells& help = s[1];
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(Text(help, 1, row, 80), rows[static_cast<size_t>(row - 1)]) << "row " << row;
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(AttrAt(help, column, row), 0x1E) << "column " << column << ", row " << row;
  }
  EXPECT_EQ(s[2], s[0]);  // any key brings the list back as it was
}

}  // namespace
}  // namespace screen

namespace screen {
namespace {

// A scripted keyboard on a display without colours.
class NoColourKeyboard : public testsupport::ScriptedKeyboard {
 public:
  using ScriptedKeyboard::ScriptedKeyboard;
  bool ShowsColours() const override { return false; }
};

TEST_F(BrowseTest, ControlCharactersInValuesShowAsTheirGlyphsAndMoveNothing) {
  AddRecords(2);
  engine::Go(1);
  engine::FieldPutAt(1, "a\nb\tc\rd\x1b");
  engine::FieldPutAt(2, "\x07\x08\x0a\x0d");
  engine::Update();
  const std::string nom = std::string("a\nb\tc\rd\x1b") + "    ";
  const std::string attr = "\x07\x08\x0a\x0d";
  std::vector<platform::ScreenCells> s = Run({key::kF2, key::kEsc});
  ASSERT_EQ(s.size(), 3u);
  // The list: the first record's row holds the bytes as cells, its separators where they belong;
  // the next row and the status line are untouched.
  EXPECT_EQ(Text(s[0], 1, 3, 18), nom + "\xb3" + attr + "\xb3");
  EXPECT_EQ(Text(s[0], 1, 4, 80), LineOf(2).substr(0, 79) + " ");
  EXPECT_EQ(Text(s[0], 12, 25, 11), "Liste  1/2 ");
  // The form: each value on its own row after its label.
  EXPECT_EQ(Text(s[1], 1, 1, 25), "       NOM: " + nom + " ");
  EXPECT_EQ(Text(s[1], 1, 2, 17), "      ATTR: " + attr + " ");
  EXPECT_EQ(Text(s[1], 1, 3, 20), "    CHEMIN: /data/di");
  EXPECT_EQ(TheConsole().BeepCount, 0);  // the BEL in the value rang nothing
}

TEST_F(BrowseTest, AFileNameWithALineEndShowsOnTheStatusLineAsItsGlyph) {
  engine::WorkAreas().Reset();
  CreateTable(dir_ / "ta\nble", {{"NOM", 'C', 12}});
  engine::Use(dir_ / "ta\nble");
  engine::Blank();
  engine::Append();
  std::vector<platform::ScreenCells> s = Run({});
  ASSERT_EQ(s.size(), 1u);
  // The end of the path, the line end a cell of its own.
  const std::string path = dir_ / "ta\nble.DBF";
  const std::string shown = path.size() > 36 ? path.substr(path.size() - 36) : path;
  EXPECT_EQ(Text(s[0], 40, 25, static_cast<int>(shown.size())), shown);
  EXPECT_EQ(Text(s[0], 1, 24, 80), std::string(80, ' '));  // nothing went a row down
  EXPECT_EQ(Text(s[0], 12, 25, 11), "Liste  1/1 ");
}

TEST_F(BrowseTest, OnADisplayWithoutColoursTheCursorRowIsBlackOnGrey) {
  AddRecords(3);
  struct Case {
    bool colours;
    uint8_t cursorRow;  // the attribute of the cursor row; the other rows keep the normal one
  } cases[] = {{true, 0x1B}, {false, 0x70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours ? "colours" : "no colours");
    std::vector<platform::ScreenCells> s;
    auto look = [&s](const platform::Console& console) { s.push_back(console.Cells); };
    if (c.colours) {
      testsupport::ScriptKeys({key::kDown}, look);
    } else {
      TheConsole().Backend =
          std::make_unique<NoColourKeyboard>(std::vector<uint16_t>{key::kDown}, look);
    }
    EXPECT_EQ(platform::ScreenShowsColours(), c.colours);
    Browse(engine::Current());
    TheConsole().Backend.reset();
    ASSERT_EQ(s.size(), 2u);
    for (int shot = 0; shot < 2; ++shot) {
      for (int row = 3; row <= 5; ++row) {
        EXPECT_EQ(AttrAt(s[shot], 1, row), row == 3 + shot ? c.cursorRow : 0x1E)
            << "key " << shot << ", row " << row;
      }
    }
  }
}

TEST_F(BrowseTest, TheBrowseTellsWhetherItChangedTheTable) {
  AddRecords(2);
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    bool changed;
  };
  const Case cases[] = {
      {"only looked at", {key::kDown, key::kPgDn, key::kF1, key::kEsc}, false},
      {"the form left with F10, nothing typed", {key::kF2, key::kF10}, false},
      {"Esc after a typed field was left",
       JoinKeys({{key::kF2}, KeysFor("GONE"), {key::kEnter, key::kEsc}}), false},
      {"a field typed and written", JoinKeys({{key::kF2}, KeysFor("X"), {key::kF10}}), true},
      {"the second record written", JoinKeys({{key::kDown, key::kF2}, KeysFor("Y"), {key::kF10}}),
       true},
      {"deleted in the form, which stores it, then Esc", {key::kF2, key::kF9, key::kEsc}, true},
      {"deleted and recalled again", {key::kF2, key::kF9, key::kF9, key::kEsc}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run(c.keys);
    EXPECT_EQ(BrowseScreen().TableChanged, c.changed);
  }
}

}  // namespace
}  // namespace screen

namespace screen {
namespace {

// A memo written from the form moves to new blocks when it grows, and its old blocks are freed.
// Leaving the form with Esc afterwards drops the other edits of the record, but never the link
// to the memo just stored: the record must not point into the freed blocks, where the next memo
// written would overwrite what it shows.
TEST_F(BrowseTest, AMemoStoredFromTheFormStaysLinkedWhenTheFormIsLeftWithEsc) {
  engine::Use("");
  CreateTable(dir_ / "notes", {{"NOTE", 'M', 10}, {"NOM", 'C', 3}});
  engine::Use(dir_ / "notes");
  engine::MemoFile& memo = *engine::Current().Memo();
  for (const char* name : {"one", "two"}) {
    engine::Blank();
    engine::Replace("NOM", name);
    memo.ClearLines();
    memo.StoreLine(-1, std::string("short memo of ") + name);
    engine::MemoStore("NOTE");
    engine::Append();
  }
  engine::Go(1);
  const std::string oldBlock = engine::FieldGet("NOTE");
  const std::string typed(600, 'a');  // more than the memo's one block
  Run(JoinKeys({{key::kF2}, KeysFor("y"), KeysFor(typed), {key::kF10, key::kEsc}}));

  engine::Go(1);
  EXPECT_NE(engine::FieldGet("NOTE"), oldBlock);
  EXPECT_EQ(engine::FieldGet("NOM"), "one");
  // Another memo written now takes the freed blocks; the first record's memo is untouched.
  engine::Go(2);
  memo.ClearLines();
  memo.StoreLine(-1, std::string(600, 'b'));
  engine::MemoStore("NOTE");
  engine::Update();
  engine::Go(1);
  engine::MemoLoad("NOTE");
  std::string text;
  for (int16_t i = 0; i < memo.LineCount(); ++i) text += memo.GetLine(i);
  EXPECT_EQ(text.find('b'), std::string::npos) << text;
  EXPECT_EQ(text.substr(0, 40), typed.substr(0, 40)) << text;
}

}  // namespace
}  // namespace screen

namespace screen {
namespace {

// A table of 300 fields, each named after its number (F001 ... F300) and holding it (v001 ...).
// The form pages to its end by field number; what it shows and what it writes are the fields of
// those numbers, also past the 255th.
TEST_F(BrowseTest, TheFormOfATableOfMoreThan255FieldsShowsAndWritesItsOwnFields) {
  constexpr int kFields = 300;
  auto numbered = [](const char* prefix, int i) {
    std::string digits = std::to_string(i);
    return prefix + std::string(3 - digits.size(), '0') + digits;
  };
  std::vector<testsupport::FieldSpec> fields;
  for (int i = 1; i <= kFields; ++i) fields.push_back({numbered("F", i), 'C', 4});
  engine::Use("");
  CreateTable(dir_ / "wide", fields);
  engine::Use(dir_ / "wide");
  engine::Blank();
  for (int16_t i = 1; i <= kFields; ++i) engine::FieldPutAt(i, numbered("v", i));
  engine::Append();

  // PgDn twice a page: to the bottom row, then the next page. Eleven pages on, row 1 is field
  // 265; the twelfth stops at the last page, fields 277 to 300, with the cursor on field 288.
  std::vector<uint16_t> pages = Repeated(key::kPgDn, 22);
  std::vector<uint16_t> lastPage = Repeated(key::kPgDn, 2);
  std::vector<uint16_t> keys = JoinKeys(
      {{key::kF2}, pages, lastPage, KeysFor("AA"), {key::kTab}, KeysFor("BB"), {key::kF10}});
  std::vector<platform::ScreenCells> s = Run(keys);
  ASSERT_EQ(s.size(), keys.size() + 1);

  const platform::ScreenCells& page12 = s[1 + pages.size()];  // at the first key of that page
  for (int row = 1; row <= 24; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Text(page12, 1, row, 16),
              "      " + numbered("F", 264 + row) + ": " + numbered("v", 264 + row));
  }
  const platform::ScreenCells& last = s[1 + pages.size() + lastPage.size()];
  for (int row = 1; row <= 24; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Text(last, 1, row, 16),
              "      " + numbered("F", 276 + row) + ": " + numbered("v", 276 + row));
  }
  EXPECT_EQ(Form().FirstField, 277);

  // The table read afresh from its file: only fields 288 and 289 changed.
  engine::WorkAreas().Reset();
  engine::Use(dir_ / "wide");
  ASSERT_EQ(engine::RecCount(), 1);
  engine::Go(1);
  for (int16_t i = 1; i <= kFields; ++i) {
    SCOPED_TRACE(i);
    const std::string expected = i == 288 ? "AA  " : i == 289 ? "BB  " : numbered("v", i);
    EXPECT_EQ(engine::Current().GetTextByNumber(i), expected);
  }
}

// On a screen of 24 rows the list gives up one line: 21 records from row 3 to row 23, the status
// line on row 24 as it stands on row 25 of the full screen, Down on row 23 scrolling by one.
TEST_F(BrowseTest, OnAScreenOf24RowsTheListIsOneLineShorterAndTheStatusLineIsKept) {
  AddRecords(30);
  std::vector<platform::ScreenCells> full = Run({});
  TheConsole().Reset();
  platform::SetScreenRows(platform::kShortScreenRows);
  std::vector<uint16_t> keys(21, key::kDown);
  std::vector<platform::ScreenCells> s = Run(keys);
  ASSERT_EQ(s.size(), 22u);
  EXPECT_EQ(Text(s[0], 1, 23, 6), "FILE21");
  EXPECT_EQ(Text(s[0], 1, 24, 80), Text(full[0], 1, 25, 80));  // the status line, whole
  EXPECT_EQ(Text(s[0], 1, 25, 80), std::string(80, ' '));      // row 25 is not used
  EXPECT_EQ(Text(s[20], 19, 24, 5), "21/30");
  EXPECT_EQ(Text(s[21], 19, 24, 5), "22/30");  // one more Down scrolled the page
  EXPECT_EQ(Text(s[21], 1, 3, 6), "FILE2 ");
  EXPECT_EQ(Text(s[21], 1, 23, 6), "FILE22");
}

// Where the help mark and the name stand after the record part, whatever its length, up to the
// engine's most records: in their own columns while the part ends before column 31, moved right
// after it, the name cut so that it ends by column 79.
TEST(StatusTailTest, TheHelpMarkAndTheNameFollowALongRecordPart) {
  struct Case {
    std::string record;  // the list's record part, from column 19
    StatusTail tail;
  } cases[] = {
      {"99999/999999", {31, 40, 36}},
      {"999999/999999", {32, 41, 36}},
      {"999979/1000000", {33, 42, 36}},
      {"4294967295/4294967295", {40, 49, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const StatusTail tail = LayOutStatusTail(19 + static_cast<int>(c.record.size()) - 1);
    EXPECT_EQ(tail, c.tail);
    EXPECT_LE(tail.NameColumn + tail.NameMax - 1, 79);
  }
  // The form's record part, "Mise à Jour N/M" from column 6, at the engine's limit.
  const std::string form = "Mise \x85 Jour 4294967295/4294967295";
  EXPECT_EQ(LayOutStatusTail(6 + static_cast<int>(form.size()) - 1), (StatusTail{39, 48, 32}));
}

// A table of a million records, written directly (a header and records of two bytes): the status
// line of its first record is as for any table, and on the last page the help mark and the name
// stay readable after "999979/1000000"; back on the first record the line is as it was.
TEST_F(BrowseTest, TheStatusLineOfAMillionRecords) {
  const std::string name = dir_ / "MILLION";
  testsupport::CreateTable(name, {{"N", 'C', 1}});
  {
    std::vector<uint8_t> bytes = testsupport::ReadBytes(name + ".DBF");
    ASSERT_EQ(bytes.size(), 32u + 32u + 1u + 1u);  // the header and the end-of-file mark
    bytes.pop_back();
    constexpr uint32_t kCount = 1000000;
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(kCount >> (8 * i));
    bytes.reserve(bytes.size() + 2 * kCount + 1);
    for (uint32_t i = 0; i < kCount; ++i) {
      bytes.push_back(' ');
      bytes.push_back('x');
    }
    bytes.push_back(0x1A);
    testsupport::WriteText(name + ".DBF", std::string(bytes.begin(), bytes.end()));
  }
  engine::Use(name);
  std::vector<platform::ScreenCells> s = Run({key::kCtrlEnd, key::kCtrlHome});
  ASSERT_EQ(s.size(), 3u);
  const std::string shown = Text(s[0], 40, 25, 36);  // the last 36 characters of its path
  EXPECT_EQ(Text(s[0], 12, 25, 19), "Liste  1/1000000   ");
  EXPECT_EQ(Text(s[0], 31, 25, 9),
            "\xb3"
            "F1-Aide\xb3");
  EXPECT_EQ(shown.substr(shown.size() - 11), "MILLION.DBF");
  // The last page, the cursor on its first line: record 999,979.
  EXPECT_EQ(Text(s[1], 12, 25, 30),
            "Liste  999979/1000000\xb3"
            "F1-Aide\xb3");
  EXPECT_EQ(Text(s[1], 42, 25, 36), shown);
  EXPECT_EQ(Text(s[1], 78, 25, 3), "   ");
  EXPECT_EQ(s[2], s[0]);
}

}  // namespace
}  // namespace screen
