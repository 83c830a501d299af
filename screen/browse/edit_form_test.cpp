#include "screen/browse/edit_form.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "engine/convert/dates.h"
#include "engine/table/table_test_support.h"
#include "platform/screen.h"
#include "screen/memoedit/memo_editor.h"
#include "screen/toolkit/keyboard.h"
#include "testsupport/test_support.h"

namespace screen {
namespace {

using platform::TheConsole;
namespace key = platform::key;
using testsupport::CreateTable;
using testsupport::TempDir;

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
                 const std::vector<std::string>& values) {
    CreateTable(dir_ / "t", fields);
    engine::Use(dir_ / "t");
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
  std::string Stored(int field) { return engine::Current().GetTextByNumber(field); }
  TempDir dir_;
};

TEST_F(EditFormTest, TheCatalogueRecordShowsOneRowPerFieldAndPgDnOnTheLastEndsTheForm) {
  OpenTable({{"NOM", 'C', 12}, {"ATTR", 'C', 4}, {"CHEMIN", 'C', 79}},
            {"A       .TXT", "ATTR", "/data"});
  Keys({key::kPgDn, key::kPgDn});
  EXPECT_TRUE(EditRecord());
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
  EXPECT_FALSE(EditRecord());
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
    EXPECT_EQ(EditRecord(), c.kept);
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
    EXPECT_TRUE(EditRecord()) << c.typed;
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
    EXPECT_TRUE(EditRecord()) << c.typed;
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
    EXPECT_TRUE(EditRecord()) << c.typed;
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
    EXPECT_EQ(EditRecord(), c.kept) << c.what;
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
  EXPECT_FALSE(EditRecord());
  EXPECT_EQ(Row(2, 1, 22), "     NOTES: ---memo---");
}

TEST_F(EditFormTest, ATextFieldWiderThanItsRowStaysOnItsRow) {
  // The catalogue's CHEMIN (79 characters from column 13) is edited through a view of the 68
  // cells left on its row; nothing runs into the row below.
  std::string path = "/" + std::string(74, 'p');
  OpenTable({{"NOM", 'C', 12}, {"ATTR", 'C', 4}, {"CHEMIN", 'C', 79}}, {"A.TXT", "A", path});
  Form().StatusRow = 25;
  std::vector<std::string> seen;
  struct Recorder : platform::ScreenBackend {
    std::vector<std::string>* rows;
    std::vector<uint16_t> keys;
    explicit Recorder(std::vector<std::string>* r, std::vector<uint16_t> k)
        : rows(r), keys(std::move(k)) {}
    void Present(const platform::Console&, bool) override {}
    uint16_t ReadKey(const platform::Console& c) override {
      rows->push_back(std::to_string(c.CursorX) + "," + std::to_string(c.CursorY) + "|" +
                      c.Text(13, 3, 68) + "|" + c.Text(1, 4, 12));
      if (keys.empty()) return key::kEsc;
      uint16_t code = keys.front();
      keys.erase(keys.begin());
      return code;
    }
    bool KeyPressed() override { return true; }
    void Bell() override {}
    void Close() override {}
  };
  TheConsole().Backend = std::make_unique<Recorder>(
      &seen, std::vector<uint16_t>{key::kDown, key::kDown, key::kEnd, 0x2D78, 0x2D78, key::kHome,
                                   key::kF10});
  EXPECT_TRUE(EditRecord());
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
  EXPECT_FALSE(EditRecord());
  EXPECT_EQ(Row(25, 3, 6), "Effac\x82");
  engine::Go(1);
  EXPECT_TRUE(engine::Deleted());  // written at once
  Keys({key::kF9, key::kEsc});
  EditRecord();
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
  EXPECT_TRUE(EditRecord());
  EXPECT_EQ(Stored(3), "zz");
  EXPECT_EQ(Form().CurrentField, 1);
}

TEST_F(EditFormTest, TheHelpScreen) {
  OpenTable({{"NOM", 'C', 12}}, {"X"});
  std::vector<std::string> seen;
  Keys({key::kF1});
  // The help waits for a key: look at the screen from a key read through a backend.
  struct Recorder : platform::ScreenBackend {
    std::vector<std::string>* rows;
    explicit Recorder(std::vector<std::string>* r) : rows(r) {}
    void Present(const platform::Console&, bool) override {}
    uint16_t ReadKey(const platform::Console& c) override {
      rows->push_back(c.Text(22, 10, 41) + "|" + c.Text(26, 12, 42) + "|" + c.Text(26, 16, 24));
      return key::kEsc;
    }
    bool KeyPressed() override { return true; }
    void Bell() override {}
    void Close() override {}
  };
  TheConsole().Backend = std::make_unique<Recorder>(&seen);
  EXPECT_FALSE(EditRecord());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0],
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
  EXPECT_TRUE(EditRecord());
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
  EXPECT_FALSE(EditRecord());
  EXPECT_EQ(engine::Current().GetDisplayByName("NOTES"), "---memo---");
}

}  // namespace
}  // namespace screen
