// Tables past 1 GiB, 2 GiB and 4 GiB, up to the header's largest record count. The files are
// sparse: made with ftruncate, a header count and a few real records, they take no disk space.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/disk_file_module.h"
#include "engine/table/dbf_table.h"
#include "engine/table/table_test_support.h"
#include "platform/files.h"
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

constexpr int64_t k1G = int64_t{1} << 30;
constexpr int64_t k2G = int64_t{1} << 31;
constexpr int64_t k4G = int64_t{1} << 32;

// A catalogue-like record: 1 + 63 + 10 + 8 + 4 + 10 = 96 bytes, header 5 x 32 + 33 = 193.
const std::vector<testsupport::FieldSpec> kFields = {
    {"NOM", 'C', 63}, {"TAILLE", 'N', 10}, {"JOUR", 'D', 8}, {"ATTR", 'C', 4}, {"NOTE", 'C', 10}};
constexpr int64_t kHeader = 193;
constexpr int64_t kRecord = 96;

// The number of catalogue records whose table (with its end mark) ends just below `bytes`.
int64_t RecordsBelow(int64_t bytes) {
  return (bytes - 1 - kHeader - 1) / kRecord;
}

int64_t FileBytes(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_size;
}

std::vector<uint8_t> BytesAt(const std::string& path, int64_t offset, std::size_t count) {
  std::vector<uint8_t> bytes(count);
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(pread(fd, bytes.data(), count, offset), static_cast<ssize_t>(count));
  close(fd);
  return bytes;
}

uint32_t HeaderCount(const std::string& path) {
  std::vector<uint8_t> b = BytesAt(path, 4, 4);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Makes the table `count` records long without writing them: the file is cut to its length, the
// header gets the count, record `count` holds `lastName` in its first field and the end mark
// follows it. Everything in between reads as zeros and takes no space.
void MakeSparse(const std::string& path, int64_t header, int64_t record, int64_t count,
                const std::string& lastName) {
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0) << path;
  int64_t end = header + count * record;
  ASSERT_EQ(ftruncate(fd, end + 1), 0) << "the file system cannot hold a sparse file this long";
  uint8_t countBytes[4];
  for (int i = 0; i < 4; ++i) countBytes[i] = static_cast<uint8_t>(count >> (8 * i));
  ASSERT_EQ(pwrite(fd, countBytes, 4, 4), 4);
  std::string last(static_cast<std::size_t>(record), ' ');
  last.replace(1, lastName.size(), lastName);
  ASSERT_EQ(pwrite(fd, last.data(), last.size(), end - record), record);
  ASSERT_EQ(pwrite(fd, "\x1a", 1, end), 1);
  close(fd);
}

// The record count that python3-dbfread reads from the header; -1 when the peer is missing.
int64_t PeerHeaderCount(const std::string& path) {
  testsupport::ProcessResult r = testsupport::RunProcess(
      "/usr/bin/python3",
      {"-c",
       "import sys\n"
       "try:\n"
       "    import dbfread\n"
       "except ImportError:\n"
       "    sys.exit(77)\n"
       "print(dbfread.DBF(sys.argv[1], encoding='cp437').header.numrecords)\n",
       path},
      "/");
  if (r.ExitCode == 77) return -1;
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  return std::stoll(r.Out);
}

std::string Name(RecordingTable& t) {
  return t.GetTextByName("NOM").substr(0, 8);
}

class LargeTableTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::FileServices().Reset();
    CreateTable(name_, kFields);
  }
  void TearDown() override { platform::FileServices().Reset(); }
  TempDir dir_;
  std::string name_ = dir_ / "tempo";
  std::string file_ = dir_ / "TEMPO.DBF";
};

struct SizeCase {
  const char* What;
  int64_t Records;
};

// Appends that cross 2 GiB (where a signed 32-bit size ends) and 4 GiB (where a 32-bit offset
// wraps onto the header): each record lands after the last, is counted and reads back, and the
// header's count is right for this engine and for a peer.
TEST_F(LargeTableTest, AppendsPastTwoAndFourGigabytesLandAndReadBack) {
  const std::vector<SizeCase> cases = {
      {"just below 2 GiB", RecordsBelow(k2G)},
      {"just below 4 GiB", RecordsBelow(k4G)},
      {"past 4 GiB", RecordsBelow(k4G) + 1000000},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.What);
    CreateTable(name_, kFields);
    const int64_t n = c.Records;
    MakeSparse(file_, kHeader, kRecord, n, "LAST");
    {
      RecordingTable t(name_);
      ASSERT_EQ(t.RecordCount(), n);
      t.OpenTable();
      t.GoTo(n);
      EXPECT_EQ(t.RecordNumber(), n);
      EXPECT_EQ(Name(t), "LAST    ");
      AppendRows(t, {{"APPEND1"}});
      EXPECT_EQ(t.RecordNumber(), n + 1);
      AppendRows(t, {{"APPEND2"}, {"APPEND3"}});
      EXPECT_EQ(t.RecordNumber(), n + 3);
      EXPECT_EQ(t.RecordCount(), n + 3);
      EXPECT_EQ(t.CountRecords(), n + 3);
      t.GoTo(n + 1);
      EXPECT_EQ(Name(t), "APPEND1 ");
      t.GoTo(DbfTable::kLast);
      EXPECT_EQ(t.RecordNumber(), n + 3);
      EXPECT_EQ(Name(t), "APPEND3 ");
      t.Skip(-2);
      EXPECT_EQ(t.RecordNumber(), n + 1);
      t.GoTo(n + 4);
      EXPECT_TRUE(t.AtEof());
      EXPECT_EQ(t.RecordNumber(), n + 1);
      // A record rewritten in place, under its record lock.
      t.GoTo(n + 2);
      t.PutTextByName("NOTE", "REWRITTEN");
      t.WriteCurrentRecord();
      t.SetReadCache(true);  // the cache's positions past 4 GiB
      t.GoTo(n);
      EXPECT_EQ(Name(t), "LAST    ");
      t.GoTo(n + 2);
      EXPECT_EQ(Name(t), "APPEND2 ");
      EXPECT_EQ(t.GetTextByName("NOTE"), "REWRITTEN ");
      EXPECT_EQ(t.Errors, ErrorList{});
    }
    const int64_t size = kHeader + (n + 3) * kRecord + 1;
    EXPECT_EQ(FileBytes(file_), size);
    EXPECT_EQ(BytesAt(file_, size - 1, 1)[0], 0x1A);
    EXPECT_EQ(BytesAt(file_, 0, 1)[0], 0x03);  // nothing wrapped onto the header
    EXPECT_EQ(HeaderCount(file_), static_cast<uint32_t>(n + 3));
    RecordingTable again(name_);
    EXPECT_EQ(again.RecordCount(), n + 3);
    again.OpenTable();
    again.GoTo(n + 3);
    EXPECT_EQ(Name(again), "APPEND3 ");
    EXPECT_EQ(again.Errors, ErrorList{});
    int64_t peer = PeerHeaderCount(file_);
    if (peer >= 0) {
      EXPECT_EQ(peer, n + 3);
    }
  }
  if (PeerHeaderCount(file_) < 0) GTEST_SKIP() << "python3-dbfread is not installed";
}

// The header counts records in an unsigned 32-bit number: a table of 4,294,967,295 records (of
// 2 bytes: 8 GiB) is read to its last record and rewritten in place, and one more append is
// refused before anything is written.
TEST_F(LargeTableTest, TheHeadersLargestCountIsReachedAndAnAppendBeyondItRefused) {
  CreateTable(name_, {{"F", 'C', 1}});
  const int64_t header = 65;
  const int64_t n = DbfTable::kMaxRecords;
  ASSERT_EQ(n, 4294967295);
  MakeSparse(file_, header, 2, n, "Z");
  const int64_t size = header + n * 2 + 1;
  {
    RecordingTable t(name_);
    ASSERT_EQ(t.RecordCount(), n);
    t.OpenTable();
    t.GoTo(DbfTable::kLast);
    EXPECT_EQ(t.RecordNumber(), n);
    EXPECT_EQ(t.GetTextByName("F"), "Z");
    t.PutTextByName("F", "Y");
    t.WriteRecord(n);
    EXPECT_EQ(t.Errors, ErrorList{});
    t.GoTo(n - 1);
    t.GoTo(n);
    EXPECT_EQ(t.GetTextByName("F"), "Y");
    t.BlankRecord();
    t.AppendRecord();
    EXPECT_EQ(t.Errors, (ErrorList{{table_error::kBadRecordNumber, table_info::kAppendRecord}}));
    EXPECT_EQ(t.RecordNumber(), n);
    EXPECT_FALSE(t.Locked());
    EXPECT_EQ(FileBytes(file_), size);
    t.WriteHeader();
    EXPECT_EQ(t.RecordCount(), n);
  }
  EXPECT_EQ(FileBytes(file_), size);
  EXPECT_EQ(BytesAt(file_, size - 3, 3), (std::vector<uint8_t>{' ', 'Y', 0x1A}));
  EXPECT_EQ(HeaderCount(file_), 0xFFFFFFFFu);
  int64_t peer = PeerHeaderCount(file_);
  if (peer < 0) GTEST_SKIP() << "python3-dbfread is not installed";
  EXPECT_EQ(peer, n);
}

// A file of more records than the header can count is refused as no table this engine can read,
// never counted by a number cut to 32 bits.
TEST_F(LargeTableTest, AFileOfMoreRecordsThanTheLargestCountIsRefused) {
  CreateTable(name_, {{"F", 'C', 1}});
  MakeSparse(file_, 65, 2, DbfTable::kMaxRecords + 1, "Z");
  RecordingTable t(name_);
  EXPECT_EQ(t.Errors, (ErrorList{{table_error::kBadTable, table_info::kInit}}));
  EXPECT_EQ(t.State(), TableState::NotFound);
  EXPECT_EQ(t.RecordCount(), 0);
}

// --- Two stations ------------------------------------------------------------------------------

enum class Hold { Record, Table, Append };

struct StationCase {
  const char* What;
  Hold Held;                                 // what the other station holds
  std::function<void(RecordingTable&)> Try;  // what this station then does
  ErrorList Expected;
};

// The other station holds one of its ranges on a table past 1 GiB (where record and append
// ranges lie beyond the first whole-table range of kLockBase - 1 bytes) or past 4 GiB; this
// station's record write, append or table lock conflicts exactly where the two ranges must
// exclude each other.
TEST_F(LargeTableTest, TwoStationsOnALargeTableStillExcludeEachOther) {
  const ErrorList none;
  const ErrorList recordRefused = {{5, table_info::kWriteRecord}};
  const ErrorList appendRefused = {{5, table_info::kAppendRecord}};
  const ErrorList tableRefused = {{-1, 0}};  // LockTable answered false
  auto writeLast = [](RecordingTable& t) {
    t.GoTo(t.RecordCount());
    t.WriteCurrentRecord();
  };
  auto writeFirst = [](RecordingTable& t) {
    t.GoTo(1);
    t.WriteCurrentRecord();
  };
  auto writeBeforeLast = [](RecordingTable& t) {
    t.GoTo(t.RecordCount() - 1);
    t.WriteCurrentRecord();
  };
  auto append = [](RecordingTable& t) {
    t.BlankRecord();
    t.AppendRecord();
  };
  auto lockTable = [](RecordingTable& t) {
    if (t.LockTable()) {
      t.ReleaseLock();
    } else {
      t.Errors.push_back({-1, 0});
    }
  };
  const std::vector<StationCase> cases = {
      {"record vs the same record", Hold::Record, writeLast, recordRefused},
      {"record vs another record", Hold::Record, writeBeforeLast, none},
      {"record vs append", Hold::Record, append, none},
      {"record vs whole table", Hold::Record, lockTable, tableRefused},
      {"whole table vs last record", Hold::Table, writeLast, recordRefused},
      {"whole table vs first record", Hold::Table, writeFirst, recordRefused},
      {"whole table vs append", Hold::Table, append, appendRefused},
      {"whole table vs whole table", Hold::Table, lockTable, tableRefused},
      {"append vs append", Hold::Append, append, appendRefused},
      {"append vs whole table", Hold::Append, lockTable, tableRefused},
      {"append vs last record", Hold::Append, writeLast, none},
  };
  const std::vector<SizeCase> sizes = {{"1.5 GiB", (k1G + k1G / 2) / kRecord},
                                       {"past 4 GiB", RecordsBelow(k4G) + 1000}};
  for (const SizeCase& size : sizes) {
    for (const StationCase& c : cases) {
      SCOPED_TRACE(std::string(size.What) + ": " + c.What);
      platform::FileServices().Reset();
      CreateTable(name_, kFields);
      MakeSparse(file_, kHeader, kRecord, size.Records, "LAST");
      Child station([&](Child& self) {
        RecordingTable other(name_);
        other.OpenTable();
        other.GoTo(other.RecordCount());
        bool held = c.Held == Hold::Record  ? other.LockRecord()
                    : c.Held == Hold::Table ? other.LockTable()
                                            : other.LockAppendRegion();
        if (!held || !other.Errors.empty()) return 1;
        self.Tell("held");
        self.Hear();
        return 0;
      });
      ASSERT_EQ(station.Await(), "held");
      platform::SetShareRetry(0, 0);  // the table's own 1001 attempts, no pauses in between
      {
        RecordingTable t(name_);
        t.OpenTable();
        ASSERT_TRUE(t.Shared());
        c.Try(t);
        EXPECT_EQ(t.Errors, c.Expected);
        EXPECT_FALSE(t.Locked());
      }
      station.Send("done");
      EXPECT_EQ(station.Wait(), 0);
    }
  }
}

// Below 1 GiB every range lies where it always did, so a station that still places its ranges
// by the first layout (whole table kLockBase, kLockBase - 1 bytes) and this engine exclude each
// other as before.
TEST_F(LargeTableTest, ASmallTablesRangesStayWhereTheyWere) {
  {
    RecordingTable t(name_);
    t.OpenTable();
    AppendRows(t, {{"R1"}, {"R2"}, {"R3"}});
    t.GoTo(3);
    ASSERT_TRUE(t.LockRecord());
    EXPECT_EQ(t.LockOffset(), DbfTable::kLockBase + kHeader + 2 * kRecord);
    EXPECT_EQ(t.LockLength(), kRecord);
    t.ReleaseLock();
    ASSERT_TRUE(t.LockAppendRegion());
    EXPECT_EQ(t.LockOffset(), DbfTable::kLockBase + kHeader + 3 * kRecord + 1);
    EXPECT_EQ(t.LockLength(), kRecord + 1);
    t.ReleaseLock();
    ASSERT_TRUE(t.LockTable());
    EXPECT_EQ(t.LockOffset(), DbfTable::kLockBase);
    t.ReleaseLock();
    EXPECT_EQ(t.Errors, ErrorList{});
  }
  const uint64_t base = DbfTable::kLockBase;
  struct OldRange {
    const char* What;
    uint64_t Offset, Length;
  };
  const std::vector<OldRange> oldRanges = {{"old whole table", base, base - 1},
                                           {"old record 2", base + kHeader + kRecord, kRecord}};
  for (const OldRange& old : oldRanges) {
    SCOPED_TRACE(old.What);
    Child station([&](Child& self) {
      platform::FileHandle h = 0;
      if (platform::OpenFile(file_, 0x42, h) != 0) return 1;
      if (platform::LockRegion(h, old.Offset, old.Length) != 0) return 2;
      self.Tell("held");
      self.Hear();
      return 0;
    });
    ASSERT_EQ(station.Await(), "held");
    platform::SetShareRetry(0, 0);
    RecordingTable t(name_);
    t.OpenTable();
    t.GoTo(2);
    EXPECT_FALSE(t.LockRecord());
    EXPECT_FALSE(t.LockTable());
    t.GoTo(1);
    EXPECT_EQ(t.LockRecord(), old.Length == kRecord);  // only the whole table covers record 1
    t.ReleaseLock();
    station.Send("done");
    EXPECT_EQ(station.Wait(), 0);
    platform::FileServices().Reset();
  }
}

}  // namespace
}  // namespace engine
