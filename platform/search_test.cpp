/*
 * Checks the directory search against real files in a temporary directory. The fixture creates
 * regular files, directories, a FIFO and links, and the tests compare whole listings, attribute
 * bytes and result codes with what that set must give. An entry added to the fixture therefore
 * changes the expected lists of several tests.
 */
#include "platform/search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "testsupport/test_support.h"

namespace platform {
namespace {

using testsupport::TempDir;
using testsupport::WriteText;

// Stops at the first nonzero code, whichever it is, so an error looks like an ordinary end. Tests
// that care about the code call FindFirst themselves.
std::vector<std::string> Search(const std::string& pattern, uint8_t mask) {
  std::vector<std::string> names;
  SearchRec rec;
  for (int rc = FindFirst(pattern, mask, rec); rc == 0; rc = FindNext(rec))
    names.push_back(rec.Name);
  return names;
}

class SearchTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteText(dir_ / "b.txt", "12345");
    WriteText(dir_ / "A.TXT", "1");
    WriteText(dir_ / "readme", "");
    WriteText(dir_ / ".hidden", "");
    WriteText(dir_ / "ro.dat", "");
    // Clears the owner's write bit, which is what the read-only attribute is read from.
    chmod((dir_ / "ro.dat").c_str(), 0444);
    testsupport::MakeDirs(dir_ / "sub.dir");
    testsupport::MakeDirs(dir_ / ".config");
    mkfifo((dir_ / "pipe").c_str(), 0644);
    symlink("b.txt", (dir_ / "link-file").c_str());
    symlink("/tmp", (dir_ / "link-dir").c_str());
  }
  TempDir dir_;
};

// Capitals sort before small letters by byte value, so "A.TXT" precedes "b.txt".
TEST_F(SearchTest, ListsDotEntriesFirstThenByteOrder) {
  EXPECT_EQ(Search(dir_ / "*.*", attr::kAnyFile),
            (std::vector<std::string>{".", "..", ".config", ".hidden", "A.TXT", "b.txt", "link-dir",
                                      "link-file", "pipe", "readme", "ro.dat", "sub.dir"}));
}

// Without 10h in the mask, "." and ".." disappear along with the other directories. Mask 0 also
// drops ".hidden" and "pipe" but keeps "ro.dat", because read-only does not filter.
TEST_F(SearchTest, MaskLeavesOutDirectoriesHiddenAndSystemEntries) {
  // 27h: read-only, hidden, system and archive, but no directories.
  EXPECT_EQ(Search(dir_ / "*.*", 0x27),
            (std::vector<std::string>{".hidden", "A.TXT", "b.txt", "link-dir", "link-file", "pipe",
                                      "readme", "ro.dat"}));
  // 0: ordinary files only.
  EXPECT_EQ(Search(dir_ / "*", 0), (std::vector<std::string>{"A.TXT", "b.txt", "link-dir",
                                                             "link-file", "readme", "ro.dat"}));
}

TEST_F(SearchTest, AttributesFollowTheDosMapping) {
  // Looking up an absent name yields 0, which no expectation below accepts, so a missing entry
  // fails too.
  std::map<std::string, uint8_t> attrs;
  SearchRec rec;
  for (int rc = FindFirst(dir_ / "*.*", attr::kAnyFile, rec); rc == 0; rc = FindNext(rec)) {
    attrs[rec.Name] = rec.Attr;
  }
  EXPECT_EQ(attrs["b.txt"], 0x20);
  EXPECT_EQ(attrs["ro.dat"], 0x21);
  EXPECT_EQ(attrs[".hidden"], 0x22);
  EXPECT_EQ(attrs["sub.dir"], 0x10);
  EXPECT_EQ(attrs[".config"], 0x12);
  EXPECT_EQ(attrs["."], 0x10);
  EXPECT_EQ(attrs["pipe"], 0x04);
  EXPECT_EQ(attrs["link-file"], 0x20);
  EXPECT_EQ(attrs["link-dir"], 0x20);  // a link is never a directory
  uint8_t a = 0;
  // The file is "ro.dat" on disk: a plain name is also found without regard to case.
  ASSERT_EQ(GetFileAttr(dir_ / "RO.DAT", a), 0);
  EXPECT_EQ(a, 0x21);
  ASSERT_EQ(GetFileAttr(dir_ / "link-dir", a), 0);
  EXPECT_EQ(a, 0x20);
  EXPECT_EQ(GetFileAttr(dir_ / "none", a), dos::kFileNotFound);
}

TEST_F(SearchTest, DeliversSizeAndTimeOfTheEntry) {
  SearchRec rec;
  ASSERT_EQ(FindFirst(dir_ / "B.TXT", 0x27, rec), 0);
  // The name comes back as the disk spells it, not as the caller typed it.
  EXPECT_EQ(rec.Name, "b.txt");
  EXPECT_EQ(rec.Size, 5);
  EXPECT_GE(rec.Time >> 25, 2020u - 1980u);  // the year field of the packed date
  EXPECT_EQ(FindNext(rec), dos::kNoMoreFiles);
}

TEST_F(SearchTest, PatternsMatchWithoutCase) {
  EXPECT_EQ(Search(dir_ / "*.TXT", 0x27), (std::vector<std::string>{"A.TXT", "b.txt"}));
  EXPECT_EQ(Search(dir_ / "?.txt", 0x27), (std::vector<std::string>{"A.TXT", "b.txt"}));
  // "readme" has no dot, so it is found only by retrying the pattern without its ".*".
  EXPECT_EQ(Search(dir_ / "README.*", 0x27), (std::vector<std::string>{"readme"}));
}

// The code depends on what is missing: a wildcard match, a plain name or the directory itself. An
// existing entry shut out by the mask counts as a missing plain name.
TEST_F(SearchTest, ReportsWhatCannotBeFound) {
  SearchRec rec;
  EXPECT_EQ(FindFirst(dir_ / "*.xyz", attr::kAnyFile, rec), dos::kNoMoreFiles);
  EXPECT_EQ(FindFirst(dir_ / "missing", attr::kAnyFile, rec), dos::kFileNotFound);
  EXPECT_EQ(FindFirst(dir_ / "nodir/*.*", attr::kAnyFile, rec), dos::kPathNotFound);
  EXPECT_EQ(FindFirst(dir_ / "sub.dir", 0x27, rec), dos::kFileNotFound);  // a directory
  EXPECT_EQ(FindFirst(dir_ / "sub.dir", attr::kAnyFile, rec), 0);
}

}  // namespace
}  // namespace platform
