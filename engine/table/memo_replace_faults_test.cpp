// Memos written with each writing call of the memo write, the record write and the close failing
// in turn (a full disk, an I/O error, half a write), in both block formats: a memo rewritten for
// a record that already links one (smaller: the first format rewrites it in place, whose failure
// the engine undoes by putting the kept blocks back; larger: at the end of the file), and a record
// appended with a memo, then the table closed (the header's count rewritten). After each: the
// record links the old memo or the new one, whole; a run that reports no error links the new
// one; the header counts the records on disk; and the next write lands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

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

const std::string kOld(1300, 'o');

// Runs `write` on the table `name`, then closes it; answers the errors of the whole run. The
// memo file reports its own errors as run-time errors: the trap turns them into entries.
template <typename Write>
testsupport::ErrorList Run(const std::string& name, Write write) {
  RecordingTable t(name);
  platform::Runtime().ErrorTrap = [](int code) { throw code; };
  try {
    t.OpenTable();
    write(t);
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

// Writes `text` as the memo of record 1 and the record.
testsupport::ErrorList Rewrite(const std::string& name, const std::string& text) {
  return Run(name, [&](RecordingTable& t) {
    t.GoTo(1);
    t.StoreMemoBytes("NOTE", text);
    t.WriteRecord(1);
  });
}

// Appends a record whose memo is `text`.
testsupport::ErrorList Append(const std::string& name, const std::string& text) {
  return Run(name, [&](RecordingTable& t) {
    t.BlankRecord();
    t.StoreMemoBytes("NOTE", text);
    t.AppendRecord();
  });
}

// The memo of every record, in order.
std::vector<std::string> Memos(const std::string& name) {
  RecordingTable t(name);
  t.OpenTable();
  std::vector<std::string> memos;
  for (int64_t n = 1; n <= t.RecordCount(); ++n) {
    t.GoTo(static_cast<int32_t>(n));
    memos.push_back(t.LoadMemoBytes("NOTE"));
  }
  t.Close();
  EXPECT_TRUE(t.Errors.empty());
  return memos;
}

// The count the header gives, against the whole records that the file holds after the header.
std::string CountAgainstFile(const std::string& file) {
  std::vector<uint8_t> b = testsupport::ReadBytes(file);
  const uint32_t count =
      static_cast<uint32_t>(b[4] | b[5] << 8 | b[6] << 16) | static_cast<uint32_t>(b[7]) << 24;
  const std::size_t header = static_cast<std::size_t>(b[8] | b[9] << 8);
  const std::size_t length = static_cast<std::size_t>(b[10] | b[11] << 8);
  const std::size_t onDisk = (b.size() - header) / length;  // the end mark is no record
  if (count == onDisk) return "";
  return "the header counts " + std::to_string(count) + ", the file holds " +
         std::to_string(onDisk);
}

enum class Step { RewriteSmaller, RewriteLarger, AppendAndClose };

class MemoWriteFaults : public ::testing::TestWithParam<std::tuple<MemoFormat, Step, FaultAction>> {
 protected:
  MemoFormat Format() const { return std::get<0>(GetParam()); }
  Step Which() const { return std::get<1>(GetParam()); }
  FaultAction Action() const { return std::get<2>(GetParam()); }

  // The new memo: 700 bytes fit the old one's three blocks, 2000 do not.
  std::string Newer() const {
    return std::string(Which() == Step::RewriteLarger ? 2000 : 700, 'n');
  }

  testsupport::ErrorList Write(const std::string& name) const {
    return Which() == Step::AppendAndClose ? Append(name, Newer()) : Rewrite(name, Newer());
  }

  // The memos after the write: the old ones, or the old ones with the new one in its place.
  std::vector<std::string> Before() const { return {kOld, "second"}; }
  std::vector<std::string> After() const {
    if (Which() == Step::AppendAndClose) return {kOld, "second", Newer()};
    return {Newer(), "second"};
  }
};

TEST_P(MemoWriteFaults, EveryWriteFailingLeavesTheOldMemosOrTheNewWholeAndTheCountTrue) {
  TempDir pristine, work;
  testsupport::CreateTable(pristine / "t", {{"NAME", 'C', 8}, {"NOTE", 'M', 10}}, Format());
  ASSERT_TRUE(Append(pristine / "t", kOld).empty());
  ASSERT_TRUE(Append(pristine / "t", "second").empty());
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
  ASSERT_TRUE(Write(name).empty());
  const uint64_t calls = faults.Count(FaultKind::Any);
  ASSERT_GT(calls, 2u);
  ASSERT_EQ(Memos(name), After());
  for (uint64_t at = 1; at <= calls; ++at) {
    SCOPED_TRACE("writing call " + std::to_string(at));
    prepare();
    faults.Arm({FaultKind::Any, at, Action()});
    testsupport::ErrorList errors = Write(name);
    const bool fired = faults.Fired();
    faults.Disarm();
    EXPECT_TRUE(fired);
    EXPECT_EQ(CountAgainstFile(work / "T.DBF"), "");
    std::vector<std::string> memos = Memos(name);
    EXPECT_TRUE(memos == Before() || memos == After())
        << memos.size() << " records, the first memo " << (memos.empty() ? 0 : memos[0].size())
        << " bytes";
    if (errors.empty()) {
      EXPECT_EQ(memos, After());
    }
    // The next rewrite lands, and so does the next append.
    EXPECT_TRUE(Rewrite(name, "next").empty());
    EXPECT_TRUE(Append(name, "last").empty());
    memos = Memos(name);
    ASSERT_GE(memos.size(), 3u);
    EXPECT_EQ(memos.front(), "next");
    EXPECT_EQ(memos.back(), "last");
    EXPECT_EQ(CountAgainstFile(work / "T.DBF"), "");
  }
}

const char* StepName(Step step) {
  switch (step) {
    case Step::RewriteSmaller:
      return "RewriteSmaller";
    case Step::RewriteLarger:
      return "RewriteLarger";
    case Step::AppendAndClose:
      return "AppendAndClose";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MemoWriteFaults,
    ::testing::Combine(
        ::testing::Values(MemoFormat::First, MemoFormat::Second),
        ::testing::Values(Step::RewriteSmaller, Step::RewriteLarger, Step::AppendAndClose),
        ::testing::Values(FaultAction::NoSpace, FaultAction::IoError, FaultAction::Half)),
    [](const auto& test) {
      return std::string(std::get<0>(test.param) == MemoFormat::First ? "Memo83_" : "Memo8B_") +
             StepName(std::get<1>(test.param)) + "_" +
             testsupport::FaultActionName(std::get<2>(test.param));
    });

}  // namespace
