#include "catalog/catalog_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "testsupport/mounts.h"
#include "testsupport/running_process.h"
#include "testsupport/test_support.h"

namespace catalog {
namespace {

using testsupport::ProcessResult;
using testsupport::ReadBytes;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteText;
namespace fs = std::filesystem;

// The 130 bytes of an empty catalogue table written today.
std::vector<uint8_t> EmptyCatalogue() {
  platform::CalendarDate today = platform::Today();
  std::vector<uint8_t> t(130, 0);
  t[0] = 0x03;
  t[1] = static_cast<uint8_t>(today.Year - 1900);
  t[2] = static_cast<uint8_t>(today.Month);
  t[3] = static_cast<uint8_t>(today.Day);
  t[8] = 129;
  t[10] = 96;
  t[29] = 0x01;  // code page 437, the text of the catalogue
  auto field = [&](int at, const char* name, uint8_t width) {
    for (int i = 0; name[i] != '\0'; ++i) t[at + i] = static_cast<uint8_t>(name[i]);
    t[at + 11] = 'C';
    t[at + 16] = width;
  };
  field(32, "NOM", 12);
  field(64, "ATTR", 4);
  field(96, "CHEMIN", 79);
  t[128] = 0x0D;
  t[129] = 0x1A;
  return t;
}

ProcessResult RunCatalog(const std::string& cwd, const std::vector<std::string>& args = {}) {
  return RunProcess(CATALOG_EXE, args, cwd);
}

// The start directory, the table directory and the tree are siblings, so a table written to
// tables/ is not itself found by a scan of tree/, and an empty tree yields an empty catalogue.
class CatalogStart : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::MakeDirs(dir_ / "start");
    testsupport::MakeDirs(dir_ / "tables");
    testsupport::MakeDirs(dir_ / "tree");
  }
  std::string start() const { return dir_ / "start"; }
  TempDir dir_;
};

TEST_F(CatalogStart, WritesTheEmptyCatalogueWhereDiskCfgSays) {
  WriteText(dir_ / "start/DISK.CFG", dir_ / "tables/\r\n" + dir_ / "elsewhere/\r\n");
  // Far longer than the 130 bytes expected, so any part of the old file left behind would break
  // the comparison.
  WriteText(dir_ / "tables/tempo.dbf", std::string(10000, 'r'));  // last run's catalogue
  ProcessResult r = RunCatalog(start(), {dir_ / "tree"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(ReadBytes(dir_ / "tables/tempo.dbf"), EmptyCatalogue());
  // One file, whatever the case of its name; the second line is never read.
  EXPECT_EQ(testsupport::EntryCount(dir_ / "tables"), 1u);
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

TEST_F(CatalogStart, WhereTheTableLandsFollowsTheFirstLine) {
  struct Case {
    std::string line;       // the first line of DISK.CFG
    bool withArgument;      // catalogue dir_/tree
    std::string tablePath;  // where tempo.dbf must appear
    int records;            // the catalogue holds the table itself when it lies in the tree
  } cases[] = {
      {"", true, "tree/tempo.dbf", 1},    // the argument's directory, after the change
      {"", false, "start/tempo.dbf", 2},  // the current directory: DISK.CFG and the table
      {dir_ / "tables/CAT", true, "tables/CATtempo.dbf", 0},  // a prefix, not a directory
      {dir_ / "tables/ ", true, "tables/ tempo.dbf", 0},      // trailing blanks are kept
      {"../tables/", true, "tables/tempo.dbf", 0},            // relative to the argument
  };
  for (const Case& c : cases) {
    // Each case gets its own directories, so a table from an earlier case can neither satisfy the
    // existence check nor be catalogued as an extra file.
    TempDir fresh;
    testsupport::MakeDirs(fresh / "start");
    testsupport::MakeDirs(fresh / "tables");
    testsupport::MakeDirs(fresh / "tree");
    std::string line = c.line;
    // The absolute lines were built from dir_, so that prefix is exchanged for the fresh
    // directory's path: dir_/tables/CAT becomes fresh/tables/CAT. Empty and relative lines do not
    // start with it and pass unchanged.
    if (line.rfind(dir_.Path(), 0) == 0) line = fresh.Path() + line.substr(dir_.Path().size());
    // Written in lower case on purpose: the program asks for DISK.CFG and has to find this file
    // all the same.
    WriteText(fresh / "start/disk.cfg", line + "\n");
    std::vector<std::string> args;
    if (c.withArgument) args.push_back(fresh / "tree");
    ProcessResult r = RunProcess(CATALOG_EXE, args, fresh / "start");
    EXPECT_EQ(r.ExitCode, 0) << c.line << ": " << r.Err;
    ASSERT_TRUE(fs::exists(fresh / c.tablePath)) << c.line;
    std::vector<uint8_t> table = ReadBytes(fresh / c.tablePath);
    std::vector<uint8_t> empty = EmptyCatalogue();
    // One record makes 226 bytes, two make 322. ASSERT stops here on a wrong size, before the
    // bytes are indexed below.
    ASSERT_EQ(table.size(), 130u + 96u * static_cast<unsigned>(c.records)) << c.line;
    EXPECT_EQ(table[4], c.records) << c.line;
    // Byte 4 is the low byte of the record count, the one header byte that may differ from an
    // empty table's. The comparison then covers 129 bytes and leaves out the last one, where an
    // empty table has its end mark but a filled one starts its first record.
    table[4] = 0;
    EXPECT_TRUE(std::equal(empty.begin(), empty.begin() + 129, table.begin())) << c.line;
  }
}

TEST_F(CatalogStart, ARelativeArgumentMeansADirectoryBelowTheStartDirectory) {
  testsupport::MakeDirs(dir_ / "start/sub");
  // An empty first line puts the table in the current directory, so finding it in sub/ shows that
  // the argument was resolved and entered.
  WriteText(dir_ / "start/DISK.CFG", "\n");
  ProcessResult r = RunCatalog(start(), {"sub"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_TRUE(fs::exists(dir_ / "start/sub/tempo.dbf"));
}

TEST_F(CatalogStart, FailuresEndWithTheOperatingSystemsCode) {
  struct Case {
    const char* what;
    bool writeConfig;
    std::string line;
    std::string argument;
    int exitCode;
    std::string message;
  } cases[] = {
      {"no DISK.CFG", false, "", "", 2,
       "catalog: DISK.CFG: run-time error 2 (file not found): looked for in " + dir_ / "start" +
           "; DISK.CFG holds the directory where catalog writes its table, one line\n"},
      {"an argument that is no directory", true, "", dir_ / "none", 3,
       "catalog: " + dir_ / "none" + ": run-time error 3 (path not found)\n"},
      {"an argument that is a file", true, "", dir_ / "start/DISK.CFG", 3,
       "catalog: " + dir_ / "start/DISK.CFG" + ": run-time error 3 (path not found)\n"},
      {"a table directory that does not exist", true, dir_ / "nowhere/", "", 3,
       "catalog: " + dir_ / "nowhere/tempo.dbf" + ": run-time error 3 (path not found)\n"},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ / "start/DISK.CFG");
    if (c.writeConfig) WriteText(dir_ / "start/DISK.CFG", c.line + "\r\n");
    std::vector<std::string> args;
    if (!c.argument.empty()) args.push_back(c.argument);
    ProcessResult r = RunCatalog(start(), args);
    EXPECT_EQ(r.ExitCode, c.exitCode) << c.what;
    EXPECT_EQ(r.Err, c.message) << c.what;
  }
}

// An empty DISK.CFG puts the table in the current directory; when it cannot be made there, a
// second line says where it went and why.
TEST_F(CatalogStart, AnEmptyDiskCfgSaysWhereTheTableWentWhenItCannotBeMade) {
  testsupport::MakeDirs(dir_ / "disk");
  std::string why;
  auto disk = testsupport::ScopedMount::Tmpfs(dir_ / "disk", why, "size=64k");
  if (!disk) GTEST_SKIP() << why;
  WriteText(dir_ / "disk/DISK.CFG", "");
  ASSERT_TRUE(disk->MakeReadOnly(why)) << why;
  ProcessResult r = RunProcess(CATALOG_EXE, {}, dir_ / "disk");
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_EQ(r.Err,
            "catalog: tempo.dbf: run-time error 5 (file access denied): the file system is "
            "mounted read-only\ncatalog: DISK.CFG in " +
                dir_ / "disk" + " is empty, so the table goes in the current directory, " +
                dir_ / "disk" +
                "; DISK.CFG holds the directory where catalog writes its table, one line\n");
}

TEST_F(CatalogStart, AReadOnlyOldTableIsAccessDenied) {
  WriteText(dir_ / "start/DISK.CFG", dir_ / "tables/");
  WriteText(dir_ / "tables/tempo.dbf", "old");
  chmod((dir_ / "tables/tempo.dbf").c_str(), 0444);
  ProcessResult r = RunCatalog(start());
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_EQ(
      r.Err,
      "catalog: " + dir_ / "tables/tempo.dbf" +
          ": run-time error 5 (file access denied): the file is read-only (chmod u+w makes it "
          "writable)\n");
  EXPECT_EQ(testsupport::ReadText(dir_ / "tables/tempo.dbf"), "old");
}

// Names are matched whatever their case, so x/cat and x/CAT both fit the configured line. The
// exact spelling has to win, and the entry counts show that neither directory gained a second
// file.
TEST_F(CatalogStart, TheTableLandsInTheDirectoryAsSpelledBesideOneInAnotherCase) {
  testsupport::MakeDirs(dir_ / "x/cat");
  testsupport::MakeDirs(dir_ / "x/CAT");
  WriteText(dir_ / "x/CAT/TEMPO.DBF", "another catalogue");
  WriteText(dir_ / "start/DISK.CFG", dir_ / "x/cat/\n");
  ProcessResult r = RunCatalog(start(), {dir_ / "tree"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(testsupport::ReadText(dir_ / "x/CAT/TEMPO.DBF"), "another catalogue");
  EXPECT_EQ(testsupport::EntryCount(dir_ / "x/CAT"), 1u);
  EXPECT_EQ(ReadBytes(dir_ / "x/cat/tempo.dbf"), EmptyCatalogue());
  EXPECT_EQ(testsupport::EntryCount(dir_ / "x/cat"), 1u);
}

TEST_F(CatalogStart, AFifoAsDiskCfgIsReadAsItsWriterFillsIt) {
  using namespace std::chrono_literals;
  ASSERT_EQ(mkfifo((dir_ / "start/DISK.CFG").c_str(), 0644), 0);
  testsupport::RunningProcess run(CATALOG_EXE, {dir_ / "tree"}, start());
  int writer = -1;  // opens once catalog holds the reading end
  for (auto until = std::chrono::steady_clock::now() + 5s;
       writer < 0 && std::chrono::steady_clock::now() < until;) {
    // With O_NONBLOCK, opening a pipe for writing fails as long as nobody has it open for reading.
    // The loop therefore retries until catalog has reached DISK.CFG, for at most 5 seconds,
    // instead of hanging if it never does.
    writer = open((dir_ / "start/DISK.CFG").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(writer, 0) << "catalog never opened DISK.CFG";
  std::string line = dir_ / "tables/\n";
  EXPECT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(writer);
  std::optional<ProcessResult> r = run.Wait(10s);
  ASSERT_TRUE(r.has_value()) << "still running";
  EXPECT_EQ(r->ExitCode, 0) << r->Err;
  EXPECT_EQ(ReadBytes(dir_ / "tables/tempo.dbf"), EmptyCatalogue());
}

// With no writer, catalog waits on the pipe indefinitely, so the signal has to break that wait and
// still lead to an orderly exit with a message.
TEST_F(CatalogStart, AFifoAsDiskCfgThatNobodyWritesEndsOnEachTerminatingSignal) {
  using namespace std::chrono_literals;
  ASSERT_EQ(mkfifo((dir_ / "start/DISK.CFG").c_str(), 0644), 0);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    testsupport::RunningProcess run(CATALOG_EXE, {dir_ / "tree"}, start());
    // A signal sent before the handlers are in place would kill the process by default action,
    // without the exit code and message checked below.
    ASSERT_TRUE(run.AwaitCatching(sig, 5s)) << "catalog never took its signal handlers";
    std::this_thread::sleep_for(20ms);  // time to reach DISK.CFG; a signal before ends it alike
    run.Signal(sig);
    std::optional<ProcessResult> r = run.Wait(5s);
    ASSERT_TRUE(r.has_value()) << "still running 5 s after the signal";
    EXPECT_EQ(r->ExitCode, 255);
    EXPECT_EQ(r->Err, "catalog: stopped by signal " + std::to_string(sig) + "\n");
    // DISK.CFG is read before the table is created, so a run stopped there must leave nothing
    // behind.
    EXPECT_TRUE(fs::is_empty(dir_ / "tables"));
  }
}

// A signal from the first moment on ends catalog through its exit procedures. The handshake: the
// child has SIGINT blocked when it runs catalog, so a SIGINT sent as soon as it is forked waits in
// its mask across exec until catalog takes it (it unblocks the terminating signals once its
// handlers are there). However early, the end is exit status 255 with its line, and a table it
// had begun is closed whole: its header counts the records the file holds.
TEST_F(CatalogStart, ASigintAtTheVeryStartEndsThroughTheExitProcedures) {
  using namespace std::chrono_literals;
  WriteText(dir_ / "start/DISK.CFG", dir_ / "tables/");
  for (int n = 0; n < 50; ++n) WriteText(dir_ / ("tree/f" + std::to_string(n)), "x");
  const std::string table = dir_ / "tables/tempo.dbf";
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    fs::remove(table);
    const std::string err = dir_ / "err";
    // Blocked from before the fork, so that the child has it blocked from its first moment.
    sigset_t interrupt, before;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &before);
    pid_t pid = fork();
    if (pid != 0) sigprocmask(SIG_SETMASK, &before, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int outFd = open((dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || errFd < 0 || outFd < 0) _exit(126);
      dup2(in, 0);
      dup2(outFd, 1);
      dup2(errFd, 2);
      testsupport::ExecInChild(CATALOG_EXE, {dir_ / "tree"}, start());
    }
    kill(pid, SIGINT);
    std::optional<int> ended = testsupport::WaitForExit(pid, 10s);
    ASSERT_TRUE(ended) << "still running 10 s after the signal";
    const int status = *ended;
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(testsupport::ReadText(err), "catalog: stopped by signal 2\n");
    if (fs::exists(table)) {
      std::vector<uint8_t> bytes = ReadBytes(table);
      ASSERT_GE(bytes.size(), 130u);
      const std::size_t count = bytes[4] | bytes[5] << 8 | bytes[6] << 16;
      EXPECT_EQ(bytes.size(), 129 + 96 * count + 1);
      EXPECT_EQ(bytes.back(), 0x1A);
    }
  }
}

TEST_F(CatalogStart, EndsInItsStartDirectory) {
  WriteText(dir_ / "start/DISK.CFG", "");
  std::string startDir = start();
  std::string tree = dir_ / "tree";
  // EXPECT_EXIT runs the block in a child process, which keeps the directory change and the
  // started modules out of the test program. Exit code 2 means the first chdir failed, 1 that the
  // run ended in another directory or left no table in the tree, 0 that both are right.
  EXPECT_EXIT(
      {
        if (chdir(startDir.c_str()) != 0) _exit(2);
        StartModules();
        RunMainSequence({tree});
        _exit(testsupport::CurrentDir() == startDir && fs::exists(tree + "/tempo.dbf") ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// --help (-h) and --version answer on standard output before any module starts: no DISK.CFG is
// read (there is none here), no table is written, the terminal is left alone. A directory named
// --help is reached as ./--help.
TEST(CatalogCommandLine, HelpAndVersionAreTheOnlyOptions) {
  const std::string version = std::string("catalog ") + CATALOG_VERSION + "\n";
  EXPECT_TRUE(std::regex_match(CATALOG_VERSION, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
  struct Case {
    std::vector<std::string> args;
    std::string out;  // standard output, or "usage"
  } cases[] = {
      {{"--help"}, "usage"},         {{"-h"}, "usage"},        {{"--help", "/nowhere"}, "usage"},
      {{"/nowhere", "-h"}, "usage"}, {{"--version"}, version}, {{"--version", "--help"}, version},
  };
  for (const Case& c : cases) {
    TempDir dir;
    testsupport::MakeDirs(dir / "--help");  // a directory by that name does not change --help
    ProcessResult r = RunCatalog(dir.Path(), c.args);
    EXPECT_EQ(r.ExitCode, 0) << c.args[0] << ": " << r.Err;
    EXPECT_EQ(r.Err, "") << c.args[0];
    if (c.out == "usage") {
      EXPECT_EQ(
          r.Out.rfind("Usage: catalog [DIRECTORY]\n       catalog --help | -h | --version\n", 0),
          0u)
          << r.Out;
      for (const char* part :
           {"DISK.CFG", "tempo.dbf", "./-name", "Exit status", "32 sharing", "See catalog(1).\n"}) {
        EXPECT_NE(r.Out.find(part), std::string::npos) << part;
      }
    } else {
      EXPECT_EQ(r.Out, c.out);
    }
    EXPECT_EQ(r.Out.find('\x1b'), std::string::npos) << "terminal output: " << r.Out;
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.Path()),
                            fs::recursive_directory_iterator{}),
              1)
        << c.args[0] << ": something was written";
  }

  struct DirectoryCase {
    std::string argument;
    int exitCode;
    std::string tablePath;  // where tempo.dbf lands (DISK.CFG's line is empty: in the directory)
  } directoryCases[] = {
      {"./--help", 0, "--help/tempo.dbf"},
      {"./--version", 0, "--version/tempo.dbf"},
      {"./--HELP", 0, "--help/tempo.dbf"},  // names are found whatever their case
      {"./-h", 3, ""},                      // no option: a directory that is not there
  };
  for (const DirectoryCase& c : directoryCases) {
    TempDir dir;
    testsupport::MakeDirs(dir / "--help");
    testsupport::MakeDirs(dir / "--version");
    WriteText(dir / "DISK.CFG", "\n");
    ProcessResult r = RunCatalog(dir.Path(), {c.argument});
    EXPECT_EQ(r.ExitCode, c.exitCode) << c.argument << ": " << r.Err;
    EXPECT_EQ(r.Out.find("Usage"), std::string::npos) << c.argument;
    if (c.exitCode == 0) {
      EXPECT_TRUE(fs::exists(dir / c.tablePath)) << c.argument;
    } else {
      EXPECT_EQ(r.Err, "catalog: " + dir / c.argument + ": run-time error 3 (path not found)\n");
    }
  }
}

// An unknown option, a lone "-" or a second directory is a usage error (109) that names it, with
// the synopsis on standard error, before any module starts: no DISK.CFG is read, nothing is
// written, whatever directories of those names exist. A directory whose name begins with '-' is
// catalogued as ./-name or after "--".
TEST(CatalogCommandLine, UnknownOptionsAndAnArgumentTooManyAreUsageErrors) {
  const std::string synopsis =
      "Usage: catalog [DIRECTORY]\n       catalog --help | -h | --version\n"
      "\"catalog --help\" says more.\n";
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"--bogus"},
       "unknown option \"--bogus\" (a directory whose name begins with - is given as ./--bogus "
       "or after --)"},
      {{"-x"},
       "unknown option \"-x\" (a directory whose name begins with - is given as ./-x or "
       "after --)"},
      {{"-"},
       "unknown option \"-\" (a directory whose name begins with - is given as ./- or "
       "after --)"},
      {{"--help=x"},
       "unknown option \"--help=x\" (a directory whose name begins with - is given "
       "as ./--help=x or after --)"},
      {{"t", "extra"}, "an argument too many: \"extra\" (one directory at most)"},
      {{"--", "-x", "t"}, "an argument too many: \"t\" (one directory at most)"},
      {{"t", "--bogus"},
       "unknown option \"--bogus\" (a directory whose name begins with - is "
       "given as ./--bogus or after --)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const char* name : {"-x", "-", "t", "extra", "--bogus"}) testsupport::MakeDirs(dir / name);
    ProcessResult r = RunCatalog(dir.Path(), c.args);
    EXPECT_EQ(r.ExitCode, 109) << c.args[0] << ": " << r.Err;
    EXPECT_EQ(r.Out, "") << c.args[0];
    EXPECT_EQ(r.Err, "catalog: " + c.problem + "\n" + synopsis) << c.args[0];
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.Path()),
                            fs::recursive_directory_iterator{}),
              5)
        << c.args[0] << ": something was written";
  }

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"./-x"}, std::vector<std::string>{"--", "-x"}}) {
    TempDir dir;
    testsupport::MakeDirs(dir / "-x/inner");
    WriteText(dir / "-x/inner/f.txt", "f");
    WriteText(dir / "DISK.CFG", "\n");
    ProcessResult r = RunCatalog(dir.Path(), args);
    EXPECT_EQ(r.ExitCode, 0) << args[0] << ": " << r.Err;
    EXPECT_TRUE(fs::exists(dir / "-x/tempo.dbf")) << args[0];
  }
}

TEST(CatalogCommandLine, AnAnswerThatCannotBeWrittenIsADiskWriteError) {
  TempDir dir;
  for (const char* option : {"--help", "--version"}) {
    // The shell receives the executable as $0 and the option as $1, and exec replaces it, so the
    // exit code is catalog's own. Writes to /dev/full fail with "no space left", while standard
    // error is not redirected and still carries the message.
    ProcessResult r = RunProcess(
        "/bin/sh", {"-c", "exec \"$0\" \"$1\" > /dev/full", CATALOG_EXE, option}, dir.Path());
    EXPECT_EQ(r.ExitCode, 101) << option;
    EXPECT_EQ(r.Err, "catalog: standard output: run-time error 101 (disk write error)\n") << option;
  }
}

}  // namespace
}  // namespace catalog
