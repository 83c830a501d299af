// The form's write of a record, a text field and its memo changed, with each writing call of the
// run failing in turn (a full disk, an I/O error, half a write), in both memo block formats: the
// list, F2 to the form, a new name, the memo editor on the memo, F10 to keep the memo, F10 to keep
// the record, Esc out of the list, and the tables closed as the program's end closes them. The
// failure ends the program with a run-time error; here the run-time's trap turns it into an
// exception. After each: the record on disk is the old one or the new one, its memo link leads to
// a whole memo (the old text or the new); one run-time error, naming the table or its memo file;
// a run that reports none wrote the new record; and the next edit lands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "engine/convert/dates.h"
#include "engine/table/table_test_support.h"
#include "platform/file_system.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "screen/browse/browse.h"
#include "screen/browse/edit_form.h"
#include "screen/toolkit/keyboard.h"
#include "testsupport/fault_file_system.h"
#include "testsupport/scripted_keyboard.h"
#include "testsupport/test_support.h"

namespace screen {
namespace {

using platform::TheConsole;
namespace key = platform::key;
using testsupport::FaultAction;
using testsupport::FaultKind;
using testsupport::MemoFormat;
using testsupport::TempDir;
namespace fs = std::filesystem;

// A run-time error as the trap saw it: its code and the file its line names.
struct RunTimeError {
  int Code = 0;
  std::string Subject;
};

// What record 1 holds on disk: its name and the memo its link leads to.
struct Stored {
  std::string Name;
  std::string Memo;
  bool operator==(const Stored&) const = default;
};

class FormWriteFaults : public ::testing::TestWithParam<std::tuple<MemoFormat, FaultAction>> {
 protected:
  MemoFormat Format() const { return std::get<0>(GetParam()); }
  FaultAction Action() const { return std::get<1>(GetParam()); }

  void SetUp() override {
    testsupport::CreateTable(pristine_ / "t", {{"NAME", 'C', 8}, {"NOTE", 'M', 10}}, Format());
    testsupport::RecordingTable t(pristine_ / "t");
    t.OpenTable();
    for (const char* name : {"OLD", "OTHER"}) {
      t.BlankRecord();
      t.PutTextByNumber(1, name);
      std::string memo;
      while (memo.size() < 700) memo += std::string("memo of ") + name + "\r\n";
      t.StoreMemoBytes("NOTE", memo);
      t.AppendRecord();
    }
    t.Close();
    ASSERT_TRUE(t.Errors.empty());
  }

  void TearDown() override {
    platform::Runtime().ErrorTrap = nullptr;
    engine::WorkAreas().Reset();
    TheConsole().Reset();
  }

  void Prepare() {
    for (const auto& entry : fs::directory_iterator(pristine_.Path())) {
      fs::copy_file(entry.path(), work_ / entry.path().filename().string(),
                    fs::copy_options::overwrite_existing);
    }
  }

  // The list on the table, F2 on its first record, `name` typed over the name, the memo opened
  // and `memoText` typed at its start, F10 twice, Esc; then every table closed. Answers the
  // run-time errors of the run.
  std::vector<RunTimeError> EditAndClose(const std::string& name, const std::string& memoText) {
    TheConsole().Reset();
    engine::WorkAreas().Reset();
    engine::DateState().Reset();
    StartKeyboard();
    SetColours(14, 11, 1, 1, 7);
    StartEditScreens();
    std::vector<RunTimeError> errors;
    platform::Runtime().ErrorTrap = [&errors](int code) {
      errors.push_back({code, platform::Runtime().Subject});
      throw code;
    };
    testsupport::ScriptKeys(testsupport::JoinKeys({{key::kF2},
                                                   testsupport::KeysFor(name),
                                                   {key::kDown},
                                                   testsupport::KeysFor("y" + memoText),
                                                   {key::kF10, key::kF10, key::kEsc}}));
    try {
      engine::Use(work_ / "t");
      Browse(engine::Current());
    } catch (int) {
    }
    // What the program's end does after the browse, or after its run-time error.
    try {
      engine::CloseAll();
    } catch (int) {
    }
    platform::Runtime().ErrorTrap = nullptr;
    TheConsole().Backend.reset();
    return errors;
  }

  // Record 1 and the memo it links, read anew.
  Stored First(const std::string& when) {
    testsupport::RecordingTable t(work_ / "t");
    t.OpenTable();
    t.GoTo(1);
    Stored s{t.GetTextByNumber(1), t.LoadMemoBytes("NOTE")};
    t.Close();
    EXPECT_TRUE(t.Errors.empty()) << when;
    return s;
  }

  TempDir pristine_, work_;
};

TEST_P(FormWriteFaults, EveryWriteFailingLeavesTheOldRecordOrTheNewWithAWholeMemo) {
  Prepare();
  const Stored old = First("before");
  testsupport::FaultFileSystem faults(platform::PosixFileSystem());
  platform::InstallFileSystem(faults);
  struct Restore {
    ~Restore() { platform::InstallFileSystem(platform::PosixFileSystem()); }
  } restore;

  faults.Disarm();
  faults.ResetCounts();
  ASSERT_TRUE(EditAndClose("NEW", "new text ").empty());
  const uint64_t calls = faults.Count(FaultKind::Any);
  const Stored edited = First("after the edit");
  ASSERT_EQ(edited.Name, "NEW     ");
  ASSERT_EQ(edited.Memo.rfind("new text ", 0), 0u) << edited.Memo.substr(0, 40);
  ASSERT_GT(calls, 1u);
  for (uint64_t at = 1; at <= calls; ++at) {
    SCOPED_TRACE("writing call " + std::to_string(at));
    Prepare();
    faults.Arm({FaultKind::Any, at, Action()});
    std::vector<RunTimeError> errors = EditAndClose("NEW", "new text ");
    const bool fired = faults.Fired();
    faults.Disarm();
    EXPECT_TRUE(fired);
    const Stored now = First("after the failure");
    EXPECT_TRUE(now.Name == old.Name || now.Name == edited.Name) << now.Name;
    EXPECT_TRUE(now.Memo == old.Memo || now.Memo == edited.Memo) << now.Memo.substr(0, 40);
    if (errors.empty()) {
      EXPECT_EQ(now, edited);
    } else {
      EXPECT_EQ(errors.size(), 1u);
      const std::string& subject = errors[0].Subject;
      EXPECT_TRUE(subject.find("T.DBF") != std::string::npos ||
                  subject.find("T.DBT") != std::string::npos)
          << "code " << errors[0].Code << " about \"" << subject << "\"";
    }
    // The next edit lands.
    EXPECT_TRUE(EditAndClose("NEXT", "next ").empty());
    const Stored next = First("after the next edit");
    EXPECT_EQ(next.Name, "NEXT    ");
    EXPECT_EQ(next.Memo.rfind("next ", 0), 0u) << next.Memo.substr(0, 40);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FormWriteFaults,
    ::testing::Combine(::testing::Values(MemoFormat::First, MemoFormat::Second),
                       ::testing::Values(FaultAction::NoSpace, FaultAction::IoError,
                                         FaultAction::Half)),
    [](const auto& test) {
      return std::string(std::get<0>(test.param) == MemoFormat::First ? "Memo83_" : "Memo8B_") +
             testsupport::FaultActionName(std::get<1>(test.param));
    });

}  // namespace
}  // namespace screen
