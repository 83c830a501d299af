#include "platform/walk.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/search.h"
#include "testsupport/child_process.h"
#include "testsupport/deep_tree.h"
#include "testsupport/mounts.h"
#include "testsupport/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::MakeDirs;
using testsupport::ScopedMount;
using testsupport::TempDir;
using testsupport::WriteText;

// Closes a directory handle at the end of a scope.
struct Held {
  DirHandle Handle = 0;
  ~Held() {
    if (Handle != 0) {
      EXPECT_EQ(CloseDirectory(Handle), 0);
    }
  }
};

class WalkTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(root_ + "/sub/deep");
    MakeDirs(root_ + "/.config");
    MakeDirs(outside_);
    WriteText(outside_ + "/keep", "keep");
    WriteText(root_ + "/b.txt", "b");
    WriteText(root_ + "/A.TXT", "a");
    WriteText(root_ + "/ro.dat", "r");
    chmod((root_ + "/ro.dat").c_str(), 0444);
    WriteText(root_ + "/.hidden", "h");
    WriteText(root_ + "/sub/deep/c", "c");
    mkfifo((root_ + "/pipe").c_str(), 0644);
    symlink((outside_ + "/keep").c_str(), (root_ + "/link-file").c_str());
    symlink(outside_.c_str(), (root_ + "/link-dir").c_str());
  }
  TempDir dir_;
  std::string root_ = dir_ / "root";
  std::string outside_ = dir_ / "outside";
};

// The listing by handle gives what the directory search gives for the same directory: the same
// names in the same order, the same attributes, times and sizes.
TEST_F(WalkTest, TheListingIsTheSearchsListing) {
  Held root;
  ASSERT_EQ(OpenDirectory(root_, root.Handle), 0);
  std::vector<DirEntry> entries;
  ASSERT_EQ(ReadDirectory(root.Handle, entries), 0);
  std::vector<DirEntry> searched;
  SearchRec rec;
  for (int rc = FindFirst(root_ + "/*.*", attr::kAnyFile, rec); rc == 0; rc = FindNext(rec)) {
    searched.push_back({rec.Name, rec.Attr, rec.Time, rec.Size});
  }
  ASSERT_EQ(entries.size(), searched.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].Name, searched[i].Name);
    EXPECT_EQ(entries[i].Attr, searched[i].Attr) << entries[i].Name;
    EXPECT_EQ(entries[i].Time, searched[i].Time) << entries[i].Name;
    EXPECT_EQ(entries[i].Size, searched[i].Size) << entries[i].Name;
  }
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.Name);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", ".config", ".hidden", "A.TXT", "b.txt",
                                             "link-dir", "link-file", "pipe", "ro.dat", "sub"}));
  EXPECT_EQ(entries[6].Attr, attr::kArchive);  // a link to a directory is no directory
  EXPECT_EQ(entries[8].Attr, attr::kSystem);
  EXPECT_EQ(entries[9].Attr, attr::kArchive | attr::kReadOnly);
  EXPECT_EQ(entries[10].Attr, attr::kDirectory);
}

TEST_F(WalkTest, OpeningAndDeletingAnswerAsTheRulesSay) {
  Held root;
  EXPECT_EQ(OpenDirectory(dir_ / "none", root.Handle), dos::kPathNotFound);
  EXPECT_EQ(OpenDirectory(root_ + "/b.txt", root.Handle), dos::kPathNotFound);
  ASSERT_EQ(OpenDirectory(root_, root.Handle), 0);

  struct OpenCase {
    const char* name;
    int code;
  } opens[] = {{"sub", 0},
               {"link-dir", dos::kPathNotFound},
               {"b.txt", dos::kPathNotFound},
               {"none", dos::kFileNotFound},
               {"sub/deep", dos::kPathNotFound}};
  for (const OpenCase& c : opens) {
    Held sub;
    EXPECT_EQ(OpenSubdirectory(root.Handle, c.name, sub.Handle), c.code) << c.name;
  }

  // Each case: the call, the entry, its answer, whether the entry is there afterwards.
  struct DeleteCase {
    bool removeDir;
    const char* name;
    int code;
    bool remains;
  } deletes[] = {
      {false, "b.txt", 0, false},
      {false, "ro.dat", dos::kAccessDenied, true},  // read-only, even for root
      {false, "link-file", 0, false},               // the link goes, not what it names
      {false, "link-dir", 0, false},
      {false, "pipe", 0, false},
      {false, "sub", dos::kAccessDenied, true},   // a directory is no file
      {false, "never-was", 0, false},             // already gone counts as deleted
      {true, "sub", dos::kAccessDenied, true},    // not empty
      {true, "A.TXT", dos::kPathNotFound, true},  // no directory: nothing removed
      {true, ".config", 0, false},
      {true, "never-was", 0, false},
  };
  for (const DeleteCase& c : deletes) {
    int rc =
        c.removeDir ? RemoveSubdirectory(root.Handle, c.name) : DeleteEntry(root.Handle, c.name);
    EXPECT_EQ(rc, c.code) << c.name;
    EXPECT_EQ(fs::exists(fs::symlink_status(root_ + "/" + c.name)), c.remains) << c.name;
  }
  EXPECT_EQ(testsupport::ReadText(outside_ + "/keep"), "keep");
}

// Deleting an entry as the listing described it follows DeleteEntry's rules, from the listing's
// attributes; what changed since is still never followed nor removed as a directory.
TEST_F(WalkTest, DeletingAsListedAnswersAsDeletingByName) {
  WriteText(root_ + "/became-dir", "f");
  WriteText(root_ + "/vanished", "v");
  Held root;
  ASSERT_EQ(OpenDirectory(root_, root.Handle), 0);
  std::vector<DirEntry> entries;
  ASSERT_EQ(ReadDirectory(root.Handle, entries), 0);
  ASSERT_EQ(unlink((root_ + "/became-dir").c_str()), 0);
  MakeDirs(root_ + "/became-dir");
  ASSERT_EQ(unlink((root_ + "/vanished").c_str()), 0);
  struct Case {
    const char* name;
    int code;
    bool remains;
  } cases[] = {
      {"b.txt", 0, false},
      {"ro.dat", dos::kAccessDenied, true},  // read-only, even for root
      {"link-file", 0, false},               // the link goes, not what it names
      {"link-dir", 0, false},
      {"pipe", 0, false},
      {"sub", dos::kAccessDenied, true},         // a directory is no file
      {"became-dir", dos::kAccessDenied, true},  // listed as a file, a directory now
      {"vanished", 0, false},                    // already gone counts as deleted
  };
  for (const Case& c : cases) {
    auto listed = std::find_if(entries.begin(), entries.end(),
                               [&](const DirEntry& e) { return e.Name == c.name; });
    ASSERT_NE(listed, entries.end()) << c.name;
    EXPECT_EQ(DeleteListedEntry(root.Handle, *listed), c.code) << c.name;
    EXPECT_EQ(fs::exists(fs::symlink_status(root_ + "/" + c.name)), c.remains) << c.name;
  }
  EXPECT_EQ(testsupport::ReadText(outside_ + "/keep"), "keep");
}

// A handle listed again, or walked after a listing, gives the whole directory every time.
TEST_F(WalkTest, AHandleListedAgainGivesTheWholeDirectory) {
  Held root;
  ASSERT_EQ(OpenDirectory(root_, root.Handle), 0);
  std::vector<DirEntry> first, second;
  ASSERT_EQ(ReadDirectory(root.Handle, first), 0);
  ASSERT_EQ(ReadDirectory(root.Handle, second), 0);
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].Name, second[i].Name);
  struct Counter : TreeVisitor {
    int Files = 0;
    void File(DirHandle, const std::string&, const DirEntry&) override { ++Files; }
  } once, twice;
  ASSERT_EQ(WalkTree(root.Handle, root_, once), 0);
  ASSERT_EQ(WalkTree(root.Handle, root_, twice), 0);
  EXPECT_EQ(once.Files, 8);  // A.TXT b.txt ro.dat .hidden pipe link-file link-dir sub/deep/c
  EXPECT_EQ(twice.Files, once.Files);
  ASSERT_EQ(ReadDirectory(root.Handle, second), 0);
  EXPECT_EQ(second.size(), first.size());
}

// A file listed, then deleted by someone else before its turn: the deletion still succeeds.
TEST_F(WalkTest, AnEntryThatVanishedCountsAsDeleted) {
  Held root;
  ASSERT_EQ(OpenDirectory(root_, root.Handle), 0);
  std::vector<DirEntry> entries;
  ASSERT_EQ(ReadDirectory(root.Handle, entries), 0);
  ASSERT_EQ(unlink((root_ + "/b.txt").c_str()), 0);
  ASSERT_EQ(rmdir((root_ + "/.config").c_str()), 0);
  EXPECT_EQ(DeleteEntry(root.Handle, "b.txt"), 0);
  EXPECT_EQ(RemoveSubdirectory(root.Handle, ".config"), 0);
}

TEST_F(WalkTest, ThePathOfAHandleIsTheRealDirectory) {
  MakeDirs(dir_ / "x/data");
  symlink((dir_ / "x/data").c_str(), (dir_ / "x/link").c_str());
  std::string real = fs::canonical(dir_ / "x/data").string();
  for (const std::string& given :
       {dir_ / "x/data", dir_ / "x/DATA", dir_ / "X/Data/", dir_ / "x/link", dir_ / "x/LINK"}) {
    Held dir;
    ASSERT_EQ(OpenDirectory(given, dir.Handle), 0) << given;
    std::string path;
    EXPECT_EQ(DirectoryPath(dir.Handle, "fallback", path), 0);
    EXPECT_EQ(path, real) << given;
  }
}

// Records what a walk meets: "F dir/name" for a file, "D dir/name" for a finished directory,
// "U path" for one that could not be read, "M dir/name" for a mount point left. Runs `onFile` at
// every file.
class Recorder : public TreeVisitor {
 public:
  std::vector<std::string> Seen;
  std::function<void(const std::string& dirPath, const DirEntry& entry)> OnFile;
  bool RecordInDirectory = false;  // also "I path" when the walk goes on in another directory
  void InDirectory(DirHandle, const std::string& dirPath) override {
    if (RecordInDirectory) Seen.push_back("I " + dirPath);
  }
  void File(DirHandle, const std::string& dirPath, const DirEntry& entry) override {
    Seen.push_back("F " + dirPath + "/" + entry.Name);
    if (OnFile) OnFile(dirPath, entry);
  }
  void DirectoryDone(DirHandle, const std::string& parentPath, const std::string& name) override {
    Seen.push_back("D " + parentPath + "/" + name);
  }
  void Unreadable(const std::string& path, int code) override {
    Seen.push_back("U " + path + " " + std::to_string(code));
  }
  void MountPoint(DirHandle, const std::string& parentPath, const std::string& name) override {
    Seen.push_back("M " + parentPath + "/" + name);
  }
};

TEST_F(WalkTest, TheWalkIsDepthFirstInListingOrderAndNeverFollowsALink) {
  Held root;
  ASSERT_EQ(OpenDirectory(root_, root.Handle), 0);
  Recorder r;
  ASSERT_EQ(WalkTree(root.Handle, "R", r), 0);
  EXPECT_EQ(r.Seen,
            (std::vector<std::string>{"D R/.config", "F R/.hidden", "F R/A.TXT", "F R/b.txt",
                                      "F R/link-dir", "F R/link-file", "F R/pipe", "F R/ro.dat",
                                      "F R/sub/deep/c", "D R/sub/deep", "D R/sub"}));
}

// Mounts inside the tree: a tmpfs (another device), a bind mount of a directory outside the tree
// and one of a directory of the tree onto itself (the same device: only the mount tells them
// apart), and a file bound over a file. A walk that stops at mounts names each where its entry
// comes up and goes into none; a walk from a mount's root walks that mount; a plain walk (the
// catalogue's) goes into every one.
TEST_F(WalkTest, AWalkThatStopsAtMountsLeavesEveryMountPoint) {
  MakeDirs(root_ + "/sub/tmp");
  MakeDirs(root_ + "/bound");
  MakeDirs(root_ + "/self/inner");
  WriteText(root_ + "/self/inner/s", "s");
  WriteText(root_ + "/sub/file-spot", "x");
  std::string why;
  std::unique_ptr<ScopedMount> tmpfs = ScopedMount::Tmpfs(root_ + "/sub/tmp", why);
  if (!tmpfs) GTEST_SKIP() << why;
  WriteText(root_ + "/sub/tmp/t", "t");
  std::unique_ptr<ScopedMount> bound = ScopedMount::Bind(outside_, root_ + "/bound", why);
  ASSERT_TRUE(bound) << why;
  std::unique_ptr<ScopedMount> self = ScopedMount::Bind(root_ + "/self", root_ + "/self", why);
  ASSERT_TRUE(self) << why;
  std::unique_ptr<ScopedMount> file =
      ScopedMount::Bind(outside_ + "/keep", root_ + "/sub/file-spot", why);
  ASSERT_TRUE(file) << why;

  Held root;
  ASSERT_EQ(OpenDirectory(root_, root.Handle), 0);
  WalkOptions stop;
  stop.StopAtMounts = true;
  Recorder stopping;
  ASSERT_EQ(WalkTree(root.Handle, "R", stopping, stop), 0);
  EXPECT_EQ(stopping.Seen,
            (std::vector<std::string>{"D R/.config", "F R/.hidden", "F R/A.TXT", "F R/b.txt",
                                      "M R/bound", "F R/link-dir", "F R/link-file", "F R/pipe",
                                      "F R/ro.dat", "M R/self", "F R/sub/deep/c", "D R/sub/deep",
                                      "M R/sub/file-spot", "M R/sub/tmp", "D R/sub"}));

  Held mountRoot;
  ASSERT_EQ(OpenDirectory(root_ + "/sub/tmp", mountRoot.Handle), 0);
  Recorder inside;
  ASSERT_EQ(WalkTree(mountRoot.Handle, "T", inside, stop), 0);
  EXPECT_EQ(inside.Seen, (std::vector<std::string>{"F T/t"}));

  Recorder plain;
  ASSERT_EQ(WalkTree(root.Handle, "R", plain), 0);
  EXPECT_EQ(plain.Seen,
            (std::vector<std::string>{
                "D R/.config", "F R/.hidden", "F R/A.TXT", "F R/b.txt", "F R/bound/keep",
                "D R/bound", "F R/link-dir", "F R/link-file", "F R/pipe", "F R/ro.dat",
                "F R/self/inner/s", "D R/self/inner", "D R/self", "F R/sub/deep/c", "D R/sub/deep",
                "F R/sub/file-spot", "F R/sub/tmp/t", "D R/sub/tmp", "D R/sub"}));
}

// The root directory is told by its identity, whichever path leads to it.
TEST_F(WalkTest, TheRootDirectoryIsKnownWhateverPathLeadsToIt) {
  fs::create_directory_symlink("/", dir_ / "to-root");
  for (const std::string& path : {std::string("/"), std::string("/.."), std::string("/tmp/.."),
                                  std::string("//"), dir_ / "to-root", dir_ / "to-root/."}) {
    Held dir;
    ASSERT_EQ(OpenDirectory(path, dir.Handle), 0) << path;
    bool root = false;
    EXPECT_EQ(IsRootDirectory(dir.Handle, root), 0) << path;
    EXPECT_TRUE(root) << path;
  }
  for (const std::string& path : {root_, dir_.Path(), std::string("/tmp")}) {
    Held dir;
    ASSERT_EQ(OpenDirectory(path, dir.Handle), 0) << path;
    bool root = true;
    EXPECT_EQ(IsRootDirectory(dir.Handle, root), 0) << path;
    EXPECT_FALSE(root) << path;
  }
  bool root = false;
  EXPECT_EQ(IsRootDirectory(987, root), dos::kInvalidHandle);
}

// Every file the walk reports lies in the directory it last said it was in: going down, and
// coming back up after each subdirectory.
TEST_F(WalkTest, EveryFileIsInTheDirectoryTheWalkLastSaidItWasIn) {
  Held root;
  ASSERT_EQ(OpenDirectory(root_, root.Handle), 0);
  Recorder r;
  r.RecordInDirectory = true;
  ASSERT_EQ(WalkTree(root.Handle, "R", r), 0);
  EXPECT_EQ(r.Seen,
            (std::vector<std::string>{
                "I R", "I R/.config", "D R/.config", "I R", "F R/.hidden", "F R/A.TXT", "F R/b.txt",
                "F R/link-dir", "F R/link-file", "F R/pipe", "F R/ro.dat", "I R/sub",
                "I R/sub/deep", "F R/sub/deep/c", "D R/sub/deep", "I R/sub", "D R/sub", "I R"}));
}

// Directories swapped for links to an outside tree while the walk runs, at the moment it reaches
// them: before it opens one, and while it is inside one. The walk sees the link as a file, and
// goes on in the directory it holds, wherever that has been moved.
TEST_F(WalkTest, ADirectorySwappedForALinkNeverLeadsOutside) {
  MakeDirs(root_ + "/m/inner");
  WriteText(root_ + "/m/first", "1");
  WriteText(root_ + "/m/inner/x", "x");
  WriteText(root_ + "/m/zlast", "z");
  MakeDirs(outside_ + "/sub");
  WriteText(outside_ + "/sub/never", "n");
  Held root;
  ASSERT_EQ(OpenDirectory(root_, root.Handle), 0);
  Recorder r;
  r.OnFile = [&](const std::string&, const DirEntry& e) {
    if (e.Name == "b.txt") {  // "sub" comes later in this listing: swapped before it is opened
      fs::rename(root_ + "/sub", dir_ / "sub.moved");
      fs::create_directory_symlink(outside_, root_ + "/sub");
    }
    if (e.Name == "first") {  // inside m: m itself, and "inner", listed after "first"
      fs::rename(root_ + "/m", root_ + "/m.moved");
      fs::create_directory_symlink(outside_, root_ + "/m");
      fs::rename(root_ + "/m.moved/inner", root_ + "/inner.moved");
      fs::create_directory_symlink(outside_, root_ + "/m.moved/inner");
    }
  };
  ASSERT_EQ(WalkTree(root.Handle, "R", r), 0);
  for (const std::string& seen : r.Seen) {
    EXPECT_EQ(seen.find("never"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("keep"), std::string::npos) << seen;
  }
  EXPECT_NE(std::find(r.Seen.begin(), r.Seen.end(), "F R/sub"), r.Seen.end());  // the link
  EXPECT_NE(std::find(r.Seen.begin(), r.Seen.end(), "F R/m/inner"), r.Seen.end());
  EXPECT_NE(std::find(r.Seen.begin(), r.Seen.end(), "F R/m/zlast"), r.Seen.end());  // held on
}

// A chain deeper than the path length limit is walked whole, with few handles: in a process that
// may open only 48 files, where a handle per level could not be held.
TEST(DeepWalk, ATreeDeeperThanThePathLimitIsWalkedWholeWithFewHandles) {
  TempDir dir;
  const int depth = PATH_MAX / 2 + 100;  // "/d" per level
  testsupport::MakeDeepChain(dir.Path(), depth);
  testsupport::Child child([&](testsupport::Child& self) {
    struct rlimit limit {
      48, 48
    };
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    DirHandle root = 0;
    if (OpenDirectory(dir.Path(), root) != 0) return 3;
    Recorder r;
    int rc = WalkTree(root, dir.Path(), r);
    std::size_t files = 0, dirs = 0;
    std::size_t longest = 0;
    for (const std::string& s : r.Seen) {
      if (s[0] == 'U') return 4;
      (s[0] == 'F' ? files : dirs) += 1;
      longest = std::max(longest, s.size());
    }
    self.Tell(std::to_string(rc) + " " + std::to_string(files) + " " + std::to_string(dirs) + " " +
              std::to_string(longest > PATH_MAX));
    return 0;
  });
  EXPECT_EQ(child.Await(), "0 " + std::to_string(depth) + " " + std::to_string(depth) + " 1");
  EXPECT_EQ(child.Wait(), 0);
  testsupport::RemoveTreeByHandles(dir / "d");
}

// A directory given up by a deep walk and moved elsewhere while the walk is below it: on the way
// back up the walk finds another parent there and stops, and what is outside is never visited.
TEST(DeepWalk, AGivenUpDirectoryMovedAwayEndsTheWalkWith3) {
  // A process that may open 128 files: the walk holds 32 handles, so it gives up the upper levels.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 128;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  struct Restore {
    const rlimit& limit;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};
  TempDir dir;
  const int depth = 80;
  testsupport::MakeDeepChain(dir.Path(), depth);
  MakeDirs(dir / "outside");
  WriteText(dir / "outside/never", "n");
  DirHandle root = 0;
  ASSERT_EQ(OpenDirectory(dir.Path(), root), 0);
  Recorder r;
  int files = 0;
  r.OnFile = [&](const std::string& dirPath, const DirEntry&) {
    // The first file is the bottom one ("d" comes before "f"): move level 41 into "outside".
    if (++files != 1) return;
    std::string level40 = dirPath.substr(0, dir.Path().size() + 2 * 40);
    fs::rename(level40 + "/d", dir / "outside/d");
  };
  EXPECT_EQ(WalkTree(root, dir.Path(), r), dos::kPathNotFound);
  EXPECT_EQ(CloseDirectory(root), 0);
  for (const std::string& seen : r.Seen) EXPECT_EQ(seen.find("never"), std::string::npos) << seen;
  std::string level40 = dir.Path();
  for (int i = 0; i < 40; ++i) level40 += "/d";
  EXPECT_EQ(r.Seen.back(), "U " + level40 + " 3");  // the directory the walk could not go back to
  testsupport::RemoveTreeByHandles(dir / "d");
  testsupport::RemoveTreeByHandles(dir / "outside");
}

}  // namespace
}  // namespace platform
