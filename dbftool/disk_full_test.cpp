// Writers on a full disk and past a file-size limit: dbftool's append (plain tables and both memo
// formats) and catalog's scan end with run-time error 101 and one line on standard error, and
// leave a table that this engine and a peer read whole, with its count, its end mark and its
// memo links right; once there is room again, the next append lands as the next record.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testsupport/peers.h"
#include "testsupport/test_support.h"

namespace {

using Json = nlohmann::ordered_json;
using testsupport::ProcessResult;
using testsupport::RunProcess;
using testsupport::TempDir;
namespace fs = std::filesystem;

uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t U16(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// The memo text of record `n`: a few lines, about `bytes` long.
std::string MemoText(int n, std::size_t bytes) {
  std::string text;
  for (int line = 0; text.size() < bytes; ++line) {
    if (!text.empty()) text += "\n";
    text += "memo " + std::to_string(n) + " line " + std::to_string(line) + " " +
            std::string(40, static_cast<char>('a' + (n + line) % 26));
  }
  return text;
}

std::string RecordLine(int n, std::size_t memoBytes) {
  Json record;
  record["fields"]["NAME"] = "rec " + std::to_string(n);
  if (memoBytes > 0) record["memos"]["NOTE"] = MemoText(n, memoBytes);
  return record.dump() + "\n";
}

// Where the writer meets its fault.
enum class Fault { FullDisk, FileSizeLimit };

struct Case {
  const char* name;
  Fault fault;
  const char* kind;       // "plain", "memo83", "memo8B", "catalog"
  std::size_t memoBytes;  // memo text per record (0: none)
  int records;            // records offered to the writer, far more than fit
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class DiskFullTest : public testing::TestWithParam<Case> {
 protected:
  // The writer stops long before it has read all its input: the rest cannot be written to it.
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  void TearDown() override {
    if (mounted_) {
      ProcessResult r = RunProcess("/usr/bin/umount", {"-l", dir_ / "disk"}, "/");
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
    }
  }

  // A small tmpfs at dir_/disk, with a filler file that takes part of it.
  bool MountSmallDisk(std::string& why) {
    testsupport::MakeDirs(dir_ / "disk");
    if (geteuid() != 0) {
      why = "not root: no tmpfs can be mounted";
      return false;
    }
    ProcessResult r = RunProcess("/usr/bin/mount",
                                 {"-t", "tmpfs", "-o", "size=128k", "tmpfs", dir_ / "disk"}, "/");
    if (r.ExitCode != 0) {
      why = "mount of a tmpfs failed: " + r.Err;
      return false;
    }
    mounted_ = true;
    testsupport::WriteText(dir_ / "disk/filler", std::string(32 * 1024, 'f'));
    return true;
  }

  // Runs `program`; under the file-size limit through prlimit (which leaves SIGXFSZ as it is:
  // the program itself must keep it from ending it).
  ProcessResult Run(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd, const std::string& input, bool limited) {
    if (!limited) return RunProcess(program, args, cwd, input);
    std::vector<std::string> all = {"--fsize=" + std::to_string(kLimit), program};
    all.insert(all.end(), args.begin(), args.end());
    return RunProcess("/usr/bin/prlimit", all, cwd, input);
  }

  ProcessResult Dbftool(const std::vector<std::string>& args, const std::string& cwd,
                        const std::string& input = "", bool limited = false) {
    return Run(DBFTOOL_EXE, args, cwd, input, limited);
  }

  static constexpr long kLimit = 64 * 1024;
  TempDir dir_;
  bool mounted_ = false;
};

// The table file agrees with itself: the header's count is the number of records the file
// holds, the end mark follows the last one and nothing follows the end mark.
void ExpectWholeTable(const std::string& path, uint32_t& count) {
  std::vector<uint8_t> t = testsupport::ReadBytes(path);
  ASSERT_GE(t.size(), 33u) << path;
  uint16_t headerLength = U16(t, 8);
  uint16_t recordLength = U16(t, 10);
  count = U32(t, 4);
  EXPECT_EQ(t.size(), headerLength + static_cast<std::size_t>(count) * recordLength + 1) << path;
  EXPECT_EQ(t.back(), 0x1A) << path;
}

// The memo file's header agrees with the file: nothing is handed out beyond its end.
void ExpectWholeMemoFile(const std::string& path) {
  std::vector<uint8_t> m = testsupport::ReadBytes(path);
  ASSERT_GE(m.size(), 4u) << path;
  uint32_t blocks = static_cast<uint32_t>((m.size() + 511) / 512);
  // Both formats here: memos are only added, so the next free block (83h) and the head of the
  // free list (8Bh, which ends at the end block) are the end of the file.
  EXPECT_EQ(U32(m, 0), blocks) << path;
}

TEST_P(DiskFullTest, TheWriterStopsWithErrorOneOhOneAndTheTableStaysWhole) {
  const Case& c = GetParam();
  const bool limited = c.fault == Fault::FileSizeLimit;
  const bool memo = c.memoBytes > 0;
  const bool catalog = std::string(c.kind) == "catalog";
  std::string where = dir_ / "plain";
  if (limited) {
    testsupport::MakeDirs(where);
  } else {
    std::string why;
    if (!MountSmallDisk(why)) GTEST_SKIP() << why;
    where = dir_ / "disk";
  }
  std::string table = catalog ? "tempo" : "T";  // T.DBF and T.DBT
  std::string dbf = where + "/" + (catalog ? "tempo.dbf" : "T.DBF");

  ProcessResult r;
  if (catalog) {
    testsupport::MakeDirs(dir_ / "start");
    testsupport::MakeDirs(dir_ / "tree");
    for (int d = 0; d < 20; ++d) {
      std::string sub = dir_ / ("tree/d" + std::to_string(d));
      testsupport::MakeDirs(sub);
      for (int f = 0; f < c.records / 20; ++f) {
        std::FILE* file = std::fopen((sub + "/file" + std::to_string(f) + ".txt").c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
      }
    }
    testsupport::WriteText(dir_ / "start/DISK.CFG", where + "/\r\n");
    r = Run(CATALOG_EXE, {dir_ / "tree"}, dir_ / "start", "", limited);
  } else {
    std::vector<std::string> create = {"create", table, "NAME:C:20"};
    if (memo) create.push_back("NOTE:M");
    if (std::string(c.kind) == "memo83") create.push_back("--memo83");
    ProcessResult made = Dbftool(create, where);
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    std::string input;
    for (int n = 1; n <= c.records; ++n) input += RecordLine(n, c.memoBytes);
    r = Dbftool({"append", table}, where, input, limited);
  }

  // One line on standard error, and the code as exit status.
  EXPECT_EQ(r.ExitCode, 101) << r.Err;
  std::vector<std::string> err = testsupport::SplitLines(r.Err);
  ASSERT_EQ(err.size(), 1u) << r.Err;
  EXPECT_NE(err[0].find("run-time error 101 (disk write error)"), std::string::npos) << err[0];
  // The line names the file that could not be written: the table, or its memo file.
  std::string named = catalog ? "catalog: " + dbf : memo ? "dbftool: T.DB" : "dbftool: T.DBF";
  EXPECT_EQ(err[0].rfind(named, 0), 0u) << err[0];

  uint32_t count = 0;
  ExpectWholeTable(dbf, count);
  EXPECT_GT(count, 0u);
  if (memo) ExpectWholeMemoFile(where + "/T.DBT");

  // This engine reads the same table: the count, and every record with its memo as appended.
  auto checkReadable = [&](uint32_t expected) {
    ProcessResult info = Dbftool({"info", table}, where);
    ASSERT_EQ(info.ExitCode, 0) << info.Err;
    EXPECT_NE(info.Out.find("records:       " + std::to_string(expected) + "\n"), std::string::npos)
        << info.Out;
    ProcessResult dump = Dbftool({"dump", table}, where);
    ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
    std::vector<std::string> records = testsupport::SplitLines(dump.Out);
    ASSERT_EQ(records.size(), expected);
    if (!catalog) {
      for (uint32_t n = 1; n <= expected; ++n) {
        Json got = Json::parse(records[n - 1]);
        int appended = n < expected || expected == count ? static_cast<int>(n) : c.records + 1;
        std::string name = "rec " + std::to_string(appended);
        EXPECT_EQ(got["fields"]["NAME"], name + std::string(20 - name.size(), ' ')) << n;
        if (memo) {
          EXPECT_EQ(got["memos"]["NOTE"], MemoText(appended, c.memoBytes)) << n;
        }
      }
    }
    testsupport::PeerReading peer = testsupport::ReadWithDbfread(dbf, where);
    if (peer.Result == testsupport::PeerReading::NotInstalled) {
      std::printf("python3-dbfread is not installed: the peer's reading is not checked\n");
      return;
    }
    ASSERT_EQ(peer.Result, testsupport::PeerReading::Read) << peer.Output;
    EXPECT_EQ(peer.HeaderCount, expected);
    EXPECT_EQ(peer.RecordsRead, expected);
  };
  checkReadable(count);

  // Room again: the next append lands as the next record.
  if (!limited) fs::remove(dir_ / "disk/filler");
  std::string last = catalog ? R"({"fields":{"NOM":"after"}})"
                               "\n"
                             : RecordLine(c.records + 1, c.memoBytes);
  ProcessResult more = Dbftool({"append", table}, where, last);
  ASSERT_EQ(more.ExitCode, 0) << more.Err;
  uint32_t after = 0;
  ExpectWholeTable(dbf, after);
  EXPECT_EQ(after, count + 1);
  if (memo) ExpectWholeMemoFile(where + "/T.DBT");
  checkReadable(count + 1);
  if (catalog) {
    ProcessResult dump = Dbftool({"dump", table}, where);
    std::vector<std::string> records = testsupport::SplitLines(dump.Out);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(Json::parse(records.back())["fields"]["NOM"], "after       ");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, DiskFullTest,
    testing::Values(Case{"AppendOnAFullDisk", Fault::FullDisk, "plain", 0, 20000},
                    Case{"AppendPastTheSizeLimit", Fault::FileSizeLimit, "plain", 0, 20000},
                    Case{"Memo83OnAFullDisk", Fault::FullDisk, "memo83", 1500, 400},
                    Case{"Memo83PastTheSizeLimit", Fault::FileSizeLimit, "memo83", 1500, 400},
                    Case{"Memo8BOnAFullDisk", Fault::FullDisk, "memo8B", 1500, 400},
                    Case{"Memo8BPastTheSizeLimit", Fault::FileSizeLimit, "memo8B", 1500, 400},
                    Case{"CatalogOnAFullDisk", Fault::FullDisk, "catalog", 0, 3000},
                    Case{"CatalogPastTheSizeLimit", Fault::FileSizeLimit, "catalog", 0, 3000}),
    [](const testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

// A table or memo file whose read-only bit is set is opened for reading only: an append to it is
// refused with 5 (file access denied), and nothing changes.
TEST(ReadOnlyFiles, AnAppendToAReadOnlyTableOrMemoFileIsAccessDenied) {
  struct ReadOnlyCase {
    const char* readOnly;  // the file whose write permission is taken away
    bool memo83;
  } cases[] = {{"T.DBF", false}, {"T.DBF", true}, {"T.DBT", false}, {"T.DBT", true}};
  for (const ReadOnlyCase& c : cases) {
    TempDir dir;
    std::vector<std::string> create = {"create", "T", "NAME:C:20", "NOTE:M"};
    if (c.memo83) create.push_back("--memo83");
    ASSERT_EQ(RunProcess(DBFTOOL_EXE, create, dir.Path()).ExitCode, 0);
    ASSERT_EQ(RunProcess(DBFTOOL_EXE, {"append", "t"}, dir.Path(), RecordLine(1, 100)).ExitCode, 0);
    std::vector<uint8_t> table = testsupport::ReadBytes(dir / "T.DBF");
    std::vector<uint8_t> memo = testsupport::ReadBytes(dir / "T.DBT");
    ASSERT_EQ(chmod((dir / c.readOnly).c_str(), 0444), 0);
    // A record for a read-only table comes without a memo: its memo would be written first.
    std::size_t memoBytes = std::string(c.readOnly) == "T.DBT" ? 100 : 0;
    ProcessResult r =
        RunProcess(DBFTOOL_EXE, {"append", "t"}, dir.Path(), RecordLine(2, memoBytes));
    EXPECT_EQ(r.ExitCode, 5) << c.readOnly << " " << c.memo83 << ": " << r.Err;
    ASSERT_EQ(testsupport::SplitLines(r.Err).size(), 1u) << r.Err;
    EXPECT_NE(r.Err.find("run-time error 5 (file access denied)"), std::string::npos) << r.Err;
    EXPECT_EQ(testsupport::ReadBytes(dir / "T.DBF"), table) << c.readOnly << " " << c.memo83;
    EXPECT_EQ(testsupport::ReadBytes(dir / "T.DBT"), memo) << c.readOnly << " " << c.memo83;
  }
}

}  // namespace
