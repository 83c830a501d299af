// purge end to end in a real terminal (tmux, 80 x 25).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testsupport/test_support.h"
#include "testsupport/tmux.h"

namespace purge {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::TmuxTerminal;
using testsupport::WriteText;

std::size_t EntriesOf(const std::string& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

class PurgeTerminal : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::MakeDirs(target_ + "/sub/deep");
    testsupport::MakeDirs(target_ + "/DATA.OLD");
    testsupport::MakeDirs(outside_);
    WriteText(target_ + "/a.txt", "a");
    WriteText(target_ + "/sub/deep/b", "b");
    WriteText(target_ + "/DATA.OLD/c.old", "c");
    WriteText(outside_ + "/keep", "keep");
    symlink(outside_.c_str(), (target_ + "/sub/outside-link").c_str());
  }
  TempDir dir_;
  std::string target_ = dir_ / "target";
  std::string outside_ = dir_ / "outside";
};

TEST_F(PurgeTerminal, WarnsAndDeletesNothingOnN) {
  TmuxTerminal term({PURGE_EXE, target_});
  ASSERT_TRUE(term.WaitForText("Continuer O/N ?")) << term.Screen();
  EXPECT_EQ(testsupport::FromColumn(term.Row(1), 34).substr(0, 13), "Attention !!!");  // centred
  EXPECT_EQ(testsupport::FromColumn(term.Row(1), 33).substr(0, 3), "\u2500");
  EXPECT_EQ(term.Row(1).substr(0, 3), "\u250c");
  EXPECT_NE(term.Row(2).find("Cette operation va effacer tous les fichiers et sous repertoires de"),
            std::string::npos);
  EXPECT_NE(term.Row(3).find(target_ + "/"), std::string::npos);
  EXPECT_NE(term.Row(4).find("Continuer O/N ?"), std::string::npos);
  term.SendKeys({"n"});
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitStatus(), 0) << term.Screen() << term.Format("#{pane_dead_signal}");
  EXPECT_EQ(EntriesOf(target_), 3u);
}

TEST_F(PurgeTerminal, TheAnswerOEmptiesTheTreeButNotWhatALinkPointsTo) {
  TmuxTerminal term({PURGE_EXE, target_});
  ASSERT_TRUE(term.WaitForText("Continuer O/N ?")) << term.Screen();
  term.SendKeys({"o"});
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitStatus(), 0);
  EXPECT_TRUE(fs::is_directory(target_));
  EXPECT_EQ(EntriesOf(target_), 0u);
  EXPECT_EQ(testsupport::ReadText(outside_ + "/keep"), "keep");
}

TEST_F(PurgeTerminal, AReadOnlyFileStopsTheDeletionWithExitCode5) {
  WriteText(target_ + "/sub/locked", "l");
  chmod((target_ + "/sub/locked").c_str(), 0444);
  TmuxTerminal term({PURGE_EXE, target_});
  ASSERT_TRUE(term.WaitForText("Continuer O/N ?"));
  term.SendKeys({"O"});
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitStatus(), 5);
  EXPECT_TRUE(term.WaitForText("purge: run-time error 5 (file access denied)")) << term.Screen();
  EXPECT_TRUE(fs::exists(target_ + "/sub/locked"));
}

TEST_F(PurgeTerminal, AMissingTargetEndsWithExitCode3BeforeTheKey) {
  TmuxTerminal term({PURGE_EXE, dir_ / "none"});
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitStatus(), 3);
  EXPECT_TRUE(term.WaitForText("purge: run-time error 3 (path not found)")) << term.Screen();
}

TEST_F(PurgeTerminal, WithoutAnArgumentTheCurrentDirectoryIsEmptied) {
  TmuxTerminal::Options options;
  options.Cwd = target_;
  TmuxTerminal term({PURGE_EXE}, options);
  ASSERT_TRUE(term.WaitForText("Continuer O/N ?"));
  EXPECT_NE(term.Row(3).find(target_ + "/"), std::string::npos);
  term.SendKeys({"o"});
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitStatus(), 0);
  EXPECT_EQ(EntriesOf(target_), 0u);
}

TEST_F(PurgeTerminal, WithoutATerminalNothingIsDeleted) {
  testsupport::ProcessResult r = testsupport::RunProcess(PURGE_EXE, {target_}, dir_.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(EntriesOf(target_), 3u);
}

}  // namespace
}  // namespace purge
