#include "screen/browse/edit_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "engine/convert/dates.h"
#include "engine/convert/strings.h"
#include "engine/memo/memo_file.h"
#include "engine/table/table_test_support.h"
#include "platform/screen.h"
#include "screen/browse/browse.h"
#include "screen/memoedit/memo_editor.h"
#include "screen/toolkit/keyboard.h"
#include "testsupport/scripted_keyboard.h"
#include "testsupport/test_support.h"

namespace screen {
namespace {

using platform::TheConsole;
namespace key = platform::key;
using testsupport::CreateTable;
using testsupport::TempDir;

// What a test looks at on the screen when a key is read.
using Look = std::function<std::string(const platform::Console&)>;
using testsupport::JoinKeys;
using testsupport::KeysFor;

class EditFormTest : public testing::Test {
 protected:
  void SetUp() override {
    TheConsole().Reset();
    engine::WorkAreas().Reset();
    engine::DateState().Reset();
    engine::DateState().CurrentCentury = "20";
    StartKeyboard();
    SetColours(14, 11, 1, 1, 7);
    StartEditScreens();
  }
  void TearDown() override {
    engine::WorkAreas().Reset();
    TheConsole().Reset();
  }
  // A table of one record with the fields given, opened and positioned on its record.
  void OpenTable(const std::vector<testsupport::FieldSpec>& fields,
                 const std::vector<std::string>& values, const std::string& file = "t") {
    CreateTable(dir_ / file, fields);
    engine::Use(dir_ / file);
    engine::Blank();
    for (std::size_t i = 0; i < values.size(); ++i) {
      engine::FieldPutAt(static_cast<int16_t>(i + 1), values[i]);
    }
    engine::Append();
    engine::Go(1);
  }
  void Type(const std::string& text) { TheConsole().TypeText(text); }
  void Keys(std::initializer_list<uint16_t> codes) { TheConsole().TypeKeys(codes); }
  std::string Row(int row, int column = 1, int length = 80) {
    return TheConsole().Text(column, row, length);
  }
  std::string Stored(int16_t field) { return engine::Current().GetTextByNumber(field); }
  // From now on the keys come from `keys`, and `look` is kept in seen_ at every key read.
  void Script(std::vector<uint16_t> keys, Look look) {
    seen_.clear();
    testsupport::ScriptKeys(
        std::move(keys),
        [this, look = std::move(look)](const platform::Console& c) { seen_.push_back(look(c)); });
  }
  static std::string CursorRow(const platform::Console& c) { return std::to_string(c.CursorY); }
  TempDir dir_;
  std::vector<std::string> seen_;
};

TEST_F(EditFormTest, TheCatalogueRecordShowsOneRowPerFieldAndPgDnOnTheLastEndsTheForm) {
  OpenTable(testsupport::CatalogueFields(), {"A       .TXT", "ATTR", "/data"});
  Keys({key::kPgDn, key::kPgDn});
  EXPECT_TRUE(EditRecord(engine::Current()));
  EXPECT_EQ(Form().FieldRows, 3);
  EXPECT_EQ(Row(1, 1, 24), "       NOM: A       .TXT");
  EXPECT_EQ(Row(2, 1, 16), "      ATTR: ATTR");
  EXPECT_EQ(Row(3, 1, 17), "    CHEMIN: /data");
  EXPECT_EQ(TheConsole().At(1, 1).Attr, 0x1E);  // labels in yellow on blue
  EXPECT_EQ(Row(25, 6, 15), "Mise \x85 Jour 1/1");
  EXPECT_EQ(Row(25, 31, 9),
            "\xb3"
            "F1-Aide"
            "\xb3");
  EXPECT_EQ(TheConsole().At(40, 25).Attr, 0x71);  // the status line in blue on light grey
  EXPECT_EQ(Form().CurrentField, 3);
}

TEST_F(EditFormTest, EscOnAnUnchangedFieldLeavesAtOnce) {
  OpenTable({{"NOM", 'C', 12}}, {"KEEP"});
  Keys({key::kEsc});
  EXPECT_FALSE(EditRecord(engine::Current()));
  EXPECT_EQ(Row(11, 27, 13), std::string(13, ' '));  // no question was asked
  EXPECT_EQ(Stored(1), "KEEP        ");
}

TEST_F(EditFormTest, EscAfterTypingAsksWhetherToSave) {
  struct Case {
    uint16_t answer;
    bool kept;
    std::string stored;
  } cases[] = {{key::kEnter, true, "NEW         "}, {0x316E, false, "OLD         "}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    OpenTable({{"NOM", 'C', 12}}, {"OLD"});
    Type("NEW");
    Keys({key::kEsc, c.answer});
    EXPECT_EQ(EditRecord(engine::Current()), c.kept);
    EXPECT_EQ(Stored(1), c.stored);
  }
}

TEST_F(EditFormTest, TheQuestionScreen) {
  OpenTable({{"NOM", 'C', 12}}, {"OLD"});
  Keys({0x316E});
  EXPECT_FALSE(AskSaveBeforeExit());
  EXPECT_EQ(Row(11, 27, 22), "enregitrement modifi\x82!");
  EXPECT_EQ(Row(12, 27, 18), "Sauve avant sortie");
  EXPECT_EQ(Row(12, 45, 1), "Y");  // the answer field stands on the question mark
  EXPECT_EQ(platform::CurrentWindow().Bottom, 25);
}

TEST_F(EditFormTest, NumbersAreCheckedAndWrittenWithTheFieldsDecimals) {
  struct Case {
    std::string typed;
    std::string stored;
    int beeps;
  } cases[] = {
      {"3.141", " 3.14", 0},  // the field of 5 is full and ends: 3.141 rounds to 3.14
      {"123.4", " 0.00", 1},  // 123.40 is six characters: beep, edited again
      {"12a\r", " 0.00", 1},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    OpenTable({{"PRICE", 'N', 5, 2}}, {""});
    Type(c.typed);
    Keys({key::kF10});
    EXPECT_TRUE(EditRecord(engine::Current())) << c.typed;
    EXPECT_EQ(Stored(1), c.stored) << c.typed;
    EXPECT_EQ(TheConsole().BeepCount, c.beeps) << c.typed;
  }
}

TEST_F(EditFormTest, LogicalAnswers) {
  struct Case {
    std::string typed;
    std::string stored;
    int beeps;
  } cases[] = {{"y", "T", 0}, {"n", "F", 0}, {"t", "T", 0}, {"xy", "T", 1}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    OpenTable({{"OK", 'L', 1}, {"NOM", 'C', 3}}, {"F", "abc"});
    Type(c.typed);
    Keys({key::kF10});
    EXPECT_TRUE(EditRecord(engine::Current())) << c.typed;
    EXPECT_EQ(Stored(1), c.stored) << c.typed;
    EXPECT_EQ(TheConsole().BeepCount, c.beeps) << c.typed;
  }
}

TEST_F(EditFormTest, DatesAreTypedIntoTheirPicture) {
  struct Case {
    std::string initial;
    std::string typed;
    std::string stored;
    int beeps;
  } cases[] = {
      {"19990101", "123100", "20001231", 0},  // the picture is full and ends
      {"19990101",
       "023100"
       "030100",
       "20000301", 1},            // 31 February beeps, edited again
      {"", "\r", "        ", 0},  // an empty date left blank
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    OpenTable({{"BORN", 'D', 8}, {"NOM", 'C', 3}}, {c.initial, "abc"});
    Type(c.typed);
    Keys({key::kF10});
    EXPECT_TRUE(EditRecord(engine::Current())) << c.typed;
    EXPECT_EQ(Stored(1), c.stored) << c.typed;
    EXPECT_EQ(TheConsole().BeepCount, c.beeps) << c.typed;
  }
}

TEST_F(EditFormTest, ADateLeftAsShownKeepsItsCentury) {
  // Shown without its century, 1999 would come back as 2099 if the shown text were taken again.
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    bool kept;
    int beeps;
  } cases[] = {
      {"passed with Enter", {key::kEnter, key::kF10}, true, 0},
      {"left with F10", {key::kF10}, true, 0},
      // The save question answers with a letter, not a digit: n means no.
      {"changed, Esc, n", {0x0331, 0x0332, key::kEsc, 0x316E}, false, 0},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    OpenTable({{"BORN", 'D', 8}, {"NOM", 'C', 3}}, {"19990101", "abc"});
    for (uint16_t code : c.keys) Keys({code});
    EXPECT_EQ(EditRecord(engine::Current()), c.kept) << c.what;
    EXPECT_EQ(Stored(1), "19990101") << c.what;
    EXPECT_EQ(TheConsole().BeepCount, c.beeps) << c.what;
  }
}

TEST_F(EditFormTest, AMemoFieldHoldingBlockZeroShowsAsEmpty) {
  // Storing an empty memo leaves the block number 0 right-aligned in the field.
  OpenTable({{"NOM", 'C', 3}, {"NOTES", 'M', 10}}, {"abc", "         0"});
  Keys({key::kEnter});
  Type("n");
  Keys({key::kEsc});
  EXPECT_FALSE(EditRecord(engine::Current()));
  EXPECT_EQ(Row(2, 1, 22), "     NOTES: ---memo---");
}

TEST_F(EditFormTest, ATextFieldWiderThanItsRowStaysOnItsRow) {
  // The catalogue's CHEMIN (79 characters from column 13) is edited through a view of the 68
  // cells left on its row; nothing runs into the row below.
  std::string path = "/" + std::string(74, 'p');
  OpenTable(testsupport::CatalogueFields(), {"A.TXT", "A", path});
  Form().StatusRow = 25;
  Script({key::kDown, key::kDown, key::kEnd, 0x2D78, 0x2D78, key::kHome, key::kF10},
         [](const platform::Console& c) {
           return std::to_string(c.CursorX) + "," + std::to_string(c.CursorY) + "|" +
                  c.Text(13, 3, 68) + "|" + c.Text(1, 4, 12);
         });
  EXPECT_TRUE(EditRecord(engine::Current()));
  const std::vector<std::string>& seen = seen_;
  ASSERT_EQ(seen.size(), 7u);
  const std::string blankRow(12, ' ');
  // On CHEMIN, from its first character.
  EXPECT_EQ(seen[2], "13,3|" + path.substr(0, 68) + "|" + blankRow);
  // End: the view moves so that the cursor, after the last character, stays on the row.
  EXPECT_EQ(seen[3], "80,3|" + path.substr(8) + " |" + blankRow);
  // Two characters typed at the end, then Home: the view is back at the start.
  EXPECT_EQ(seen[5], "80,3|" + (path + "xx").substr(10) + " |" + blankRow);
  EXPECT_EQ(seen[6], "13,3|" + path.substr(0, 68) + "|" + blankRow);
  EXPECT_EQ(Stored(3), path + "xx" + std::string(2, ' '));
  EXPECT_EQ(Row(4, 1, 12), blankRow);
}

TEST_F(EditFormTest, F9TogglesTheDeletionAndWritesTheRecord) {
  OpenTable({{"NOM", 'C', 12}}, {"X"});
  Keys({key::kF9});
  Keys({key::kEsc});
  EXPECT_FALSE(EditRecord(engine::Current()));
  EXPECT_EQ(Row(25, 3, 6), "Effac\x82");
  engine::Go(1);
  EXPECT_TRUE(engine::Deleted());  // written at once
  Keys({key::kF9, key::kEsc});
  EditRecord(engine::Current());
  EXPECT_EQ(Row(25, 3, 8), "        ");
  engine::Go(1);
  EXPECT_FALSE(engine::Deleted());
}

TEST_F(EditFormTest, MovingBetweenFields) {
  OpenTable({{"A", 'C', 2}, {"B", 'C', 2}, {"C", 'C', 2}}, {"a", "b", "c"});
  // Enter on the last field stays there; Up on the first stays there; PgUp on the first leaves.
  Keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter});
  Type("zz");  // fills C and ends it like Enter
  Keys({key::kPgUp, key::kUp, key::kUp, key::kUp, key::kPgUp});
  EXPECT_TRUE(EditRecord(engine::Current()));
  EXPECT_EQ(Stored(3), "zz");
  EXPECT_EQ(Form().CurrentField, 1);
}

TEST_F(EditFormTest, TheHelpScreen) {
  OpenTable({{"NOM", 'C', 12}}, {"X"});
  // The help waits for a key: look at the screen at the key read.
  Script({key::kF1}, [](const platform::Console& c) {
    return c.Text(22, 10, 41) + "|" + c.Text(26, 12, 42) + "|" + c.Text(26, 16, 24);
  });
  EXPECT_FALSE(EditRecord(engine::Current()));
  ASSERT_GE(seen_.size(), 2u);
  EXPECT_EQ(seen_[1],
            "Les commandes suivantes sont disponibles:|Touches de curseur  - Up, Down, PgUp, "
            "PgDn|Effacer/non effacer - F9");
}

TEST_F(EditFormTest, AMemoFieldOpensTheMemoEditor) {
  OpenTable({{"NOM", 'C', 3}, {"NOTES", 'M', 10}}, {"abc", ""});
  // To the memo field, answer y, type a line, keep it with F10, then leave the form with F10.
  Keys({key::kEnter});
  Type("y");
  Type("hello");
  Keys({key::kF10});
  Keys({key::kF10});
  EXPECT_TRUE(EditRecord(engine::Current()));
  EXPECT_EQ(engine::Current().GetDisplayByName("NOTES"), "---MEMO---");
  engine::MemoLoad("NOTES");
  ASSERT_GE(engine::Current().Memo()->LineCount(), 1);
  EXPECT_EQ(engine::Current().Memo()->GetLine(0), "hello");
}

TEST_F(EditFormTest, EscWithChangesInTheMemoEditorAsksAndNDropsThem) {
  OpenTable({{"NOM", 'C', 3}, {"NOTES", 'M', 10}}, {"abc", ""});
  Keys({key::kEnter});
  Type("y");
  Type("lost");
  Keys({key::kEsc, 0x316E, key::kEsc});
  EXPECT_FALSE(EditRecord(engine::Current()));
  EXPECT_EQ(engine::Current().GetDisplayByName("NOTES"), "---memo---");
}

TEST_F(EditFormTest, ACharacterThatFillsAFieldMovesOnWhateverKeyItsCodeStandsFor) {
  // Typed characters whose codes are the scan codes of form keys: D is F10's 68, ; F1's 59, C
  // F9's 67, I PgUp's 73 and Q PgDn's 81. Filling the field with them moves on as Enter does.
  for (const char* typed : {"DD", ";;", "CC", "II", "QQ"}) {
    TearDown();
    SetUp();
    OpenTable({{"A", 'C', 2}, {"B", 'C', 2}, {"C", 'C', 2}}, {"a", "b", "c"});
    Type(typed);
    Keys({key::kEsc});
    EXPECT_FALSE(EditRecord(engine::Current())) << typed;
    EXPECT_EQ(Form().CurrentField, 2) << typed;
    EXPECT_EQ(Stored(1), typed) << typed;
    EXPECT_FALSE(engine::Deleted()) << typed;
    EXPECT_EQ(TheConsole().BeepCount, 0) << typed;
  }
}

TEST_F(EditFormTest, PagingThroughMoreFieldsThanRows) {
  // 30 fields on 24 rows: the last page starts at field 7.
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    int firstField;
    int currentField;
    int cursorRow;
    const char* top;     // the label on row 1
    const char* bottom;  // the label on row 24
  } cases[] = {
      {"PgDn goes to the bottom row", {key::kPgDn}, 1, 24, 24, "F1", "F24"},
      {"PgDn on the bottom row shows the last page",
       {key::kPgDn, key::kPgDn},
       7,
       24,
       18,
       "F7",
       "F30"},
      {"Down below the bottom row scrolls by one",
       {key::kPgDn, key::kDown},
       2,
       25,
       24,
       "F2",
       "F25"},
      {"Enter below the bottom row scrolls by one",
       {key::kPgDn, key::kEnter},
       2,
       25,
       24,
       "F2",
       "F25"},
      {"PgDn on the last page goes to the last field",
       {key::kPgDn, key::kPgDn, key::kPgDn},
       7,
       30,
       24,
       "F7",
       "F30"},
      {"Down on the last field stays there",
       {key::kPgDn, key::kPgDn, key::kPgDn, key::kDown},
       7,
       30,
       24,
       "F7",
       "F30"},
      {"Up above the top row scrolls by one",
       {key::kPgDn, key::kPgDn, key::kPgUp, key::kUp},
       6,
       6,
       1,
       "F6",
       "F29"},
      {"PgUp on the top row shows the page before",
       {key::kPgDn, key::kPgDn, key::kPgUp, key::kPgUp},
       1,
       7,
       7,
       "F1",
       "F24"},
  };
  std::vector<testsupport::FieldSpec> fields;
  std::vector<std::string> values;
  for (int i = 1; i <= 30; ++i) {
    fields.push_back({"F" + std::to_string(i), 'C', 2});
    values.push_back(std::to_string(i));
  }
  auto label = [](const std::string& name) { return std::string(10 - name.size(), ' ') + name; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    OpenTable(fields, values);
    Script(c.keys, [](const platform::Console& con) {
      return std::to_string(Form().FirstField) + "," + std::to_string(Form().CurrentField) + "," +
             CursorRow(con) + "|" + con.Text(1, 1, 10) + "|" + con.Text(1, 24, 10);
    });
    EXPECT_FALSE(EditRecord(engine::Current()));  // Esc once the keys are used up
    ASSERT_EQ(seen_.size(), c.keys.size() + 1);
    EXPECT_EQ(seen_.back(), std::to_string(c.firstField) + "," + std::to_string(c.currentField) +
                                "," + std::to_string(c.cursorRow) + "|" + label(c.top) + "|" +
                                label(c.bottom));
  }
  // PgDn on the last field ends the form and keeps the record.
  TearDown();
  SetUp();
  OpenTable(fields, values);
  Keys({key::kPgDn, key::kPgDn, key::kPgDn, key::kPgDn});
  EXPECT_TRUE(EditRecord(engine::Current()));
  EXPECT_EQ(Form().CurrentField, 30);
  EXPECT_EQ(Form().FirstField, 7);
}

TEST_F(EditFormTest, AMemoFieldFirstOnTheForm) {
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    bool kept;
    int currentField;  // the field the form ended on
    const char* memo;  // the memo text afterwards; empty: no memo
    int beeps;
  } cases[] = {
      {"y, a text kept with F10", JoinKeys({KeysFor("yhi"), {key::kF10}}), false, 2, "hi", 0},
      {"x beeps, then n", KeysFor("xn"), false, 2, "", 1},
      {"Esc at the question ends the form", {key::kEsc}, false, 1, "", 0},
      {"F10 at the question ends the form, kept", {key::kF10}, true, 1, "", 0},
      {"Esc with changes, Enter to save", JoinKeys({KeysFor("yhi"), {key::kEsc, key::kEnter}}),
       false, 2, "hi", 0},
      {"Esc with changes, F10 to save", JoinKeys({KeysFor("yhi"), {key::kEsc, key::kF10}}), false,
       2, "hi", 0},
      {"Esc with changes, Esc to save", JoinKeys({KeysFor("yhi"), {key::kEsc, key::kEsc}}), false,
       2, "hi", 0},
      {"Esc with changes, n", JoinKeys({KeysFor("yhi"), {key::kEsc}, KeysFor("n")}), false, 2, "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    OpenTable({{"NOTES", 'M', 10}, {"NOM", 'C', 3}}, {"", "abc"});
    Script(c.keys, [](const platform::Console& con) { return con.Text(1, 1, 22); });
    EXPECT_EQ(EditRecord(engine::Current()), c.kept);
    EXPECT_EQ(Form().CurrentField, c.currentField);
    EXPECT_EQ(TheConsole().BeepCount, c.beeps);
    EXPECT_EQ(Stored(2), "abc");
    ASSERT_FALSE(seen_.empty());
    EXPECT_EQ(seen_[0], "     NOTES:   Edit ? N");
    std::string block = engine::TrimLeft(engine::TrimRight(Stored(1)));
    if (*c.memo == '\0') {
      EXPECT_EQ(block, "");
      continue;
    }
    // The memo went to the memo file; the field holds its block number.
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.find_first_not_of("0123456789"), std::string::npos) << block;
    EXPECT_GT(std::stoi(block), 0);
    // Back on the form, on the next field, with the memo marked as present.
    EXPECT_EQ(seen_.back(), "     NOTES: ---MEMO---");
    engine::MemoLoad("NOTES");
    ASSERT_GE(engine::Current().Memo()->LineCount(), 1);
    EXPECT_EQ(engine::Current().Memo()->GetLine(0), c.memo);
  }
}

TEST_F(EditFormTest, AMemoIsEditedFromTheMemoFile) {
  OpenTable({{"NOTES", 'M', 10}, {"NOM", 'C', 3}}, {"", "abc"});
  engine::MemoFile& memo = *engine::Current().Memo();
  memo.ClearLines();
  memo.StoreLine(-1, "old");
  engine::MemoStore("NOTES");
  engine::Update();   // the record links the memo
  memo.ClearLines();  // the lines in memory no longer hold this record's memo
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    const char* line;  // the first line of the memo lines afterwards
  } cases[] = {
      {"left unchanged with F10", JoinKeys({KeysFor("y"), {key::kF10}}), "old"},
      {"changed, Esc, n", JoinKeys({KeysFor("yx"), {key::kEsc}, KeysFor("n")}), "old"},
      {"changed, F10", JoinKeys({KeysFor("yx"), {key::kF10}}), "xold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script(c.keys, [](const platform::Console& con) {
      std::string all;
      for (int row = 1; row <= 25; ++row) all += con.Text(1, row, 80);
      return all;
    });
    EXPECT_FALSE(EditRecord(engine::Current()));
    ASSERT_GE(seen_.size(), 2u);
    EXPECT_NE(seen_[1].find("old"), std::string::npos);  // the editor shows the stored memo
    ASSERT_GE(memo.LineCount(), 1);
    EXPECT_EQ(memo.GetLine(0), c.line);
    engine::MemoLoad("NOTES");
    EXPECT_EQ(memo.GetLine(0), c.line);  // and so does the memo file
    // Back to the stored memo for the next case.
    memo.ClearLines();
    memo.StoreLine(-1, "old");
    engine::MemoStore("NOTES");
    engine::Update();
    memo.ClearLines();
  }
}

// A memo that the editor cannot hold as it is opens read-only, with the reason on the status
// row; typing changes nothing and nothing is stored.
TEST_F(EditFormTest, AMemoTheEditorCannotHoldIsShownReadOnly) {
  std::string lines;
  for (int n = 1; n <= 16381; ++n) lines += "line " + std::to_string(n) + "\r\n";
  struct Case {
    const char* what;
    std::string memo;
    const char* message;
    const char* firstLine;
  } cases[] = {
      {"more lines than the editor takes", lines, "Read only: too many lines", "line 1"},
      {"a run the editor would cut", std::string(100, 'r'), "Read only: editing alters it",
       "rrrrrrrrrr"},
  };
  OpenTable({{"NOTES", 'M', 10}, {"NOM", 'C', 3}}, {"", "abc"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::Current().PutTextByNumber(1, "");
    engine::Current().StoreMemoBytes("NOTES", c.memo);
    const std::string block = Stored(1);
    Script(JoinKeys({KeysFor("yxyz"), {key::kEnter, key::kF10, key::kF10}}),
           [](const platform::Console& con) {
             return con.Text(1, 25, 80) + "|" + con.Text(1, 1, 10);
           });
    EditRecord(engine::Current());
    ASSERT_GE(seen_.size(), 3u);
    EXPECT_NE(seen_[2].find(c.message), std::string::npos) << seen_[2];
    EXPECT_NE(seen_[2].find(std::string("|") + c.firstLine), std::string::npos) << seen_[2];
    EXPECT_EQ(Stored(1), block);
    EXPECT_TRUE(engine::Current().LoadMemoBytes("NOTES") == c.memo);
  }
}

TEST_F(EditFormTest, ARefusedMemoAnswerIsAskedAgain) {
  OpenTable({{"NOTES", 'M', 10}, {"NOM", 'C', 3}}, {"", "abc"});
  Script(KeysFor("xn"), [](const platform::Console& con) {
    return con.Text(13, 1, 10) + "|" + std::to_string(con.CursorX);
  });
  EXPECT_FALSE(EditRecord(engine::Current()));
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_EQ(seen_[0], "  Edit ? N|22");
  EXPECT_EQ(seen_[1], "  Edit ? x|22");
  EXPECT_EQ(seen_[2], "---memo---|13");  // on NOM, the answer n left the memo alone
}

TEST_F(EditFormTest, EscWithChangesAsksWhetherToSaveOnEveryType) {
  struct Case {
    const char* what;
    testsupport::FieldSpec field;
    const char* initial;
    std::vector<uint16_t> keys;
    bool kept;
    const char* stored;
    int beeps;
  } cases[] = {
      {"number, saved",
       {"PRICE", 'N', 5, 2},
       " 1.50",
       JoinKeys({KeysFor("7"), {key::kEsc, key::kEnter}}),
       true,
       " 7.00",
       0},
      {"number, not saved",
       {"PRICE", 'N', 5, 2},
       " 1.50",
       JoinKeys({KeysFor("7"), {key::kEsc}, KeysFor("n")}),
       false,
       " 1.50",
       0},
      // Saved but no number: beeps, edited again from 0.00.
      {"number not valid, saved",
       {"PRICE", 'N', 5, 2},
       " 1.50",
       JoinKeys({KeysFor("1a"), {key::kEsc, key::kEnter, key::kF10}}),
       true,
       " 0.00",
       1},
      // A half-typed date is no date: beeps, and the date is typed again.
      {"half a date, saved",
       {"BORN", 'D', 8},
       "19990101",
       JoinKeys({KeysFor("12"), {key::kEsc, key::kEnter}, KeysFor("123199"), {key::kF10}}),
       true,
       "20991231",
       1},
      {"half a date, not saved",
       {"BORN", 'D', 8},
       "19990101",
       JoinKeys({KeysFor("12"), {key::kEsc}, KeysFor("n")}),
       false,
       "19990101",
       0},
      // An emptied logical is no answer: beeps, and is edited again as F.
      {"logical emptied, saved",
       {"OK", 'L', 1},
       "T",
       {key::kDel, key::kEsc, key::kEnter, key::kF10},
       true,
       "F",
       1},
      {"logical emptied, not saved",
       {"OK", 'L', 1},
       "T",
       JoinKeys({{key::kDel, key::kEsc}, KeysFor("n")}),
       false,
       "T",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    OpenTable({c.field, {"NOM", 'C', 3}}, {c.initial, "abc"});
    Script(c.keys, [](const platform::Console& con) { return con.Text(27, 11, 22); });
    EXPECT_EQ(EditRecord(engine::Current()), c.kept);
    EXPECT_EQ(Stored(1), c.stored);
    EXPECT_EQ(TheConsole().BeepCount, c.beeps);
    // The question was asked (at the read of its answer, right after Esc).
    std::size_t answer = 0;
    while (answer < c.keys.size() && c.keys[answer] != key::kEsc) ++answer;
    ASSERT_LT(answer + 1, seen_.size());
    EXPECT_EQ(seen_[answer + 1], "enregitrement modifi\x82!");
  }
}

TEST_F(EditFormTest, NumbersAreRoundedToTheFieldsDecimals) {
  struct Case {
    int width;
    int decimals;
    std::string typed;
    std::string stored;
    int beeps;
  } cases[] = {
      {5, 2, "3.146", " 3.15", 0},    // rounded, not cut
      {6, 2, "99.996", "100.00", 0},  // the rounding carries into a new digit, still in the width
      {6, 2, "-1.236", " -1.24", 0},  // away from zero
      {5, 2, "-1.5\r", "-1.50", 0},  {5, 2, "-12.3", " 0.00", 1},  // -12.30 is six characters
      {5, 2, "1e3\r", " 0.00", 1},                                 // 1000.00 does not fit
      {5, 2, " 2\r", " 2.00", 0},                                  // leading blanks are allowed
      {4, 0, "7.5\r", "   8", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TearDown();
    SetUp();
    OpenTable({{"PRICE", 'N', c.width, c.decimals}}, {""});
    Type(c.typed);
    Keys({key::kF10});
    EXPECT_TRUE(EditRecord(engine::Current()));
    EXPECT_EQ(Stored(1), c.stored);
    EXPECT_EQ(TheConsole().BeepCount, c.beeps);
  }
}

TEST_F(EditFormTest, ANumberFieldShowsTheValueItKeeps) {
  OpenTable({{"PRICE", 'N', 5, 2}, {"NOM", 'C', 1}}, {"", "a"});
  Script(JoinKeys({KeysFor("12a"), {key::kEnter}, KeysFor("3.146"), {key::kF10}}),
         [](const platform::Console& con) { return con.Text(13, 1, 5) + "|" + CursorRow(con); });
  EXPECT_TRUE(EditRecord(engine::Current()));
  ASSERT_EQ(seen_.size(), 10u);
  EXPECT_EQ(seen_[0], " 0.00|1");  // an empty number is edited as 0
  EXPECT_EQ(seen_[3], "12a  |1");
  EXPECT_EQ(seen_[4], " 0.00|1");  // 12a beeped and the field starts again from 0
  EXPECT_EQ(seen_[9], " 3.15|2");  // on the next field, the number as it is kept
  EXPECT_EQ(TheConsole().BeepCount, 1);
  EXPECT_EQ(Stored(1), " 3.15");
}

TEST_F(EditFormTest, ADateIsShownInItsPictureAndEscLeavesItAlone) {
  struct Case {
    bool century;
    const char* stored;
    std::string shown;
  } cases[] = {
      {false, "19990101", "01/01/99"},
      {true, "19990101", "01/01/1999"},
      {false, "", "  /  /  "},
      {true, "", "  /  /    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TearDown();
    SetUp();
    engine::DateState().CenturyOn = c.century;
    OpenTable({{"NOM", 'C', 3}, {"BORN", 'D', 8}}, {"abc", c.stored});
    // Down to the date, then Esc on it unchanged.
    Script({key::kDown}, [](const platform::Console& con) {
      return con.Text(1, 2, 24) + "|" + std::to_string(con.CursorX) + "," + CursorRow(con);
    });
    EXPECT_FALSE(EditRecord(engine::Current()));
    ASSERT_EQ(seen_.size(), 2u);
    const std::string row = "      BORN: " + c.shown + std::string(12 - c.shown.size(), ' ');
    EXPECT_EQ(seen_[0], row + "|13,1");  // drawn with the form
    EXPECT_EQ(seen_[1], row + "|13,2");  // being edited
    EXPECT_EQ(Form().EditWidth, static_cast<int>(c.shown.size()));
    EXPECT_EQ(Stored(2), *c.stored == '\0' ? std::string(8, ' ') : std::string(c.stored));
    EXPECT_EQ(TheConsole().BeepCount, 0);
    EXPECT_EQ(Row(11, 27, 22), std::string(22, ' '));  // no question
  }
}

TEST_F(EditFormTest, TheStatusLine) {
  const std::string file = "a_table_whose_name_is_longer_than_the_room_on_the_status_line";
  OpenTable({{"NOM", 'C', 3}}, {"abc"}, file);
  engine::Append();
  engine::Go(1);
  std::string name = engine::Current().Name();
  ASSERT_GT(name.size(), 36u);
  struct Case {
    const char* what;
    bool editMode;
    bool deleted;
    int column;
    std::string text;
  } cases[] = {
      {"the form", true, false, 3, "   Mise \x85 Jour 1/2"},
      {"the list", false, false, 3, "         Affiche 1/2"},
      // "Effacé" goes over the start of the form's record part.
      {"the form, deleted", true, true, 3,
       "Effac\x82"
       "e \x85 Jour 1/2"},
      {"the list, deleted", false, true, 3, "Effac\x82   Affiche 1/2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TheConsole().Reset();
    SetColours(14, 11, 1, 1, 7);
    if (c.deleted) {
      engine::Delete();
    } else {
      engine::Recall();
    }
    DrawStatusLine(engine::Current(), c.editMode ? StatusOf::kForm : StatusOf::kList);
    EXPECT_EQ(Row(25, c.column, static_cast<int>(c.text.size())), c.text);
    EXPECT_EQ(Row(25, 2, 1), " ");
    EXPECT_EQ(Row(25, 23, 8), std::string(8, ' '));
    EXPECT_EQ(Row(25, 31, 9),
              "\xb3"
              "F1-Aide"
              "\xb3");
    // The last 36 characters of the table's name, from column 40 to 75.
    EXPECT_EQ(Row(25, 40, 36), name.substr(name.size() - 36));
    EXPECT_EQ(Row(25, 76, 4), "    ");
    EXPECT_EQ(TheConsole().At(2, 25).Attr, 0x71);
    EXPECT_EQ(TheConsole().At(79, 25).Attr, 0x71);
    EXPECT_EQ(TheConsole().At(1, 25).Attr, platform::kStartAttribute);  // not part of the bar
    EXPECT_EQ(TheConsole().At(80, 25).Attr, platform::kStartAttribute);
    EXPECT_EQ(Row(24, 1, 80), std::string(80, ' '));
  }
}

TEST_F(EditFormTest, ADeletedRecordOpensWithItsMark) {
  OpenTable({{"NOM", 'C', 3}}, {"abc"});
  engine::Delete();
  Keys({key::kEsc});
  EXPECT_FALSE(EditRecord(engine::Current()));
  EXPECT_EQ(Row(25, 3, 18),
            "Effac\x82"
            "e \x85 Jour 1/1");
}

TEST_F(EditFormTest, KeysWithoutAnActionStayOnTheField) {
  struct Case {
    const char* what;
    uint16_t code;
  } cases[] = {
      {"Shift-Tab", key::kShiftTab},
      {"Ctrl-Home", key::kCtrlHome},
      {"Ctrl-End", key::kCtrlEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    OpenTable({{"A", 'C', 2}, {"B", 'C', 2}, {"C", 'C', 2}}, {"a", "b", "c"});
    // To B, type into it, the key, then Esc on B as it now is.
    Script(JoinKeys({{key::kEnter}, KeysFor("x"), {c.code}}),
           [](const platform::Console& con) { return CursorRow(con) + "|" + con.Text(13, 2, 2); });
    EXPECT_FALSE(EditRecord(engine::Current()));
    ASSERT_EQ(seen_.size(), 4u);
    EXPECT_EQ(seen_[3], "2|x ");  // B again, holding what was typed
    EXPECT_EQ(Form().CurrentField, 2);
    EXPECT_EQ(Stored(2), "x ");
    EXPECT_EQ(Row(11, 27, 22), std::string(22, ' '));  // Esc asked nothing
  }
}

TEST_F(EditFormTest, TheHelpScreenListsTheCommandsAndComesBackToTheField) {
  OpenTable({{"A", 'C', 2}, {"B", 'C', 2}, {"C", 'C', 2}}, {"a", "b", "c"});
  // To B, F1, a key to leave the help, then Esc on B.
  Script({key::kEnter, key::kF1, key::kEnter}, [](const platform::Console& con) {
    std::string rows = CursorRow(con) + "\n";
    for (int row = 1; row <= 24; ++row) rows += con.Text(1, row, 80) + "\n";
    return rows;
  });
  EXPECT_FALSE(EditRecord(engine::Current()));
  ASSERT_EQ(seen_.size(), 4u);
  // Rows 1 to 24 with the texts given, each from its column, the rest blank.
  struct Text {
    int row;
    int column;
    std::string text;
  };
  auto screenOf = [](std::initializer_list<Text> texts) {
    std::vector<std::string> rows(24, std::string(80, ' '));
    for (const Text& t : texts) rows[t.row - 1].replace(t.column - 1, t.text.size(), t.text);
    std::string all;
    for (const std::string& row : rows) all += row + "\n";
    return all;
  };
  const std::string& help = seen_[2];
  EXPECT_EQ(help.substr(help.find('\n') + 1),
            screenOf({{10, 22, "Les commandes suivantes sont disponibles:"},
                      {12, 26, "Touches de curseur  - Up, Down, PgUp, PgDn"},
                      {13, 26, "ligne suivante      - Return, Tab"},
                      {14, 26, "Quitter             - F10"},
                      {15, 26, "Quitter-sans sauver - Escape"},
                      {16, 26, "Effacer/non effacer - F9"}}));
  // Back on B, on the whole form drawn again, without what the help wrote.
  EXPECT_EQ(seen_[3], "2\n" + screenOf({{1, 1, "         A: a"},
                                        {2, 1, "         B: b"},
                                        {3, 1, "         C: c"}}));
  EXPECT_EQ(Form().CurrentField, 2);
}

}  // namespace
}  // namespace screen

namespace screen {
namespace {

TEST_F(EditFormTest, AFloatFieldIsEditedAsANumberAndOtherTypesAreShownAsStored) {
  // I: a binary integer (1000 as four bytes), T: a timestamp, 0: the null flags of other tools.
  const std::string integer("\xe8\x03\x00\x00", 4);
  OpenTable({{"RATE", 'F', 8, 3}, {"COUNT", 'I', 4}, {"STAMP", 'T', 8}, {"NOTE", 'C', 4}},
            {"", integer, "ab\ncd\tef", "keep"});
  Type("2.5\r");
  Keys({key::kDown, key::kDown});  // through the two fields that have no editor
  Type("new");
  Keys({key::kF10});
  EXPECT_TRUE(EditRecord(engine::Current()));
  EXPECT_EQ(Stored(1), "   2.500");  // the float's width and decimals
  EXPECT_EQ(Stored(2), integer);     // the fields without an editor are left as they are
  EXPECT_EQ(Stored(3), "ab\ncd\tef");
  EXPECT_EQ(Stored(4), "new ");
  // Their stored bytes are on their rows, each byte a cell, the rows after them in place.
  EXPECT_EQ(Row(1, 1, 20), "      RATE:    2.500");
  EXPECT_EQ(Row(2, 1, 17), "     COUNT: " + integer + " ");
  EXPECT_EQ(Row(3, 1, 21), "     STAMP: ab\ncd\tef ");
  EXPECT_EQ(Row(4, 1, 16), "      NOTE: new ");
}

}  // namespace
}  // namespace screen

namespace screen {
namespace {

// A table of one record whose file is then damaged: byte `at` of the field descriptors (from the
// first descriptor's first byte) set to `value`, as a broken tool or disk would leave it.
class DamagedFormTest : public EditFormTest {
 protected:
  void OpenDamaged(const std::vector<testsupport::FieldSpec>& fields,
                   const std::vector<std::string>& values, std::size_t at, uint8_t value) {
    OpenTable(fields, values, "damaged");
    engine::WorkAreas().Reset();
    std::string bytes = testsupport::ReadText(dir_ / "DAMAGED.DBF");
    bytes[32 + at] = static_cast<char>(value);
    testsupport::WriteText(dir_ / "DAMAGED.DBF", bytes);
    engine::Use(dir_ / "damaged");
    engine::Go(1);
  }
  // The record's bytes in the file.
  std::string RecordOnDisk() {
    std::string bytes = testsupport::ReadText(dir_ / "DAMAGED.DBF");
    const std::size_t header = engine::Current().HeaderLength();
    return bytes.substr(header, engine::Current().RecordLength());
  }
};

// Byte offsets within a field descriptor.
constexpr std::size_t kWidthByte = 16, kDecimalsByte = 17;

// On a field whose descriptor or value is damaged, every key that leaves a field leaves it, and
// every key that ends the form ends it; the damaged field is stored as it was.
TEST_F(DamagedFormTest, NoDamagedFieldKeepsTheCursor) {
  struct Damage {
    const char* what;
    std::vector<testsupport::FieldSpec> fields;  // the damaged field first, then NOTE C 4
    std::string value;                           // of the first field
    std::size_t at;                              // the descriptor byte changed, and its new value
    uint8_t to;
  } damages[] = {
      {"N 8 with 200 decimals",
       {{"AMOUNT", 'N', 8, 2}, {"NOTE", 'C', 4}},
       "12.50",
       kDecimalsByte,
       200},
      {"N 8 with 8 decimals", {{"AMOUNT", 'N', 8, 2}, {"NOTE", 'C', 4}}, "12.50", kDecimalsByte, 8},
      {"N 2 with 1 decimal", {{"AMOUNT", 'N', 2}, {"NOTE", 'C', 4}}, "12", kDecimalsByte, 1},
      {"N 8 holding letters", {{"AMOUNT", 'N', 8, 2}, {"NOTE", 'C', 4}}, "abc", kDecimalsByte, 2},
      {"D holding letters", {{"BORN", 'D', 8}, {"NOTE", 'C', 4}}, "abcdefgh", kDecimalsByte, 0},
      {"D with 200 decimals", {{"BORN", 'D', 8}, {"NOTE", 'C', 4}}, "19900512", kDecimalsByte, 200},
      {"L holding a digit", {{"DONE", 'L', 1}, {"NOTE", 'C', 4}}, "7", kDecimalsByte, 0},
      {"M holding garbage", {{"MEMO", 'M', 10}, {"NOTE", 'C', 4}}, "zz\x01", kDecimalsByte, 0},
      {"M with 200 decimals", {{"MEMO", 'M', 10}, {"NOTE", 'C', 4}}, "", kDecimalsByte, 200},
  };
  struct Ending {
    const char* what;
    std::vector<uint16_t> keys;
    bool formEnds;
    bool kept;
  } endings[] = {
      {"Tab", {key::kTab}, false, false},
      {"Enter", {key::kEnter}, false, false},
      {"Down", {key::kDown}, false, false},
      {"PgDn", {key::kPgDn}, false, false},
      {"Esc", {key::kEsc}, true, false},
      {"F10", {key::kF10}, true, true},
      {"typed letters, Esc, n", {0x1E61, 0x1E61, key::kEsc, 0x316E}, true, false},
      {"Backspace, Esc, n", {key::kBackspace, key::kEsc, 0x316E}, true, false},
  };
  for (const Damage& d : damages) {
    for (const Ending& e : endings) {
      SCOPED_TRACE(std::string(d.what) + ", " + e.what);
      TearDown();
      SetUp();
      OpenDamaged(d.fields, {d.value, "keep"}, d.at, d.to);
      const std::string before = RecordOnDisk();
      // At every key read: the field under the cursor.
      Script(e.keys, [](const platform::Console&) { return std::to_string(Form().CurrentField); });
      const bool kept = EditRecord(engine::Current());
      if (e.formEnds) {
        EXPECT_EQ(kept, e.kept);
        EXPECT_LE(seen_.size(), e.keys.size() + 1);
      } else {
        // The next key is read on NOTE; the Esc after the script ends the form.
        ASSERT_GE(seen_.size(), 2u);
        EXPECT_EQ(seen_.back(), "2");
        EXPECT_FALSE(kept);
      }
      if (kept) engine::Current().WriteCurrentRecord();
      EXPECT_EQ(RecordOnDisk(), before);  // nothing lost, nothing changed
    }
  }
}

// The list and the form on a table whose descriptors are damaged: a field of no width, or one
// with more decimals than its width, beside a field wider than the screen. The list moves over
// them, the form is entered and left, and nothing is written.
TEST_F(DamagedFormTest, TheListAndTheFormMoveOverDamagedFields) {
  struct Case {
    const char* what;
    std::size_t at;  // the descriptor byte changed, and its new value
    uint8_t to;
  } cases[] = {
      {"AMOUNT of width 0", kWidthByte, 0},
      {"AMOUNT with 200 decimals", kDecimalsByte, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    OpenDamaged({{"AMOUNT", 'N', 8, 2}, {"NOTE", 'C', 200}, {"MEMO", 'M', 10}}, {"12.50", "keep"},
                c.at, c.to);
    const std::string before = RecordOnDisk();
    const std::vector<uint16_t> keys = {
        key::kTab,   key::kEnd,  key::kRight, key::kLeft, key::kHome, key::kShiftTab, key::kF2,
        key::kEnter, key::kTab,  key::kTab,   key::kUp,   key::kUp,   key::kF10,      key::kF2,
        key::kPgDn,  key::kPgDn, key::kDown,  key::kPgDn, key::kUp,   key::kF10};
    Script(keys, [](const platform::Console& con) { return con.Text(1, 1, 80); });
    Browse(engine::Current());
    EXPECT_EQ(seen_.size(), keys.size());  // every key read once, F10 the last
    EXPECT_EQ(RecordOnDisk(), before);
  }
}

}  // namespace
}  // namespace screen
