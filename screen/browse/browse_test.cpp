#include "screen/browse/browse.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "engine/convert/dates.h"
#include "engine/table/table_test_support.h"
#include "platform/screen.h"
#include "screen/browse/edit_form.h"
#include "screen/toolkit/keyboard.h"
#include "testsupport/test_support.h"

namespace screen {
namespace {

using platform::TheConsole;
namespace key = platform::key;
using testsupport::CreateTable;
using testsupport::TempDir;

// Answers key reads from a list and keeps the screen as it was at each read.
class KeyScript : public platform::ScreenBackend {
 public:
  KeyScript(std::deque<uint16_t> keys, std::vector<platform::ScreenCells>* screens)
      : keys_(std::move(keys)), screens_(screens) {}
  void Present(const platform::Console&, bool) override {}
  uint16_t ReadKey(const platform::Console& c) override {
    screens_->push_back(c.Cells);
    if (keys_.empty()) return key::kEsc;
    uint16_t k = keys_.front();
    keys_.pop_front();
    return k;
  }
  bool KeyPressed() override { return true; }
  void Bell() override {}
  void Close() override {}

 private:
  std::deque<uint16_t> keys_;
  std::vector<platform::ScreenCells>* screens_;
};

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
    CreateTable(dir_ / "tempo", {{"NOM", 'C', 12}, {"ATTR", 'C', 4}, {"CHEMIN", 'C', 79}});
    engine::Use(dir_ / "tempo");
  }
  void TearDown() override {
    engine::WorkAreas().Reset();
    TheConsole().Reset();
  }
  void AddRecords(int n) {
    for (int i = 1; i <= n; ++i) {
      engine::Blank();
      engine::Replace("NOM", "FILE" + std::to_string(i));
      engine::Replace("ATTR", "ATTR");
      engine::Replace("CHEMIN", "/data/dir" + std::to_string(i));
      engine::Append();
    }
  }
  // Browses with these keys (Esc after them) and answers the screens seen at each key read.
  std::vector<platform::ScreenCells> Run(std::deque<uint16_t> keys) {
    std::vector<platform::ScreenCells> screens;
    TheConsole().Backend = std::make_unique<KeyScript>(std::move(keys), &screens);
    Browse();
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
  EXPECT_TRUE(Form().EditMode);
  EXPECT_FALSE(Form().InBrowse);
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
  EXPECT_EQ(Text(s[1], 26, 18, 28), "Quitter         - F10, Echap");
  EXPECT_EQ(Text(s[2], 12, 25, 5), "Liste");  // the list and its status line again
}

TEST_F(BrowseTest, AnEmptyTableShowsAnEmptyPage) {
  std::vector<platform::ScreenCells> s =
      Run({key::kDown, key::kPgDn, key::kPgUp, key::kUp, key::kF2});
  EXPECT_EQ(s.size(), 6u);
  EXPECT_EQ(engine::RecCount(), 0);  // F2 on an empty page writes nothing
  EXPECT_EQ(Text(s[0], 19, 25, 3), "0/0");
}

}  // namespace
}  // namespace screen
