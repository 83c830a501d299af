// The fault-injecting file system on real files: the planned call fails as the POSIX layer would
// report that fault, half a write lands, the process ends where it is told, every other call goes
// through, and the writing calls are counted by kind.
#include "testsupport/fault_file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/files.h"
#include "testsupport/child_process.h"
#include "testsupport/test_support.h"

namespace {

using platform::FileHandle;
using testsupport::FaultAction;
using testsupport::FaultFileSystem;
using testsupport::FaultKind;
using testsupport::FaultPlan;
using testsupport::TempDir;

class FaultFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::InstallFileSystem(faults_); }
  void TearDown() override { platform::FileSystems().Reset(); }

  // Creates `name` and writes "first-", "0123456789" and "-third" to it one after the other;
  // the answers of the three writes and the bytes they moved.
  struct Writes {
    std::vector<int> Codes;
    std::vector<std::size_t> Moved;
  };
  Writes ThreeWrites(const std::string& name) {
    Writes writes;
    FileHandle handle = 0;
    EXPECT_EQ(platform::CreateFile(name, handle), 0);
    uint64_t at = 0;
    for (std::string chunk : {"first-", "0123456789", "-third"}) {
      std::size_t moved = 0;
      writes.Codes.push_back(platform::WriteBytes(handle, at, chunk.data(), chunk.size(), moved));
      writes.Moved.push_back(moved);
      at += moved;
    }
    EXPECT_EQ(platform::CloseFile(handle), 0);
    return writes;
  }

  TempDir dir_;
  FaultFileSystem faults_{platform::PosixFileSystem()};
};

TEST_F(FaultFileSystemTest, TheNthWriteFailsAsTheRealLayerReportsItsFault) {
  struct Case {
    FaultAction Action;
    int Code;
    std::size_t Moved;
    std::string OnDisk;
  };
  const Case cases[] = {
      // A full disk is a short transfer, not an error: the caller makes it its 101.
      {FaultAction::NoSpace, 0, 0, "first--third"},
      {FaultAction::IoError, platform::dos::kWriteFault, 0, "first--third"},
      {FaultAction::Half, 0, 5, "first-01234-third"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testsupport::FaultActionName(c.Action));
    std::string name = dir_ / (std::string(testsupport::FaultActionName(c.Action)) + ".dat");
    faults_.Arm(FaultPlan{FaultKind::Write, 2, c.Action});
    Writes writes = ThreeWrites(name);
    EXPECT_TRUE(faults_.Fired());
    EXPECT_EQ(writes.Codes, (std::vector<int>{0, c.Code, 0}));
    EXPECT_EQ(writes.Moved, (std::vector<std::size_t>{6, c.Moved, 6}));
    EXPECT_EQ(testsupport::ReadText(name), c.OnDisk);
  }
}

TEST_F(FaultFileSystemTest, CountsEachKindAndFailsTheNthWritingCallOfAnyKind) {
  auto run = [&](const std::string& stem) {
    std::vector<int> codes;
    FileHandle handle = 0;
    codes.push_back(platform::CreateFile(dir_ / stem, handle));
    if (codes.back() != 0) return codes;
    std::size_t moved = 0;
    codes.push_back(platform::WriteBytes(handle, 0, "abcdef", 6, moved));
    codes.push_back(platform::TruncateFile(handle, 3));
    codes.push_back(platform::CommitHandle(handle));
    char back[8] = {};
    codes.push_back(platform::ReadBytes(handle, 0, back, sizeof back, moved));  // not counted
    codes.push_back(platform::CloseFile(handle));
    codes.push_back(platform::CommitDirectory(dir_.Path()));
    codes.push_back(platform::RenameFile(dir_ / stem, dir_ / (stem + ".moved")));
    codes.push_back(platform::DeleteFile(dir_ / (stem + ".moved")));
    return codes;
  };
  EXPECT_EQ(run("plain"), std::vector<int>(9, 0));
  EXPECT_EQ(faults_.CountsText(),
            "write 1\ntruncate 1\ncommit 2\nrename 1\ncreate 1\ndelete 1\nremove 0\nany 7\n");

  // The third writing call is the truncate; the commit of the directory is the second commit.
  struct Case {
    FaultPlan Plan;
    std::size_t FailedStep;
    int Code;
  };
  const Case cases[] = {
      {{FaultKind::Any, 3, FaultAction::NoSpace}, 2, platform::dos::kWriteFault},
      {{FaultKind::Commit, 1, FaultAction::IoError}, 3, 2},
      {{FaultKind::Commit, 2, FaultAction::IoError}, 6, platform::dos::kWriteFault},
      {{FaultKind::Create, 1, FaultAction::NoSpace}, 0, platform::dos::kWriteFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testsupport::FaultPlanText(c.Plan));
    faults_.ResetCounts();
    faults_.Arm(c.Plan);
    std::string stem = "case" + std::to_string(c.FailedStep);
    std::vector<int> codes = run(stem);
    ASSERT_GT(codes.size(), c.FailedStep);
    EXPECT_EQ(codes[c.FailedStep], c.Code);
    for (std::size_t step = 0; step < codes.size(); ++step) {
      if (step != c.FailedStep) {
        EXPECT_EQ(codes[step], 0) << step;
      }
    }
  }
  faults_.Disarm();
  // The create that failed made no file.
  EXPECT_EQ(testsupport::EntryCount(dir_.Path()), 0u);
}

TEST_F(FaultFileSystemTest, AFailedRenameLeavesBothNamesAsTheyWere) {
  testsupport::WriteText(dir_ / "a", "A");
  faults_.Arm(FaultPlan{FaultKind::Rename, 1, FaultAction::IoError});
  EXPECT_EQ(platform::ReplaceFile(dir_ / "a", dir_ / "b"), platform::dos::kWriteFault);
  EXPECT_EQ(testsupport::ReadText(dir_ / "a"), "A");
  EXPECT_EQ(testsupport::EntryCount(dir_.Path()), 1u);
  EXPECT_EQ(platform::ReplaceFile(dir_ / "a", dir_ / "b"), 0);  // only the one call fails
  EXPECT_EQ(testsupport::ReadText(dir_ / "b"), "A");
}

// The process ends in the call: before it, or with half the bytes of a write on disk.
TEST_F(FaultFileSystemTest, KillEndsTheProcessBeforeOrAfterHalfTheBytes) {
  struct Case {
    FaultAction Action;
    std::string OnDisk;
  };
  for (const Case& c :
       {Case{FaultAction::Kill, "first-"}, Case{FaultAction::KillHalf, "first-01234"}}) {
    SCOPED_TRACE(testsupport::FaultActionName(c.Action));
    std::string name = dir_ / (std::string(testsupport::FaultActionName(c.Action)) + ".dat");
    testsupport::Child child([&](testsupport::Child&) {
      faults_.Arm(FaultPlan{FaultKind::Write, 2, c.Action});
      ThreeWrites(name);
      return 0;  // not reached
    });
    EXPECT_EQ(child.Wait(), -1);
    EXPECT_EQ(testsupport::ReadText(name), c.OnDisk);
  }
}

TEST(FaultPlanTest, ReadsThePlansOfTheEnvironment) {
  auto plan = testsupport::ParseFaultPlan("write:17:enospc");
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->Kind, FaultKind::Write);
  EXPECT_EQ(plan->At, 17u);
  EXPECT_EQ(plan->Action, FaultAction::NoSpace);
  for (const char* text : {"any:3:killhalf", "commit:1:eio", "rename:2:half", "delete:9:kill",
                           "truncate:4:eio", "create:1:enospc", "remove:3:eio"}) {
    auto parsed = testsupport::ParseFaultPlan(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(testsupport::FaultPlanText(*parsed), text);
  }
  for (const char* text : {"", "write", "write:0:eio", "write:x:eio", "write:1:boom", "read:1:eio",
                           "write:1:eio:more", "write:-1:eio"}) {
    EXPECT_FALSE(testsupport::ParseFaultPlan(text).has_value()) << text;
  }
}

}  // namespace
