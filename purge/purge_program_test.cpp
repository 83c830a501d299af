#include "purge/purge_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/names.h"
#include "platform/platform_start.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "testsupport/deep_tree.h"
#include "testsupport/fault_file_system.h"
#include "testsupport/mounts.h"
#include "testsupport/test_support.h"

namespace purge {
namespace {

namespace fs = std::filesystem;
using testsupport::EntryCount;
using testsupport::MakeDirs;
using testsupport::ScopedMount;
using testsupport::TempDir;
using testsupport::WriteText;

// A tree with what a real directory holds: nested and dotted directories, hidden entries, an empty
// directory, a FIFO, links to a file and to a directory outside the tree.
void MakeTree(const std::string& root, const std::string& outside) {
  MakeDirs(root + "/sub/deep");
  MakeDirs(root + "/DATA.OLD");
  MakeDirs(root + "/.config/app");
  MakeDirs(root + "/empty");
  WriteText(root + "/a.txt", "a");
  WriteText(root + "/README", "r");
  WriteText(root + "/.profile", "p");
  WriteText(root + "/sub/b.dat", "b");
  WriteText(root + "/sub/deep/c", "c");
  WriteText(root + "/DATA.OLD/old.txt", "o");
  WriteText(root + "/.config/app/settings", "s");
  WriteText(root + "/caf\xc3\xa9.txt", "e");
  mkfifo((root + "/pipe").c_str(), 0644);
  MakeDirs(outside);
  WriteText(outside + "/keep.txt", "keep");
  symlink((outside + "/keep.txt").c_str(), (root + "/link-file").c_str());
  symlink(outside.c_str(), (root + "/sub/link-dir").c_str());
}

class PurgeTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::TheConsole().Reset();
    saved_ = testsupport::CurrentDir();
    MakeTree(root_, outside_);
  }
  void TearDown() override {
    // RunPurge leaves the process inside the emptied directory, so this moves out before dir_ is
    // destroyed.
    EXPECT_EQ(chdir(saved_.c_str()), 0);
    platform::TheConsole().Reset();
  }
  TempDir dir_;
  // Must stay declared after dir_, whose value its initialiser reads.
  std::string root_ = dir_ / "target";
  std::string outside_ = dir_ / "outside";
  std::string saved_;
};

TEST_F(PurgeTest, TheAnswerOEmptiesTheTreeAndKeepsTheDirectory) {
  // RunPurge looks at the low byte only: 0x186F gives 0x6F, 'o', and 0x184F gives 0x4F, 'O'.
  for (uint16_t key : {uint16_t{0x186F}, uint16_t{0x184F}}) {  // o and O
    // Refills what the previous key's run emptied. On the first round SetUp's links and FIFO still
    // exist, so creating them again just fails, unchecked.
    MakeTree(root_, outside_);
    platform::TheConsole().TypeKeys({key});
    RunPurge({root_});
    EXPECT_TRUE(fs::is_directory(root_));
    EXPECT_EQ(EntryCount(root_), 0u);
    EXPECT_EQ(testsupport::ReadText(outside_ + "/keep.txt"), "keep");  // links go, not targets
    EXPECT_EQ(testsupport::CurrentDir(), fs::canonical(root_).string());
  }
}

TEST_F(PurgeTest, AnyOtherAnswerDeletesNothing) {
  for (uint16_t key : {uint16_t{0x316E}, platform::key::kEsc, platform::key::kEnter,
                       platform::key::kF1, uint16_t{0x1265}}) {
    platform::TheConsole().TypeKeys({key});
    RunPurge({root_});
    // Ten entries directly under the root: four directories, four regular files, the FIFO and one
    // link. Nested entries are not counted.
    EXPECT_EQ(EntryCount(root_), 10u) << key;
  }
}

TEST_F(PurgeTest, TheWarningWindow) {
  ShowWarning("/data/old/");
  const platform::Console& c = platform::TheConsole();
  // Thirteen characters centred in 80 columns leave 33 to the left and 34 to the right, hence
  // column 34.
  EXPECT_EQ(c.Text(34, 1, 13), "Attention !!!");
  // 218 and 217 are the CP437 top left and bottom right corners of a single-line frame.
  EXPECT_EQ(c.At(1, 1).Char, 218);
  EXPECT_EQ(c.At(80, 5).Char, 217);
  EXPECT_EQ(c.Text(2, 2, 67),
            "Cette operation va effacer tous les fichiers et sous repertoires de");
  EXPECT_EQ(c.Text(2, 3, 10), "/data/old/");
  EXPECT_EQ(c.Text(2, 4, 15), "Continuer O/N ?");
  // The high digit is the background, the low one the text colour: the 7 and 4 that ShowWarning
  // passes.
  EXPECT_EQ(c.At(2, 4).Attr, 0x74);  // red on light grey
  EXPECT_EQ(c.At(34, 1).Attr, 0x74);
}

TEST_F(PurgeTest, ControlCharactersInTheDirectoryNameMoveNothingInTheWarning) {
  ShowWarning("/data/a\nb\r\ac/");
  const platform::Console& c = platform::TheConsole();
  EXPECT_EQ(c.At(9, 3).Char, 0x0A);  // the glyph of the line feed, in its cell
  EXPECT_EQ(c.At(11, 3).Char, 0x0D);
  EXPECT_EQ(c.At(12, 3).Char, 0x07);
  EXPECT_EQ(c.Text(13, 3, 2), "c/");
  EXPECT_EQ(c.Text(2, 4, 15), "Continuer O/N ?");
  EXPECT_EQ(c.At(80, 5).Char, 217);
}

TEST_F(PurgeTest, WithoutAnArgumentTheCurrentDirectoryIsEmptied) {
  ASSERT_EQ(chdir(root_.c_str()), 0);
  platform::TheConsole().TypeKeys({0x186F});
  RunPurge({});
  EXPECT_EQ(EntryCount(root_), 0u);
  EXPECT_EQ(testsupport::CurrentDir(), fs::canonical(root_).string());
}

TEST_F(PurgeTest, ARelativeArgumentIsTakenFromTheStartDirectory) {
  ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  platform::TheConsole().TypeKeys({0x186F});
  // Must be made absolute before RunPurge changes to "/", or it would name /target/sub.
  RunPurge({"target/sub"});
  EXPECT_EQ(EntryCount(root_ + "/sub"), 0u);
  EXPECT_TRUE(fs::exists(root_ + "/a.txt"));
}

TEST_F(PurgeTest, AReadOnlyFileStopsTheDeletionWithError5) {
  WriteText(root_ + "/sub/locked.txt", "l");
  chmod((root_ + "/sub/locked.txt").c_str(), 0444);
  std::string root = root_;
  EXPECT_EXIT(
      {
        platform::Runtime().Reset();
        platform::Start("purge");
        platform::TheConsole().TypeKeys({0x186F});
        RunPurge({root});
      },
      testing::ExitedWithCode(5),
      "purge: " + root_ + "/sub/locked.txt: run-time error 5 \\(file access denied\\)");
  EXPECT_TRUE(fs::exists(root_ + "/sub/locked.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/a.txt"));  // what came before it is gone
}

TEST_F(PurgeTest, AMissingTargetStopsBeforeTheKeyIsRead) {
  std::string missing = dir_ / "none";
  EXPECT_EXIT(
      {
        platform::Runtime().Reset();
        platform::Start("purge");
        platform::TheConsole().TypeKeys({0x186F});
        RunPurge({missing});
        _exit(0);
      },
      testing::ExitedWithCode(3), "purge: " + missing + ": run-time error 3 \\(path not found\\)");
}

// A removal that fails on the disk (the third: the directory `a`, once its two files are gone)
// stops purge with its run-time error about that entry, after the line of what was deleted;
// everything the walk had not reached is still there, and the next run empties the tree.
TEST_F(PurgeTest, AFailedRemovalStopsThePurgeAndTheNextRunEmptiesTheTree) {
  std::string small = dir_ / "small";
  MakeDirs(small + "/a");
  MakeDirs(small + "/b");
  WriteText(small + "/a/one", "1");
  WriteText(small + "/a/two", "2");
  WriteText(small + "/b/three", "3");
  WriteText(small + "/c.txt", "c");
  std::string real = fs::canonical(small).string();
  EXPECT_EXIT(
      {
        platform::Runtime().Reset();
        platform::Start("purge");
        testsupport::FaultFileSystem faults(platform::PosixFileSystem());
        faults.Arm({testsupport::FaultKind::Remove, 3, testsupport::FaultAction::IoError});
        platform::InstallFileSystem(faults);
        platform::TheConsole().TypeKeys({0x186F});
        RunPurge({small});
        _exit(0);
      },
      testing::ExitedWithCode(29),  // a failed removal is a failed write
      "^purge: 2 files deleted before it stopped\npurge: " + real +
          "/a: run-time error 29 \\(write fault\\)\n$");
  EXPECT_TRUE(fs::is_directory(small + "/a"));
  EXPECT_EQ(EntryCount(small + "/a"), 0u);
  EXPECT_EQ(testsupport::ReadText(small + "/b/three"), "3");
  EXPECT_EQ(testsupport::ReadText(small + "/c.txt"), "c");
  EXPECT_EQ(EntryCount(small), 3u);

  platform::TheConsole().TypeKeys({0x186F});
  RunPurge({small});
  EXPECT_TRUE(fs::is_directory(small));
  EXPECT_EQ(EntryCount(small), 0u);
}

// Mounts inside the target: a tmpfs with files, a bind mount of a directory outside the target, a
// file bound over a file. Each survives whole, with the directories that lead to it (they cannot
// be removed while they hold it); everything else is emptied, and each mount point is named in a
// line for standard error. A target that is itself a mount's root is emptied like any other.
TEST_F(PurgeTest, MountPointsAreLeftWholeAndTheRestIsEmptied) {
  MakeDirs(root_ + "/sub/deep/tmp");
  MakeDirs(root_ + "/DATA.OLD/bound");
  WriteText(root_ + "/.config/spot", "spot");
  std::string elsewhere = dir_ / "elsewhere";
  MakeDirs(elsewhere + "/inner");
  WriteText(elsewhere + "/e", "e");
  WriteText(elsewhere + "/inner/e2", "e2");
  std::string why;
  std::unique_ptr<ScopedMount> tmpfs = ScopedMount::Tmpfs(root_ + "/sub/deep/tmp", why);
  if (!tmpfs) GTEST_SKIP() << why;
  MakeDirs(root_ + "/sub/deep/tmp/d");
  WriteText(root_ + "/sub/deep/tmp/x", "x");
  WriteText(root_ + "/sub/deep/tmp/d/y", "y");
  std::unique_ptr<ScopedMount> bound = ScopedMount::Bind(elsewhere, root_ + "/DATA.OLD/bound", why);
  ASSERT_TRUE(bound) << why;
  std::unique_ptr<ScopedMount> file =
      ScopedMount::Bind(outside_ + "/keep.txt", root_ + "/.config/spot", why);
  ASSERT_TRUE(file) << why;

  platform::Runtime().Reset();
  platform::Runtime().ProgramName = "purge";
  platform::TheConsole().TypeKeys({0x186F});
  RunPurge({root_});
  std::string real = fs::canonical(root_).string();
  EXPECT_EQ(
      platform::Runtime().Messages,
      (std::vector<std::string>{"purge: " + real + "/.config/spot: left as it is: a mount point",
                                "purge: " + real + "/DATA.OLD/bound: left as it is: a mount point",
                                "purge: " + real + "/sub/deep/tmp: left as it is: a mount point",
                                // .config/app and empty; the others hold a mount point
                                "purge: 11 files and 2 directories deleted; 3 mount points left as "
                                "they are"}));
  EXPECT_EQ(platform::Runtime().ErrorCode, 0);
  EXPECT_EQ(EntryCount(root_), 3u);  // .config, DATA.OLD, sub
  EXPECT_EQ(EntryCount(root_ + "/.config"), 1u);
  EXPECT_EQ(EntryCount(root_ + "/DATA.OLD"), 1u);
  EXPECT_EQ(EntryCount(root_ + "/sub"), 1u);
  EXPECT_EQ(EntryCount(root_ + "/sub/deep"), 1u);
  EXPECT_EQ(testsupport::ReadText(root_ + "/sub/deep/tmp/x"), "x");
  EXPECT_EQ(testsupport::ReadText(root_ + "/sub/deep/tmp/d/y"), "y");
  EXPECT_EQ(testsupport::ReadText(elsewhere + "/e"), "e");
  EXPECT_EQ(testsupport::ReadText(elsewhere + "/inner/e2"), "e2");
  EXPECT_EQ(testsupport::ReadText(outside_ + "/keep.txt"), "keep");

  platform::Runtime().Reset();
  platform::Runtime().ProgramName = "purge";
  platform::TheConsole().TypeKeys({0x186F});
  RunPurge({root_ + "/sub/deep/tmp"});
  EXPECT_EQ(platform::Runtime().Messages,
            std::vector<std::string>{"purge: 2 files and 1 directory deleted"});
  EXPECT_EQ(EntryCount(root_ + "/sub/deep/tmp"), 0u);
  platform::Runtime().Reset();
}

// The root directory is refused, whatever path leads to it, once the target is resolved and
// before anything is shown or asked. Only the target's opening runs here: nothing that could
// delete is reached, whatever happens.
TEST_F(PurgeTest, TheRootDirectoryIsRefusedWhateverPathLeadsToIt) {
  fs::create_directory_symlink("/", dir_ / "to-root");
  for (const std::string& given : {std::string("/"), std::string("/.."), std::string("/tmp/.."),
                                   std::string("/TMP/.."), std::string("//"), dir_ / "to-root",
                                   dir_ / "to-root/", dir_ / "target/../../../../../../.."}) {
    EXPECT_EXIT(
        {
          platform::Runtime().Reset();
          platform::Start("purge");
          std::string real;
          (void)OpenTarget(platform::AbsolutePath(given), real);
          _exit(0);
        },
        testing::ExitedWithCode(5),
        "^purge: " + given + ": run-time error 5 \\(the root directory is never emptied\\)\n$")
        << given;
  }
  std::string real;
  platform::DirHandle dir = OpenTarget(root_, real);
  EXPECT_EQ(real, fs::canonical(root_).string());
  EXPECT_EQ(platform::CloseDirectory(dir), 0);
}

// A chain of directories deeper than the path length limit: purged whole, down to its last file.
TEST_F(PurgeTest, ATreeDeeperThanThePathLimitIsPurgedWhole) {
  // With PATH_MAX at 4096 this passes 2148; at two bytes or more per level, the full path exceeds
  // the limit.
  testsupport::MakeDeepChain(root_ + "/sub", PATH_MAX / 2 + 100);
  platform::TheConsole().TypeKeys({0x186F});
  RunPurge({root_});
  EXPECT_EQ(EntryCount(root_), 0u);
  testsupport::RemoveTreeByHandles(root_ + "/sub");  // whatever a failure left
}

}  // namespace
}  // namespace purge
