// Appends and record writes that fail part way, after their memos were stored: each is reported
// once, and the table and its memo file are left as they were before, byte for byte, so that the
// next write lands where it would have.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/dbf_table.h"
#include "engine/table/table_test_support.h"
#include "platform/dos_errors.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "testsupport/child_process.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using testsupport::Child;
using testsupport::CreateTable;
using testsupport::ErrorList;
using testsupport::MemoFormat;
using testsupport::ReadBytes;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

// File services, installed while the object lives, whose next write to the file `Handle` at byte
// `FailAt` (the header: 0) fails with `FailCode`, as a write to a failing disk does: nothing is
// written and the call answers the code. The writes after it go through.
class FailingWrites final : public platform::FileSystemWrapper {
 public:
  FailingWrites() : FileSystemWrapper(platform::PosixFileSystem()) {
    platform::InstallFileSystem(*this);
  }
  ~FailingWrites() override { platform::FileSystems().Reset(); }
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;

  int Write(platform::FileHandle handle, uint64_t offset, const void* buf, std::size_t count,
            std::size_t& transferred) override {
    if (FailCode != 0 && handle == Handle && offset == FailAt) {
      transferred = 0;
      return std::exchange(FailCode, 0);
    }
    return FileSystemWrapper::Write(handle, offset, buf, count, transferred);
  }

  int FailCode = 0;
  platform::FileHandle Handle = 0;
  uint64_t FailAt = 0;
};

struct Files {
  Bytes Dbf, Dbt;
  friend bool operator==(const Files&, const Files&) = default;
};

class FailedWriteTest : public testing::Test {
 protected:
  void SetUp() override { platform::FileServices().Reset(); }
  void TearDown() override { platform::FileServices().Reset(); }

  // A table of three records, the second with a memo, in `format`.
  void Make(MemoFormat format) {
    CreateTable(name_, {{"NOM", 'C', 12}, {"NOTE", 'M', 10}, {"NOTE2", 'M', 10}}, format);
    testsupport::RecordingTable t(name_);
    t.OpenTable();
    for (int n = 1; n <= 3; ++n) {
      t.BlankRecord();
      t.PutTextByName("NOM", "rec " + std::to_string(n));
      if (n == 2) t.StoreMemoBytes("NOTE", std::string(700, 'k'));
      t.AppendRecord();
    }
    t.Close();
    ASSERT_TRUE(t.Errors.empty());
  }
  Files Read() { return {ReadBytes(dir_ / "T.DBF"), ReadBytes(dir_ / "T.DBT")}; }

  // A new record with two memos, one of several blocks.
  static void FillNew(DbfTable& t, const std::string& nom) {
    t.BlankRecord();
    t.PutTextByName("NOM", nom);
    t.StoreMemoBytes("NOTE", std::string(1300, 'n') + nom);
    t.StoreMemoBytes("NOTE2", nom);
  }

  // After a failure: the next append lands as record 4, with its memos, and the kept memo
  // reads as it was; the header counts what the file holds.
  void ExpectNextAppendLands() {
    testsupport::RecordingTable t(name_);
    t.OpenTable();
    FillNew(t, "after");
    t.AppendRecord();
    EXPECT_EQ(t.RecordNumber(), 4);
    t.GoTo(4);
    EXPECT_EQ(t.LoadMemoBytes("NOTE"), std::string(1300, 'n') + "after");
    EXPECT_EQ(t.LoadMemoBytes("NOTE2"), "after");
    t.GoTo(2);
    EXPECT_EQ(t.LoadMemoBytes("NOTE"), std::string(700, 'k'));
    t.Close();
    EXPECT_TRUE(t.Errors.empty());
    Bytes dbf = ReadBytes(dir_ / "T.DBF");
    EXPECT_EQ(dbf[4], 4);
    EXPECT_EQ(dbf.size(), t.HeaderLength() + 4u * t.RecordLength() + 1);
  }

  TempDir dir_;
  std::string name_ = dir_ / "T";
};

// The header rewrite of an append fails (a failing disk, a refused write) or its lock cannot be
// had (another station holds it): the record is cut off again, the header is as it was, the
// record's memos are given back, one error is reported and the close adds none.
TEST_F(FailedWriteTest, AnAppendWhoseHeaderCannotBeRewrittenIsUndone) {
  struct Case {
    const char* What;
    int Code;
    bool HeaderHeld;  // by another station, instead of a failing write
    ErrorList Expected;
  } cases[] = {
      {"a failing disk", platform::dos::kDiskWriteError, false, {{101, info::kWriteAt}}},
      {"a refused write", platform::dos::kAccessDenied, false, {{5, info::kWriteAt}}},
      {"a header held by another station", 0, true, {{5, table_info::kWriteHeader}}},
  };
  for (MemoFormat format : {MemoFormat::First, MemoFormat::Second}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.What) + (format == MemoFormat::First ? ", 83h" : ", 8Bh"));
      Make(format);
      const Files before = Read();
      std::string dbf = dir_ / "T.DBF";
      std::unique_ptr<Child> holder;
      if (c.HeaderHeld) {
        platform::SetShareRetry(0, 0);
        holder = std::make_unique<Child>([dbf](Child& self) {
          platform::FileHandle h = 0;
          if (platform::OpenFile(dbf, kSharedReadWrite, h) != 0) return 1;
          if (platform::LockRegion(h, 0, 8) != 0) return 2;
          self.Tell("held");
          self.Hear();
          return 0;
        });
        ASSERT_EQ(holder->Hear(), "held");
      }
      {
        FailingWrites writes;
        testsupport::RecordingTable t(name_);
        t.OpenTable();
        writes.Handle = t.Handle();
        writes.FailCode = c.Code;
        writes.FailAt = 0;
        FillNew(t, "failed");
        t.AppendRecord();
        EXPECT_EQ(t.Errors, c.Expected);
        EXPECT_EQ(Read(), before) << "the table and its memo file as they were";
        EXPECT_EQ(t.RecordCount(), 3);
        EXPECT_NE(t.State(), TableState::Changed);
        EXPECT_FALSE(t.Locked());
        EXPECT_FALSE(t.HeaderRangeLocked());
        EXPECT_EQ(t.GetTextByName("NOTE"), std::string(10, ' ')) << "the field links nothing";
        t.Close();
        EXPECT_EQ(t.Errors, c.Expected) << "the close rewrites nothing";
      }
      if (holder) {
        holder->Tell("done");
        EXPECT_EQ(holder->Wait(), 0);
        platform::FileServices().Reset();
      }
      EXPECT_EQ(Read(), before);
      ExpectNextAppendLands();
    }
  }
}

// A record written in place fails after a memo was stored into a field that had none: the memo
// is given back and the record's field links nothing again.
TEST_F(FailedWriteTest, ARecordWriteThatFailsGivesItsNewMemosBack) {
  for (MemoFormat format : {MemoFormat::First, MemoFormat::Second}) {
    SCOPED_TRACE(format == MemoFormat::First ? "83h" : "8Bh");
    Make(format);
    const Files before = Read();
    {
      FailingWrites writes;
      testsupport::RecordingTable t(name_);
      t.OpenTable();
      writes.Handle = t.Handle();
      t.GoTo(3);
      writes.FailCode = platform::dos::kDiskWriteError;
      writes.FailAt = static_cast<uint64_t>(t.HeaderLength() + 2 * t.RecordLength());
      t.StoreMemoBytes("NOTE", std::string(900, 'w'));
      t.WriteRecord(3);
      EXPECT_EQ(t.Errors, (ErrorList{{101, info::kWriteAt}}));
      EXPECT_EQ(Read(), before);
      EXPECT_EQ(t.GetTextByName("NOTE"), std::string(10, ' '));
      t.Close();
      EXPECT_EQ(t.Errors.size(), 1u);
    }
    EXPECT_EQ(Read(), before);
    ExpectNextAppendLands();
  }
}

// The record itself cannot be appended (a file-size limit the memos still fit under): its memos
// are given back with the record's undo.
TEST_F(FailedWriteTest, AnAppendWhoseRecordCannotBeWrittenGivesItsMemosBack) {
  for (MemoFormat format : {MemoFormat::First, MemoFormat::Second}) {
    SCOPED_TRACE(format == MemoFormat::First ? "83h" : "8Bh");
    Make(format);
    {  // a longer table file than memo file, so that a limit can sit between them
      testsupport::RecordingTable t(name_);
      t.OpenTable();
      for (int n = 0; n < 200; ++n) {
        t.BlankRecord();
        t.AppendRecord();
      }
      t.Close();
    }
    const Files before = Read();
    ASSERT_GT(before.Dbf.size(), before.Dbt.size() + 3000);
    std::string name = name_;
    Child child([&](Child&) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = before.Dbf.size();
      setrlimit(RLIMIT_FSIZE, &limit);
      testsupport::RecordingTable t(name);
      t.OpenTable();
      FillNew(t, "failed");
      t.AppendRecord();
      if (t.Errors != ErrorList{{101, info::kWriteFromEnd}}) return 1;
      if (t.RecordCount() != 203) return 2;
      t.Close();
      if (t.Errors.size() != 1) return 3;
      return 0;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(Read(), before);
  }
}

}  // namespace
}  // namespace engine
