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
  std::string table_ = dir_ / "notes";
};

TEST_F(BrowseTerminalTest, FiftyDownKeysSentAtOnceMoveFiftyRecords) {
  TmuxTerminal term({BROWSE_DEMO_EXE, table_});
  ASSERT_TRUE(term.WaitForText("1/60")) << term.Screen();
  std::vector<std::string> downs(50, "Down");
  term.SendKeys(downs);
  EXPECT_TRUE(term.WaitForText("51/60")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);
}

TEST_F(BrowseTerminalTest, A200CharacterPasteIntoAFieldOfThatWidthArrivesWhole) {
  std::string pasted;
  for (int i = 0; pasted.size() < 200; ++i) pasted += static_cast<char>('a' + i % 26);
  TmuxTerminal term({BROWSE_DEMO_EXE, table_});
  ASSERT_TRUE(term.WaitForText("1/60")) << term.Screen();
  term.SendKeys({"F2"});
  ASSERT_TRUE(term.WaitForText("NOTE:")) << term.Screen();
  term.SendKeys({"C-y"});  // the field emptied first
  term.SendText(pasted);   // one burst
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);
  std::vector<uint8_t> file = testsupport::ReadBytes(dir_ / "NOTES.DBF");
  const std::size_t header = 32 + 32 + 1;
  ASSERT_GE(file.size(), header + 201);
  EXPECT_EQ(std::string(file.begin() + header + 1, file.begin() + header + 201), pasted);
}

}  // namespace
}  // namespace screen
