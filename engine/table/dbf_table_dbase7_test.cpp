// dBASE 7 tables, written byte for byte by testsupport's writer from the published layout, and
// dBASE IV tables of version 04h and 84h, read and written through DbfTable.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/convert/dates.h"
#include "engine/table/dbase7_header.h"
#include "engine/table/dbf_table.h"
#include "engine/table/table_test_support.h"
#include "testsupport/child_process.h"
#include "testsupport/dbase7_tables.h"
#include "testsupport/recording_errors.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using testsupport::Child;
using testsupport::Dbase7Table;
using testsupport::DoubleBytes;
using testsupport::ErrorList;
using testsupport::LongBytes;
using testsupport::TempDir;
using testsupport::TextBytes;
using testsupport::TimestampBytes;
using Bytes = std::vector<uint8_t>;

// A table opened for the whole family's kinds, its errors recorded.
class FamilyTable : public testsupport::RecordingErrors<DbfTable> {
 public:
  // The kinds are widened before ReadStructure runs, because the structure is read with the kinds
  // accepted so far. With `family` false the defaults stay, and a dBASE 7 file is refused with an
  // error recorded in Errors.
  explicit FamilyTable(const std::string& name, bool family = true)
      : RecordingErrors(name, DeferStructure{}) {
    if (family) AcceptKinds(table_format::TableKinds::kFamily);
    ReadStructure(name);
  }
  // Looks up the note recorded with the bad table error during construction, so a failed
  // expectation can print why the open was refused.
  std::string Note() const { return ErrorNote(table_error::kBadTable, table_info::kInit); }
};

// Joins the parts in the order given. An empty part adds nothing, which lets EveryType pass a memo
// part that is empty for version 04h.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// DayNumber takes month, day, year: this is 17 May 2024, the day that record 1 holds in STAMP and,
// as text, in DAY.
const int32_t kDay2024 = DayNumber(5, 17, 2024);

// A table of every field type dBASE 7 has that the engine reads, three records.
Dbase7Table EveryType(uint8_t version) {
  Dbase7Table t;
  t.Version = version;
  t.ProductionIndex = 1;
  // The first name fills 32 characters. The last number of ID, 4, is the descriptor's next
  // autoincrement value: the records below use 1 to 3, so the first append is to get 4.
  t.Fields = {{"CUSTOMER_NAME_OF_THIRTY_TWO_CHAR", 'C', 12},
              {"QTY", 'N', 6, 2},
              {"DAY", 'D', 8},
              {"OK", 'L', 1},
              {"COUNT", 'I', 4},
              {"ID", '+', 4, 0, 4},
              {"RATE", 'O', 8},
              {"STAMP", '@', 8}};
  // The memo field goes last, so the offsets of the other fields are the same in both versions and
  // the append test can use one set of them.
  if (version == 0x8C) t.Fields.push_back({"NOTE", 'M', 10});
  // A memo field holds its block number as ten characters of text. Version 04h has no NOTE field
  // here, so its records get no bytes for it and keep the length their descriptors add up to.
  auto memo = [&](const std::string& block) {
    return version == 0x8C ? TextBytes(block, 10) : Bytes{};
  };
  // Record 1 is stamped 49,507,250 ms after midnight: 13 h, 45 min, 7 s and 250 ms. Record 2
  // carries the largest 32-bit integer, day 2440588 (1 January 1970) and the deletion mark. Record
  // 3 has zero bytes in COUNT, RATE and STAMP, the blank state of binary fields.
  t.Records = {
      {Cat({TextBytes("Zoe", 12), TextBytes("  3.50", 6), TextBytes("20240517", 8),
            TextBytes("T", 1), LongBytes(-7), LongBytes(1), DoubleBytes(-0.5),
            TimestampBytes(kDay2024, 49507250), memo("         1")})},
      {Cat({TextBytes("second", 12), TextBytes("-12.25", 6), TextBytes("19991231", 8),
            TextBytes("F", 1), LongBytes(2147483647), LongBytes(2), DoubleBytes(1e300),
            TimestampBytes(2440588, 0), memo("         2")}),
       true},
      {Cat({TextBytes("blank", 12), TextBytes("", 6), TextBytes("", 8), TextBytes("?", 1),
            Bytes(4, 0), LongBytes(3), Bytes(8, 0), Bytes(8, 0), memo("")})},
  };
  // The first memo has a line break and an accented letter, which must come back byte for byte.
  // The second, 700 bytes long, is the one record 2 links.
  if (version == 0x8C) t.Memos = {"première\r\nseconde", std::string(700, 'm')};
  return t;
}

TEST(Dbase7TableTest, TheFamilysOpenReadsEveryFieldAndCatalogsRefusesIt) {
  for (uint8_t version : {uint8_t{0x04}, uint8_t{0x8C}}) {
    SCOPED_TRACE(table_format::HexByte(version));
    TempDir dir;
    const std::string name = dir / "SEVEN";
    Dbase7Table fixture = EveryType(version);
    fixture.Write(name);
    {
      // Without the family's kinds the same sound file must be refused. The inner scope ends this
      // table before the next one opens the file.
      FamilyTable narrow(name, false);
      EXPECT_EQ(narrow.Errors, (ErrorList{{1001, 1204}}));
    }
    FamilyTable t(name);
    ASSERT_TRUE(t.Errors.empty()) << t.Note();
    EXPECT_TRUE(t.IsDbase7());
    EXPECT_EQ(t.HeaderLength(), fixture.HeaderLength());
    EXPECT_EQ(t.RecordLength(), fixture.RecordLength());
    EXPECT_EQ(t.NumFields(), static_cast<FieldNo>(fixture.Fields.size()));
    EXPECT_EQ(t.FieldName(1), "CUSTOMER_NAME_OF_THIRTY_TWO_CHAR");
    // The name is given in lower case here, so the lookup must ignore case over the full 32
    // characters.
    EXPECT_NE(t.FindField("customer_name_of_thirty_two_char"), nullptr);
    EXPECT_EQ(t.FieldType(6), '+');
    EXPECT_EQ(t.FieldWidth(7), 8);
    EXPECT_EQ(t.Header()[28], 1) << "the production index flag as it is";
    EXPECT_EQ(dbase7::LanguageDriverName(t.HeaderBytes()), "DBWINUS0");
    t.OpenTable();
    ASSERT_EQ(t.RecordCount(), 3);
    t.GoTo(1);
    // A character field comes back padded to its width of 12, while the binary fields below give
    // text without padding.
    EXPECT_EQ(t.GetTextByName("CUSTOMER_NAME_OF_THIRTY_TWO_CHAR"), "Zoe" + std::string(9, ' '));
    EXPECT_DOUBLE_EQ(t.GetNumberByName("QTY"), 3.5);
    EXPECT_EQ(t.GetTextByName("COUNT"), "-7");
    EXPECT_EQ(t.GetTextByName("ID"), "1");
    EXPECT_EQ(t.GetTextByName("RATE"), "-0.5");
    EXPECT_EQ(t.GetTextByName("STAMP"), "2024-05-17T13:45:07.250");
    if (version == 0x8C) {
      EXPECT_EQ(t.LoadMemoBytes("NOTE"), "première\r\nseconde");
    }
    // Record 2 is marked deleted, yet GoTo still reads it and its fields.
    t.GoTo(2);
    EXPECT_TRUE(t.IsDeleted());
    EXPECT_EQ(t.GetTextByName("COUNT"), "2147483647");
    EXPECT_EQ(t.GetTextByName("RATE"), "1e+300");
    EXPECT_EQ(t.GetTextByName("STAMP"), "1970-01-01T00:00:00.000");
    if (version == 0x8C) {
      EXPECT_EQ(t.LoadMemoBytes("NOTE"), std::string(700, 'm'));
    }
    // Zero bytes in these three fields mean no value, so the text is empty and not "0" or a date.
    t.GoTo(3);
    EXPECT_EQ(t.GetTextByName("COUNT"), "");
    EXPECT_EQ(t.GetTextByName("RATE"), "");
    EXPECT_EQ(t.GetTextByName("STAMP"), "");
    EXPECT_TRUE(t.Errors.empty());
  }
}

// What is put as text lands as the layout's bytes; a blank record holds zeros in the binary
// fields; an append hands the blank autoincrement field the descriptor's next value and moves it.
TEST(Dbase7TableTest, AppendsWriteTheLayoutsBytesAndHandOutAutoincrements) {
  for (uint8_t version : {uint8_t{0x04}, uint8_t{0x8C}}) {
    SCOPED_TRACE(table_format::HexByte(version));
    TempDir dir;
    const std::string name = dir / "SEVEN";
    Dbase7Table fixture = EveryType(version);
    fixture.Write(name);
    {
      FamilyTable t(name);
      t.OpenTable();
      t.BlankRecord();
      t.PutTextByName("CUSTOMER_NAME_OF_THIRTY_TWO_CHAR", "new");
      t.PutTextByName("COUNT", "-100");
      t.PutTextByName("RATE", "2.5");
      t.PutTextByName("STAMP", "2000-01-01T23:59:59.999");
      t.PutTextByName("COUNT", "1.5");  // no value of I: the field keeps -100
      if (version == 0x8C) t.StoreMemoBytes("NOTE", "neu");
      // The ID bytes are still zero after BlankRecord, so AssignAutoincrements takes 4 from the
      // descriptor, writes 5 back and stores 4 in the record. The next append takes 5 and leaves
      // 6.
      t.AppendRecord();
      EXPECT_EQ(t.RecordNumber(), 4);
      t.BlankRecord();
      t.AppendRecord();  // all blank: only the autoincrement is set
      t.BlankRecord();
      t.PutTextByName("ID", "77");  // given: kept, the descriptor not moved
      t.AppendRecord();
      EXPECT_TRUE(t.Errors.empty());
    }
    // Read after the table's scope has ended, so the expectations compare what lies on disk and
    // not what the table holds in memory.
    Bytes file = testsupport::ReadBytes(name + ".DBF");
    const std::size_t recordLength = fixture.RecordLength();
    // Record numbers start at 1: record 4 begins three record lengths after the header.
    auto record = [&](int n) {
      const std::size_t at = fixture.HeaderLength() + (n - 1) * recordLength;
      return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                   file.begin() + static_cast<std::ptrdiff_t>(at + recordLength));
    };
    // `from` counts from the start of the record, where byte 0 is the deletion flag.
    auto field = [&](const Bytes& r, std::size_t from, std::size_t width) {
      return Bytes(r.begin() + static_cast<std::ptrdiff_t>(from),
                   r.begin() + static_cast<std::ptrdiff_t>(from + width));
    };
    // offsets: flag 1, name 12, QTY 6, DAY 8, OK 1 -> COUNT at 28, ID 32, RATE 36, STAMP 44
    Bytes fourth = record(4), fifth = record(5), sixth = record(6);
    EXPECT_EQ(field(fourth, 28, 4), LongBytes(-100));
    EXPECT_EQ(field(fourth, 32, 4), LongBytes(4)) << "the descriptor's next value";
    EXPECT_EQ(field(fourth, 36, 8), DoubleBytes(2.5));
    // 86,399,999 ms is one millisecond short of a day, 23:59:59.999, so rounding up would show as
    // a wrong time or day.
    EXPECT_EQ(field(fourth, 44, 8), TimestampBytes(DayNumber(1, 1, 2000), 86399999));
    EXPECT_EQ(field(fifth, 28, 4), Bytes(4, 0));
    EXPECT_EQ(field(fifth, 32, 4), LongBytes(5));
    // RATE and STAMP lie side by side, so one span of 16 bytes from offset 36 checks both for
    // zeros.
    EXPECT_EQ(field(fifth, 36, 16), Bytes(16, 0));
    EXPECT_EQ(field(sixth, 32, 4), LongBytes(77));
    // ID is the sixth field, so five descriptors of 48 bytes come before its own. The three
    // appends took 4, took 5 and kept the given 77, which leaves the next value at 6.
    std::span<const uint8_t> idDescriptor(file.data() + dbase7::kDescriptorsAt + 5 * 48, 48);
    EXPECT_EQ(dbase7::NextAutoincrement(idDescriptor), 6u);
    // Three records were there and three were appended. The count's lowest byte is enough for so
    // small a number.
    EXPECT_EQ(file[4], 6) << "the count";
    EXPECT_EQ(file.back(), 0x1A);
    FamilyTable again(name);
    again.OpenTable();
    again.GoTo(4);
    EXPECT_EQ(again.GetTextByName("STAMP"), "2000-01-01T23:59:59.999");
    if (version == 0x8C) {
      EXPECT_EQ(again.LoadMemoBytes("NOTE"), "neu");
    }
    EXPECT_TRUE(again.Errors.empty());
  }
}

// Stations that append at the same time never get the same autoincrement value: each value is
// taken from the descriptor and moved on under the append region.
TEST(Dbase7TableTest, StationsAppendingAtOnceGetDistinctAutoincrements) {
  TempDir dir;
  const std::string name = dir / "SHARED";
  Dbase7Table fixture;
  fixture.Fields = {{"STATION", 'C', 2}, {"ID", '+', 4, 0, 1}};
  fixture.Write(name);
  constexpr int kStations = 4;
  constexpr int kPerStation = 500;
  std::vector<std::unique_ptr<Child>> stations;
  for (int s = 1; s <= kStations; ++s) {
    // Each child opens the table itself, so the stations share nothing but the file. `s` is
    // captured by value because the loop variable moves on.
    stations.push_back(std::make_unique<Child>([&, s](Child& self) {
      self.Hear();
      FamilyTable t(name);
      t.OpenTable();
      for (int i = 0; i < kPerStation; ++i) {
        t.BlankRecord();
        t.PutTextByName("STATION", std::to_string(s));
        t.AppendRecord();
      }
      // An append that failed shows up as exit code 2, which the parent's Wait expectation
      // reports.
      return t.Errors.empty() ? 0 : 2;
    }));
  }
  // The stations are told to start in one loop and awaited in another. Waiting inside the first
  // loop would let each station finish before the next began, and no appends would overlap.
  for (auto& s : stations) s->Send("go");
  for (auto& s : stations) EXPECT_EQ(s->Wait(), 0);
  FamilyTable t(name);
  t.OpenTable();
  ASSERT_EQ(t.RecordCount(), kStations * kPerStation);
  // Equal values collapse in a set, so its size reaches 2000 only if no two records share an ID.
  std::set<std::string> ids;
  for (RecordNo n = 1; n <= t.RecordCount(); ++n) {
    t.GoTo(n);
    ids.insert(t.GetTextByName("ID"));
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kStations * kPerStation));
  // The set sorts as text: "1" comes before "10" and "2", so it is first if it was handed out at
  // all.
  EXPECT_EQ(*ids.begin(), "1");
  // ID is the second field, 48 bytes after the first descriptor. Starting at 1, 2000 appends must
  // leave 2001: together with the distinct IDs this shows that no value was lost or skipped.
  EXPECT_EQ(dbase7::NextAutoincrement(
                std::span<const uint8_t>(t.HeaderBytes().data() + dbase7::kDescriptorsAt + 48, 48)),
            static_cast<uint32_t>(kStations * kPerStation + 1));
}

// Headers that contradict the file are refused with a note that says so; nothing crashes.
struct HostileCase {
  const char* Label;
  // Changes the bytes of a well-formed table in place, and may shorten them, before they are
  // written to disk.
  std::function<void(Dbase7Table&, Bytes&)> Damage;
  const char* Note;  // a part of the note
};

TEST(Dbase7TableTest, HostileHeadersAreRefusedWithANote) {
  // The offsets follow from the layout: two descriptors of 48 bytes start at 68, the terminator is
  // at 164 and the properties structure starts at 165. Header bytes 8 and 9 hold the header
  // length, low byte first.
  const HostileCase cases[] = {
      {"descriptors past the header length",
       [](Dbase7Table&, Bytes& f) {
         f[8] = static_cast<uint8_t>(68 + 48 + 10);  // room for one descriptor, not the second
         f[9] = 0;
       },
       "no descriptor terminator"},
      {"descriptors past the file", [](Dbase7Table&, Bytes& f) { f.resize(68 + 48 + 20); },
       "contradicts the file"},
      {"properties past the file", [](Dbase7Table&, Bytes& f) { f.resize(68 + 2 * 48 + 1 + 10); },
       "the file holds 10 after the terminator"},
      {"properties size past the header",
       [](Dbase7Table&, Bytes& f) {
         // Bytes 14 and 15 of the structure are its size, low byte first: 36 becomes 7FFFh, or
         // 32,767, far more than the header has room for.
         f[68 + 2 * 48 + 1 + 14] = 0xFF;
         f[68 + 2 * 48 + 1 + 15] = 0x7F;
       },
       "reaches past the header"},
      {"a descriptor array past the structure",
       [](Dbase7Table&, Bytes& f) { f[68 + 2 * 48 + 1] = 200; }, "lie outside"},
      {"fields wider than the record", [](Dbase7Table&, Bytes& f) { f[68 + 33] = 200; },
       "contradicts the file"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir dir;
    const std::string name = dir / "BAD";
    Dbase7Table t;
    t.Fields = {{"NAME", 'C', 10}, {"N", 'I', 4}};
    // The structure adds up to 36 bytes: a head of 16, one property descriptor of 15 at offset 16
    // and 5 bytes of data at 31. Its offsets agree with each other, so the refusal comes from the
    // case's own damage.
    Bytes props(16 + 15 + 5, 0);
    props[0] = 1;    // one standard property
    props[2] = 16;   // at 16
    props[12] = 31;  // data at 31
    props[14] = static_cast<uint8_t>(props.size());
    t.Properties = props;
    t.Records = {{Cat({TextBytes("a", 10), LongBytes(1)})}};
    Bytes file = t.TableBytes();
    c.Damage(t, file);
    testsupport::WriteText(name + ".DBF", std::string(file.begin(), file.end()));
    FamilyTable table(name);
    EXPECT_EQ(table.Errors, (ErrorList{{1001, 1204}}));
    // The error codes are the same for each case, so the note is what shows that the right check
    // refused the table.
    EXPECT_NE(table.Note().find(c.Note), std::string::npos) << table.Note();
    EXPECT_NE(table.Note().find("04h (dBASE 7)"), std::string::npos) << table.Note();
  }
  // The same table undamaged opens.
  TempDir dir;
  Dbase7Table good;
  good.Fields = {{"NAME", 'C', 10}};
  // The smallest structure: three counts of zero, with each offset and the size itself at 16, the
  // end of the head.
  good.Properties = Bytes{0, 0, 16, 0, 0, 0, 16, 0, 0, 0, 16, 0, 16, 0, 16, 0};
  good.Write(dir / "GOOD");
  FamilyTable table(dir / "GOOD");
  EXPECT_TRUE(table.Errors.empty()) << table.Note();
}

// Random bytes in a dBASE 7 header: an open either refuses the table (1001) or reads it, and a
// read of every record and field stays inside the file (the sanitizer build checks the reads).
TEST(Dbase7TableTest, RandomHeaderBytesNeverCrash) {
  // The fixed seed makes the rounds repeat exactly, so a failing round can be run again.
  std::mt19937 rng(11);
  Dbase7Table t = EveryType(0x04);
  const Bytes original = t.TableBytes();
  for (int round = 0; round < 300; ++round) {
    Bytes file = original;
    // One to six bytes are changed in a fresh copy, so damage does not pile up from round to
    // round.
    const int changes = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < changes; ++k) {
      // Positions reach 8 bytes past the header, so a few changes fall on the terminator's far
      // side, in the first record.
      std::size_t at = rng() % std::min<std::size_t>(file.size(), t.HeaderLength() + 8u);
      file[at] = static_cast<uint8_t>(rng());
    }
    // About one round in four also cuts the file, to any length from 0 up to one byte less than it
    // had.
    if (rng() % 4 == 0) file.resize(rng() % file.size());
    TempDir dir;
    testsupport::WriteText(dir / "R.DBF", std::string(file.begin(), file.end()));
    FamilyTable table(dir / "R");
    if (!table.Errors.empty()) {
      EXPECT_EQ(table.Errors.front().first, 1001) << round;
      continue;
    }
    table.OpenTable();
    for (RecordNo n = 1; n <= table.RecordCount(); ++n) {
      table.GoTo(n);
      // The texts are thrown away: random bytes have no expected value, and what counts is that
      // reading them stays in bounds.
      for (FieldNo f = 1; f <= table.NumFields(); ++f) (void)table.GetTextByNumber(f);
    }
  }
}

// 04h with 32-byte descriptors and 84h are dBASE IV tables as Perl's XBase writes them: the
// family reads them as such.
TEST(Dbase7TableTest, XBasesDbaseFourVersionsAreDbaseFourTables) {
  for (uint8_t version : {uint8_t{0x04}, uint8_t{0x84}}) {
    SCOPED_TRACE(table_format::HexByte(version));
    TempDir dir;
    const std::string name = dir / "FOUR";
    testsupport::CreateTable(name, {{"NAME", 'C', 10}, {"RATE", 'F', 8, 3}, {"NOTE", 'M', 10}});
    Bytes file = testsupport::ReadBytes(name + ".DBF");
    // Only the version byte changes, the descriptors stay 32 bytes long. EveryType writes 04h too,
    // with 48-byte descriptors, so the version alone cannot tell the two layouts apart.
    file[0] = version;
    testsupport::WriteText(name + ".DBF", std::string(file.begin(), file.end()));
    FamilyTable t(name);
    ASSERT_TRUE(t.Errors.empty()) << t.Note();
    EXPECT_FALSE(t.IsDbase7());
    EXPECT_EQ(t.NumFields(), 3);
    EXPECT_EQ(t.FieldName(2), "RATE");
    // Both tables have a NOTE field, but a memo file is expected for 84h alone: the version byte
    // decides, not the field list.
    EXPECT_EQ(version == 0x84, t.Memo() != nullptr);
  }
}

}  // namespace
}  // namespace engine
