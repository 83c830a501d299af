// The lines of dbftool's failures say why and what to do: each from a real run that fails so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "testsupport/mounts.h"
#include "testsupport/running_process.h"
#include "testsupport/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::RunProcess;
using testsupport::TempDir;

// Runs the tool with `dir` as its working directory, so file names in `args` can be relative; the
// expected lines below repeat them without a path. `input` becomes its standard input.
ProcessResult Dbftool(const std::vector<std::string>& args, const std::string& dir,
                      const std::string& input = "") {
  return RunProcess(DBFTOOL_EXE, args, dir, input);
}

// The case of `name` carries over to both files: "t" makes t.dbf and t.dbt, "U" makes U.DBF and
// U.DBT. A failed ASSERT returns from this helper only, so the calling test goes on.
void MakeMemoTable(const std::string& dir, const std::string& name) {
  ProcessResult r = Dbftool({"create", name, "NAME:C:10", "NOTE:M"}, dir);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
}

// Rewrites the whole file with only byte 0, the version byte, changed. The file must not be empty.
void SetFirstByte(const std::string& path, uint8_t value) {
  std::vector<uint8_t> bytes = testsupport::ReadBytes(path);
  bytes[0] = value;
  testsupport::WriteText(path, std::string(bytes.begin(), bytes.end()));
}

TEST(ErrorLines, AFileOfAnotherKindSaysItsVersionByte) {
  TempDir dir;
  MakeMemoTable(dir.Path(), "t");
  const std::string family = " (read here: 03h, 04h, 30h, 31h, 32h, 83h, 84h, 8Bh, 8Ch, F5h)\n";
  struct Case {
    uint8_t version;
    std::string says;
  } cases[] = {
      {0xE5, "version byte E5h: Clipper SIX, a kind this version does not read yet" + family},
      // dBASE 7's descriptors are 48 bytes from byte 68: this header of 32-byte ones is none
      {0x8C,
       "version byte 8Ch (dBASE 7 with memo): no descriptor terminator 0Dh before the end "
       "of the header (dbftool check says more)\n"},
      {0x85, "version byte 85h: no kind of table known here" + family},
  };
  // Each round starts from a fresh copy of t.dbf. No v.dbt is made, so the expected 1001 instead
  // of 2 also shows that the version byte and header are judged before a missing memo file is
  // reported.
  for (const Case& c : cases) {
    fs::copy_file(dir / "t.dbf", dir / "v.dbf", fs::copy_options::overwrite_existing);
    SetFirstByte(dir / "v.dbf", c.version);
    ProcessResult r = Dbftool({"dump", "v"}, dir.Path());
    // An exit status keeps only the low eight bits: 1001 = 3 * 256 + 233, so the status is 233.
    EXPECT_EQ(r.ExitCode, 1001 & 0xFF);
    EXPECT_EQ(r.Err, "dbftool: v.dbf: run-time error 1001 (not a valid table file): " + c.says);
  }
  // browse opens the kinds that dump opens, and says so of the others as dump does.
  SetFirstByte(dir / "v.dbf", 0xE5);
  ProcessResult browse = Dbftool({"browse", "v"}, dir.Path());
  EXPECT_EQ(browse.ExitCode, 1001 & 0xFF);
  EXPECT_EQ(browse.Err,
            "dbftool: v.dbf: run-time error 1001 (not a valid table file): version byte E5h: "
            "Clipper SIX, a kind this version does not read yet" +
                family);
  // Random bytes: whatever their first byte, one line that names it.
  std::mt19937 random(18);
  // The fixed seed gives the same eight files on every run.
  for (int round = 0; round < 8; ++round) {
    std::string bytes(300, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    // A first byte of a kind that is read would move the complaint from the version byte to the
    // header, so it is replaced by 7Ah, which is not in the list of kinds read. Both sides are
    // char, so 8Bh compares equal even where char is signed.
    if (bytes[0] == '\x03' || bytes[0] == '\x83' || bytes[0] == '\x8b' || bytes[0] == '\xf5' ||
        (bytes[0] >= '\x30' && bytes[0] <= '\x32')) {
      bytes[0] = '\x7a';
    }
    testsupport::WriteText(dir / "r.dbf", bytes);
    ProcessResult r = Dbftool({"info", "r.dbf"}, dir.Path());
    EXPECT_EQ(r.ExitCode, 1001 & 0xFF);
    char hex[4];
    // Without the cast to uint8_t, a high byte in a signed char would be sign-extended and print
    // as FFFFFF8B, not 8B.
    std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(bytes[0]));
    // rfind from position 0 can match only at the start, so this is a prefix test; the reason
    // after the version byte is left open because it differs from byte to byte.
    EXPECT_EQ(r.Err.rfind("dbftool: r.dbf: run-time error 1001 (not a valid table file): "
                          "version byte " +
                              std::string(hex) + "h: ",
                          0),
              0u)
        << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  }
  // A table's version byte whose header contradicts the file.
  fs::copy_file(dir / "t.dbf", dir / "h.dbf");
  // The header of a table with two fields needs 32 bytes plus 32 for each descriptor, so 40 bytes
  // end inside the first descriptor while byte 0 still says 8Bh.
  fs::resize_file(dir / "h.dbf", 40);
  ProcessResult r = Dbftool({"dump", "h"}, dir.Path());
  EXPECT_EQ(r.Err,
            "dbftool: h.dbf: run-time error 1001 (not a valid table file): version byte 8Bh, but "
            "the header contradicts the file (dbftool check says how)\n");
}

// A name without an extension gets one in its own case: nosuch becomes nosuch.dbf, NOSUCH becomes
// NOSUCH.DBF, and NoSuch.Dbf stays as typed. Existing tables are found whatever the case, and the
// missing memo file is then named after the table on disk.
TEST(ErrorLines, MissingFilesAreNamedAsTypedOrAsFoundBesideTheirTable) {
  TempDir dir;
  MakeMemoTable(dir.Path(), "t");
  MakeMemoTable(dir.Path(), "U");
  fs::remove(dir / "t.dbt");
  fs::remove(dir / "U.DBT");
  const std::string memo =
      ": run-time error 2 (file not found): the table's memo file is missing; --no-memos reads "
      "the table without it\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"dump", "t"}, "dbftool: t.dbt" + memo},
      {{"dump", "T.DBF"}, "dbftool: t.dbt" + memo},  // beside t.dbf as it is on disk
      {{"dump", "u"}, "dbftool: U.DBT" + memo},
      {{"dump", "nosuch.dbf"}, "dbftool: nosuch.dbf: run-time error 2 (file not found)\n"},
      {{"info", "nosuch"}, "dbftool: nosuch.dbf: run-time error 2 (file not found)\n"},
      {{"dump", "NOSUCH"}, "dbftool: NOSUCH.DBF: run-time error 2 (file not found)\n"},
      {{"append", "NoSuch.Dbf"}, "dbftool: NoSuch.Dbf: run-time error 2 (file not found)\n"},
      {{"check", "nosuch"}, "dbftool: nosuch.dbf: run-time error 2 (file not found)\n"},
      {{"check", "--repair", "NoSuch.Dbf"},
       "dbftool: NoSuch.Dbf: run-time error 2 (file not found)\n"},
      {{"pack", "NOSUCH"}, "dbftool: NOSUCH.DBF: run-time error 2 (file not found)\n"},
  };
  for (const Case& c : cases) {
    // Only append reads records, so it gets one empty record to add; the other commands get no
    // input.
    ProcessResult r = Dbftool(c.args, dir.Path(), c.args[0] == "append" ? "{}\n" : "");
    EXPECT_EQ(r.ExitCode, 2) << c.args.back();
    EXPECT_EQ(r.Err, c.err) << c.args.back();
  }
  // The way out works.
  EXPECT_EQ(Dbftool({"dump", "--no-memos", "t"}, dir.Path()).ExitCode, 0);
}

// Each way an access is denied says its own reason.
TEST(ErrorLines, AccessDeniedSaysWhy) {
  const std::string denied = ": run-time error 5 (file access denied): ";
  {  // a 0444 file
    TempDir dir;
    MakeMemoTable(dir.Path(), "t");
    // This part also runs as root, whom the system lets write to a 0444 file, so the refusal has
    // to come from the mode bits and not just from a failed open.
    ASSERT_EQ(chmod((dir / "t.dbf").c_str(), 0444), 0);
    ProcessResult r = Dbftool({"append", "t"}, dir.Path(), "{}\n");
    EXPECT_EQ(r.ExitCode, 5);
    EXPECT_EQ(r.Err,
              "dbftool: t.dbf" + denied + "the file is read-only (chmod u+w makes it writable)\n");
  }
  {  // a read-only mount
    TempDir dir;
    testsupport::MakeDirs(dir / "disk");
    std::string why;
    auto disk = testsupport::ScopedMount::Tmpfs(dir / "disk", why, "size=256k");
    // Skipping returns from the whole test, so the part below for another user is then not run
    // either.
    if (!disk) GTEST_SKIP() << why;
    MakeMemoTable(dir / "disk", "t");
    ASSERT_TRUE(disk->MakeReadOnly(why)) << why;
    ProcessResult r = Dbftool({"create", "n", "A:C:1"}, dir / "disk");
    EXPECT_EQ(r.ExitCode, 5);
    EXPECT_EQ(r.Err, "dbftool: n.dbf" + denied + "the file system is mounted read-only\n");
  }
  // Switching to another user takes root, and root itself would not be stopped by the directory's
  // permissions.
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "no other user to run as";
  }
  {  // a directory without permission for this user
    TempDir dir;
    testsupport::MakeDirs(dir / "closed");
    // The outer directory must let the other user pass, or the refusal would not be about
    // `closed`. There, 0755 lets that user enter but not create n.dbf.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "closed").c_str(), 0755), 0);
    ProcessResult r = RunProcess("/usr/bin/setpriv",
                                 {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                  DBFTOOL_EXE, "create", dir / "closed/n", "A:C:1"},
                                 dir.Path());
    EXPECT_EQ(r.ExitCode, 5);
    EXPECT_EQ(r.Err, "dbftool: " + dir / "closed/n.dbf" + denied +
                         "no permission on the directory " + dir / "closed" + "\n");
  }
}

// A table that another program holds open: the line says so, and what the refused open wanted.
TEST(ErrorLines, ATableHeldByAnotherProgramSaysWhatWasWanted) {
  TempDir dir;
  MakeMemoTable(dir.Path(), "t");
  testsupport::RunningProcess holder(DBFTOOL_EXE, {"append", "t"}, dir.Path());
  // The holder has the table open once its descriptors show it (it then waits for its input).
  bool held = false;
  // The links under /proc show resolved absolute paths, so the table's path is resolved too; a
  // symbolic link in the temporary path would otherwise keep them from matching.
  const std::string table = fs::canonical(dir / "t.dbf").string();
  for (int tries = 0; tries < 10000 && !held; ++tries) {
    std::error_code ec;
    // With an error code, a directory that cannot be opened gives an empty loop instead of an
    // exception, and the next try looks again. Up to 10000 tries, 1 ms apart, allow at least ten
    // seconds.
    for (const auto& fd :
         fs::directory_iterator("/proc/" + std::to_string(holder.Pid()) + "/fd", ec)) {
      // A descriptor can be closed between the listing and this read; the path is then empty and
      // does not match.
      std::error_code link;
      if (fs::read_symlink(fd.path(), link) == table) held = true;
    }
    if (!held) usleep(1000);
  }
  ASSERT_TRUE(held);
  for (const char* command : {"pack", "check"}) {
    std::vector<std::string> args = {command, "t"};
    if (std::string(command) == "check") args = {"check", "--repair", "t"};
    ProcessResult r = Dbftool(args, dir.Path());
    EXPECT_EQ(r.ExitCode, 32) << command;
    EXPECT_EQ(r.Err,
              "dbftool: t.dbf: run-time error 32 (sharing violation): another program has the "
              "table open (this open wants it for reading and writing, alone)\n")
        << command;
  }
  // The holder waits for input, so its end must be closed before the wait. It then ends with 0,
  // having appended nothing.
  holder.CloseInput();
  std::optional<ProcessResult> ended = holder.Wait(std::chrono::seconds(30));
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->ExitCode, 0) << ended->Err;
}

}  // namespace
