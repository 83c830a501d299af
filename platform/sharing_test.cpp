// Sharing modes between handles and processes: DOS's sharing rules, as the file services enforce
// them with their share locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "platform/dos_errors.h"
#include "platform/files.h"
#include "testsupport/child_process.h"
#include "testsupport/test_support.h"

namespace platform {
namespace {

using testsupport::Child;
using testsupport::TempDir;

// The fifteen opens: the five sharing modes, each with read, write and read/write access.
constexpr std::array<uint8_t, 5> kSharing = {0x00, 0x10, 0x20, 0x30, 0x40};
constexpr std::array<const char*, 5> kSharingNames = {"compatibility", "deny all", "deny write",
                                                      "deny read", "deny none"};
constexpr std::array<const char*, 3> kAccessNames = {"R", "W", "RW"};

uint8_t ModeOf(int open) {
  return static_cast<uint8_t>(kSharing[open / 3] | (open % 3));
}

std::string NameOf(int open) {
  return std::string(kSharingNames[open / 3]) + " " + kAccessNames[open % 3];
}

// DOS's outcomes for a second open while a first one is held, one row per first open, one letter
// per second open in the order of the rows (Y: granted, N: sharing violation): the sharing table
// of DOS 3 and later with SHARE, for a file that is not read-only. Between processes a
// compatibility-mode open excludes every other open; within one process compatibility-mode opens
// share with each other.
//                           compat  deny all deny wr deny rd deny none
const char* const kBetweenProcesses[15] = {
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "NNN",  // compatibility R
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "NNN",  // compatibility W
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "NNN",  // compatibility RW
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "NNN",  // deny all R
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "NNN",  // deny all W
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "NNN",  // deny all RW
    "NNN"
    "NNN"
    "YNN"
    "NNN"
    "YNN",  // deny write R
    "NNN"
    "NNN"
    "NNN"
    "YNN"
    "YNN",  // deny write W
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "YNN",  // deny write RW
    "NNN"
    "NNN"
    "NYN"
    "NNN"
    "NYN",  // deny read R
    "NNN"
    "NNN"
    "NNN"
    "NYN"
    "NYN",  // deny read W
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "NYN",  // deny read RW
    "NNN"
    "NNN"
    "YYY"
    "NNN"
    "YYY",  // deny none R
    "NNN"
    "NNN"
    "NNN"
    "YYY"
    "YYY",  // deny none W
    "NNN"
    "NNN"
    "NNN"
    "NNN"
    "YYY",  // deny none RW
};

// In one process only the compatibility rows differ: compatibility opens share.
std::string WithinOneProcess(int held) {
  std::string row = kBetweenProcesses[held];
  if (held < 3) row.replace(0, 3, "YYY");
  return row;
}

const std::string kContent = "0123456789 table bytes";

class SharingTest : public testing::Test {
 protected:
  void SetUp() override {
    FileServices().Reset();
    testsupport::WriteText(file_, kContent);
  }
  void TearDown() override { FileServices().Reset(); }

  // The outcomes of the fifteen opens and of a create, against whatever holds the file now, as
  // a row of the table plus one letter for the create. Every granted open is closed at once; the
  // file's bytes are checked after every refused create.
  std::string Outcomes() {
    std::string row;
    for (int open = 0; open < 15; ++open) {
      FileHandle h = 0;
      int rc = OpenFile(file_, ModeOf(open), h);
      EXPECT_TRUE(rc == 0 || rc == dos::kSharingViolation) << NameOf(open) << ": " << rc;
      row += rc == 0 ? 'Y' : 'N';
      if (rc == 0) {
        EXPECT_EQ(CloseFile(h), 0);
      }
    }
    FileHandle h = 0;
    int rc = CreateFile(file_, h);
    row += rc == 0 ? 'Y' : 'N';
    if (rc == 0) {
      EXPECT_EQ(CloseFile(h), 0);
      testsupport::WriteText(file_, kContent);
    } else {
      EXPECT_EQ(rc, dos::kSharingViolation);
      EXPECT_EQ(testsupport::ReadText(file_), kContent) << "a refused create emptied the file";
    }
    return row;
  }

  TempDir dir_;
  std::string file_ = dir_ / "shared.dbf";
};

// A second station that holds the file in the mode it is told and lets it go when told.
int HoldOnRequest(Child& self, const std::string& file) {
  SetShareRetry(0, 0);
  for (;;) {
    std::string word = self.Hear();
    if (word == "end" || word.empty()) return 0;
    FileHandle h = 0;
    int rc = OpenFile(file, static_cast<uint8_t>(std::stoi(word)), h);
    self.Tell(rc == 0 ? "held" : "refused " + std::to_string(rc));
    self.Hear();  // until the parent has tried its opens
    if (rc == 0 && CloseFile(h) != 0) return 1;
    self.Tell("released");
  }
}

TEST_F(SharingTest, OpensAgainstEachModeHeldByAnotherProcessFollowTheSharingTable) {
  SetShareRetry(0, 0);  // a conflict answers at once
  Child station([&](Child& self) { return HoldOnRequest(self, file_); });
  for (int held = 0; held < 15; ++held) {
    station.Send(std::to_string(ModeOf(held)));
    ASSERT_EQ(station.Await(), "held") << NameOf(held);
    std::string expected = std::string(kBetweenProcesses[held]) + 'N';  // a create never shares
    EXPECT_EQ(Outcomes(), expected) << "held by another process: " << NameOf(held);
    station.Send("go");
    ASSERT_EQ(station.Await(), "released");
  }
  station.Send("end");
  EXPECT_EQ(station.Wait(), 0);
}

TEST_F(SharingTest, TwoHandlesInOneProcessFollowTheSameTable) {
  SetShareRetry(0, 0);
  for (int held = 0; held < 15; ++held) {
    FileHandle h = 0;
    ASSERT_EQ(OpenFile(file_, ModeOf(held), h), 0) << NameOf(held);
    // A create is a compatibility read/write open: it shares with this process's compatibility
    // opens only (and then empties the file, as DOS does).
    std::string expected = WithinOneProcess(held) + (held < 3 ? 'Y' : 'N');
    EXPECT_EQ(Outcomes(), expected) << "held by this process: " << NameOf(held);
    EXPECT_EQ(CloseFile(h), 0);
  }
}

TEST_F(SharingTest, AHeldCreateExcludesOtherProcessesAndItsOwnSharingModes) {
  SetShareRetry(0, 0);
  FileHandle created = 0;
  ASSERT_EQ(CreateFile(file_, created), 0);
  std::size_t written = 0;
  ASSERT_EQ(WriteBytes(created, 0, kContent.data(), kContent.size(), written), 0);
  Child station([&](Child&) {
    EXPECT_EQ(CloseFile(created), 0);  // the parent's handle, inherited: not this station's own
    SetShareRetry(0, 0);
    for (int open = 0; open < 15; ++open) {
      FileHandle h = 0;
      if (OpenFile(file_, ModeOf(open), h) != dos::kSharingViolation) return 10 + open;
    }
    FileHandle h = 0;
    if (CreateFile(file_, h) != dos::kSharingViolation) return 2;
    return 0;
  });
  EXPECT_EQ(station.Wait(), 0);
  FileHandle h = 0;
  EXPECT_EQ(OpenFile(file_, 0x42, h), dos::kSharingViolation);
  EXPECT_EQ(OpenFile(file_, 0x02, h), 0);  // compatibility, in the same process
  EXPECT_EQ(CloseFile(h), 0);
  EXPECT_EQ(testsupport::ReadText(file_), kContent);
  EXPECT_EQ(CloseFile(created), 0);
}

TEST_F(SharingTest, AReadOnlyFileReadInCompatibilityModeSharesWithReadersThatDenyWriting) {
  SetShareRetry(0, 0);
  ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
  struct Case {
    uint8_t Held;
    uint8_t Second;
    int Expected;
  };
  const Case cases[] = {
      {0x00, 0x00, 0},  {0x00, 0x20, 0},  {0x00, 0x40, 0},  {0x20, 0x00, 0},  {0x40, 0x00, 0},
      {0x00, 0x30, 32}, {0x00, 0x10, 32}, {0x30, 0x00, 32}, {0x10, 0x00, 32},
  };
  for (const Case& c : cases) {
    Child station([&](Child& self) {
      FileHandle h = 0;
      if (OpenFile(file_, c.Held, h) != 0) return 1;
      self.Tell("held");
      self.Hear();
      return 0;
    });
    ASSERT_EQ(station.Await(), "held");
    FileHandle h = 0;
    int rc = OpenFile(file_, c.Second, h);
    EXPECT_EQ(rc, c.Expected) << std::hex << "held " << int(c.Held) << ", second " << int(c.Second);
    if (rc == 0) {
      EXPECT_EQ(CloseFile(h), 0);
    }
    station.Send("done");
    EXPECT_EQ(station.Wait(), 0);
  }
}

TEST_F(SharingTest, ClosingOrEndingReleasesAndARefusedOpenHoldsNothing) {
  SetShareRetry(0, 0);
  Child station([&](Child& self) { return HoldOnRequest(self, file_); });
  station.Send(std::to_string(0x40));  // deny none, read
  ASSERT_EQ(station.Await(), "held");
  FileHandle h = 0;
  EXPECT_EQ(OpenFile(file_, 0x10, h), dos::kSharingViolation);  // deny all: the station reads
  EXPECT_EQ(OpenFile(file_, 0x31, h), dos::kSharingViolation);  // deny read, write
  station.Send("go");
  ASSERT_EQ(station.Await(), "released");
  // The refused opens left nothing behind: the station can read again, deny none, and after it
  // has closed, deny all is granted.
  station.Send(std::to_string(0x40));
  ASSERT_EQ(station.Await(), "held");
  station.Send("go");
  ASSERT_EQ(station.Await(), "released");
  ASSERT_EQ(OpenFile(file_, 0x12, h), 0);
  EXPECT_EQ(CloseFile(h), 0);

  // A station that ends without closing releases too.
  Child quitter([&](Child& self) {
    FileHandle held = 0;
    if (OpenFile(file_, 0x12, held) != 0) return 1;
    self.Tell("held");
    self.Hear();
    return 0;  // the process ends with the file open
  });
  ASSERT_EQ(quitter.Await(), "held");
  EXPECT_EQ(OpenFile(file_, 0x40, h), dos::kSharingViolation);
  quitter.Send("end");
  EXPECT_EQ(quitter.Wait(), 0);
  ASSERT_EQ(OpenFile(file_, 0x12, h), 0);
  EXPECT_EQ(CloseFile(h), 0);
  station.Send("end");
  EXPECT_EQ(station.Wait(), 0);
}

TEST_F(SharingTest, ASharingConflictIsRetriedAsTheSharingRetryCountSays) {
  Child station([&](Child& self) {
    FileHandle h = 0;
    if (OpenFile(file_, 0x12, h) != 0) return 1;
    self.Tell("held");
    self.Hear();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the parent is retrying now
    EXPECT_EQ(CloseFile(h), 0);
    return 0;
  });
  ASSERT_EQ(station.Await(), "held");
  FileHandle h = 0;
  SetShareRetry(0, 0);
  EXPECT_EQ(OpenFile(file_, 0x42, h), dos::kSharingViolation);
  SetShareRetry(1, 60000);  // a minute of retries: the station lets go long before
  station.Send("go");
  EXPECT_EQ(OpenFile(file_, 0x42, h), 0);
  EXPECT_EQ(CloseFile(h), 0);
  EXPECT_EQ(station.Wait(), 0);
}

TEST_F(SharingTest, ShareLocksNeitherMeetTheRegionLocksNorTheirProbe) {
  FileHandle a = 0;
  FileHandle b = 0;
  FileHandle reader = 0;
  ASSERT_EQ(OpenFile(file_, 0x42, a), 0);
  ASSERT_EQ(OpenFile(file_, 0x42, b), 0);
  ASSERT_EQ(OpenFile(file_, 0x40, reader), 0);
  // The whole 32-bit range of region locks, held by one handle, leaves every open in a mode that
  // shares granted, and the share locks leave every region free.
  ASSERT_EQ(LockRegion(a, 0, 0xFFFFFFFF), 0);
  FileHandle c = 0;
  ASSERT_EQ(OpenFile(file_, 0x22, c), dos::kSharingViolation);  // b writes: a real conflict
  ASSERT_EQ(OpenFile(file_, 0x40, c), 0);
  EXPECT_EQ(LockRegion(c, 0, 1), dos::kLockViolation);
  EXPECT_EQ(UnlockRegion(a, 0, 0xFFFFFFFF), 0);
  EXPECT_EQ(LockRegion(b, 0, 1), 0);  // the probe of an open table
  EXPECT_EQ(UnlockRegion(b, 0, 1), 0);
  EXPECT_EQ(LockRegion(reader, 0xFFFFFFF0, 0x10), 0);
  EXPECT_EQ(LockRegion(b, 0xFFFFFFFF, 1), dos::kLockViolation);
  for (FileHandle h : {a, b, reader, c}) EXPECT_EQ(CloseFile(h), 0);
  FileHandle alone = 0;
  ASSERT_EQ(OpenFile(file_, 0x12, alone), 0);  // everything was released with its handle
  EXPECT_EQ(CloseFile(alone), 0);
}

TEST_F(SharingTest, FilesThatAreNoRegularFilesAreNotShareChecked) {
  FileHandle first = 0;
  FileHandle second = 0;
  ASSERT_EQ(OpenFile("/dev/null", 0x12, first), 0);
  EXPECT_EQ(OpenFile("/dev/null", 0x12, second), 0);
  EXPECT_EQ(CloseFile(first), 0);
  EXPECT_EQ(CloseFile(second), 0);
}

TEST_F(SharingTest, ModesWithNoMeaningAreRefused) {
  FileHandle h = 0;
  for (uint8_t mode : {uint8_t{0x03}, uint8_t{0x07}, uint8_t{0x43}, uint8_t{0x50}, uint8_t{0x72}}) {
    EXPECT_EQ(OpenFile(file_, mode, h), dos::kInvalidAccess) << int(mode);
  }
  EXPECT_EQ(OpenFile(file_, 0xC2, h), 0);  // bit 7 (not inherited) changes nothing here
  EXPECT_EQ(CloseFile(h), 0);
  RegisterPlatformErrorTexts();
  EXPECT_EQ(RunTimeErrorText(dos::kSharingViolation), "sharing violation");
  EXPECT_EQ(dos::kSharingViolation, 32);
}

TEST_F(SharingTest, TwoProcessesRacingForDenyAllNeverBothHoldIt) {
  // Each station opens the file deny all again and again; while it holds it, it marks the file
  // as taken with a name that only one process can create.
  const std::string mark = dir_ / "taken";
  auto body = [&](Child& self) {
    SetShareRetry(0, 0);
    self.Hear();
    int held = 0;
    for (int i = 0; i < 3000; ++i) {
      FileHandle h = 0;
      if (OpenFile(file_, 0x12, h) != 0) continue;
      int fd = open(mark.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
      if (fd < 0) return 1;  // the other station holds it too
      close(fd);
      unlink(mark.c_str());
      EXPECT_EQ(CloseFile(h), 0);
      ++held;
    }
    return held > 0 ? 0 : 2;
  };
  Child first(body);
  Child second(body);
  first.Send("go");
  second.Send("go");
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
}

// An open that the sharing modes refuse is retried with its path opened anew: when the process
// that held the file replaces it (or deletes it) and lets go while the open retries, the open
// ends with the file the path names now (or answers that there is none), never with the file
// that was renamed away. The holder acts once the opener's first open has reached the file
// (inotify reports it), so the retries are under way.
TEST(SharingRetry, ARetriedOpenGetsTheFileThePathNamesNow) {
  struct Case {
    const char* Name;
    bool Replace;  // else delete
    int Code;
    std::string Content;
  };
  for (const Case& c :
       {Case{"replaced", true, dos::kOk, "new"}, Case{"deleted", false, dos::kFileNotFound, ""}}) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string path = dir / "t.dbf";
    testsupport::WriteText(path, "old");
    testsupport::WriteText(dir / "t.new", "new");
    Child holder([&](Child& child) {
      FileHandle held = 0;
      if (OpenFile(path, open_mode::kReadWrite | open_mode::kDenyAll, held) != 0) return 1;
      child.Tell("held");
      child.Hear();
      int rc = c.Replace ? ReplaceFile(dir / "t.new", path) : DeleteFile(path);
      if (CloseFile(held) != 0 || rc != 0) return 2;
      return 0;
    });
    ASSERT_EQ(holder.Await(), "held");
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN), 0);
    SetShareRetry(1, 60000);  // a minute at most: the holder lets go long before
    FileHandle handle = 0;
    int rc = -1;
    std::thread opener(
        [&] { rc = OpenFile(path, open_mode::kRead | open_mode::kDenyNone, handle); });
    alignas(inotify_event) char event[sizeof(inotify_event) + 256];
    EXPECT_GT(read(watch, event, sizeof event), 0);  // the opener has reached the old file
    close(watch);
    holder.Send("go");
    opener.join();
    FileServices().Reset();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(rc, c.Code);
    if (rc == dos::kOk) {
      char buf[8] = {};
      std::size_t got = 0;
      EXPECT_EQ(ReadBytes(handle, 0, buf, sizeof buf, got), 0);
      EXPECT_EQ(std::string(buf, got), c.Content);
      EXPECT_EQ(CloseFile(handle), 0);
    }
  }
}

}  // namespace
}  // namespace platform
