#include <gtest/gtest.h>

#include <string>

#include "platform/dos_errors.h"
#include "platform/files.h"
#include "testsupport/child_process.h"
#include "testsupport/test_support.h"

namespace platform {
namespace {

using testsupport::Child;
using testsupport::TempDir;

constexpr uint32_t kLockBase = 0x40000000;

FileHandle OpenForLocks(const std::string& path, uint8_t mode = 0x42) {
  FileHandle h = 0;
  EXPECT_EQ(OpenFile(path, mode, h), 0);
  return h;
}

class LockTest : public testing::Test {
 protected:
  void SetUp() override {
    FileServices().Reset();
    testsupport::WriteText(file_, std::string(200, '.'));
  }
  void TearDown() override { FileServices().Reset(); }
  TempDir dir_;
  std::string file_ = dir_ / "shared.dbf";
};

TEST_F(LockTest, TwoHandlesInOneProcessConflictLikeTwoStations) {
  FileHandle a = OpenForLocks(file_);
  FileHandle b = OpenForLocks(file_);
  EXPECT_EQ(LockRegion(a, 0, 10), 0);
  EXPECT_EQ(LockRegion(b, 5, 10), dos::kLockViolation);
  EXPECT_EQ(LockRegion(b, 10, 5), 0);  // adjacent, not overlapping
  EXPECT_EQ(LockRegion(a, 12, 1), dos::kLockViolation);
  // Closing one handle keeps the other's range.
  EXPECT_EQ(CloseFile(a), 0);
  FileHandle c = OpenForLocks(file_);
  EXPECT_EQ(LockRegion(c, 10, 5), dos::kLockViolation);
  EXPECT_EQ(LockRegion(c, 0, 10), 0);
  EXPECT_EQ(UnlockRegion(b, 10, 5), 0);
  EXPECT_EQ(LockRegion(c, 10, 5), 0);
  EXPECT_EQ(CloseFile(b), 0);
  EXPECT_EQ(CloseFile(c), 0);
}

TEST_F(LockTest, ARangeHeldByAnotherProcessIsALockViolation) {
  Child station([&](Child& self) {
    FileHandle h = OpenForLocks(file_);
    if (LockRegion(h, kLockBase + 100, 10) != 0) return 1;
    self.Tell("locked");
    self.Hear();  // until the parent has looked
    return 0;
  });
  ASSERT_EQ(station.Await(), "locked");
  FileHandle mine = OpenForLocks(file_);
  EXPECT_EQ(LockRegion(mine, kLockBase + 100, 10), dos::kLockViolation);
  EXPECT_EQ(LockRegion(mine, kLockBase + 109, 1), dos::kLockViolation);
  EXPECT_EQ(LockRegion(mine, kLockBase + 110, 1), 0);
  station.Send("done");
  EXPECT_EQ(station.Wait(), 0);
  EXPECT_EQ(LockRegion(mine, kLockBase + 100, 10), 0);  // the station is gone
  EXPECT_EQ(CloseFile(mine), 0);
}

TEST_F(LockTest, ReadOnlyHandlesTakeReadLocksThatStillExcludeWriters) {
  FileHandle reader = OpenForLocks(file_, 0x40);
  FileHandle writer = OpenForLocks(file_, 0x42);
  EXPECT_EQ(LockRegion(reader, 0, 8), 0);
  EXPECT_EQ(LockRegion(writer, 0, 8), dos::kLockViolation);
  EXPECT_EQ(CloseFile(reader), 0);
  EXPECT_EQ(CloseFile(writer), 0);
}

// The lock type goes with the handle: a handle number given out again, for the other access,
// locks as the new handle's access says, not as the closed one's did.
TEST_F(LockTest, AHandleNumberOpenedAgainLocksAsItsNewAccessSays) {
  struct Case {
    uint8_t First, Second;
  };
  for (Case c : {Case{0x40, 0x42}, Case{0x42, 0x40}, Case{0x41, 0x40}, Case{0x40, 0x41}}) {
    SCOPED_TRACE(testing::Message() << "first " << int(c.First) << ", then " << int(c.Second));
    FileHandle first = OpenForLocks(file_, c.First);
    ASSERT_EQ(LockRegion(first, 0, 4), 0);
    ASSERT_EQ(CloseFile(first), 0);
    FileHandle second = OpenForLocks(file_, c.Second);
    ASSERT_EQ(second, first) << "the system gave out another handle number";
    EXPECT_EQ(LockRegion(second, 0, 4), 0);
    // A reader's range admits other readers and excludes writers; a writer's excludes both.
    bool reads = (c.Second & 0x07) == 0;
    FileHandle reader = OpenForLocks(file_, 0x40);
    FileHandle writer = OpenForLocks(file_, 0x42);
    EXPECT_EQ(LockRegion(reader, 2, 1), reads ? 0 : dos::kLockViolation);
    EXPECT_EQ(LockRegion(writer, 3, 1), dos::kLockViolation);
    EXPECT_EQ(UnlockRegion(second, 0, 4), 0);
    EXPECT_EQ(LockRegion(writer, 3, 1), 0);
    for (FileHandle h : {second, reader, writer}) EXPECT_EQ(CloseFile(h), 0);
  }
}

TEST_F(LockTest, WholeTableRangeAtTheTopOfTheLockSpace) {
  FileHandle a = OpenForLocks(file_);
  FileHandle b = OpenForLocks(file_);
  EXPECT_EQ(LockRegion(a, kLockBase, kLockBase - 1), 0);  // up to 2 x base - 2
  EXPECT_EQ(LockRegion(b, 2 * kLockBase - 2, 1), dos::kLockViolation);
  EXPECT_EQ(LockRegion(b, 2 * kLockBase - 1, 1), 0);
  EXPECT_EQ(LockRegion(b, 0, 8), 0);  // the real header bytes are outside it
  EXPECT_EQ(CloseFile(a), 0);
  EXPECT_EQ(CloseFile(b), 0);
}

// Ranges of tables past 2 GiB and 4 GiB: offsets and lengths are 64-bit, never cut to their low
// 32 bits (which would put a range past 4 GiB over the header and the first records).
TEST_F(LockTest, RangesPastFourGigabytesKeepTheirWholeOffset) {
  constexpr uint64_t k4G = uint64_t{1} << 32;
  Child station([&](Child& self) {
    FileHandle h = OpenForLocks(file_);
    if (LockRegion(h, k4G + 100, 10) != 0) return 1;
    if (LockRegion(h, kLockBase + 3 * k4G, k4G) != 0) return 2;  // longer than 32 bits count
    self.Tell("locked");
    self.Hear();
    return 0;
  });
  ASSERT_EQ(station.Await(), "locked");
  FileHandle mine = OpenForLocks(file_);
  EXPECT_EQ(LockRegion(mine, 100, 10), 0);
  EXPECT_EQ(LockRegion(mine, k4G + 109, 1), dos::kLockViolation);
  EXPECT_EQ(LockRegion(mine, k4G + 110, 1), 0);
  EXPECT_EQ(LockRegion(mine, kLockBase, 1), 0);
  EXPECT_EQ(LockRegion(mine, kLockBase + 4 * k4G - 1, 1), dos::kLockViolation);
  EXPECT_EQ(LockRegion(mine, kLockBase + 4 * k4G, 1), 0);
  EXPECT_EQ(UnlockRegion(mine, 100, 10), 0);
  station.Send("done");
  EXPECT_EQ(station.Wait(), 0);
  EXPECT_EQ(LockRegion(mine, k4G + 100, 10), 0);  // the station is gone
  EXPECT_EQ(CloseFile(mine), 0);
}

TEST_F(LockTest, ARangeBeyondTheLargestFileOffsetIsNoLockService) {
  constexpr uint64_t kTop = (uint64_t{1} << 63) - 1;  // the largest offset a file can have
  FileHandle h = OpenForLocks(file_);
  EXPECT_EQ(LockRegion(h, kTop - 10, 10), 0);
  EXPECT_EQ(UnlockRegion(h, kTop - 10, 10), 0);
  EXPECT_EQ(LockRegion(h, kTop - 10, 11), dos::kInvalidFunction);
  EXPECT_EQ(LockRegion(h, kTop + 1, 1), dos::kInvalidFunction);
  EXPECT_EQ(LockRegion(h, 1, ~uint64_t{0}), dos::kInvalidFunction);
  EXPECT_EQ(LockRegion(h, 0, 0), 0);  // nothing to lock
  EXPECT_EQ(CloseFile(h), 0);
}

TEST_F(LockTest, RetriesUntilTheOtherStationLetsGo) {
  Child station([&](Child& self) {
    FileHandle h = OpenForLocks(file_);
    if (LockRegion(h, 40, 4) != 0) return 1;
    self.Tell("locked");
    self.Hear();
    usleep(20000);
    EXPECT_EQ(UnlockRegion(h, 40, 4), 0);
    self.Hear();
    return 0;
  });
  ASSERT_EQ(station.Await(), "locked");
  FileHandle mine = OpenForLocks(file_);
  SetShareRetry(0, 0);
  EXPECT_EQ(LockRegion(mine, 40, 4), dos::kLockViolation);  // one try, no retry
  SetShareRetry(10, 1000);                                  // up to ten seconds of retries
  station.Send("release");
  EXPECT_EQ(LockRegion(mine, 40, 4), 0);
  station.Send("done");
  EXPECT_EQ(station.Wait(), 0);
  EXPECT_EQ(CloseFile(mine), 0);
}

TEST_F(LockTest, EmptyRangesAndBadHandles) {
  FileHandle a = OpenForLocks(file_);
  EXPECT_EQ(LockRegion(a, 0, 0), 0);
  EXPECT_EQ(UnlockRegion(a, 0, 0), 0);
  EXPECT_EQ(CloseFile(a), 0);
  EXPECT_EQ(LockRegion(a, 0, 1), dos::kInvalidHandle);
  // A closed handle answers 6 whatever the range, also where the range alone would answer.
  EXPECT_EQ(LockRegion(a, 0, 0), dos::kInvalidHandle);
  EXPECT_EQ(UnlockRegion(a, 0, 0), dos::kInvalidHandle);
  EXPECT_EQ(UnlockRegion(a, 0, 1), dos::kInvalidHandle);
  EXPECT_EQ(LockRegion(a, 1, ~uint64_t{0}), dos::kInvalidHandle);
  EXPECT_EQ(UnlockRegion(a, 1, ~uint64_t{0}), dos::kInvalidHandle);
  EXPECT_EQ(CommitHandle(a), 1);
  FileHandle b = OpenForLocks(file_);
  EXPECT_EQ(CommitHandle(b), 0);
  EXPECT_EQ(CloseFile(b), 0);
}

}  // namespace
}  // namespace platform
