/*
 * Exercises the table's range locks, its read cache and its appends on real files in a temporary
 * directory. Child processes play the other stations: a child reports through Tell that it holds a
 * lock, the parent waits for that in Await before it tries its own access, and Send lets the child
 * finish. Errors are either collected in a list or thrown, depending on the table class a test
 * uses. The fixture resets the platform's file and memory services around each of its tests,
 * because some tests change the retry setting or the reported free memory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/disk_file_module.h"
#include "engine/table/dbf_table.h"
#include "engine/table/table_test_support.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "testsupport/child_process.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using testsupport::AppendRows;
using testsupport::Child;
using testsupport::CreateTable;
using testsupport::ErrorList;
using testsupport::RecordingTable;
using testsupport::TempDir;

// Gives each test five records, R1 to R5. A record takes 17 bytes (delete mark 1, NOM 12, ATTR 4)
// after a header of 97, so record n starts at 97 + (n - 1) * 17; the literal offsets in the tests
// rest on this layout.
class TableLockTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::FileServices().Reset();
    platform::Memory().Reset();
    CreateTable(name_, {{"NOM", 'C', 12}, {"ATTR", 'C', 4}});
    RecordingTable t(name_);
    t.OpenTable();
    for (int i = 1; i <= 5; ++i) AppendRows(t, {{"R" + std::to_string(i), "A"}});
  }
  void TearDown() override {
    platform::FileServices().Reset();
    platform::Memory().Reset();
  }
  TempDir dir_;
  std::string name_ = dir_ / "tempo";
  std::string file_ = dir_ / "TEMPO.DBF";
};

TEST_F(TableLockTest, LockDepthCountsTheRequestsOfTheHeldRange) {
  RecordingTable t(name_);
  t.OpenTable();
  ASSERT_TRUE(t.Shared());
  t.GoTo(2);
  EXPECT_TRUE(t.LockRecord());
  EXPECT_TRUE(t.LockRecord());
  EXPECT_EQ(t.LockDepth(), 2);
  // Record 2 starts one record length after the header: 97 + (2 - 1) * 17 = 114, counted from the
  // lock base.
  EXPECT_EQ(t.LockOffset(), DbfTable::kLockBase + 97 + 17);
  EXPECT_EQ(t.LockLength(), 17);
  t.GoTo(3);
  EXPECT_FALSE(t.LockRecord());  // one range per table
  t.ReleaseLock();
  // The first release only lowers the depth from 2 to 1; the range itself is given up when the
  // depth reaches 0.
  EXPECT_TRUE(t.Locked());
  t.ReleaseLock();
  EXPECT_FALSE(t.Locked());
  EXPECT_EQ(t.LockDepth(), 0);
  // A release without a held lock leaves the depth at 0 instead of taking it below.
  t.ReleaseLock();
  EXPECT_EQ(t.LockDepth(), 0);

  EXPECT_TRUE(t.LockTable());
  EXPECT_TRUE(t.TableLocked());
  EXPECT_TRUE(t.LockRecord());  // served by the table lock without a call
  EXPECT_TRUE(t.LockAppendRegion());
  EXPECT_EQ(t.LockDepth(), 3);
  t.ReleaseLock();
  t.ReleaseLock();
  t.ReleaseLock();
  EXPECT_FALSE(t.TableLocked());
  EXPECT_FALSE(t.Locked());
}

TEST_F(TableLockTest, AnotherStationsRecordLockMakesWriteRecordFail) {
  Child station([&](Child& self) {
    RecordingTable other(name_);
    other.OpenTable();
    other.GoTo(2);
    if (!other.LockRecord()) return 1;
    self.Tell("locked");
    // Blocks until the parent sends its message, so the record stays locked during the parent's
    // attempts.
    self.Hear();
    return 0;
  });
  ASSERT_EQ(station.Await(), "locked");
  platform::SetShareRetry(0, 0);  // the table's own 1001 attempts, no pauses in between
  RecordingTable t(name_);
  t.OpenTable();
  t.GoTo(3);
  t.WriteRecord(2);
  EXPECT_EQ(t.Errors, (ErrorList{{5, 1202}}));
  // The refused write to record 2 must not move the table away from record 3.
  EXPECT_EQ(t.RecordNumber(), 3);
  t.WriteRecord(3);  // another record is free
  EXPECT_EQ(t.Errors.size(), 1u);
  station.Send("done");
  EXPECT_EQ(station.Wait(), 0);
  // The station's process has ended and its lock with it, so the same write now adds no error.
  t.WriteRecord(2);
  EXPECT_EQ(t.Errors.size(), 1u);
}

TEST_F(TableLockTest, AHeldHeaderLockMakesTheHeaderWriteFail) {
  Child station([&](Child& self) {
    platform::FileHandle h = 0;
    EXPECT_EQ(platform::OpenFile(file_, 0x42, h), 0);
    // These are the 8 bytes HeaderLock asks for. The file is opened directly, without a table, so
    // nothing else is locked.
    if (platform::LockRegion(h, 0, 8) != 0) return 1;
    self.Tell("locked");
    self.Hear();
    return 0;
  });
  ASSERT_EQ(station.Await(), "locked");
  platform::SetShareRetry(0, 0);
  RecordingTable t(name_);
  t.OpenTable();
  t.WriteHeader();
  EXPECT_EQ(t.Errors, (ErrorList{{5, 1201}}));
  station.Send("done");
  station.Wait();
}

TEST_F(TableLockTest, AReadOnlyTableOpensForReadingAndStaysShared) {
  std::filesystem::permissions(file_, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  RecordingTable t(name_);
  t.OpenTable();
  EXPECT_EQ(t.OpenMode(), 0x20);
  EXPECT_TRUE(t.Shared());
  t.GoTo(1);
  EXPECT_EQ(t.GetTextByName("NOM").substr(0, 2), "R1");
  EXPECT_TRUE(t.Errors.empty());
}

TEST_F(TableLockTest, TheReadCacheServesRecordsUntilAWriteEmptiesIt) {
  RecordingTable t(name_);
  t.OpenTable();
  t.SetReadCache(true);
  EXPECT_TRUE(t.CacheActive());
  // 32768 leaves a remainder of 9 when divided by 17, so the cache takes 32759 bytes, exactly 1927
  // records. Whole records matter because ReadAt copies a full record out of the cache.
  EXPECT_EQ(t.CacheSize(), 32768 - 32768 % 17);
  t.GoTo(1);
  EXPECT_EQ(t.CacheFirst(), 97);
  // Another station changes records 2 and 3: the cache still answers with what it read.
  {
    RecordingTable other(name_);
    other.OpenTable();
    other.GoTo(2);
    other.PutTextByName("NOM", "CHANGED2");
    other.WriteCurrentRecord();
    other.GoTo(3);
    other.PutTextByName("NOM", "CHANGED3");
    other.WriteCurrentRecord();
  }
  t.GoTo(2);
  EXPECT_EQ(t.GetTextByName("NOM").substr(0, 2), "R2");
  t.GoTo(3);
  EXPECT_EQ(t.GetTextByName("NOM").substr(0, 2), "R3");
  t.GoTo(2);
  // This writes the table's own copy of record 2 back over CHANGED2, which is why the fresh read
  // is checked on record 3.
  t.WriteCurrentRecord();  // the write empties the cache
  EXPECT_EQ(t.CacheFirst(), -1);
  t.GoTo(3);
  EXPECT_EQ(t.GetTextByName("NOM").substr(0, 8), "CHANGED3");

  // A read right after the last record: nothing through the cache, the end mark without it.
  uint8_t buf[17];
  // Offset 182 lies past the last cached record. The refill gets only the end mark, 1 byte, so the
  // last position becomes 182 + 1 - 17 = 166, and ReadAt reports 0 bytes.
  t.ReadAt(97 + 5 * 17, buf, 17);
  EXPECT_EQ(t.Transferred(), 0);
  t.SetReadCache(false);
  EXPECT_EQ(t.CacheSize(), 0);
  t.ReadAt(97 + 5 * 17, buf, 17);
  EXPECT_EQ(t.Transferred(), 1);
  EXPECT_EQ(buf[0], 0x1A);
  EXPECT_TRUE(t.Errors.empty());
}

TEST_F(TableLockTest, CacheSizeFollowsTheFreeMemory) {
  // Above 32768 free bytes the cache takes its maximum; otherwise 16384 are left free and the rest
  // is rounded down to whole records. 32768 itself falls in the second group and gives 16371,
  // while 16406 leaves 22, rounded to 17. With 100 the difference is negative, and the minimum of
  // one record applies.
  struct Case {
    int64_t free;
    int32_t size;
  } cases[] = {{1 << 20, 32768 - 32768 % 17},
               {32768, 32768 - 16384 - (32768 - 16384) % 17},
               {16384 + 17 + 5, 17},
               {100, 17}};
  for (const Case& c : cases) {
    testsupport::FixedFreeMemory memory(c.free);
    RecordingTable t(name_);
    t.OpenTable();
    t.SetReadCache(true);
    EXPECT_EQ(t.CacheSize(), c.size) << c.free;
    t.SetReadCache(true);  // a second switch-on keeps the cache
    EXPECT_EQ(t.CacheSize(), c.size);
    t.GoTo(1);
    // With a cache of one record, this move has to refill it.
    t.GoTo(5);
    EXPECT_EQ(t.GetTextByName("NOM").substr(0, 2), "R5");
    t.Close();
    EXPECT_FALSE(t.CacheActive());
  }
}

// Stations append at the same time: every record lands whole, in its own place, and each station
// learns the number of the record it wrote.
TEST(TableStations, ConcurrentAppendsLoseNothing) {
  TempDir dir;
  std::string name = dir / "shared";
  CreateTable(name, {{"STATION", 'C', 2}, {"SEQ", 'N', 6}, {"PAD", 'C', 40}});
  constexpr int kStations = 4;
  constexpr int kPerStation = 2000;
  std::vector<std::unique_ptr<Child>> stations;
  for (int s = 1; s <= kStations; ++s) {
    stations.push_back(std::make_unique<Child>([&, s](Child& self) {
      self.Hear();  // start together
      RecordingTable t(name);
      t.OpenTable();
      for (int i = 1; i <= kPerStation; ++i) {
        t.BlankRecord();
        t.PutTextByName("STATION", std::to_string(s));
        t.PutNumberByName("SEQ", i);
        t.PutTextByName("PAD", std::string(40, static_cast<char>('a' + s)));
        t.AppendRecord();
        // AppendRecord leaves the table on the record it wrote; reading that number back shows
        // whether another station's append took the place.
        int64_t written = t.RecordNumber();
        t.GoTo(written);
        if (t.GetTextByName("STATION") != std::to_string(s) + " " ||
            static_cast<int>(t.GetNumberByName("SEQ")) != i) {
          return 3;  // the number is not where the record landed
        }
      }
      return t.Errors.empty() ? 0 : 2;
    }));
  }
  for (auto& s : stations) s->Send("go");
  for (auto& s : stations) EXPECT_EQ(s->Wait(), 0);

  RecordingTable t(name);
  t.OpenTable();
  ASSERT_EQ(t.RecordCount(), kStations * kPerStation);
  std::vector<uint8_t> file = testsupport::ReadBytes(dir / "SHARED.DBF");
  // A record is 49 bytes: delete mark 1, STATION 2, SEQ 6, PAD 40. The final 1 is the end mark,
  // which must appear once however many appends overwrote it.
  EXPECT_EQ(file.size(),
            static_cast<std::size_t>(t.HeaderLength()) + kStations * kPerStation * 49 + 1);
  // The header keeps the record count with the low byte first: 8000 is 0x1F40, stored as 40 1F 00.
  EXPECT_EQ(file[4] | file[5] << 8 | file[6] << 16, kStations * kPerStation);
  std::set<std::pair<int, int>> seen;
  for (int n = 1; n <= t.RecordCount(); ++n) {
    t.GoTo(n);
    int s = std::stoi(t.GetTextByName("STATION"));
    int i = static_cast<int>(t.GetNumberByName("SEQ"));
    // The fill letter depends on the station ('b' for station 1), so a record mixed from two
    // writers shows up here.
    ASSERT_EQ(t.GetTextByName("PAD"), std::string(40, static_cast<char>('a' + s))) << n;
    seen.insert({s, i});
  }
  // 8000 records with 8000 distinct pairs leave no room for a lost or doubled append.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kStations * kPerStation));
  EXPECT_TRUE(t.Errors.empty());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A table whose Error throws, as an error trap of a tool that survives failures does.
class ThrowingTable : public DbfTable {
 public:
  struct Failure {
    int Code;
    int Info;
  };
  // The structure is read in this body and not in the base constructor, where a virtual call to
  // Error would not yet reach the override below.
  explicit ThrowingTable(const std::string& name) : DbfTable(name, DeferStructure{}) {
    ReadStructure(name);
  }
  // A destructor must not let an exception out, or the program terminates, so a failure thrown by
  // Close ends here.
  ~ThrowingTable() override {
    try {
      Close();  // while Error is still this one
    } catch (const Failure&) {
    }
  }
  void Error(int code, int info) override { throw Failure{code, info}; }
};

// A write that fails while its range is held (the table is read-only, so every write is refused
// with 5) and whose error is thrown past the operation: the range is given back all the same,
// as another station sees, and the table holds nothing afterwards.
TEST_F(TableLockTest, ARangeIsGivenBackWhenAnErrorIsThrownPastTheOperation) {
  ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
  struct Case {
    const char* What;
    void (*Run)(ThrowingTable&);
    int Info;
  };
  const Case cases[] = {
      {"WriteRecord", [](ThrowingTable& t) { t.WriteRecord(2); }, info::kWriteAt},
      {"AppendRecord", [](ThrowingTable& t) { t.AppendRecord(); }, info::kWriteFromEnd},
      {"WriteHeader", [](ThrowingTable& t) { t.WriteHeader(); }, info::kWriteAt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ThrowingTable t(name_);
    t.OpenTable();
    ASSERT_TRUE(t.Shared());
    t.GoTo(2);
    // Without this flag a run that throws nothing would skip the checks in the handler unnoticed.
    bool thrown = false;
    try {
      c.Run(t);
    } catch (const ThrowingTable::Failure& f) {
      thrown = true;
      EXPECT_EQ(f.Code, 5);
      EXPECT_EQ(f.Info, c.Info);
    }
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(t.Locked());
    EXPECT_EQ(t.LockDepth(), 0);
    EXPECT_FALSE(t.HeaderRangeLocked());
    std::string file = file_;
    // The table is still open while the other process asks for the lock, so a success shows that
    // the operation itself gave the range back, not a close.
    Child other([file](Child&) {
      platform::SetShareRetry(0, 0);
      platform::FileHandle h = 0;
      if (platform::OpenFile(file, 0x40, h) != 0) return 1;
      // One lock from offset 0 overlaps a leftover range in the header, the records or the append
      // region; its result becomes the exit code, 0 when nothing is held.
      return platform::LockRegion(h, 0, uint64_t{1} << 40);  // header, records, append region
    });
    EXPECT_EQ(other.Wait(), 0);
  }
  chmod(file_.c_str(), 0644);
}

}  // namespace
}  // namespace engine
