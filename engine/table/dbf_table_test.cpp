#include "engine/table/dbf_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/table/table_test_support.h"
#include "platform/memory.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using testsupport::AppendRows;
using testsupport::CreateTable;
using testsupport::ErrorList;
using testsupport::ReadBytes;
using testsupport::RecordingTable;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

uint32_t HeaderCount(const Bytes& file) {
  return file[4] | file[5] << 8 | file[6] << 16 | static_cast<uint32_t>(file[7]) << 24;
}

void WriteBytesTo(const std::string& path, const Bytes& bytes) {
  testsupport::WriteText(path, std::string(bytes.begin(), bytes.end()));
}

class TableTest : public testing::Test {
 protected:
  void SetUp() override { CreateTable(name_, {{"NOM", 'C', 12}, {"ATTR", 'C', 4}}); }
  // A table of `n` records NOM = "R<i>".
  void Fill(int n) {
    RecordingTable t(name_);
    t.OpenTable();
    for (int i = 1; i <= n; ++i) AppendRows(t, {{"R" + std::to_string(i), "A"}});
    ASSERT_TRUE(t.Errors.empty());
  }
  std::string Nom(DbfTable& t) { return t.GetTextByName("NOM").substr(0, 4); }
  TempDir dir_;
  std::string name_ = dir_ / "tempo";
  std::string file_ = dir_ / "TEMPO.DBF";
};

TEST_F(TableTest, ANewTableOpensEmptyAndTheFirstAppendReplacesTheEndMark) {
  RecordingTable t(name_);
  EXPECT_EQ(t.State(), TableState::Closed);
  EXPECT_FALSE(t.IsOpen());  // construction leaves the file closed
  EXPECT_EQ(t.Version(), 0x03);
  EXPECT_EQ(t.HeaderLength(), 97);
  EXPECT_EQ(t.RecordLength(), 17);
  EXPECT_EQ(t.NumFields(), 2);
  EXPECT_EQ(t.Memo(), nullptr);
  t.OpenTable();
  EXPECT_EQ(t.State(), TableState::Open);
  EXPECT_EQ(t.RecordCount(), 0);
  t.GoTo(DbfTable::kFirst);
  EXPECT_TRUE(t.AtEof());
  EXPECT_TRUE(t.AtBof());

  t.BlankRecord();
  t.PutTextByName("NOM", "A.TXT");
  t.AppendRecord();
  EXPECT_EQ(t.RecordNumber(), 1);
  EXPECT_EQ(t.State(), TableState::Open);  // the append ends with the header rewrite
  Bytes file = ReadBytes(file_);
  ASSERT_EQ(file.size(), 97u + 17 + 1);
  EXPECT_EQ(std::string(file.begin() + 97, file.begin() + 114), " A.TXT           ");
  EXPECT_EQ(file.back(), 0x1A);
  EXPECT_EQ(HeaderCount(file), 1u);
  EXPECT_TRUE(t.Errors.empty());
}

TEST_F(TableTest, MovementAndItsFlags) {
  Fill(6);
  RecordingTable t(name_);
  t.OpenTable();
  EXPECT_EQ(t.RecordCount(), 6);
  EXPECT_EQ(t.RecordNumber(), 0);

  t.GoTo(DbfTable::kPrevious);  // nothing read yet: before the first record, nothing read
  EXPECT_TRUE(t.AtBof());
  EXPECT_EQ(t.RecordNumber(), 0);

  t.GoTo(DbfTable::kFirst);
  EXPECT_EQ(Nom(t), "R1  ");
  t.GoTo(DbfTable::kNext);
  EXPECT_EQ(t.RecordNumber(), 2);
  t.GoTo(DbfTable::kLast);
  EXPECT_EQ(t.RecordNumber(), 6);
  t.GoTo(DbfTable::kNext);  // past the last: the short read leaves the buffer intact
  EXPECT_TRUE(t.AtEof());
  EXPECT_EQ(t.RecordNumber(), 6);
  EXPECT_EQ(Nom(t), "R6  ");
  EXPECT_EQ(t.RecordBuffer()[0], ' ');

  t.GoTo(7);  // RecordCount + 1
  EXPECT_TRUE(t.AtEof());
  EXPECT_EQ(t.RecordNumber(), 6);

  t.GoTo(1);
  t.GoTo(DbfTable::kPrevious);
  EXPECT_TRUE(t.AtBof());
  EXPECT_EQ(t.RecordNumber(), 1);

  t.GoTo(4);
  t.Skip(5);  // from RecordCount - 2
  EXPECT_EQ(t.RecordNumber(), 6);
  EXPECT_TRUE(t.AtEof());
  t.GoTo(3);
  t.Skip(-5);
  EXPECT_EQ(t.RecordNumber(), 1);
  EXPECT_TRUE(t.AtBof());
  t.Skip(2);
  EXPECT_EQ(t.RecordNumber(), 3);
  EXPECT_FALSE(t.AtEof() || t.AtBof());
  t.Skip(0);
  EXPECT_EQ(t.RecordNumber(), 3);
  EXPECT_TRUE(t.Errors.empty());

  t.GoTo(0);
  t.GoTo(-5);
  EXPECT_EQ(t.Errors, (ErrorList{{1002, 1207}, {1002, 1207}}));
  EXPECT_EQ(t.RecordNumber(), 3);
}

// A scan by Skip(1) sees every record whole, whether the read cache is off, refilled every few
// records or once per 32 KiB, and the field views show the record buffer's text: the same as
// GetTextByNumber, empty for numbers out of range. A record cut short on disk is not read: the
// buffer keeps the record before it.
TEST_F(TableTest, AScanReadsEveryRecordWholeWithOrWithoutTheReadCache) {
  constexpr int kRecords = 2000;  // 34,000 bytes: more than one fill of the largest cache
  struct Case {
    const char* What;
    bool Cache;
    int64_t FreeMemory;  // 0: as the machine has it
    int32_t CacheSize;
  };
  const Case cases[] = {
      {"no cache", false, 0, 0},
      {"largest cache", true, 0, 32768 - 32768 % 17},
      {"a cache of three records", true, 16384 + 3 * 17, 3 * 17},
      {"a cache of one record", true, 100, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    platform::Memory().Reset();
    CreateTable(name_, {{"NOM", 'C', 12}, {"ATTR", 'C', 4}});
    Fill(kRecords);
    std::optional<testsupport::FixedFreeMemory> memory;
    if (c.FreeMemory > 0) memory.emplace(c.FreeMemory);
    RecordingTable t(name_);
    t.OpenTable();
    t.SetReadCache(c.Cache);
    EXPECT_EQ(t.CacheSize(), c.CacheSize);
    int seen = 0;
    for (t.GoTo(1); !t.AtEof(); t.Skip(1)) {
      ++seen;
      ASSERT_EQ(t.RecordNumber(), seen);
      std::string nom = "R" + std::to_string(seen);
      ASSERT_EQ(t.TextViewByNumber(1), nom + std::string(12 - nom.size(), ' '));
      EXPECT_EQ(t.LastField(), t.Field(1));
      ASSERT_EQ(t.TextViewByNumber(2), "A   ");
      EXPECT_EQ(t.LastField(), t.Field(2));
      ASSERT_EQ(t.TextViewByNumber(1), t.GetTextByNumber(1));
    }
    EXPECT_EQ(seen, kRecords);
    for (int16_t n : {int16_t{0}, int16_t{-1}, int16_t{3}, int16_t{99}}) {
      EXPECT_EQ(t.TextViewByNumber(n), "") << n;
      EXPECT_EQ(t.LastField(), t.Field(1)) << n;  // as GetTextByNumber: no field, no change
    }

    // The last record cut to 8 of its 17 bytes by another station, after the count was taken.
    std::filesystem::resize_file(file_, 97 + (kRecords - 1) * 17 + 8);
    t.SetReadCache(false);
    t.SetReadCache(c.Cache);  // a fresh cache: the cut record is read from the file
    t.GoTo(kRecords - 1);
    ASSERT_FALSE(t.AtEof());
    t.GoTo(kRecords);
    EXPECT_TRUE(t.AtEof());
    EXPECT_EQ(t.RecordNumber(), kRecords - 1);
    EXPECT_EQ(t.TextViewByNumber(1).substr(0, 6), "R1999 ");
    EXPECT_TRUE(t.Errors.empty());
  }
  platform::Memory().Reset();
}

TEST_F(TableTest, RecordNumbersWhoseLowBitsLookLikeMovementCodesAreRecords) {
  // 65535 has the low 16 bits of -1: it must read record 65535, not the next record.
  CreateTable(dir_ / "big", {{"N", 'C', 1}});
  {
    Bytes file = ReadBytes(dir_ / "BIG.DBF");
    file.pop_back();  // the end mark
    file.resize(file.size() + 65536 * 2, 'x');
    for (uint32_t i = 0; i < 65536; ++i) file[65 + 2 * i] = ' ';
    file[65 + 2 * 65534 + 1] = 'Y';  // record 65535
    WriteBytesTo(dir_ / "BIG.DBF", file);
  }
  RecordingTable t(dir_ / "big");
  t.OpenTable();
  EXPECT_EQ(t.RecordCount(), 65536);
  t.GoTo(10);
  t.GoTo(65535);
  EXPECT_EQ(t.RecordNumber(), 65535);
  EXPECT_EQ(t.GetTextByNumber(1), "Y");
  t.GoTo(65532);
  EXPECT_EQ(t.RecordNumber(), 65532);
  EXPECT_TRUE(t.Errors.empty());
}

TEST_F(TableTest, WriteRecordDeleteAndRecall) {
  Fill(3);
  RecordingTable t(name_);
  t.OpenTable();
  t.GoTo(2);
  t.PutTextByName("ATTR", "ZZZZ");
  t.WriteCurrentRecord();
  EXPECT_EQ(t.State(), TableState::Changed);
  t.DeleteRecord();
  t.GoTo(1);
  t.GoTo(2);
  EXPECT_TRUE(t.IsDeleted());
  EXPECT_TRUE(t.IsVisible());  // deleted records are shown
  EXPECT_EQ(t.GetTextByName("ATTR"), "ZZZZ");
  t.GoTo(DbfTable::kFirst);
  t.GoTo(DbfTable::kNext);
  EXPECT_EQ(t.RecordNumber(), 2);  // a deleted record is not skipped
  t.RecallRecord();
  t.GoTo(2);
  EXPECT_FALSE(t.IsDeleted());

  t.BlankRecord();
  t.PutTextByName("NOM", "NEW");
  t.WriteRecord(0);  // appends
  EXPECT_EQ(t.RecordNumber(), 4);
  t.WriteRecord(t.RecordCount() + 1);
  EXPECT_EQ(t.RecordNumber(), 5);
  t.Close();
  EXPECT_EQ(t.State(), TableState::Closed);
  EXPECT_TRUE(t.Errors.empty());
  Bytes file = ReadBytes(file_);
  EXPECT_EQ(HeaderCount(file), 5u);
  EXPECT_EQ(file.size(), 97u + 5 * 17 + 1);
}

TEST_F(TableTest, CloseRewritesAChangedHeaderOnly) {
  Fill(2);
  Bytes before = ReadBytes(file_);
  before[1] = 80;  // an old year
  before[4] = 9;   // a wrong count
  WriteBytesTo(file_, before);
  {
    RecordingTable t(name_);
    t.OpenTable();
    t.GoTo(1);
  }
  EXPECT_EQ(ReadBytes(file_), before);  // nothing changed, nothing written
  {
    RecordingTable t(name_);
    t.OpenTable();
    t.GoTo(1);
    t.WriteCurrentRecord();
  }
  Bytes after = ReadBytes(file_);
  EXPECT_EQ(HeaderCount(after), 2u);
  EXPECT_NE(after[1], 80);
}

TEST_F(TableTest, AppendsRepairAMissingEndMarkOrAnIncompleteRecord) {
  Fill(2);
  Bytes file = ReadBytes(file_);
  struct Case {
    const char* what;
    Bytes tail;  // what follows the two complete records
  } cases[] = {
      {"no end mark", {}}, {"a fragment", {'x', 'y', 'z'}}, {"a fragment and 1Ah", {'x', 0x1A}}};
  for (const Case& c : cases) {
    Bytes damaged(file.begin(), file.begin() + 97 + 2 * 17);
    damaged.insert(damaged.end(), c.tail.begin(), c.tail.end());
    WriteBytesTo(file_, damaged);
    RecordingTable t(name_);
    t.OpenTable();
    EXPECT_EQ(t.RecordCount(), 2) << c.what;
    AppendRows(t, {{"THIRD", "C"}});
    EXPECT_EQ(t.RecordNumber(), 3) << c.what;
    t.Close();
    Bytes repaired = ReadBytes(file_);
    EXPECT_EQ(repaired.size(), 97u + 3 * 17 + 1) << c.what;
    EXPECT_EQ(repaired.back(), 0x1A) << c.what;
    EXPECT_EQ(std::string(repaired.begin() + 97 + 34, repaired.begin() + 97 + 40), " THIRD")
        << c.what;
  }
}

TEST_F(TableTest, DamagedHeadersFailToOpenWith1001) {
  Fill(2);
  const Bytes good = ReadBytes(file_);
  auto with = [&](std::size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  struct Case {
    const char* what;
    Bytes content;
  } cases[] = {
      {"an empty file", {}},
      {"a truncated header", Bytes(good.begin(), good.begin() + 20)},
      {"an unknown version", with(0, 0x30)},
      {"a header length below 33", with(8, 32)},
      {"a record length of 0",
       [&] {
         Bytes b = with(10, 0);
         b[11] = 0;
         return b;
       }()},
      {"a field past the record", with(32 + 16, 200)},
      {"descriptors past the end of the file",
       [&] {
         Bytes b = with(9, 0x10);
         return Bytes(b.begin(), b.begin() + 90);
       }()},
  };
  for (const Case& c : cases) {
    WriteBytesTo(file_, c.content);
    RecordingTable t(name_);
    EXPECT_EQ(t.Errors, (ErrorList{{1001, 1204}})) << c.what;
    EXPECT_EQ(t.State(), TableState::NotFound) << c.what;
    t.OpenTable();  // unusable, but safe
    t.GoTo(1);
    EXPECT_EQ(t.GetTextByNumber(1), "") << c.what;
  }
  std::filesystem::remove(file_);
  RecordingTable missing(name_);
  EXPECT_EQ(missing.Errors, (ErrorList{{2, 1204}}));
}

// Room after the terminator (FoxPro-family writers leave 263 bytes, any writer may pad) holds no
// field: the fields are the descriptors before the 0Dh, the records start at the header length.
TEST_F(TableTest, RoomAfterTheDescriptorTerminatorHoldsNoField) {
  Fill(2);
  const Bytes plain = ReadBytes(file_);
  for (uint8_t version : {uint8_t{0x03}, uint8_t{0xF5}}) {
    for (std::size_t room :
         {std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{263}, std::size_t{320}}) {
      SCOPED_TRACE(std::to_string(room) + " bytes, version " + std::to_string(version));
      Bytes padded = plain;
      padded[0] = version;
      padded.insert(padded.begin() + 97, room, room == 32 ? uint8_t{' '} : uint8_t{0});
      padded[8] = static_cast<uint8_t>((97 + room) & 0xFF);
      padded[9] = static_cast<uint8_t>((97 + room) >> 8);
      WriteBytesTo(file_, padded);
      RecordingTable t(name_);
      ASSERT_TRUE(t.Errors.empty());
      EXPECT_EQ(t.NumFields(), 2);
      EXPECT_EQ(t.FieldName(1), "NOM");
      EXPECT_EQ(t.FieldName(2), "ATTR");
      t.OpenTable();
      EXPECT_EQ(t.RecordCount(), 2);
      t.GoTo(2);
      EXPECT_EQ(Nom(t), "R2  ");
      EXPECT_TRUE(t.Errors.empty());
    }
  }
}

// A header length that reaches past the end of the file (the descriptors are in it, the rest of
// the header is not): the table holds no record, and its count says so.
TEST_F(TableTest, AHeaderLongerThanTheFileCountsNoRecords) {
  Bytes file(40, 0);
  file[0] = 0x03;
  file[8] = 64;  // header length 64: no field, 24 bytes past the end of the file
  file[10] = 4;  // record length 4
  WriteBytesTo(file_, file);
  RecordingTable t(name_);
  EXPECT_EQ(t.Errors, ErrorList{});
  EXPECT_EQ(t.RecordCount(), 0);
  t.OpenTable();
  t.GoTo(DbfTable::kFirst);
  EXPECT_TRUE(t.AtEof());
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.Errors, ErrorList{});
}

// Whatever the bytes, construction either refuses the file with (1001, 1204) alone and leaves a
// table with no structure, or gives a structure that holds: a known version, fields that lie one
// after the other inside the record, descriptors inside the file and a count that the file's size
// gives. Reading the records of a table so accepted reports nothing.
TEST_F(TableTest, RandomBytesNeverCrash) {
  std::mt19937 rng(42);
  int accepted = 0, refused = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Bytes content(rng() % 400);
    for (auto& b : content) b = static_cast<uint8_t>(rng());
    if (content.size() > 12 && round % 2 == 0) {
      content[0] = 0x03;  // a known version, so the rest is looked at
      content[8] = static_cast<uint8_t>(33 + 32 * (rng() % 4));
      content[9] = 0;
      content[11] = 0;
    }
    WriteBytesTo(file_, content);
    RecordingTable t(name_);
    const bool isRefused = !t.Errors.empty();
    if (isRefused) {
      ++refused;
      EXPECT_EQ(t.Errors, (ErrorList{{1001, 1204}}));
      EXPECT_EQ(t.State(), TableState::NotFound);
      EXPECT_EQ(t.NumFields(), 0);
      EXPECT_EQ(t.Version(), 0);
    } else {
      ++accepted;
      EXPECT_EQ(t.State(), TableState::Closed);
      EXPECT_TRUE(t.Version() == 0x03 || t.Version() == 0x83 || t.Version() == 0x8B ||
                  t.Version() == 0xF5)
          << int{t.Version()};
      EXPECT_GE(t.HeaderLength(), 33);
      // The descriptors end at the terminator, within the header length.
      EXPECT_LE(t.NumFields(), (t.HeaderLength() - 33) / 32);
      if (t.NumFields() < (t.HeaderLength() - 33) / 32) {
        EXPECT_EQ(content[32 + 32 * static_cast<std::size_t>(t.NumFields())], 0x0D);
      }
      EXPECT_LE(32u + 32u * static_cast<unsigned>(t.NumFields()), content.size());
      EXPECT_GE(t.RecordLength(), 1);
      uint32_t offset = 1;  // the deletion flag comes first
      for (int16_t f = 1; f <= t.NumFields(); ++f) {
        const FieldDescriptor* field = t.Field(f);
        ASSERT_NE(field, nullptr) << f;
        EXPECT_EQ(field->Number(), f);
        EXPECT_EQ(field->Offset(), offset) << f;
        offset += field->Width();
        EXPECT_LE(offset, t.RecordLength()) << f;
      }
      const int64_t size = static_cast<int64_t>(content.size());
      EXPECT_EQ(t.RecordCount(),
                size < t.HeaderLength() ? 0 : (size - t.HeaderLength()) / t.RecordLength());
    }
    t.Errors.clear();
    t.OpenTable();
    for (int n = 1; n <= t.RecordCount() && n < 50; ++n) {
      t.GoTo(n);
      for (int16_t f = 1; f <= t.NumFields(); ++f) {
        t.GetDisplayByNumber(f);
        t.GetNumberByNumber(f);
        t.GetDateByNumber(f);
      }
    }
    if (!isRefused) {
      EXPECT_EQ(t.Errors, ErrorList{});
    }
  }
  // Both outcomes are met, so both halves above are checked.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

// A memo stored on its own (as the form's memo editor stores it) lets the memo file's header
// lock go before it returns: another handle on the table, which conflicts like another station,
// stores a memo and appends its record meanwhile. The record left unwritten gives its new memo
// back, however it is left, and still links its old memo whole; a record written with the
// stored memo links it and its old memo is freed (its blocks taken by the next memo).
TEST(StoredMemoTest, AMemoStoredOnItsOwnHoldsNoLockAndIsGivenBackWhenItsRecordIsLeft) {
  enum class Leave { kReadAnother, kBlank, kClose, kWrittenUnlinked, kWritten };
  const struct {
    const char* what;
    Leave leave;
  } leaves[] = {{"another record read", Leave::kReadAnother},
                {"a blank record", Leave::kBlank},
                {"the table closed", Leave::kClose},
                {"written with the field put back", Leave::kWrittenUnlinked},
                {"written", Leave::kWritten}};
  for (auto format : {testsupport::MemoFormat::Second, testsupport::MemoFormat::First}) {
    for (const auto& l : leaves) {
      SCOPED_TRACE(std::string(format == testsupport::MemoFormat::First ? "83h, " : "8Bh, ") +
                   l.what);
      TempDir dir;
      const std::string name = dir / "t";
      CreateTable(name, {{"NAME", 'C', 8}, {"NOTE", 'M', 10}}, format);
      const std::string old(700, 'o');
      RecordingTable first(name);
      first.OpenTable();
      for (const char* n : {"one", "two"}) {
        first.BlankRecord();
        first.PutTextByName("NAME", n);
        first.StoreMemoBytes("NOTE", old);
        first.AppendRecord();
      }
      first.GoTo(1);
      const std::string link = first.GetTextByName("NOTE");
      first.StoreMemoBytes("NOTE", std::string(1200, 'n'));  // longer: new blocks at the end
      const std::string newLink = first.GetTextByName("NOTE");
      ASSERT_NE(newLink, link);
      {
        RecordingTable second(name);
        second.OpenTable();
        second.BlankRecord();
        second.StoreMemoBytes("NOTE", "from another station");
        second.AppendRecord();
        second.Close();
        EXPECT_EQ(second.Errors, ErrorList{});
      }
      switch (l.leave) {
        case Leave::kReadAnother:
          first.GoTo(2);
          break;
        case Leave::kBlank:
          first.BlankRecord();
          break;
        case Leave::kClose:
          first.Close();
          break;
        case Leave::kWrittenUnlinked:
          first.PutTextByName("NOTE", link);
          first.WriteRecord(1);
          break;
        case Leave::kWritten:
          first.WriteRecord(1);
          break;
      }
      first.Close();
      EXPECT_EQ(first.Errors, ErrorList{});
      RecordingTable after(name);
      after.OpenTable();
      after.GoTo(1);
      EXPECT_EQ(after.LoadMemoBytes("NOTE"),
                l.leave == Leave::kWritten ? std::string(1200, 'n') : old);
      after.GoTo(3);
      EXPECT_EQ(after.LoadMemoBytes("NOTE"), "from another station");
      if (l.leave != Leave::kWritten && format == testsupport::MemoFormat::Second) {
        // The new memo's blocks are free again: the next memo of their size takes them.
        after.GoTo(2);
        after.StoreMemoBytes("NOTE", std::string(1200, 'x'));
        EXPECT_EQ(after.GetTextByName("NOTE"), newLink);
        after.WriteRecord(2);
      }
      after.Close();
      EXPECT_EQ(after.Errors, ErrorList{});
    }
  }
}

}  // namespace
}  // namespace engine
