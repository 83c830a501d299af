// purge end to end in a real terminal (tmux, 80 x 25).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/deep_tree.h"
#include "testsupport/mounts.h"
#include "testsupport/test_support.h"
#include "testsupport/tmux.h"

namespace purge {
namespace {

namespace fs = std::filesystem;
using testsupport::EntryCount;
using testsupport::TempDir;
using testsupport::TmuxTerminal;
using testsupport::WriteText;

// purge with `args`, its standard error going to the file `err`: the lines it writes once the
// terminal is given back, exactly, whatever the terminal's width.
std::vector<std::string> PurgeErrorsTo(const std::string& err,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> command{"/bin/sh", "-c", "err=$1; shift; exec \"$0\" \"$@\" 2>\"$err\"",
                                   PURGE_EXE, err};
  command.insert(command.end(), args.begin(), args.end());
  return command;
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
  EXPECT_EQ(EntryCount(target_), 3u);
}

// At 80 x 24, and under LANG=C (the frame through the line-drawing set or ASCII, never UTF-8),
// the warning and its question are shown as at 80 x 25 and the answer acts.
TEST_F(PurgeTerminal, TheWarningAt80x24AndUnderLangC) {
  struct Case {
    int rows;
    const char* locale;
    const char* corner;  // the top left corner as the pane shows it
  } cases[] = {{24, "C.UTF-8", "\u250c"}, {25, "C", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    TmuxTerminal::Options options;
    options.Rows = c.rows;
    options.Locale = c.locale;
    TmuxTerminal term({PURGE_EXE, target_}, options);
    ASSERT_TRUE(term.WaitForText("Continuer O/N ?")) << term.Screen();
    EXPECT_EQ(testsupport::FromColumn(term.Row(1), 34).substr(0, 13), "Attention !!!");
    if (c.corner != nullptr) {
      EXPECT_EQ(term.Row(1).substr(0, 3), c.corner);
    }
    EXPECT_NE(term.Row(3).find(target_ + "/"), std::string::npos);
    EXPECT_EQ(term.Screen().find("needs a window"), std::string::npos);
    term.SendKeys({"n"});
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.ExitStatus(), 0);
    EXPECT_EQ(EntryCount(target_), 3u);
  }
}

TEST_F(PurgeTerminal, TheAnswerOEmptiesTheTreeButNotWhatALinkPointsTo) {
  TmuxTerminal term({PURGE_EXE, target_});
  ASSERT_TRUE(term.WaitForText("Continuer O/N ?")) << term.Screen();
  term.SendKeys({"o"});
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitStatus(), 0);
  EXPECT_TRUE(fs::is_directory(target_));
  EXPECT_EQ(EntryCount(target_), 0u);
  EXPECT_EQ(testsupport::ReadText(outside_ + "/keep"), "keep");
}

TEST_F(PurgeTerminal, AReadOnlyFileStopsTheDeletionWithExitCode5) {
  WriteText(target_ + "/sub/locked", "l");
  chmod((target_ + "/sub/locked").c_str(), 0444);
  TmuxTerminal::Options wide;  // the error line names the file: room for it on one row
  wide.Columns = 200;
  TmuxTerminal term({PURGE_EXE, target_}, wide);
  ASSERT_TRUE(term.WaitForText("Continuer O/N ?"));
  term.SendKeys({"O"});
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitStatus(), 5);
  EXPECT_TRUE(
      term.WaitForText("purge: " + target_ + "/sub/locked: run-time error 5 (file access denied)"))
      << term.Screen();
  EXPECT_TRUE(fs::exists(target_ + "/sub/locked"));
}

// Once the terminal is given back, one line on standard error says what was deleted, counted by
// what was really removed: after O, after N, and after O on a directory already empty.
TEST_F(PurgeTerminal, SaysWhatItDeleted) {
  std::string err = dir_ / "err";
  testsupport::MakeDirs(dir_ / "empty");
  struct Case {
    std::string target;
    const char* key;
    std::string said;
  } cases[] = {
      {target_, "n", "purge: nothing deleted\n"},
      {target_, "Escape", "purge: nothing deleted\n"},
      // a.txt, sub/deep/b, DATA.OLD/c.old and the link sub/outside-link; sub, sub/deep, DATA.OLD
      {target_, "o", "purge: 4 files and 3 directories deleted\n"},
      {target_, "o", "purge: nothing deleted\n"},
      {dir_ / "empty", "O", "purge: nothing deleted\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + c.key);
    TmuxTerminal term(PurgeErrorsTo(err, {c.target}));
    ASSERT_TRUE(term.WaitForText("Continuer O/N ?")) << term.Screen();
    term.SendKeys({c.key});
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.ExitStatus(), 0) << term.Screen();
    EXPECT_EQ(testsupport::ReadText(err), c.said);
  }
  EXPECT_EQ(EntryCount(target_), 0u);
  EXPECT_EQ(testsupport::ReadText(outside_ + "/keep"), "keep");

  // Without a terminal every key is Esc: nothing deleted, and said so.
  WriteText(target_ + "/f", "f");
  testsupport::ProcessResult r = testsupport::RunProcess(PURGE_EXE, {target_}, dir_.Path());
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err, "purge: nothing deleted\n");
  EXPECT_EQ(EntryCount(target_), 1u);
}

// A read-only file stops the deletion there, with exit status 5 as it always did: the lines say
// what was deleted before it, that no rerun gets past it (its owner's neither), and what helps.
// Run by root, which owns the file, then by another user, against a file that user does not own:
// each rerun with the file still read-only stops at it again, and once its owner (here root) has
// made it writable a rerun empties the rest.
TEST_F(PurgeTerminal, AReadOnlyFileStopsItAndTheLinesSayWhatHelps) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: no second user";
  std::string err = dir_ / "err";
  const std::string locked = target_ + "/sub/locked";
  const std::string stopped =
      ": run-time error 5 (file access denied): it is read-only, and purge deletes no read-only "
      "file, whoever runs it (a rerun as its owner stops here too): ";
  struct Run {
    std::vector<std::string> as;  // the command that runs purge as another user
    std::string said;
    int status;
  };
  auto run = [&](const Run& r) {
    std::vector<std::string> command = r.as;
    std::vector<std::string> purge = PurgeErrorsTo(err, {target_});
    command.insert(command.end(), purge.begin(), purge.end());
    TmuxTerminal term(command);
    ASSERT_TRUE(term.WaitForText("Continuer O/N ?")) << term.Screen();
    term.SendKeys({"O"});
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.ExitStatus(), r.status) << term.Screen();
    EXPECT_EQ(testsupport::ReadText(err), r.said);
    EXPECT_TRUE(fs::exists(locked) || r.status == 0);
  };

  WriteText(locked, "l");
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  // Byte order: DATA.OLD (c.old), a.txt, then sub: deep (b), and locked before outside-link.
  const std::string asRoot = "make it writable (chmod u+w), then run purge again\n";
  run({{},
       "purge: 3 files and 2 directories deleted before it stopped\npurge: " + locked + stopped +
           asRoot,
       5});
  run({{}, "purge: nothing deleted before it stopped\npurge: " + locked + stopped + asRoot, 5});
  EXPECT_EQ(EntryCount(target_ + "/sub"), 2u);

  // Another user (uid 4242, without a name) runs purge on its own tree, where the read-only file
  // belongs to nobody.
  for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
    ASSERT_EQ(lchown(entry.path().c_str(), 4242, 4242), 0) << entry.path();
  }
  ASSERT_EQ(chown(dir_.Path().c_str(), 4242, 4242), 0);
  ASSERT_EQ(chown(locked.c_str(), 65534, 65534), 0);
  const struct passwd* entry = getpwuid(65534);  // the name the user database gives it, if any
  std::string owner = entry != nullptr ? std::string("uid 65534, ") + entry->pw_name : "uid 65534";
  const std::vector<std::string> other = {"/usr/bin/setpriv", "--reuid=4242", "--regid=4242",
                                          "--clear-groups"};
  run({other,
       "purge: nothing deleted before it stopped\npurge: " + locked + stopped + "its owner (" +
           owner + ") or root can make it writable (chmod u+w), " + "then run purge again\n",
       5});
  ASSERT_EQ(chmod(locked.c_str(), 0644), 0);
  run({other, "purge: 2 files and 1 directory deleted\n", 0});
  EXPECT_EQ(EntryCount(target_), 0u);
  EXPECT_EQ(testsupport::ReadText(outside_ + "/keep"), "keep");
}

TEST_F(PurgeTerminal, AMissingTargetEndsWithExitCode3BeforeTheKey) {
  TmuxTerminal term({PURGE_EXE, dir_ / "none"});
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitStatus(), 3);
  EXPECT_TRUE(term.WaitForText("purge: " + dir_ / "none" + ": run-time error 3 (path not found)"))
      << term.Screen();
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
  EXPECT_EQ(EntryCount(target_), 0u);
}

TEST_F(PurgeTerminal, WithoutATerminalNothingIsDeleted) {
  testsupport::ProcessResult r = testsupport::RunProcess(PURGE_EXE, {target_}, dir_.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(EntryCount(target_), 3u);
}

// --help (-h) and --version answer before the console starts: in a terminal no warning is shown
// and nothing is deleted, even with a directory as second argument or one named --help at hand.
// A directory named --help is reached as ./--help.
TEST_F(PurgeTerminal, HelpAndVersionAreTheOnlyOptions) {
  testsupport::MakeDirs(target_ + "/--help");
  const std::string version = std::string("purge ") + PURGE_VERSION;
  EXPECT_TRUE(std::regex_match(PURGE_VERSION, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // the first line on the screen
  } cases[] = {
      {{"--help"}, "Usage: purge [DIRECTORY]"},
      {{"-h"}, "Usage: purge [DIRECTORY]"},
      {{"--help", target_}, "Usage: purge [DIRECTORY]"},
      {{target_, "-h"}, "Usage: purge [DIRECTORY]"},
      {{"--version"}, version},
      {{"--version", target_}, version},
  };
  for (const Case& c : cases) {
    TmuxTerminal::Options options;
    options.Cwd = target_;
    std::vector<std::string> command{PURGE_EXE};
    command.insert(command.end(), c.args.begin(), c.args.end());
    TmuxTerminal term(command, options);
    ASSERT_TRUE(term.WaitForExit()) << term.Screen();
    EXPECT_EQ(term.ExitStatus(), 0) << c.args[0];
    EXPECT_TRUE(term.WaitForText(c.shown)) << term.Screen();
    EXPECT_EQ(term.Screen().find("Attention"), std::string::npos) << term.Screen();
    EXPECT_EQ(EntryCount(target_), 4u);
  }
  // What they write, exactly, on standard output.
  testsupport::ProcessResult r = testsupport::RunProcess(PURGE_EXE, {"--version"}, target_);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, version + "\n");
  EXPECT_EQ(r.Err, "");
  r = testsupport::RunProcess(PURGE_EXE, {"--help"}, target_);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out.rfind("Usage: purge [DIRECTORY]\n       purge --help | -h | --version\n", 0), 0u)
      << r.Out;
  for (const char* part : {"Continuer O/N ?", "./-name", "Exit status", "See purge(1).\n"}) {
    EXPECT_NE(r.Out.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(r.Err, "");
  for (const char* option : {"--help", "--version"}) {
    r = testsupport::RunProcess(
        "/bin/sh", {"-c", "exec \"$0\" \"$1\" > /dev/full", PURGE_EXE, option}, target_);
    EXPECT_EQ(r.ExitCode, 101) << option;
    EXPECT_EQ(r.Err, "purge: standard output: run-time error 101 (disk write error)\n") << option;
  }
  EXPECT_EQ(EntryCount(target_), 4u);

  // Any other first argument is the directory: ./--help empties the directory named --help.
  testsupport::MakeDirs(target_ + "/--help/inner");
  WriteText(target_ + "/--help/inner/f", "f");
  TmuxTerminal::Options options;
  options.Cwd = target_;
  TmuxTerminal term({PURGE_EXE, "./--help"}, options);
  ASSERT_TRUE(term.WaitForText("Continuer O/N ?")) << term.Screen();
  EXPECT_NE(term.Row(3).find(target_ + "/--help/"), std::string::npos) << term.Screen();
  term.SendKeys({"o"});
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitStatus(), 0) << term.Screen();
  EXPECT_EQ(EntryCount(target_ + "/--help"), 0u);
  EXPECT_EQ(EntryCount(target_), 4u);
}

// An unknown option, a lone "-" or a second directory is a usage error (109) that names it, with
// the synopsis on standard error: in a terminal no warning is shown and nothing is deleted,
// whatever directories of those names exist. A directory whose name begins with '-' is emptied as
// ./-name or after "--", and the run says what it deleted.
TEST_F(PurgeTerminal, UnknownOptionsAndAnArgumentTooManyAreUsageErrors) {
  for (const char* name : {"-x", "-", "extra", "--bogus"}) {
    testsupport::MakeDirs(target_ + "/" + name + "/in");
    WriteText(target_ + "/" + name + "/in/f", "f");
  }
  const std::size_t entries = EntryCount(target_);
  const std::string synopsis =
      "Usage: purge [DIRECTORY]\n       purge --help | -h | --version\n\"purge --help\" says "
      "more.\n";
  const std::string hint = " (a directory whose name begins with - is given as ./";
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\"" + hint + "--bogus or after --)"},
      {{"-x"}, "unknown option \"-x\"" + hint + "-x or after --)"},
      {{"-"}, "unknown option \"-\"" + hint + "- or after --)"},
      {{"--usage"}, "unknown option \"--usage\"" + hint + "--usage or after --)"},
      {{"--version=1"}, "unknown option \"--version=1\"" + hint + "--version=1 or after --)"},
      {{"sub", "extra"}, "an argument too many: \"extra\" (one directory at most)"},
      {{"--", "-x", "sub"}, "an argument too many: \"sub\" (one directory at most)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::string err = dir_ / "err";
    TmuxTerminal::Options options;
    options.Cwd = target_;
    TmuxTerminal term(PurgeErrorsTo(err, c.args), options);
    try {
      term.SendKeys({"o"});  // typed ahead: an answer, were the question ever asked
    } catch (const std::exception&) {
      // The program had ended already.
    }
    ASSERT_TRUE(term.WaitForExit()) << term.Screen();
    EXPECT_EQ(term.ExitStatus(), 109) << term.Screen();
    EXPECT_EQ(term.Screen().find("Attention"), std::string::npos) << term.Screen();
    EXPECT_EQ(testsupport::ReadText(err), "purge: " + c.problem + "\n" + synopsis);
    EXPECT_EQ(EntryCount(target_), entries);
    EXPECT_EQ(EntryCount(target_ + "/-x/in"), 1u);
  }

  struct Emptied {
    std::vector<std::string> args;
    std::string dir;  // below the target
  } emptied[] = {{{"./-x"}, "-x"}, {{"--", "-"}, "-"}, {{"--", "--bogus"}, "--bogus"}};
  for (const Emptied& e : emptied) {
    SCOPED_TRACE(e.dir);
    std::string err = dir_ / "err";
    TmuxTerminal::Options options;
    options.Cwd = target_;
    TmuxTerminal term(PurgeErrorsTo(err, e.args), options);
    ASSERT_TRUE(term.WaitForText("Continuer O/N ?")) << term.Screen();
    EXPECT_NE(term.Row(3).find(target_ + "/" + e.dir + "/"), std::string::npos) << term.Screen();
    term.SendKeys({"o"});
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.ExitStatus(), 0) << term.Screen();
    EXPECT_EQ(EntryCount(target_ + "/" + e.dir), 0u);
    EXPECT_EQ(testsupport::ReadText(err), "purge: 1 file and 1 directory deleted\n");
  }
  EXPECT_EQ(EntryCount(target_), entries);
}

// A tree that purge takes a while to reach the end of, and an outside tree that must survive.
class PurgeSwap : public testing::Test {
 protected:
  static constexpr int kFiles = 3000;
  void MakeTrees() {
    for (const char* sub : {"a", "z", "z/zz"}) {
      testsupport::MakeDirs(target_ + "/" + sub);
      for (int i = 0; i < kFiles; ++i) {
        WriteText(target_ + "/" + sub + "/f" + std::to_string(10000 + i), "x");
      }
    }
    testsupport::MakeDirs(sentinel_ + "/inner");
    for (int i = 0; i < 20; ++i) WriteText(sentinel_ + "/s" + std::to_string(i), "keep");
    WriteText(sentinel_ + "/inner/deep", "keep");
  }
  void ExpectSentinelWhole() {
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(testsupport::ReadText(sentinel_ + "/s" + std::to_string(i)), "keep");
    }
    EXPECT_EQ(testsupport::ReadText(sentinel_ + "/inner/deep"), "keep");
  }
  // `dir` (relative to the target) replaced by a link to the sentinel, as `mv dir dir.moved;
  // ln -s sentinel dir` does.
  void Swap(const std::string& dir) {
    fs::rename(target_ + "/" + dir, target_ + "/" + dir + ".moved");
    fs::create_directory_symlink(sentinel_, target_ + "/" + dir);
  }
  TempDir dir_;
  std::string target_ = dir_ / "t";
  std::string sentinel_ = dir_ / "sentinel";
};

// While purge runs in a terminal, a background thread swaps a directory of the tree for a link
// to the sentinel the moment the walk reaches it: the first file of `watch` is gone. Before the
// walk opens the directory, while it is inside it, and one level further down. The sentinel is
// untouched every time, and purge ends normally.
TEST_F(PurgeSwap, ADirectorySwappedForALinkWhileTheWalkRunsLeadsNowhereOutside) {
  struct Case {
    const char* watch;  // the file whose deletion starts the swap
    const char* swap;
  } cases[] = {{"a/f10000", "z"}, {"z/f10000", "z"}, {"z/f10000", "z/zz"}};
  for (const Case& c : cases) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(std::string(c.swap) + " after " + c.watch + ", trial " + std::to_string(trial));
      testsupport::RemoveTreeByHandles(target_);
      testsupport::RemoveTreeByHandles(sentinel_);
      MakeTrees();
      std::atomic<bool> stop{false}, swapped{false};
      std::string watch = target_ + "/" + c.watch;
      std::string swap = c.swap;
      TmuxTerminal term({PURGE_EXE, target_});
      ASSERT_TRUE(term.WaitForText("Continuer O/N ?")) << term.Screen();
      std::thread swapper([&] {
        struct stat st {};
        while (!stop && lstat(watch.c_str(), &st) == 0) std::this_thread::yield();
        if (stop) return;
        Swap(swap);
        swapped = true;
      });
      term.SendKeys({"o"});
      bool ended = term.WaitForExit(std::chrono::seconds(60));
      stop = true;
      swapper.join();
      ASSERT_TRUE(ended);
      EXPECT_TRUE(swapped);
      EXPECT_EQ(term.ExitStatus(), 0) << term.Screen();
      ExpectSentinelWhole();
      EXPECT_FALSE(fs::exists(fs::symlink_status(target_ + "/" + c.swap)));  // the link went
    }
  }
}

// The target itself replaced by a link while the question is shown: the directory emptied is the
// one the warning showed, wherever it now is, and the sentinel is untouched.
TEST_F(PurgeSwap, TheTargetSwappedForALinkWhileTheQuestionIsShown) {
  MakeTrees();
  TmuxTerminal term({PURGE_EXE, target_});
  ASSERT_TRUE(term.WaitForText("Continuer O/N ?")) << term.Screen();
  EXPECT_NE(term.Row(3).find(target_ + "/"), std::string::npos) << term.Screen();
  fs::rename(target_, dir_ / "t.moved");
  fs::create_directory_symlink(sentinel_, target_);
  term.SendKeys({"o"});
  ASSERT_TRUE(term.WaitForExit(std::chrono::seconds(60)));
  EXPECT_EQ(term.ExitStatus(), 0) << term.Screen();
  ExpectSentinelWhole();
  EXPECT_TRUE(fs::is_directory(dir_ / "t.moved"));
  EXPECT_EQ(EntryCount(dir_ / "t.moved"), 0u);
}

// The warning shows the directory that will really be emptied: its name as it exists, and the
// directory a link leads to.
TEST_F(PurgeTerminal, TheWarningShowsTheRealDirectory) {
  testsupport::MakeDirs(dir_ / "x/data");
  WriteText(dir_ / "x/data/f", "f");
  fs::create_directory_symlink(dir_ / "x/data", dir_ / "x/link");
  for (const std::string& given : {dir_ / "x/DATA", dir_ / "x/link"}) {
    TmuxTerminal term({PURGE_EXE, given});
    ASSERT_TRUE(term.WaitForText("Continuer O/N ?")) << term.Screen();
    std::string shown = dir_ / "x/data/";
    EXPECT_EQ(testsupport::FromColumn(term.Row(3), 2).substr(0, shown.size() + 1), shown + " ")
        << term.Screen();
    term.SendKeys({"o"});
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.ExitStatus(), 0);
    EXPECT_EQ(EntryCount(dir_ / "x/data"), 0u);
    WriteText(dir_ / "x/data/f", "f");
  }
}

}  // namespace
}  // namespace purge

namespace purge {
namespace {

// Mount points inside the target survive whole, each is named on standard error once the
// terminal is given back, and the rest of the tree is emptied: a normal run, exit status 0.
TEST_F(PurgeTerminal, MountPointsSurviveAndAreNamedOnStandardError) {
  testsupport::MakeDirs(target_ + "/sub/deep/mnt");
  testsupport::MakeDirs(target_ + "/DATA.OLD/bound");
  std::string elsewhere = dir_ / "elsewhere";
  testsupport::MakeDirs(elsewhere + "/inner");
  WriteText(elsewhere + "/inner/e", "e");
  std::string why;
  std::unique_ptr<testsupport::ScopedMount> tmpfs =
      testsupport::ScopedMount::Tmpfs(target_ + "/sub/deep/mnt", why);
  if (!tmpfs) GTEST_SKIP() << why;
  WriteText(target_ + "/sub/deep/mnt/t", "t");
  std::unique_ptr<testsupport::ScopedMount> bound =
      testsupport::ScopedMount::Bind(elsewhere, target_ + "/DATA.OLD/bound", why);
  ASSERT_TRUE(bound) << why;

  TmuxTerminal::Options wide;  // each line names a mount point: room for it on one row
  wide.Columns = 200;
  TmuxTerminal term({PURGE_EXE, target_}, wide);
  ASSERT_TRUE(term.WaitForText("Continuer O/N ?")) << term.Screen();
  term.SendKeys({"o"});
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitStatus(), 0) << term.Screen();
  EXPECT_TRUE(
      term.WaitForText("purge: " + target_ + "/DATA.OLD/bound: left as it is: a mount point\n" +
                       "purge: " + target_ + "/sub/deep/mnt: left as it is: a mount point\n" +
                       "purge: 4 files deleted; 2 mount points left as they are"))
      << term.Screen();
  EXPECT_EQ(EntryCount(target_), 2u);  // DATA.OLD and sub, which hold them
  EXPECT_EQ(EntryCount(target_ + "/sub/deep"), 1u);
  EXPECT_EQ(testsupport::ReadText(target_ + "/sub/deep/mnt/t"), "t");
  EXPECT_EQ(testsupport::ReadText(elsewhere + "/inner/e"), "e");
  EXPECT_EQ(testsupport::ReadText(outside_ + "/keep"), "keep");
}

// purge run with a directory of the test as its root directory: chrooted, in a mount namespace of
// its own (with /proc mounted there, which goes with the namespace). There `purge /` can reach
// nothing but that directory, whatever it did.
class PurgeChroot : public testing::Test {
 protected:
  // Puts purge, the libraries it loads, the terminal's description and the UTF-8 locale into the
  // root, with a few files to keep. False, with the reason, where that cannot be done.
  bool Prepare(std::string& why) {
    if (geteuid() != 0) {
      why = "not root: no chroot";
      return false;
    }
    testsupport::MakeDirs(root_ + "/proc");
    testsupport::MakeDirs(root_ + "/sub/inner");
    WriteText(root_ + "/canary", "c");
    WriteText(root_ + "/sub/inner/f", "f");
    fs::create_directory_symlink("/", root_ + "/link");
    const char* script =
        "set -e; root=$0; exe=$1\n"
        "cp \"$exe\" \"$root/purge\"\n"
        "for lib in $(ldd \"$exe\" | grep -o '/[^ ]*'); do cp --parents -L \"$lib\" \"$root\"; "
        "done\n"
        "for d in /usr/share/terminfo /lib/terminfo /etc/terminfo; do\n"
        "  if [ -e \"$d/t/tmux-256color\" ]; then cp --parents \"$d/t/tmux-256color\" \"$root\"; "
        "fi\n"
        "done\n"
        "if [ -d /usr/lib/locale/C.utf8 ]; then cp -r --parents /usr/lib/locale/C.utf8 \"$root\"; "
        "fi\n"
        "/usr/bin/unshare -m /bin/sh -c 'mount -t proc proc \"$0/proc\"' \"$root\"\n";
    testsupport::ProcessResult r =
        testsupport::RunProcess("/bin/sh", {"-c", script, root_, PURGE_EXE}, dir_.Path());
    if (r.ExitCode != 0) {
      why = "no chroot with its own mounts could be made: " + r.Err;
      return false;
    }
    return true;
  }
  std::vector<std::string> Command(const std::string& target) {
    return {"/usr/bin/unshare",
            "-m",
            "/bin/sh",
            "-c",
            "mount -t proc proc \"$0/proc\" && exec /usr/sbin/chroot \"$0\" /purge \"$1\"",
            root_,
            target};
  }
  void ExpectAllThere() {
    EXPECT_EQ(testsupport::ReadText(root_ + "/canary"), "c");
    EXPECT_EQ(testsupport::ReadText(root_ + "/sub/inner/f"), "f");
    EXPECT_TRUE(fs::exists(root_ + "/purge"));
  }
  TempDir dir_;
  std::string root_ = dir_ / "root";
};

// With O typed ahead, before the program has even started: every path to the root is refused,
// without the question ever shown and with nothing deleted. The same O typed ahead is what
// empties a directory that is not the root, so it would have been read.
TEST_F(PurgeChroot, TheRootDirectoryIsRefusedBeforeTheQuestion) {
  std::string why;
  if (!Prepare(why)) GTEST_SKIP() << why;
  TmuxTerminal::Options options;
  options.AlternateScreen = false;  // the last screen drawn stays in view
  for (const char* given : {"/", "/sub/..", "/SUB/..", "/link", "/link/sub/../."}) {
    SCOPED_TRACE(given);
    TmuxTerminal term(Command(given), options);
    try {
      term.SendKeys({"O"});
    } catch (const std::exception&) {
      // The program had ended already.
    }
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.ExitStatus(), 5) << term.Screen();
    EXPECT_TRUE(term.WaitForText(std::string("purge: ") + given +
                                 ": run-time error 5 (the root directory is never emptied)"))
        << term.Screen();
    EXPECT_EQ(term.Screen().find("Continuer"), std::string::npos) << term.Screen();
    ExpectAllThere();
  }
  TmuxTerminal term(Command("/sub"), options);
  term.SendKeys({"O"});
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitStatus(), 0) << term.Screen();
  EXPECT_EQ(EntryCount(root_ + "/sub"), 0u);
  EXPECT_EQ(testsupport::ReadText(root_ + "/canary"), "c");
}

}  // namespace
}  // namespace purge
