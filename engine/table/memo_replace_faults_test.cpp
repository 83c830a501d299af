// A second-format memo rewritten for a record that already links one, with each writing call of
// the memo write, the record write and the close failing in turn (a full disk, an I/O error, half
// a write): the record links the old memo or the new one, whole; a write that reports no error
// links the new one; and the next rewrite lands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/table/table_test_support.h"
#include "platform/file_system.h"
#include "platform/runtime.h"
#include "testsupport/fault_file_system.h"
#include "testsupport/test_support.h"

namespace {

using testsupport::FaultAction;
using testsupport::FaultKind;
using testsupport::MemoFormat;
using testsupport::RecordingTable;
using testsupport::TempDir;
namespace fs = std::filesystem;

// Writes `text` as the memo of record 1 and the record; answers the errors of the whole run.
// The memo file reports its own errors as run-time errors: the trap turns them into entries.
testsupport::ErrorList Rewrite(const std::string& name, const std::string& text) {
  RecordingTable t(name);
  platform::Runtime().ErrorTrap = [](int code) { throw code; };
  try {
    t.OpenTable();
    t.GoTo(1);
    t.StoreMemoBytes("NOTE", text);
    t.WriteRecord(1);
    t.Close();
  } catch (int code) {
    t.Errors.push_back({code, 0});
    try {
      t.Close();
    } catch (int) {
    }
  }
  platform::Runtime().ErrorTrap = nullptr;
  return t.Errors;
}

std::string MemoOfFirst(const std::string& name) {
  RecordingTable t(name);
  t.OpenTable();
  t.GoTo(1);
  std::string text = t.LoadMemoBytes("NOTE");
  t.Close();
  EXPECT_TRUE(t.Errors.empty());
  return text;
}

class MemoReplaceFaults : public ::testing::TestWithParam<FaultAction> {};

TEST_P(MemoReplaceFaults, EveryWriteFailingLeavesTheOldMemoOrTheNewWhole) {
  TempDir pristine, work;
  const std::string old(1300, 'o'), newer(700, 'n');
  testsupport::CreateTable(pristine / "t", {{"NAME", 'C', 8}, {"NOTE", 'M', 10}},
                           MemoFormat::Second);
  {
    RecordingTable t(pristine / "t");
    t.OpenTable();
    t.BlankRecord();
    t.StoreMemoBytes("NOTE", old);
    t.AppendRecord();
    t.Close();
    ASSERT_TRUE(t.Errors.empty());
  }
  auto prepare = [&] {
    for (const auto& entry : fs::directory_iterator(pristine.Path())) {
      fs::copy_file(entry.path(), work / entry.path().filename().string(),
                    fs::copy_options::overwrite_existing);
    }
  };
  const std::string name = work / "t";
  testsupport::FaultFileSystem faults(platform::PosixFileSystem());
  platform::InstallFileSystem(faults);
  struct Restore {
    ~Restore() { platform::InstallFileSystem(platform::PosixFileSystem()); }
  } restore;

  prepare();
  faults.Disarm();
  faults.ResetCounts();
  ASSERT_TRUE(Rewrite(name, newer).empty());
  const uint64_t calls = faults.Count(FaultKind::Any);
  ASSERT_GT(calls, 3u);
  for (uint64_t at = 1; at <= calls; ++at) {
    SCOPED_TRACE("writing call " + std::to_string(at));
    prepare();
    faults.Arm({FaultKind::Any, at, GetParam()});
    testsupport::ErrorList errors = Rewrite(name, newer);
    faults.Disarm();
    std::string text = MemoOfFirst(name);
    EXPECT_TRUE(text == old || text == newer) << text.size() << " bytes";
    if (errors.empty()) {
      EXPECT_EQ(text, newer);
    }
    EXPECT_TRUE(Rewrite(name, "next").empty());
    EXPECT_EQ(MemoOfFirst(name), "next");
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, MemoReplaceFaults,
                         ::testing::Values(FaultAction::NoSpace, FaultAction::IoError,
                                           FaultAction::Half),
                         [](const auto& test) { return testsupport::FaultActionName(test.param); });

}  // namespace
