// Tables that may be read but not written: on a read-only mount, and another user's 0644 file.
// Every command that only reads works; a write is refused with one line naming the file, and
// the table stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/mounts.h"
#include "testsupport/test_support.h"

namespace {

using testsupport::ProcessResult;
using testsupport::RunProcess;
using testsupport::TempDir;

// Makes t.dbf with a memo in `dir` and appends one record.
void MakeTable(const std::string& dir) {
  ASSERT_EQ(RunProcess(DBFTOOL_EXE, {"create", "t", "NAME:C:10", "NOTE:M"}, dir).ExitCode, 0);
  ProcessResult r = RunProcess(DBFTOOL_EXE, {"append", "t"}, dir,
                               R"({"fields":{"NAME":"a"},"memos":{"NOTE":"kept"}})"
                               "\n");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
}

// Runs every reading command and every writing one through `run` in `dir`.
template <typename Run>
void ExpectReadsWorkAndWritesAreRefused(const std::string& dir, const std::string& reason,
                                        Run run) {
  std::vector<uint8_t> before = testsupport::ReadBytes(dir + "/t.dbf");
  ProcessResult dump = run(std::vector<std::string>{"dump", "t"}, "");
  EXPECT_EQ(dump.ExitCode, 0) << dump.Err;
  EXPECT_NE(dump.Out.find("kept"), std::string::npos) << dump.Out;
  for (std::vector<std::string> args :
       {std::vector<std::string>{"info", "t"}, std::vector<std::string>{"dump", "--no-memos", "t"},
        std::vector<std::string>{"check", "t"}}) {
    ProcessResult r = run(args, "");
    EXPECT_EQ(r.ExitCode, 0) << args[0] << ": " << r.Err;
    EXPECT_EQ(r.Err, "") << args[0];
  }
  // One line naming the table file and saying why it may be read, not written, here.
  const std::string why = "run-time error 5 (file access denied): " + reason + "\n";
  const std::string refused = "dbftool: " + dir + "/t.dbf: " + why;
  for (std::vector<std::string> args :
       {std::vector<std::string>{"append", "t"}, std::vector<std::string>{"pack", "t"},
        std::vector<std::string>{"check", "--repair", "t"}}) {
    ProcessResult r = run(args, R"({"fields":{"NAME":"b"}})"
                                "\n");
    EXPECT_EQ(r.ExitCode, 5) << args[0];
    EXPECT_TRUE(r.Err == refused || r.Err == "dbftool: t.dbf: " + why) << args[0] << ": " << r.Err;
  }
  EXPECT_EQ(testsupport::ReadBytes(dir + "/t.dbf"), before);
}

TEST(ReadOnlyTable, OnAReadOnlyMountIsReadAndNeverWritten) {
  TempDir dir;
  testsupport::MakeDirs(dir / "disk");
  std::string why;
  auto disk = testsupport::ScopedMount::Tmpfs(dir / "disk", why, "size=256k");
  if (!disk) GTEST_SKIP() << why;
  MakeTable(dir / "disk");
  ASSERT_TRUE(disk->MakeReadOnly(why)) << why;
  ExpectReadsWorkAndWritesAreRefused(
      dir / "disk", "the file system is mounted read-only",
      [&](const std::vector<std::string>& args, const std::string& input) {
        return RunProcess(DBFTOOL_EXE, args, dir / "disk", input);
      });
}

TEST(ReadOnlyTable, AnotherUsersFileIsReadAndNeverWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: no other user to run as";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  TempDir dir;
  MakeTable(dir.Path());
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  for (const char* name : {"t.dbf", "t.dbt"}) {
    ASSERT_EQ(chmod((dir / name).c_str(), 0644), 0);
  }
  ExpectReadsWorkAndWritesAreRefused(
      dir.Path(), "the file belongs to another user and is not writable by this one",
      [&](const std::vector<std::string>& args, const std::string& input) {
        std::vector<std::string> all = {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                        DBFTOOL_EXE};
        all.insert(all.end(), args.begin(), args.end());
        return RunProcess("/usr/bin/setpriv", all, dir.Path(), input);
      });
}

}  // namespace
