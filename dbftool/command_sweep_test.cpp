// dbftool's writing commands other than append (create, pack, check --repair) swept over every
// writing call, on the fault-injecting file system: each call in turn meets a full disk, an I/O
// error, a write that moves half its bytes, or the end of the process before or after half its
// bytes. After each run the table is the old one or the new one, whole (dump, check, the peer),
// as the next command finds it; a failure is one line naming the file and leaves the old one; a
// success says nothing on standard error; and the next append lands.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

ProcessResult Dbftool(const std::string& dir, const std::vector<std::string>& args,
                      const std::string& input = "") {
  return RunProcess(DBFTOOL_EXE, args, dir, input);
}

std::string Record(const std::string& name, std::size_t memoBytes, bool deleted = false) {
  Json record;
  record["fields"]["NAME"] = name;
  if (deleted) record["deleted"] = true;
  if (memoBytes > 0) {
    std::string memo;
    while (memo.size() < memoBytes) memo += "memo of " + name + "\n";
    record["memos"]["NOTE"] = memo;
  }
  return record.dump() + "\n";
}

// A table t of NAME C 10 and NOTE M in `dir`: three records with memos, the second deleted.
void MakeTable(const std::string& dir, bool memo83) {
  std::vector<std::string> create = {"create", "t.dbf", "NAME:C:10", "NOTE:M"};
  if (memo83) create.push_back("--memo83");
  ASSERT_EQ(Dbftool(dir, create).ExitCode, 0);
  ProcessResult r = Dbftool(dir, {"append", "t.dbf"},
                            Record("one", 100) + Record("two", 700, true) + Record("three", 600));
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
}

// The same table damaged as a stopped writer of another program might leave it: the header
// counts one record, and the second record's memo link is blanked (its blocks used by none).
void MakeDamagedTable(const std::string& dir, bool memo83) {
  MakeTable(dir, memo83);
  std::vector<uint8_t> bytes = testsupport::ReadBytes(dir + "/t.dbf");
  bytes[4] = 1;
  const std::size_t record2 = 32 + 2 * 32 + 1 + 21;
  std::fill_n(bytes.begin() + static_cast<long>(record2 + 11), 10, ' ');
  testsupport::WriteText(dir + "/t.dbf", std::string(bytes.begin(), bytes.end()));
}

struct Operation {
  const char* Name;
  std::vector<std::string> Args;
  bool Memo83 = false;
  std::function<void(const std::string&)> Make;  // the files before the command
  bool OldIsDamaged = false;                     // check finds the old table not clean
};

const Operation kOperations[] = {
    {"Create8B", {"create", "t.dbf", "NAME:C:10", "NOTE:M"}, false, [](const std::string&) {}},
    {"Create83",
     {"create", "t.dbf", "NAME:C:10", "NOTE:M", "--memo83"},
     true,
     [](const std::string&) {}},
    {"Pack8B", {"pack", "t.dbf"}, false, [](const std::string& d) { MakeTable(d, false); }},
    {"Pack83", {"pack", "t.dbf"}, true, [](const std::string& d) { MakeTable(d, true); }},
    {"Repair8B",
     {"check", "--repair", "t.dbf"},
     false,
     [](const std::string& d) { MakeDamagedTable(d, false); },
     true},
    {"Repair83",
     {"check", "--repair", "t.dbf"},
     true,
     [](const std::string& d) { MakeDamagedTable(d, true); },
     true},
};

void PrintTo(const Operation& op, std::ostream* out) {
  *out << op.Name;
}

class CommandSweep : public ::testing::TestWithParam<std::tuple<Operation, FaultAction>> {
 protected:
  const Operation& Op() const { return std::get<0>(GetParam()); }
  FaultAction Action() const { return std::get<1>(GetParam()); }

  // The table as dump shows it, without record numbers and memo links (a pack renumbers them),
  // or "no table" when there is none; what dump said on standard error when it failed.
  std::string State(std::string& failed) {
    // (A pack stopped between its renames leaves t.dbf.pack-old, which dump carries forward.)
    if (!fs::exists(work_ / "t.dbf") && !fs::exists(work_ / "t.dbf.pack-old")) return "no table";
    ProcessResult r = Dbftool(work_.Path(), {"dump", "t.dbf"});
    if (r.ExitCode != 0) {
      failed = "dump: " + r.Err;
      return "unreadable";
    }
    std::string state;
    for (const std::string& line : testsupport::SplitLines(r.Out)) {
      Json record = Json::parse(line);
      record.erase("recno");
      record["fields"].erase("NOTE");
      state += record.dump() + "\n";
    }
    // A repair changes no record: what it mends is what check finds.
    if (Op().OldIsDamaged) {
      state += "check: " + std::to_string(Dbftool(work_.Path(), {"check", "t.dbf"}).ExitCode);
    }
    return state;
  }

  // check's report of the table is clean (83h: blocks used by no record are a warning only).
  bool Clean(std::string& report) {
    ProcessResult r = Dbftool(work_.Path(), {"check", "t.dbf"});
    report = r.Out + r.Err;
    std::vector<std::string> lines = testsupport::SplitLines(r.Out);
    return r.ExitCode == 0 && !lines.empty() && lines.back().rfind("t.dbf: clean", 0) == 0 &&
           (r.Out == "t.dbf: clean\n" || Op().Memo83);
  }

  // A commit (fsync of a file or of its directory) that fails reports the command failed, as its
  // files may not be on disk; they may still show the new table until the machine stops.
  std::vector<std::string> ProblemsAfter(const SweepPoint& point) {
    const bool commit = point.Plan.Kind == testsupport::FaultKind::Commit;
    std::vector<std::string> problems;
    const ProcessResult& r = point.Result;
    const bool killed = r.ExitCode == -1;
    const bool killing = Action() == FaultAction::Kill || Action() == FaultAction::KillHalf;
    if (killed != killing && !(r.ExitCode == 0 && !killing)) {
      problems.push_back("exit status " + std::to_string(r.ExitCode) + ": " + r.Err);
    }
    std::string failed;
    if (killed && Op().Args[0] == "create") {
      // A create stopped in the middle of its writes leaves a file that is no table yet (the
      // next create makes it anew); a failed one deletes what it created.
      std::string partial = State(failed);
      if (partial == "unreadable") {
        failed.clear();
        if (Dbftool(work_.Path(), Op().Args).ExitCode != 0) problems.push_back("create again");
      }
    }
    std::string state = State(failed);
    if (!failed.empty()) problems.push_back(failed);
    if (state != old_ && state != new_) {
      problems.push_back("neither the old table nor the new one:\n" + state);
    }
    if (!killed) {
      std::vector<std::string> errors = testsupport::SplitLines(r.Err);
      if (r.ExitCode == 0) {
        if (!errors.empty()) problems.push_back("a success said: " + r.Err);
        if (state != new_) problems.push_back("a success left the old table");
      } else {
        // A directory's commit names the directory.
        const bool named =
            !errors.empty() && (errors[0].find("t.dbf") != std::string::npos ||
                                errors[0].find("t.dbt") != std::string::npos ||
                                (commit && errors[0].find(" .: ") != std::string::npos));
        if (errors.size() != 1 || !named) {
          problems.push_back("not one line naming the file: " + r.Err);
        }
        // A pack that fails past its commit point (the table file renamed away) names the file
        // of the step that failed, and the next command carries it forward to the new table. A
        // write that moves half its bytes may have moved all that it changes.
        const bool carried = errors.size() == 1 && errors[0].find(".pack-") != std::string::npos;
        const bool halfLanded = Action() == FaultAction::Half;
        if (state != old_ && !commit && !carried && !halfLanded) {
          problems.push_back("a failure left the new table: " + r.Err);
        }
      }
    }
    if (state == "no table") {
      // The create did not happen: it is made now, as the next command would.
      ProcessResult again = Dbftool(work_.Path(), Op().Args);
      if (again.ExitCode != 0) problems.push_back("the next create failed: " + again.Err);
      state = new_;
    }
    std::string report;
    bool damaged = Op().OldIsDamaged && state == old_;
    if (!damaged && !Clean(report)) problems.push_back("check: " + report);
    if (peer_) {
      testsupport::PeerReading peer = testsupport::ReadWithDbfread(work_ / "t.dbf");
      if (peer.Result != testsupport::PeerReading::Read) {
        problems.push_back("dbfread: " + peer.Output);
      }
    }
    ProcessResult next = Dbftool(work_.Path(), {"append", "t.dbf"}, Record("next", 700));
    if (next.ExitCode != 0) problems.push_back("the next append failed: " + next.Err);
    if (!damaged && !Clean(report)) problems.push_back("check after the next append: " + report);
    std::string after = State(failed);
    if (!Op().OldIsDamaged &&
        (after.size() < state.size() || after.compare(0, state.size(), state) != 0 ||
         testsupport::SplitLines(after).size() != testsupport::SplitLines(state).size() + 1)) {
      problems.push_back("the next append is not the last record:\n" + after);
    }
    return problems;
  }

  void SetUp() override {
    Op().Make(pristine_.Path());
    peer_ = testsupport::HaveDbfread();
  }

  void Prepare() {
    for (const auto& entry : fs::directory_iterator(work_.Path())) fs::remove_all(entry.path());
    for (const auto& entry : fs::directory_iterator(pristine_.Path())) {
      fs::copy_file(entry.path(), work_ / entry.path().filename().string());
    }
  }

  TempDir pristine_;
  TempDir work_;
  bool peer_ = false;
  std::string old_, new_;
};

TEST_P(CommandSweep, EveryWritingCallFailedOrKilledLeavesTheOldTableOrTheNewWhole) {
  testsupport::SweepCommand command;
  command.Program = DBFTOOL_FAULTS_EXE;
  command.Args = Op().Args;
  command.Cwd = work_.Path();
  command.Prepare = [&] { Prepare(); };
  command.Kind = testsupport::FaultKind::Any;
  command.Actions = {Action()};

  std::string failed;
  Prepare();
  old_ = State(failed);
  ASSERT_EQ(failed, "");
  ProcessResult done = Dbftool(work_.Path(), Op().Args);
  ASSERT_EQ(done.ExitCode, 0) << done.Err;
  new_ = State(failed);
  ASSERT_EQ(failed, "");
  uint64_t calls = 0;
  // Kind by kind, every writing call is swept once.
  for (auto kind : {testsupport::FaultKind::Create, testsupport::FaultKind::Write,
                    testsupport::FaultKind::Truncate, testsupport::FaultKind::Commit,
                    testsupport::FaultKind::Rename, testsupport::FaultKind::Delete}) {
    command.Kind = kind;
    calls += testsupport::SweepFaults(
        command, [&](const ProcessResult&) { EXPECT_EQ(State(failed), new_); },
        [&](const SweepPoint& point) {
          for (const std::string& p : ProblemsAfter(point))
            ADD_FAILURE() << point.Name() << ": " << p;
        });
  }
  EXPECT_GT(calls, 1u);
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandSweep,
                         ::testing::Combine(::testing::ValuesIn(kOperations),
                                            ::testing::Values(FaultAction::NoSpace,
                                                              FaultAction::IoError,
                                                              FaultAction::Half, FaultAction::Kill,
                                                              FaultAction::KillHalf)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).Name) + "_" +
                                  testsupport::FaultActionName(std::get<1>(test.param));
                         });

}  // namespace
