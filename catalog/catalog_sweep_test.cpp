// catalog's creation of its table and its scan of a tree swept over every writing call, on the
// fault-injecting file system: each call in turn meets a full disk, an I/O error, a write that
// moves half its bytes, or the end of the process before or after half its bytes. catalog runs
// without a terminal (every key is Esc: it builds the catalogue and ends). After each run: a
// success said nothing and left a whole table of one record per file; a failure said so in one
// line naming the file, ended with the status of its code, and left a table that this engine and
// python3-dbfread read whole (its count the records on disk) or no table; and the next catalog
// run works.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testsupport/fault_sweep.h"
#include "testsupport/peers.h"
#include "testsupport/test_support.h"

namespace {

using Json = nlohmann::ordered_json;
using testsupport::FaultAction;
using testsupport::FaultKind;
using testsupport::ProcessResult;
using testsupport::RunProcess;
using testsupport::SweepPoint;
using testsupport::TempDir;
namespace fs = std::filesystem;

// The table's file, in whatever case the line spells it.
bool NamesTheTable(std::string subject) {
  for (char& c : subject) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return subject.size() >= 9 && subject.compare(subject.size() - 9, 9, "tempo.dbf") == 0;
}

class CatalogSweep : public ::testing::TestWithParam<FaultAction> {
 protected:
  // A tree of five files in three directories, and a start directory whose DISK.CFG puts the
  // table beside the tree, not in it.
  void SetUp() override {
    testsupport::MakeDirs(dir_ / "start");
    testsupport::MakeDirs(dir_ / "tables");
    testsupport::MakeDirs(dir_ / "tree/sub/deep");
    for (const char* name : {"a.txt", "B.DAT", "sub/c.txt", "sub/deep/d.txt", "sub/deep/e"}) {
      testsupport::WriteText(dir_ / ("tree/" + std::string(name)), name);
    }
    testsupport::WriteText(dir_ / "start/DISK.CFG", dir_ / "tables/\r\n");
    peer_ = testsupport::HaveDbfread();
  }

  std::string Table() const { return dir_ / "tables/tempo.dbf"; }

  // The table's names and directories as dump shows them, one line per record, in order; what
  // was wrong when dump or check found the table not whole. A run stopped in an append may leave
  // its record torn or the header's count behind the records: what the next open of the table
  // puts right, and check --repair mends, is all that check may find then.
  std::string Records(std::string& failed, bool stopped = false) {
    ProcessResult dump = RunProcess(DBFTOOL_EXE, {"dump", Table()}, "/");
    if (dump.ExitCode != 0) {
      failed += "dump: " + dump.Err;
      return "";
    }
    std::string records;
    for (const std::string& line : testsupport::SplitLines(dump.Out)) {
      Json record = Json::parse(line);
      records += record["fields"]["NOM"].get<std::string>() +
                 record["fields"]["CHEMIN"].get<std::string>() + "\n";
    }
    ProcessResult check = RunProcess(DBFTOOL_EXE, {"check", Table()}, "/");
    const bool mendable =
        check.Out.find(": 1 problem (1 mended by --repair)\n") != std::string::npos &&
        (check.Out.find(": header: the header counts ") != std::string::npos ||
         check.Out.find(": torn record ") != std::string::npos);
    if (check.ExitCode != 0 && !(stopped && mendable)) {
      failed += "check: " + check.Out + check.Err;
    }
    return records;
  }

  // The table is one that the peer reads whole, every record that its header counts there.
  void ExpectPeerReadsWhole(std::vector<std::string>& problems) {
    if (!peer_) return;
    testsupport::PeerReading peer = testsupport::ReadWithDbfread(Table());
    if (peer.Result != testsupport::PeerReading::Read) {
      problems.push_back("dbfread: " + peer.Output);
    }
  }

  // The count that the header gives and the records that the file holds after the header.
  std::string CountAgainstFile() {
    std::vector<uint8_t> bytes = testsupport::ReadBytes(Table());
    if (bytes.size() < 32) return "a file of " + std::to_string(bytes.size()) + " bytes";
    const uint32_t count = static_cast<uint32_t>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 |
                                                 static_cast<uint32_t>(bytes[7]) << 24);
    const std::size_t header = static_cast<std::size_t>(bytes[8] | bytes[9] << 8);
    const std::size_t length = static_cast<std::size_t>(bytes[10] | bytes[11] << 8);
    const std::size_t onDisk = bytes.size() < header || length == 0
                                   ? 0
                                   : (bytes.size() - header) / length;  // the end mark is no record
    if (count == onDisk) return "";
    return "the header counts " + std::to_string(count) + " records, the file holds " +
           std::to_string(onDisk);
  }

  std::vector<std::string> ProblemsAfter(const SweepPoint& point) {
    std::vector<std::string> problems;
    const ProcessResult& r = point.Result;
    const bool killed = r.ExitCode == -1;
    const bool killing = GetParam() == FaultAction::Kill || GetParam() == FaultAction::KillHalf;
    if (killed != killing && !(r.ExitCode == 0 && !killing)) {
      problems.push_back("exit status " + std::to_string(r.ExitCode) + ": " + r.Err);
    }
    // A run stopped before the creator had written the table leaves a file shorter than an empty
    // table, no table yet, which the next run makes anew; a failed one takes it away.
    const bool present = fs::exists(Table()) && !(killed && fs::file_size(Table()) < 130);
    std::string failed;
    std::string records = present ? Records(failed, killed) : "";
    if (!killed && r.ExitCode == 0) {
      if (!r.Err.empty()) problems.push_back("a success said: " + r.Err);
      if (!failed.empty()) problems.push_back("a success left a table not whole: " + failed);
      if (records != all_) problems.push_back("a success left:\n" + records);
    } else if (!killed) {
      std::vector<std::string> errors = testsupport::SplitLines(r.Err);
      static const std::regex kLine(R"(catalog: (.*): run-time error (\d+) \(.*\).*)");
      std::smatch m;
      if (errors.size() != 1 || !std::regex_match(errors[0], m, kLine) ||
          !NamesTheTable(m[1].str())) {
        problems.push_back("not one line naming the file: " + r.Err);
      } else {
        const int code = std::stoi(m[2].str());
        // A write that moved less than asked or a commit is 101; any other failed call of the
        // system's is 29 (a full disk while creating or renaming is 101 too).
        if ((code != 101 && code != 29) || r.ExitCode != code % 256) {
          problems.push_back("code " + m[2].str() + ", exit status " + std::to_string(r.ExitCode));
        }
      }
    }
    if (present) {
      if (!failed.empty()) problems.push_back("the table is not whole: " + failed);
      // What a stopped run leaves, the next open of the table puts right; a failed one leaves
      // its count true.
      if (!killed) {
        if (std::string count = CountAgainstFile(); !count.empty()) problems.push_back(count);
      }
      // Whatever records are there are the first ones of the scan, whole.
      if (all_.compare(0, records.size(), records) != 0) {
        problems.push_back("records that are not the first of the scan:\n" + records);
      }
      ExpectPeerReadsWhole(problems);
    }
    ProcessResult next = RunProcess(CATALOG_EXE, {dir_ / "tree"}, dir_ / "start");
    if (next.ExitCode != 0 || !next.Err.empty()) {
      problems.push_back("the next run failed: " + next.Err);
    }
    std::string again;
    if (Records(again) != all_ || !again.empty()) {
      problems.push_back("the next run left another table: " + again);
    }
    return problems;
  }

  TempDir dir_;
  bool peer_ = false;
  std::string all_;  // the records of a whole run
};

TEST_P(CatalogSweep, EveryWritingCallFailedOrKilledLeavesAWholeTableOrNone) {
  if (!peer_) std::printf("python3-dbfread is not installed: the peer's reading is left out\n");
  ProcessResult whole = RunProcess(CATALOG_EXE, {dir_ / "tree"}, dir_ / "start");
  ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
  std::string failed;
  all_ = Records(failed);
  ASSERT_EQ(failed, "");
  ASSERT_EQ(testsupport::SplitLines(all_).size(), 5u) << all_;

  testsupport::SweepCommand command;
  command.Program = CATALOG_FAULTS_EXE;
  command.Args = {dir_ / "tree"};
  command.Cwd = dir_ / "start";
  // Last run's catalogue is there, as it is on every run but the first.
  command.Prepare = [] {};
  command.Actions = {GetParam()};
  uint64_t calls = 0;
  for (FaultKind kind : {FaultKind::Create, FaultKind::Write, FaultKind::Truncate,
                         FaultKind::Commit, FaultKind::Rename, FaultKind::Delete}) {
    command.Kind = kind;
    calls += testsupport::SweepFaults(
        command, [&](const ProcessResult& r) { EXPECT_EQ(r.Err, ""); },
        [&](const SweepPoint& point) {
          for (const std::string& p : ProblemsAfter(point))
            ADD_FAILURE() << point.Name() << ": " << p;
        });
  }
  EXPECT_GT(calls, 5u);
}

INSTANTIATE_TEST_SUITE_P(Faults, CatalogSweep,
                         ::testing::Values(FaultAction::NoSpace, FaultAction::IoError,
                                           FaultAction::Half, FaultAction::Kill,
                                           FaultAction::KillHalf),
                         [](const auto& test) { return testsupport::FaultActionName(test.param); });

}  // namespace
