// dbftool on dBASE 7 tables (04h, 8Ch) that testsupport writes byte for byte from the published
// layout: info, dump in JSON and CSV, append of what dump wrote, check of sound and hostile
// headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dbftool/dbftool_fixture.h"
#include "testsupport/dbase7_tables.h"

namespace dbftool_test {
namespace {

namespace fs = std::filesystem;
using testsupport::Dbase7Table;
using testsupport::DoubleBytes;
using testsupport::LongBytes;
using testsupport::TextBytes;
using testsupport::TimestampBytes;
using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given, so that a record can be spelled out field by field. A part
// may be empty, as note1 is for version 04h, and then adds nothing.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Splits at each '\n' and drops it. A text ending in a newline gives no empty last element, so the
// tests count records by counting lines; a '\r' would stay on its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// 17 May 2024 is day 2460448.
constexpr int32_t kDay = 2460448;

// The table the tests start from: record 2 is deleted and blank in AMOUNT, COUNT, RATE and STAMP,
// and the autoincrement's next value is 3, after the 1 and 2 in use. 8Ch adds a seventh field,
// NOTE, and a memo. A change to the fields here moves the offsets and the messages expected
// further down.
Dbase7Table Fixture(uint8_t version) {
  Dbase7Table t;
  t.Version = version;
  t.ProductionIndex = 1;
  t.LanguageDriverName = "DB437US0";
  t.LanguageDriverId = 0x01;
  t.Fields = {{"CUSTOMER_NAME", 'C', 8}, {"AMOUNT", 'N', 6, 2}, {"COUNT", 'I', 4},
              {"ID", '+', 4, 0, 3},      {"RATE", 'O', 8},      {"STAMP", '@', 8}};
  if (version == 0x8C) t.Fields.push_back({"NOTE", 'M', 10});
  // For 04h both are empty vectors, so one list of parts serves both versions: a record is 39
  // bytes long without NOTE and 49 with its ten.
  const Bytes note1 = version == 0x8C ? TextBytes("         1", 10) : Bytes{};
  const Bytes none = version == 0x8C ? TextBytes("", 10) : Bytes{};
  // The time is in milliseconds since midnight: 13:45:07.250 is 49507.25 seconds, hence 49507250.
  // The zero bytes in Bob's I, O and @ fields are the blank value, which dump shows as empty
  // texts.
  t.Records = {
      {Cat({TextBytes("Ann", 8), TextBytes("  1.50", 6), LongBytes(-42), LongBytes(1),
            DoubleBytes(0.1), TimestampBytes(kDay, 49507250), note1})},
      {Cat({TextBytes("Bob", 8), TextBytes("", 6), Bytes(4, 0), LongBytes(2), Bytes(8, 0),
            Bytes(8, 0), none}),
       true},
  };
  // one standard property (a required field), its 15-byte descriptor, no data
  t.Properties = {1, 0, 16, 0, 0, 0, 31, 0, 0, 0, 31, 0, 31, 0, 31, 0};
  // The sixteen bytes above are eight little-endian words: 1 standard at offset 16, 0 custom at
  // 31, 0 referential at 31, data at 31, whole size 31. Sixteen plus one descriptor of fifteen
  // make 31, so the last word and this length must change together.
  t.Properties.resize(31, 0);
  if (version == 0x8C) t.Memos = {"first line\r\nsecond line"};
  return t;
}

// The tests write SEVEN and name it seven on the command line, so every run also goes through the
// lookup that ignores case.
class Dbase7Test : public DbftoolFixture {
 protected:
  void Write(const Dbase7Table& t, const std::string& base = "SEVEN") { t.Write(dir_ / base); }
  Bytes File(const std::string& name) { return testsupport::ReadBytes(dir_ / name); }
};

// The top lines are compared by position, so a line added there in Info shifts them; field lines
// are searched for anywhere. CUSTOMER_NAME has 13 characters and overruns the ten-wide name
// column, which pushes the rest of its line to the right.
TEST_F(Dbase7Test, InfoNamesTheKindTheIndexFlagTheLanguageDriverAndTheProperties) {
  for (uint8_t version : {uint8_t{0x04}, uint8_t{0x8C}}) {
    SCOPED_TRACE(static_cast<int>(version));
    Write(Fixture(version));
    const std::string out = Ok({"info", "seven"});
    std::vector<std::string> lines = Lines(out);
    // An assertion that stops the test, because the indexes below would reach past the end of a
    // shorter vector.
    ASSERT_GE(lines.size(), 10u) << out;
    EXPECT_EQ(lines[0], version == 0x04 ? "version:       04h (dBASE 7)"
                                        : "version:       8Ch (dBASE 7 with memo)");
    EXPECT_EQ(lines[1], "last update:   2026-12-31");
    EXPECT_EQ(lines[2], "records:       2");
    EXPECT_EQ(lines[5], "code page:     437 (language driver 01h)");
    EXPECT_EQ(lines[6], "production index: yes (.MDX)");
    EXPECT_EQ(lines[7], "language driver name: DB437US0");
    EXPECT_EQ(lines[8], "field properties: 1 standard, 0 custom, 0 referential integrity");
    EXPECT_NE(out.find("    1  CUSTOMER_NAME  C    8   0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    4  ID          +    4   0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    6  STAMP       @    8   0\n"), std::string::npos) << out;
  }
}

// Binary fields dump as their canonical texts, in JSON and CSV; appending what dump wrote gives
// records of the same bytes (the autoincrement given is kept).
TEST_F(Dbase7Test, DumpShowsCanonicalTextsThatAppendWritesBackAsTheSameBytes) {
  for (uint8_t version : {uint8_t{0x04}, uint8_t{0x8C}}) {
    SCOPED_TRACE(static_cast<int>(version));
    const Dbase7Table fixture = Fixture(version);
    Write(fixture);
    const std::string json = Ok({"dump", "seven"});
    std::vector<std::string> records = Lines(json);
    ASSERT_EQ(records.size(), 2u);
    // The memo is stored with \r\n and dumped with \n. NOTE itself keeps the block number, and the
    // text stands under "memos", which is empty for 04h.
    const std::string memos =
        version == 0x8C ? R"("NOTE":"         1"},"memos":{"NOTE":"first line\nsecond line"}})"
                        : R"(},"memos":{}})";
    EXPECT_EQ(
        records[0],
        R"({"recno":1,"deleted":false,"fields":{"CUSTOMER_NAME":"Ann     ","AMOUNT":"  1.50",)"
        R"("COUNT":"-42","ID":"1","RATE":"0.1","STAMP":"2024-05-17T13:45:07.250")" +
            std::string(version == 0x8C ? "," : "") + memos);
    EXPECT_NE(records[1].find(R"("COUNT":"","ID":"2","RATE":"","STAMP":"")"), std::string::npos)
        << records[1];
    // --deleted is needed for the way back: without the _deleted column the CSV would not say that
    // Bob is deleted, and his copy would differ from record 2 in its first byte. JSON has
    // "deleted" in every record.
    const std::string csv = Ok({"dump", "seven", "--format", "csv", "--deleted"});
    EXPECT_NE(csv.find("\r\nAnn,1.50,-42,1,0.1,2024-05-17T13:45:07.250,"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\r\nBob,,,2,,,"), std::string::npos) << csv;

    // The dumped records appended to the same table: the new ones hold the old ones' bytes.
    Ok({"append", "seven"}, json);
    // The table now holds six records: 1 and 2 as written, 3 and 4 from the JSON, 5 and 6 from the
    // CSV.
    Ok({"append", "seven", "--format", "csv"}, csv);
    const Bytes file = File("SEVEN.DBF");
    const std::size_t at = fixture.HeaderLength(), length = fixture.RecordLength();
    // Counts records from 1. For 04h the header is 388 bytes and a record 39, so record 3 starts
    // at 388 + 2 * 39 = 466.
    auto record = [&](std::size_t n) {
      return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + (n - 1) * length),
                   file.begin() + static_cast<std::ptrdiff_t>(at + n * length));
    };
    // The 1 is the end-of-file byte after the last record; a second one left between old and new
    // records would show up here.
    ASSERT_EQ(file.size(), at + 6 * length + 1);
    // The deletion flag and the six fields before NOTE: 39, the offset at which the memo's block
    // number starts in an 8Ch record.
    const std::size_t memoAt = 1 + 8 + 6 + 4 + 4 + 8 + 8;
    for (std::size_t copy : {3u, 5u}) {
      for (std::size_t n : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "record " << copy + n - 1 << " of " << n);
        Bytes want = record(n), got = record(copy + n - 1);
        if (version == 0x8C) {  // the memo is written anew, at another block
          want.resize(memoAt);
          got.resize(memoAt);
        }
        EXPECT_EQ(got, want);
      }
    }
    EXPECT_EQ(Lines(Ok({"dump", "seven"})).size(), 6u);
    EXPECT_EQ(Ok({"check", "seven"}), "SEVEN.DBF: clean\n");
    // The next version is written under the same base name, so neither file may be left over;
    // removing a file that does not exist is no error.
    fs::remove(dir_ / "SEVEN.DBF");
    fs::remove(dir_ / "SEVEN.DBT");
  }
}

// pack keeps the live records and the header as it was: the properties, the language driver, the
// autoincrement's next value; the memos of the records kept.
TEST_F(Dbase7Test, PackKeepsTheHeaderAndTheLiveRecords) {
  for (uint8_t version : {uint8_t{0x04}, uint8_t{0x8C}}) {
    SCOPED_TRACE(static_cast<int>(version));
    const Dbase7Table fixture = Fixture(version);
    Write(fixture);
    // Taken before the pack, and record 1 is the one that survives. For 8Ch the line includes
    // block number 1, so the comparison after the pack also requires the memo to land in block 1
    // of the new memo file.
    const std::string first = Lines(Ok({"dump", "seven"}))[0];
    testsupport::ProcessResult r = Run({"pack", "seven"});
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    const Bytes file = File("SEVEN.DBF"), original = fixture.TableBytes();
    ASSERT_EQ(file.size(), fixture.HeaderLength() + fixture.RecordLength() + 1u);
    // The record count is stored low byte first. The date of the last update in bytes 1 to 3 is
    // left out of the comparisons, since a rewrite may change it.
    EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 8), (Bytes{1, 0, 0, 0})) << "the count";
    EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + fixture.HeaderLength()),
              Bytes(original.begin() + 8, original.begin() + fixture.HeaderLength()));
    EXPECT_EQ(Lines(Ok({"dump", "seven"})), std::vector<std::string>{first});
    EXPECT_EQ(Ok({"check", "seven"}), "SEVEN.DBF: clean\n");
    fs::remove(dir_ / "SEVEN.DBF");
    fs::remove(dir_ / "SEVEN.DBT");
  }
}

// The typed form: I and + are whole numbers, O a number, @ a date and time; appending what it
// dumped writes the same bytes, a blank autoincrement gets the next value.
TEST_F(Dbase7Test, TheTypedFormGivesNumbersAndTimestampsAndTakesThemBack) {
  const Dbase7Table fixture = Fixture(0x04);
  Write(fixture);
  const std::string typed = Ok({"dump", "seven", "--typed"});
  EXPECT_EQ(typed, R"({"recno":1,"deleted":false,"fields":{"CUSTOMER_NAME":"Ann","AMOUNT":1.50,)"
                   R"("COUNT":-42,"ID":1,"RATE":0.1,"STAMP":"2024-05-17T13:45:07.250"}})"
                   "\n"
                   R"({"recno":2,"deleted":true,"fields":{"CUSTOMER_NAME":"Bob","AMOUNT":null,)"
                   R"("COUNT":null,"ID":2,"RATE":null,"STAMP":null}})"
                   "\n");
  Ok({"append", "seven", "--typed"}, typed);
  Ok({"append", "seven", "--typed"},
     R"({"fields":{"COUNT":2147483647,"RATE":-1e-300,"STAMP":"1970-01-01T00:00:00.000"}})"
     "\n");
  const Bytes file = File("SEVEN.DBF");
  const std::size_t at = fixture.HeaderLength(), length = fixture.RecordLength();
  auto record = [&](std::size_t n) {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + (n - 1) * length),
                 file.begin() + static_cast<std::ptrdiff_t>(at + n * length));
  };
  EXPECT_EQ(record(3), record(1));
  EXPECT_EQ(record(4), record(2));
  // The leading blank marks a live record, and the fields left out are blank. ID is 3 because the
  // 1 and 2 given in the records before it did not move the next value. Day 2440588 is 1 January
  // 1970.
  EXPECT_EQ(record(5), Cat({{' '},
                            TextBytes("", 8),
                            TextBytes("", 6),
                            LongBytes(2147483647),
                            LongBytes(3),
                            DoubleBytes(-1e-300),
                            TimestampBytes(2440588, 0)}));
  // One above the largest value. The range is symmetric, so -2147483648 is refused as well,
  // although 32 bits could hold it.
  testsupport::ProcessResult r =
      Run({"append", "seven", "--typed"}, R"({"fields":{"COUNT":2147483648}})"
                                          "\n");
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Err.find("is no whole number from -2147483647 to 2147483647"), std::string::npos)
      << r.Err;
  r = Run({"append", "seven", "--typed"}, R"({"fields":{"STAMP":"2024-05-17"}})"
                                          "\n");
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Err.find("is no date and time"), std::string::npos) << r.Err;
}

// Value is raw JSON, quotes included, so a case chooses between a text ("1.5" in quotes) and a
// number or a literal. Says is a part of the message, not the whole of it.
struct RefusedValue {
  const char* Field;
  const char* Value;
  const char* Says;
};

TEST_F(Dbase7Test, AppendRefusesTextsThatAreNoValueOfTheBinaryType) {
  Write(Fixture(0x04));
  const RefusedValue cases[] = {
      {"COUNT", R"("1.5")", "is no whole number from -2147483647 to 2147483647"},
      {"COUNT", R"(-2147483648)", "is no whole number from -2147483647 to 2147483647"},
      {"ID", R"("x")", "is no whole number"},
      {"RATE", R"("1,5")", "is no number"},
      {"STAMP", R"("2024-02-30T00:00:00.000")", "is no timestamp"},
      {"STAMP", R"(true)", "is not a number or a text"},
  };
  // Compared after each case: a refused line must leave the file byte for byte as it was, the
  // count and the date in the header included.
  const Bytes before = File("SEVEN.DBF");
  for (const RefusedValue& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " " + c.Value);
    testsupport::ProcessResult r = Run(
        {"append", "seven"}, std::string(R"({"fields":{")") + c.Field + "\":" + c.Value + "}}\n");
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    EXPECT_EQ(File("SEVEN.DBF"), before);
  }
  // An autoincrement field left out gets the next value; JSON numbers are taken as well.
  Ok({"append", "seven"}, R"({"fields":{"COUNT":7,"RATE":-2.5,"STAMP":0}})"
                          "\n");
  std::vector<std::string> records = Lines(Ok({"dump", "seven"}));
  ASSERT_EQ(records.size(), 3u);
  // The number 0 is a value for STAMP and dumps as "0"; only the eight zero bytes of a blank field
  // dump as an empty text.
  EXPECT_NE(records[2].find(R"("COUNT":"7","ID":"3","RATE":"-2.5","STAMP":"0")"), std::string::npos)
      << records[2];
}

// Damaged dBASE 7 headers: check names what is wrong, dump refuses the table with 1001; neither
// crashes.
struct HeaderDamage {
  const char* Label;
  std::size_t At;  // the byte changed
  uint8_t Value;
  std::size_t Cut;  // the file's length afterwards, 0: as it is
  // The whole line that check must print, exactly once; other findings may stand beside it.
  const char* Finding;
};

TEST_F(Dbase7Test, CheckFindsWhatIsWrongWithADamagedHeader) {
  const Dbase7Table fixture = Fixture(0x04);
  // Six descriptors of 48 bytes from byte 68 put the terminator at 356 and the properties
  // structure at 357.
  const std::size_t props = 68 + 6 * 48 + 1;
  // Byte 15 is the high byte of the size word: 40h above 1Fh makes 401Fh, 16415. Five descriptors
  // of 15 bytes from offset 16 would end at 91, past the 31 there are. The cut at 367 falls short
  // of the 388 bytes of the header.
  const HeaderDamage cases[] = {
      {"properties size past the header", props + 15, 0x40, 0,
       "SEVEN.DBF: header: the field properties structure's size 16415 reaches past the header "
       "(31 bytes after the terminator)"},
      {"descriptor array past the structure", props, 5, 0,
       "SEVEN.DBF: header: the standard property descriptors (5 at offset 16) lie outside the "
       "field properties structure (31 bytes)"},
      {"file cut inside the properties", 0, 0, props + 10,
       "SEVEN.DBF: header: header length 388 reaches past the end of the file (367 bytes)"},
      {"an I field 6 wide", 68 + 2 * 48 + 33, 6, 0,
       "SEVEN.DBF: field 3 (\"COUNT\"): a field of type I is 4 wide, not 6"},
      {"terminator gone", 68 + 6 * 48, 0x20, 0,
       "SEVEN.DBF: header: no descriptor terminator 0Dh before the end of the header (byte 388)"},
  };
  for (const HeaderDamage& c : cases) {
    SCOPED_TRACE(c.Label);
    Bytes file = fixture.TableBytes();
    if (c.Cut != 0)
      file.resize(c.Cut);
    else
      file[c.At] = c.Value;
    testsupport::WriteText(dir_ / "SEVEN.DBF", std::string(file.begin(), file.end()));
    testsupport::ProcessResult r = Run({"check", "seven"});
    EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
    std::vector<std::string> lines = Lines(r.Out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.Finding), 1) << r.Out;
    testsupport::ProcessResult dump = Run({"dump", "seven"});
    // An exit status keeps only the low byte, 233 here, so the full number is looked for in the
    // error text too.
    EXPECT_EQ(dump.ExitCode, 1001 & 0xFF) << dump.Err;
    EXPECT_NE(dump.Err.find("run-time error 1001"), std::string::npos) << dump.Err;
  }
}

}  // namespace
}  // namespace dbftool_test
