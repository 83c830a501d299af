// The browse and the edit form in a real terminal (tmux): keys that arrive faster than the
// screens read them are all kept, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "engine/table/table_test_support.h"
#include "testsupport/test_support.h"
#include "testsupport/tmux.h"

namespace screen {
namespace {

using testsupport::TempDir;
using testsupport::TmuxTerminal;

// Runs the browse demo program in a tmux terminal over a table written here, and judges it by the
// screen it draws, its exit status and the bytes left in the table file. The table is built
// through the engine in the test process, and the work areas are reset before the program starts
// on the same path. The program runs at its own pace, so the tests wait for an expected text
// before they rely on what a key did.
class BrowseTerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    engine::WorkAreas().Reset();
    testsupport::CreateTable(table_, {{"NOTE", 'C', 200}});
    engine::Use(table_);
    for (int i = 1; i <= kRecords; ++i) {
      engine::Blank();
      engine::Replace("NOTE", "record " + std::to_string(i));
      engine::Append();
    }
    engine::WorkAreas().Reset();
  }
  void TearDown() override { engine::WorkAreas().Reset(); }

  static constexpr int kRecords = 60;
  TempDir dir_;
  // Must stay declared after dir_, from which it is built: members are initialised in declaration
  // order.
  std::string table_ = dir_ / "notes";
};

TEST_F(BrowseTerminalTest, FiftyDownKeysSentAtOnceMoveFiftyRecords) {
  TmuxTerminal term({BROWSE_DEMO_EXE, table_});
  ASSERT_TRUE(term.WaitForText("1/60")) << term.Screen();
  // From record 1, 50 moves end on 51, short of the last record, so a lost key shows as a lower
  // number and is not hidden by the end of the table.
  std::vector<std::string> downs(50, "Down");
  term.SendKeys(downs);
  EXPECT_TRUE(term.WaitForText("51/60")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);
}

TEST_F(BrowseTerminalTest, A200CharacterPasteIntoAFieldOfThatWidthArrivesWhole) {
  std::string pasted;
  // Neighbouring letters differ, so a dropped or swapped character changes the text.
  for (int i = 0; pasted.size() < 200; ++i) pasted += static_cast<char>('a' + i % 26);
  TmuxTerminal term({BROWSE_DEMO_EXE, table_});
  ASSERT_TRUE(term.WaitForText("1/60")) << term.Screen();
  term.SendKeys({"F2"});
  ASSERT_TRUE(term.WaitForText("NOTE:")) << term.Screen();
  term.SendKeys({"C-y"});  // the field emptied first
  term.SendText(pasted);   // one burst
  // Keeps the edit and returns to the list; the second F10 ends the program.
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);
  std::vector<uint8_t> file = testsupport::ReadBytes(dir_ / "NOTES.DBF");
  // A DBF header with one field: 32 bytes, a 32-byte field descriptor and an end byte, 65 in all.
  // The record begins with its deletion mark, so NOTE fills offsets 66 to 265.
  const std::size_t header = 32 + 32 + 1;
  ASSERT_GE(file.size(), header + 201);
  EXPECT_EQ(std::string(file.begin() + header + 1, file.begin() + header + 201), pasted);
}

}  // namespace
}  // namespace screen

namespace screen {
namespace {

// Whether each row of a tmux styled screen begins in reverse video: the SGR state (reverse set by
// 7, cleared by 0 and 27) at the first character of the row.
std::vector<bool> RowsInReverse(const std::string& styled) {
  std::vector<bool> rows;
  // Carried across line ends, since a row may begin in a state set on an earlier one.
  bool reverse = false;
  bool atRowStart = true;
  for (std::size_t i = 0; i < styled.size(); ++i) {
    if (styled[i] == '\x1b' && i + 1 < styled.size() && styled[i + 1] == '[') {
      std::size_t end = styled.find_first_not_of("0123456789;", i + 2);
      if (end == std::string::npos) break;
      if (styled[end] == 'm') {
        std::string numbers = styled.substr(i + 2, end - i - 2);
        // ESC[m without numbers is a reset, as 0 is.
        if (numbers.empty()) reverse = false;
        std::size_t start = 0;
        // The numbers act from left to right: "0;7" clears reverse, then sets it.
        while (start <= numbers.size()) {
          std::size_t semi = numbers.find(';', start);
          std::string n = numbers.substr(start, semi == std::string::npos ? semi : semi - start);
          if (n == "0" || n == "27") reverse = false;
          if (n == "7") reverse = true;
          if (semi == std::string::npos) break;
          start = semi + 1;
        }
      }
      // The loop's increment then steps past the final letter, so the sequence is not taken for
      // the row's first character.
      i = end;
      continue;
    }
    if (styled[i] == '\n') {
      if (atRowStart) rows.push_back(false);  // an empty row
      atRowStart = true;
      continue;
    }
    if (atRowStart) rows.push_back(reverse);
    atRowStart = false;
  }
  return rows;
}

TEST_F(BrowseTerminalTest, WithoutColoursTheCursorRowAloneIsInReverseVideo) {
  for (const char* terminal : {"vt100", "xterm-mono"}) {
    SCOPED_TRACE(terminal);
    TmuxTerminal::Options options;
    options.Term = terminal;
    TmuxTerminal term({BROWSE_DEMO_EXE, table_}, options);
    ASSERT_TRUE(term.WaitForText("1/60")) << term.Screen();
    term.SendKeys({"Down", "Down"});
    ASSERT_TRUE(term.WaitForText("3/60")) << term.Screen();
    std::vector<bool> reverse = RowsInReverse(term.StyledScreen());
    ASSERT_GE(reverse.size(), 25u) << term.StyledScreen();
    // The list starts on row 3, so two Downs put the cursor on row 5. Row 25, the status line, is
    // left out.
    for (int row = 1; row <= 24; ++row) {
      EXPECT_EQ(reverse[static_cast<std::size_t>(row - 1)], row == 5) << "row " << row;
    }
    term.SendKeys({"Escape"});  // (vt100 has no F10)
    ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  }
}

TEST_F(BrowseTerminalTest, ALineEndInAValueShowsAsItsGlyphInItsRow) {
  engine::Use(table_);
  engine::Go(1);
  engine::Replace("NOTE", "first\nline\tend");
  engine::Update();
  engine::WorkAreas().Reset();
  TmuxTerminal term({BROWSE_DEMO_EXE, table_});
  ASSERT_TRUE(term.WaitForText("1/60")) << term.Screen();
  // The length is in bytes: each glyph takes 3 in UTF-8, so the value has 5+3+4+3+3 = 18, and the
  // two beyond would reveal text drawn after it.
  EXPECT_EQ(term.Row(3).substr(0, 20), "first\u25d9line\u25cbend");
  EXPECT_EQ(term.Row(4).substr(0, 8), "record 2");
  term.SendKeys({"F2"});
  ASSERT_TRUE(term.WaitForText("NOTE:")) << term.Screen();
  EXPECT_EQ(term.Row(1).substr(0, 36), "      NOTE: first\u25d9line\u25cbend");
  // A line end acted on as a movement would have put the rest of the value here.
  EXPECT_EQ(term.Row(2), "");
  term.SendKeys({"Escape"});
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
}

}  // namespace
}  // namespace screen
