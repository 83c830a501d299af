// dbftool append swept over every writing call, on the fault-injecting file system: each call in
// turn meets a full disk, an I/O error, a write that moves half its bytes, or the end of the
// process before or after half its bytes. After each run the table holds the records it held
// and the first few of the new ones, whole; a failure says so in one line naming the file; a
// kill leaves what the next append recovers; and the next append lands.
#include <gtest/gtest.h>

#include <filesystem>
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
using testsupport::ProcessResult;
using testsupport::RunProcess;
using testsupport::SweepPoint;
using testsupport::TempDir;
namespace fs = std::filesystem;

std::string RecordLine(int n, std::size_t memoBytes) {
  Json record;
  record["fields"]["NAME"] = "rec " + std::to_string(n);
  if (memoBytes > 0) {
    std::string memo;
    while (memo.size() < memoBytes) memo += "memo " + std::to_string(n) + " text\n";
    record["memos"]["NOTE"] = memo;
  }
  return record.dump() + "\n";
}

class AppendSweep : public ::testing::TestWithParam<std::tuple<bool, FaultAction>> {
 protected:
  bool Memo83() const { return std::get<0>(GetParam()); }
  FaultAction Action() const { return std::get<1>(GetParam()); }
  const char* Format() const { return Memo83() ? "83" : "8B"; }

  ProcessResult Dbftool(const std::vector<std::string>& args, const std::string& input = "") {
    return RunProcess(DBFTOOL_EXE, args, work_.Path(), input);
  }

  // The records of the table as dump shows them, without their numbers and memo links (a
  // block left unused moves the links of later memos, not their texts).
  std::vector<Json> Records(std::vector<std::string>& problems) {
    ProcessResult r = Dbftool({"dump", "t.dbf"});
    if (r.ExitCode != 0) problems.push_back("dump failed: " + r.Err);
    std::vector<Json> records;
    for (const std::string& line : testsupport::SplitLines(r.Out)) {
      Json record = Json::parse(line);
      record.erase("recno");
      record["fields"].erase("NOTE");
      records.push_back(record);
    }
    return records;
  }

  void ExpectClean(std::vector<std::string>& problems, const std::string& when) {
    ProcessResult r = Dbftool({"check", "t.dbf"});
    // The first block format never reuses a block: blocks that no record uses are a warning.
    std::vector<std::string> lines = testsupport::SplitLines(r.Out);
    if (r.ExitCode != 0 || lines.empty() || lines.back().rfind("t.dbf: clean", 0) != 0 ||
        (r.Out != "t.dbf: clean\n" && !Memo83())) {
      problems.push_back("check " + when + ": " + r.Out + r.Err);
    }
  }

  // The table holds the old records and the first few new ones, nothing else.
  void ExpectOldThenSome(const std::vector<Json>& records, std::vector<std::string>& problems,
                         std::size_t& kept) {
    bool prefix = records.size() >= old_.size() && records.size() <= new_.size();
    for (std::size_t i = 0; prefix && i < records.size(); ++i) prefix = records[i] == new_[i];
    if (!prefix) {
      problems.push_back("the table holds " + std::to_string(records.size()) +
                         " records that are not the old ones and some new ones");
    }
    kept = records.size();
  }

  // Everything that is wrong after one point of the sweep.
  std::vector<std::string> ProblemsAfter(const SweepPoint& point) {
    std::vector<std::string> problems;
    const ProcessResult& r = point.Result;
    bool killed = r.ExitCode == -1;
    bool killing = Action() == FaultAction::Kill || Action() == FaultAction::KillHalf;
    if (killing != killed && !(r.ExitCode == 0 && !killing)) {
      problems.push_back("exit status " + std::to_string(r.ExitCode) + ": " + r.Err);
    }
    if (!killed) {
      std::vector<std::string> errors = testsupport::SplitLines(r.Err);
      if (r.ExitCode == 0 && !errors.empty()) problems.push_back("a success said: " + r.Err);
      if (r.ExitCode != 0 &&
          (errors.size() != 1 || (errors[0].find("t.dbf") == std::string::npos &&
                                  errors[0].find("t.dbt") == std::string::npos))) {
        problems.push_back("not one line naming the file: " + r.Err);
      }
      ExpectClean(problems, "after the failure");
    }
    std::size_t kept = 0;
    ExpectOldThenSome(Records(problems), problems, kept);
    if (peer_) {
      testsupport::PeerReading peer = testsupport::ReadWithDbfread(work_ / "t.dbf");
      if (peer.Result != testsupport::PeerReading::Read) {
        problems.push_back("dbfread: " + peer.Output);
      }
    }
    ProcessResult next = Dbftool({"append", "t.dbf"}, RecordLine(99, 700));
    if (next.ExitCode != 0) problems.push_back("the next append failed: " + next.Err);
    ExpectClean(problems, "after the next append");
    std::vector<Json> after = Records(problems);
    if (after.size() != kept + 1 || after.back() != next_) {
      problems.push_back("the next append is not the last record");
    }
    return problems;
  }

  void SetUp() override {
    std::vector<std::string> create = {"create", "t.dbf", "NAME:C:10", "NOTE:M"};
    if (Memo83()) create.push_back("--memo83");
    ASSERT_EQ(RunProcess(DBFTOOL_EXE, create, pristine_.Path()).ExitCode, 0);
    ProcessResult r = RunProcess(DBFTOOL_EXE, {"append", "t.dbf"}, pristine_.Path(),
                                 RecordLine(1, 100) + RecordLine(2, 0) + RecordLine(3, 600));
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    peer_ = testsupport::HaveDbfread();
  }

  void Prepare() {
    for (const char* name : {"t.dbf", "t.dbt"}) {
      fs::copy_file(pristine_ / name, work_ / name, fs::copy_options::overwrite_existing);
    }
  }

  TempDir pristine_;
  TempDir work_;
  bool peer_ = false;
  std::vector<Json> old_, new_;
  Json next_;
};

TEST_P(AppendSweep, EveryWritingCallFailedOrKilledLeavesAWholeTable) {
  if (!peer_) std::printf("python3-dbfread is not installed: the peer's reading is left out\n");
  testsupport::SweepCommand command;
  command.Program = DBFTOOL_FAULTS_EXE;
  command.Args = {"append", "t.dbf"};
  command.Cwd = work_.Path();
  // A short memo, a record without one, a memo of several blocks, a last short one.
  command.Input =
      RecordLine(11, 50) + RecordLine(12, 0) + RecordLine(13, 1500) + RecordLine(14, 20);
  command.Prepare = [&] { Prepare(); };
  command.Kind = testsupport::FaultKind::Any;
  command.Actions = {Action()};

  // The records before, after the append, and the one the next append adds.
  std::vector<std::string> none;
  Prepare();
  old_ = Records(none);
  ASSERT_EQ(Dbftool({"append", "t.dbf"}, command.Input).ExitCode, 0);
  new_ = Records(none);
  ASSERT_EQ(Dbftool({"append", "t.dbf"}, RecordLine(99, 700)).ExitCode, 0);
  next_ = Records(none).back();
  uint64_t calls = testsupport::SweepFaults(
      command, [&](const ProcessResult&) { EXPECT_EQ(Records(none), new_); },
      [&](const SweepPoint& point) {
        for (const std::string& p : ProblemsAfter(point))
          ADD_FAILURE() << point.Name() << ": " << p;
      });
  EXPECT_GT(calls, 10u);
  EXPECT_EQ(new_.size(), old_.size() + 4);
}

INSTANTIATE_TEST_SUITE_P(Formats, AppendSweep,
                         ::testing::Combine(::testing::Values(true, false),
                                            ::testing::Values(FaultAction::NoSpace,
                                                              FaultAction::IoError,
                                                              FaultAction::Half, FaultAction::Kill,
                                                              FaultAction::KillHalf)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param) ? "Memo83" : "Memo8B") + "_" +
                                  testsupport::FaultActionName(std::get<1>(test.param));
                         });

}  // namespace
