#include "engine/commands/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/disk_file_module.h"
#include "engine/commands/engine_start.h"
#include "engine/commands/work_areas.h"
#include "engine/convert/dates.h"
#include "engine/table/table_test_support.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "testsupport/child_process.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using testing::ExitedWithCode;
using testsupport::CreateTable;
using testsupport::TempDir;

class CommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    WorkAreas().Reset();
    DateState().Reset();
    testsupport::CreateCatalogue(name_);
  }
  void TearDown() override { WorkAreas().Reset(); }
  void AddRecords(int n) {
    for (int i = 1; i <= n; ++i) {
      Blank();
      Replace("NOM", "F" + std::to_string(i));
      Append();
    }
  }
  TempDir dir_;
  std::string name_ = dir_ / "tempo";
};

TEST_F(CommandsTest, BlankReplaceAppendStoresOneRecord) {
  Select(1);
  Use(name_);
  ASSERT_NE(WorkAreas().CurrentTable, nullptr);
  EXPECT_EQ(Current().Alias, "TEMPO");
  Blank();
  Replace("NOM", "A       .TXT");
  Replace("ATTR", "ATTR");
  Replace("CHEMIN", "/x/y");
  Append();
  EXPECT_EQ(RecCount(), 1);
  EXPECT_EQ(RecNo(), 1);
  GoTop();
  EXPECT_EQ(FieldGet("NOM"), "A       .TXT");
  EXPECT_EQ(FieldGet("ATTR"), "ATTR");
  EXPECT_EQ(FieldGet("CHEMIN"), "/x/y" + std::string(75, ' '));
  EXPECT_FALSE(Deleted());
  Delete();
  EXPECT_TRUE(Deleted());
  Recall();
  EXPECT_FALSE(Deleted());
  FieldPutAt(2, "Hide");
  Update();
  GoTop();
  EXPECT_EQ(FieldGet("ATTR"), "Hide");
}

TEST_F(CommandsTest, GoIgnoresNumbersOutsideTheTable) {
  Use(name_);
  AddRecords(4);
  Go(2);
  for (int32_t n : {0, -1, 5}) {
    Go(n);
    EXPECT_EQ(RecNo(), 2) << n;
  }
  Go(4);
  EXPECT_EQ(RecNo(), 4);
  EXPECT_EQ(FieldGet("NOM").substr(0, 2), "F4");
}

TEST_F(CommandsTest, FieldsByNumberAndName) {
  Use(name_);
  EXPECT_EQ(FieldCount(), 3);
  EXPECT_EQ(FieldIndex("nom "), 1);
  EXPECT_EQ(FieldIndex("CHEMIN"), 3);
  EXPECT_EQ(FieldIndex("NOSUCH"), 0);
  EXPECT_EQ(FieldNameAt(0), "");
  EXPECT_EQ(FieldNameAt(4), "");
  EXPECT_EQ(FieldNameAt(2), "ATTR");
  EXPECT_EQ(FieldTypeAt(3), 'C');
  EXPECT_EQ(FieldTypeAt(9), '\0');
  EXPECT_EQ(FieldWidthAt(3), 79);
  EXPECT_EQ(FieldDecimalsAt(1), 0);
  CacheOn();
  EXPECT_TRUE(Current().CacheActive());
  CacheOff();
  EXPECT_FALSE(Current().CacheActive());
}

// Past 255 fields the numbers are the table's own: the 300th field is number 300, not 44, so
// that a screen that puts text into a field by its number puts it into that field.
TEST_F(CommandsTest, FieldNumbersPast255AreTheTablesOwn) {
  std::vector<testsupport::FieldSpec> fields;
  for (int i = 1; i <= 300; ++i) fields.push_back({"F" + std::to_string(i), 'C', 2});
  CreateTable(dir_ / "wide", fields);
  Use(dir_ / "wide");
  EXPECT_EQ(FieldCount(), 300);
  EXPECT_EQ(FieldCount(Current()), 300);
  EXPECT_EQ(FieldIndex("F300"), 300);
  EXPECT_EQ(FieldIndex(Current(), "F256"), 256);
  EXPECT_EQ(FieldNameAt(300), "F300");
  EXPECT_EQ(FieldWidthAt(257), 2);
}

TEST_F(CommandsTest, DatesNeedNoTable) {
  EXPECT_EQ(DateValue(""), 0);
  EXPECT_EQ(DateValue("20000101"), 2451545);
  EXPECT_EQ(DateText(2451545), "01/01/00");
  EXPECT_EQ(DateText(-1), "  /  /  ");
}

TEST_F(CommandsTest, AreasKeepTheirOwnTablesAndPositions) {
  Use(name_);
  AddRecords(3);
  Select(2);
  EXPECT_EQ(WorkAreas().CurrentTable, nullptr);
  Use(name_);  // the same file again, with its own position and buffer
  Go(3);
  Select(1);
  Go(1);
  EXPECT_EQ(RecNo(), 1);
  Select(2);
  EXPECT_EQ(RecNo(), 3);
  Select(0);
  Select(41);
  EXPECT_EQ(WorkAreas().CurrentArea, 2);
  Use(name_);  // Use twice: the first table is closed before the second opens
  EXPECT_EQ(RecNo(), 0);
  Use("");
  EXPECT_EQ(WorkAreas().CurrentTable, nullptr);
  EXPECT_EQ(WorkAreas().Areas[2], nullptr);
  Use("");  // on an empty area: nothing
  Select(1);
  EXPECT_NE(WorkAreas().CurrentTable, nullptr);
  CloseAll();
  EXPECT_EQ(WorkAreas().CurrentTable, nullptr);
  EXPECT_EQ(WorkAreas().CurrentArea, 1);
  for (int i = 1; i <= kWorkAreaCount; ++i) EXPECT_EQ(WorkAreas().Areas[i], nullptr);
}

TEST_F(CommandsTest, AliasIsTheLastComponentInUpperCase) {
  testsupport::MakeDirs(dir_ / "data");
  CreateTable(dir_ / "data/verylongtablename", {{"A", 'C', 1}});
  Use(dir_ / "data/verylongtablename");
  EXPECT_EQ(Current().Alias, "VERYLONGTA");
}

TEST_F(CommandsTest, HooksComeBeforeTheBuiltInBehaviour) {
  Use(name_);
  AddRecords(3);
  std::vector<std::pair<int, int>> errors;
  WorkAreas().ErrorHook = [&](int code, int info) { errors.push_back({code, info}); };
  Current().GetDateByName("NOM");
  EXPECT_EQ(errors, (std::vector<std::pair<int, int>>{{1004, 1299}}));
  Current().FilterHook = [] { return RecNo() != 2; };
  GoTop();
  Current().GoTo(DbfTable::kNext);
  EXPECT_EQ(RecNo(), 3);  // record 2 is filtered out
  Current().BuildKeyHook = [](std::string& text, const KeyDescriptor&) {
    text = "hooked";
    return true;
  };
  EXPECT_EQ(Current().BuildKey(KeyDescriptor{}), "hooked");
  std::vector<int16_t> seen;
  WorkAreas().NotifyHook = [&](int16_t a, int16_t, int16_t, int16_t, int16_t, int16_t f) {
    seen = {a, f};
  };
  Current().Notify(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(seen, (std::vector<int16_t>{1, 6}));
}

TEST_F(CommandsTest, TheErrorHookReceivesConstructionErrors) {
  std::vector<std::pair<int, int>> errors;
  WorkAreas().ErrorHook = [&](int code, int info) { errors.push_back({code, info}); };
  Use(dir_ / "missing");
  EXPECT_EQ(errors, (std::vector<std::pair<int, int>>{{2, 1204}}));
}

// Use opens the classic kinds unless its caller asks for the family's: on a kind of the family
// that the engine does not read yet, each open ends with run-time error 1001 and a note of its own
// (catalog's as always, the family's naming the kind as not read yet); on a classic table both
// open it.
TEST_F(CommandsTest, UseOpensTheKindsItsCallerAsksFor) {
  const table_format::VersionFacts* unread = nullptr;
  for (const table_format::VersionFacts& v : table_format::Versions()) {
    if (!v.Readable) {
      unread = &v;
      break;
    }
  }
  if (unread == nullptr) GTEST_SKIP() << "every kind of the family is read";
  for (table_format::TableKinds kinds :
       {table_format::TableKinds::kDbaseThree, table_format::TableKinds::kFamily}) {
    Use(name_, kinds);
    EXPECT_EQ(Current().Version(), 0x03);
    Use("");
  }
  std::string bytes = testsupport::ReadText(dir_ / "TEMPO.DBF");
  bytes[0] = static_cast<char>(unread->Version);
  testsupport::WriteText(dir_ / "TEMPO.DBF", bytes);
  const std::string version = "version byte " + table_format::HexByte(unread->Version) + ": ";
  EXPECT_EXIT(
      {
        platform::Runtime().Reset();
        platform::StartRuntime("catalog");
        RegisterEngineErrorTexts();
        Use(name_);
      },
      ExitedWithCode(1001 & 0xFF), version + unread->Kind + ", a kind not read here");
  EXPECT_EXIT(
      {
        platform::Runtime().Reset();
        platform::StartRuntime("dbftool");
        RegisterEngineErrorTexts();
        Use(name_, table_format::TableKinds::kFamily);
      },
      ExitedWithCode(1001 & 0xFF),
      version + unread->Kind + ", a kind this version does not read yet");
}

// RecNo and RecCount count in 32 bits: a work area serves a table of up to 2,147,483,647 records
// (made sparse: a table of 2-byte records cut to that length, its last record written), refuses
// an append beyond it, and refuses a longer table at Use instead of counting it wrong.
TEST_F(CommandsTest, ATableOfTheLargest32BitCountIsServedAndNoLongerOne) {
  const std::string big = dir_ / "big";
  const std::string file = dir_ / "BIG.DBF";
  CreateTable(big, {{"F", 'C', 1}});
  auto cutTo = [&](int64_t records) {
    int fd = open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const int64_t end = 65 + 2 * records;
    ASSERT_EQ(ftruncate(fd, end + 1), 0);
    ASSERT_EQ(pwrite(fd, " Z\x1a", 3, end - 2), 3);
    close(fd);
  };
  std::vector<std::pair<int, int>> errors;
  WorkAreas().ErrorHook = [&](int code, int info) { errors.push_back({code, info}); };
  cutTo(INT32_MAX);
  Use(big);
  EXPECT_EQ(RecCount(), INT32_MAX);
  Go(INT32_MAX);
  EXPECT_EQ(RecNo(), INT32_MAX);
  EXPECT_EQ(FieldGet("F"), "Z");
  Blank();
  Append();
  EXPECT_EQ(errors, (std::vector<std::pair<int, int>>{{1002, 1206}}));
  EXPECT_EQ(RecNo(), INT32_MAX);
  EXPECT_EQ(RecCount(), INT32_MAX);
  EXPECT_EQ(std::filesystem::file_size(file), 65 + 2 * uintmax_t{INT32_MAX} + 1);
  Use("");
  errors.clear();
  cutTo(int64_t{INT32_MAX} + 1);
  Use(big);
  EXPECT_EQ(errors, (std::vector<std::pair<int, int>>{{1001, 1204}}));
  EXPECT_EQ(RecCount(), 0);
}

// A table opened outside the work areas serves the format's whole count. Its record numbers
// reach the command layer's width through NarrowRecordNo only: those that fit come through
// unchanged, the others are reported (1002 with the caller's info) and answer 0, never a number
// cut to 32 bits (2^31 + 1 would read as -2,147,483,647, the last, 2^32 - 1, as -1).
TEST_F(CommandsTest, RecordNumbersPastTheCommandLayersWidthAreReportedNotCut) {
  const std::string big = dir_ / "big";
  const std::string file = dir_ / "BIG.DBF";
  CreateTable(big, {{"F", 'C', 1}});
  const int64_t records = DbfTable::kMaxRecords;
  {
    int fd = open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const int64_t end = 65 + 2 * records;
    ASSERT_EQ(ftruncate(fd, end + 1), 0);
    ASSERT_EQ(pwrite(fd, " Z\x1a", 3, end - 2), 3);
    close(fd);
  }
  testsupport::RecordingTable table(big);
  ASSERT_EQ(table.RecordCount(), records);
  table.OpenTable();
  struct Case {
    int64_t Record;
    CommandRecordNo Narrowed;
    bool Reported;
  };
  const int64_t widest = INT32_MAX;
  for (const Case& c : {Case{1, 1, false}, Case{widest, INT32_MAX, false},
                        Case{widest + 2, 0, true}, Case{records, 0, true}}) {
    SCOPED_TRACE(c.Record);
    table.Errors.clear();
    table.GoTo(c.Record);
    ASSERT_EQ(table.RecordNumber(), c.Record);
    EXPECT_EQ(NarrowRecordNo(table, table.RecordNumber(), table_info::kGoTo), c.Narrowed);
    const testsupport::ErrorList expected =
        c.Reported ? testsupport::ErrorList{{1002, table_info::kGoTo}} : testsupport::ErrorList{};
    EXPECT_EQ(table.Errors, expected);
  }
  table.Errors.clear();
  EXPECT_EQ(NarrowRecordNo(table, table.CountRecords(), table_info::kInit), 0);
  EXPECT_EQ(table.Errors, (testsupport::ErrorList{{1002, table_info::kInit}}));
  EXPECT_EQ(NarrowRecordNo(table, 0, table_info::kInit), 0);
  EXPECT_EQ(table.Errors.size(), 1u);
}

TEST_F(CommandsTest, AnEmptyAreaStopsEveryTableCommandWith1008) {
  EXPECT_EXIT(
      {
        platform::Runtime().Reset();
        platform::StartRuntime("catalog");
        RegisterEngineErrorTexts();
        Select(3);
        RecNo();
      },
      ExitedWithCode(1008 & 0xFF), "catalog: run-time error 1008 \\(no table in use\\)");
  EXPECT_EXIT(
      {
        platform::Runtime().Reset();
        platform::StartRuntime("catalog");
        RegisterEngineErrorTexts();
        Use(name_);
        Use("");
        Blank();
      },
      ExitedWithCode(1008 & 0xFF), "run-time error 1008");
}

// After a run-time error the exit procedure closes every open table: a changed header is
// rewritten (the count) and every lock is given back, checked from the outside after the end.
TEST_F(CommandsTest, TheExitProcedureClosesEveryTableAfterARunTimeError) {
  std::string name = name_;
  std::string other = dir_ / "other";
  CreateTable(other, {{"A", 'C', 1}});
  testsupport::Child program([name, other](testsupport::Child&) -> int {
    platform::Runtime().Reset();
    platform::StartRuntime("catalog");
    StartDiskFileModule();
    StartCommandLayer();
    Select(1);
    Use(name);
    Select(2);
    Use(other);
    Select(1);
    Blank();
    Replace("NOM", "one");
    Append();
    Go(1);
    Replace("ATTR", "CHG");
    Update();  // State changed: the header waits for the close
    // Move the header's count away, as if another station had written it.
    platform::FileHandle h = 0;
    EXPECT_EQ(platform::OpenFile(name + ".DBF", 0x42, h), 0);
    const uint8_t zero[4] = {0, 0, 0, 0};
    std::size_t n = 0;
    EXPECT_EQ(platform::WriteBytes(h, 4, zero, 4, n), 0);
    EXPECT_EQ(platform::CloseFile(h), 0);
    platform::RunError(30);
  });
  EXPECT_EQ(program.Wait(), 30);
  std::vector<uint8_t> file = testsupport::ReadBytes(dir_ / "TEMPO.DBF");
  EXPECT_EQ(file[4], 1);  // the close rewrote the header
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// However a program ends, its exit procedures close the tables while every module's state still
// exists: the changed header is rewritten by them, once, and every range is given back before the
// process ends. The demo's last exit procedure pauses the process so that this test can look from
// outside; the byte it then writes into the header must survive the rest of the ending.
TEST(ExitChain, EveryWayOfEndingClosesTheTablesOnceBeforeTheStateGoes) {
  struct Case {
    std::string Mode;
    int ExitCode;
    std::string Err;
  };
  const Case cases[] = {
      {"return", 0, ""},
      {"exit", 0, ""},
      {"halt", 0, ""},
      {"error", 30, "ending_demo: run-time error 30 (read fault)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    TempDir dir;
    std::string table = dir / "tempo";
    testsupport::CreateCatalogue(table);
    std::string handshake = dir / "handshake";
    auto run = std::async(std::launch::async, [&] {
      return testsupport::RunProcess(ENDING_DEMO_EXE, {c.Mode, table, handshake}, dir.Path());
    });
    bool closed = false;
    for (int i = 0; i < 1000 && !closed; ++i) {
      closed = std::filesystem::exists(handshake + ".closed");
      if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(closed);
    if (closed) {
      std::vector<uint8_t> file = testsupport::ReadBytes(dir / "TEMPO.DBF");
      ASSERT_GE(file.size(), 8u);
      EXPECT_EQ(file[4], 2);  // the header rewritten with the count of the appends
      platform::FileHandle h = 0;
      ASSERT_EQ(platform::OpenFile(table + ".DBF", 0x42, h), 0);
      platform::SetShareRetry(0, 0);
      EXPECT_EQ(platform::LockRegion(h, 0, 0x7FFFFFFF), 0);  // header, records, whole table
      EXPECT_EQ(platform::UnlockRegion(h, 0, 0x7FFFFFFF), 0);
      const uint8_t marker = 0x7E;
      std::size_t n = 0;
      EXPECT_EQ(platform::WriteBytes(h, 4, &marker, 1, n), 0);
      EXPECT_EQ(platform::CloseFile(h), 0);
      platform::SetShareRetry(1, 3);
    }
    testsupport::WriteText(handshake + ".go", "");
    testsupport::ProcessResult r = run.get();
    EXPECT_EQ(r.ExitCode, c.ExitCode);
    EXPECT_EQ(r.Err, c.Err);  // a sanitizer's report would land here too
    std::vector<uint8_t> after = testsupport::ReadBytes(dir / "TEMPO.DBF");
    ASSERT_GE(after.size(), 8u);
    EXPECT_EQ(after[4], 0x7E);  // nothing rewrote the header after the exit procedures
  }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The header rewrite of a changed table fails while another station holds the header lock. That
// failure is the work area's like every other: it reaches ErrorHook once, and what the hook
// throws reaches the caller of the close, never std::terminate; the area is empty afterwards.
TEST_F(CommandsTest, AFailedHeaderRewriteWhileClosingGoesToTheHook) {
  Use(name_);
  AddRecords(1);
  Use("");
  std::string file = dir_ / "TEMPO.DBF";
  testsupport::Child holder([file](testsupport::Child& self) {
    platform::FileHandle h = 0;
    if (platform::OpenFile(file, 0x42, h) != 0 || platform::LockRegion(h, 0, 8) != 0) return 1;
    self.Tell("held");
    self.Hear();
    return 0;
  });
  ASSERT_EQ(holder.Await(), "held");
  platform::SetShareRetry(0, 0);
  struct Thrown {
    int Code;
  };
  struct Case {
    const char* How;
    bool HookThrows;
  };
  for (Case c : {Case{"CloseAll", false}, Case{"CloseAll", true}, Case{"Use", true}}) {
    SCOPED_TRACE(std::string(c.How) + (c.HookThrows ? ", the hook throws" : ""));
    std::vector<std::pair<int, int>> errors;
    WorkAreas().ErrorHook = [&](int code, int info) {
      errors.push_back({code, info});
      if (c.HookThrows) throw Thrown{code};
    };
    Select(2);
    Use(name_);
    Go(1);
    Replace("ATTR", "CHG");
    Update();  // the header waits for the close
    bool thrown = false;
    try {
      if (std::string(c.How) == "Use") {
        Use("");
      } else {
        CloseAll();
      }
    } catch (const Thrown& t) {
      thrown = true;
      EXPECT_EQ(t.Code, 5);
    }
    EXPECT_EQ(thrown, c.HookThrows);
    EXPECT_EQ(errors, (std::vector<std::pair<int, int>>{{5, table_info::kWriteHeader}}));
    EXPECT_EQ(WorkAreas().Areas[2], nullptr);
    EXPECT_EQ(WorkAreas().CurrentTable, nullptr);
  }
  platform::SetShareRetry(1, 3);
  holder.Send("done");
  EXPECT_EQ(holder.Wait(), 0);
}

}  // namespace
}  // namespace engine
