#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "dbftool/dbftool.h"
#include "dbftool/dbftool_fixture.h"
#include "dbftool/json_records.h"
#include "platform/cp437.h"
#include "testsupport/running_process.h"
#include "testsupport/test_support.h"

namespace {

using Json = nlohmann::ordered_json;
using testsupport::ProcessResult;

// One field of five different types. A record takes 1 + 20 + 8 + 8 + 1 + 10 = 48 bytes with its
// deletion flag, and the header 32 + 5 * 32 + 1 = 193; the info test expects these numbers, so a
// change here must be carried over there.
const std::vector<std::string> kMemoTableFields = {"NAME:C:20", "QTY:N:8:2", "DAY:D", "OK:L",
                                                   "NOTE:M"};

// Adds the JSON view of a table to the fixture: Dump parses what the program printed, and Lines
// turns records back into input for append.
class DbftoolTest : public dbftool_test::DbftoolFixture {
 protected:
  // Goes through Ok, so a dump that fails or writes to standard error fails the test as well. A
  // line that is not JSON makes parse throw, which also ends the test as failed. The ordered JSON
  // type keeps members in the order printed, so comparing "fields" compares the field order too.
  std::vector<Json> Dump(const std::string& table) {
    std::vector<Json> records;
    std::istringstream out(Ok({"dump", table}));
    std::string line;
    while (std::getline(out, line)) records.push_back(Json::parse(line));
    return records;
  }

  // The inverse of Dump: one compact object per line. A line end inside a memo comes out as the
  // escape \n, so a record stays on one input line.
  static std::string Lines(const std::vector<Json>& records) {
    std::string text;
    for (const Json& r : records) text += r.dump() + "\n";
    return text;
  }
};

// A line of words of exactly `length` characters, with a letter of code page 437 in it.
std::string WordLine(std::size_t length) {
  // The accented letters take two bytes in UTF-8 but one in code page 437, so the stored text is
  // shorter than the text given.
  const std::vector<std::string> words = {"le",    "catalogue", "écrit", "une",
                                          "ligne", "très",      "longue"};
  std::string text;
  // Builds at least 20 bytes more than asked for, so that the cut below can move forward past a
  // letter's second byte and still lie inside the text.
  for (std::size_t i = 0; text.size() < length + 20; ++i) text += words[i % words.size()] + " ";
  // Cut by bytes; keep the UTF-8 whole by cutting only at a blank or an ASCII letter.
  std::size_t cut = length;
  while ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  // The cut now lies where a character begins, so no letter loses its second byte here.
  text.resize(cut);
  text.back() = '.';
  return text;
}

// ----------------------------------------------------------------------- round trips

struct RoundTripCase {
  // Names the case in the failure trace.
  const char* Label;
  Json Input;           // the line given to append
  Json ExpectedFields;  // the fields that dump shows
  // The flag that dump must show; false also for input without a "deleted" member.
  bool ExpectedDeleted;
  // An object from field name to text, and an empty object for a record without a memo.
  Json ExpectedMemos;
};

// The order of the cases matters, because the expected block numbers in NOTE follow from it. All
// cases go into one table, and the memos start at blocks 1, 2, 4, 6 and 7: the two long ones take
// two blocks of 512 bytes, the others one. A case added or moved shifts the numbers after it.
std::vector<RoundTripCase> RoundTripCases() {
  // A field left out of the input is stored as blanks over its full width, 20 for NAME.
  const std::string blank20(20, ' ');
  // The 600 UTF-8 bytes hold 28 accented letters, so 572 bytes are stored; with its line ends and
  // "fin" the memo has 579. That is more than 512, so it fills blocks 2 and 3.
  const std::string longWords = WordLine(600);
  // 600 ASCII bytes need two blocks, 4 and 5, which is why the next memo is expected at 6.
  const std::string longWord(600, 'w');
  return {
      {"all types",
       {{"recno", 7},
        {"fields", {{"NAME", "Café crème"}, {"QTY", "3.5"}, {"DAY", "20240517"}, {"OK", "T"}}},
        {"memos", {{"NOTE", "première ligne\nseconde ligne é\n"}}}},
       {{"NAME", "Café crème          "},
        {"QTY", "    3.50"},
        {"DAY", "20240517"},
        {"OK", "T"},
        {"NOTE", "         1"}},
       false,
       {{"NOTE", "première ligne\nseconde ligne é\n"}}},
      {"deleted record with blank fields",
       {{"deleted", true}},
       {{"NAME", blank20},
        {"QTY", "        "},
        {"DAY", "        "},
        {"OK", " "},
        {"NOTE", "          "}},
       true,
       Json::object()},
      {"field names in lower case, a text as long as its field",
       {{"fields", {{"name", "abcdefghijklmnopqrst"}, {"qty", "-12.25"}, {"ok", "F"}}}},
       {{"NAME", "abcdefghijklmnopqrst"},
        {"QTY", "  -12.25"},
        {"DAY", "        "},
        {"OK", "F"},
        {"NOTE", "          "}},
       false,
       Json::object()},
      {"a memo line of 600 characters",
       {{"fields", {{"NAME", "long"}}}, {"memos", {{"NOTE", longWords + "\nfin\n"}}}},
       {{"NAME", "long" + std::string(16, ' ')},
        {"QTY", "        "},
        {"DAY", "        "},
        {"OK", " "},
        {"NOTE", "         2"}},
       false,
       {{"NOTE", longWords + "\nfin\n"}}},
      // A run without blanks is stored as it is, without soft line ends.
      {"a memo word of 600 characters",
       {{"fields", {{"NAME", "word"}}}, {"memos", {{"NOTE", longWord}}}},
       {{"NAME", "word" + std::string(16, ' ')},
        {"QTY", "        "},
        {"DAY", "        "},
        {"OK", " "},
        {"NOTE", "         4"}},
       false,
       {{"NOTE", longWord}}},
      {"empty memo lines, a last line without its newline",
       {{"fields", {{"NAME", "empty lines"}}}, {"memos", {{"NOTE", "\n\nx\n\ny"}}}},
       {{"NAME", "empty lines" + std::string(9, ' ')},
        {"QTY", "        "},
        {"DAY", "        "},
        {"OK", " "},
        {"NOTE", "         6"}},
       false,
       {{"NOTE", "\n\nx\n\ny"}}},
      // A carriage return is a character of its own; so is ì (8Dh), which is a soft line end
      // only when a line feed follows it, and '\n' is always stored as CR LF.
      {"carriage returns and ì in a memo",
       {{"fields", {{"NAME", "cr"}}}, {"memos", {{"NOTE", "a\r\nb\rc\r Portofino ì\nì\rì"}}}},
       {{"NAME", "cr" + std::string(18, ' ')},
        {"QTY", "        "},
        {"DAY", "        "},
        {"OK", " "},
        {"NOTE", "         7"}},
       false,
       {{"NOTE", "a\r\nb\rc\r Portofino ì\nì\rì"}}},
      {"an empty memo text stores no memo",
       {{"fields", {{"NAME", "no memo"}}}, {"memos", {{"NOTE", ""}}}},
       {{"NAME", "no memo" + std::string(13, ' ')},
        {"QTY", "        "},
        {"DAY", "        "},
        {"OK", " "},
        {"NOTE", "          "}},
       false,
       Json::object()},
  };
}

// The block numbers above are those of the first block format, where every memo of these
// cases takes the blocks from the end of the file; the second format's free list gives the
// same numbers here, as nothing is ever freed.
TEST_F(DbftoolTest, CreateAppendDumpRoundTripsEveryFieldTypeInBothMemoFormats) {
  // The expected values are the same for both formats, so the format shows only in the version
  // byte at the end of the loop.
  for (bool memo83 : {true, false}) {
    SCOPED_TRACE(memo83 ? "83h" : "8Bh");
    const std::string table = memo83 ? "t83" : "t8b";
    Create(table, kMemoTableFields, memo83);
    std::vector<RoundTripCase> cases = RoundTripCases();
    std::string input;
    // All cases go through a single append run, so later memos are placed behind the earlier ones
    // of the same run.
    for (const RoundTripCase& c : cases) input += c.Input.dump() + "\n";
    Ok({"append", table}, input);

    std::vector<Json> records = Dump(table);
    // A fatal check, since the loop below indexes records by the number of cases.
    ASSERT_EQ(records.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].Label);
      // The record number comes from the position in the file. The first case gives "recno" 7 and
      // must still come out as record 1.
      EXPECT_EQ(records[i]["recno"], i + 1);
      EXPECT_EQ(records[i]["deleted"], cases[i].ExpectedDeleted);
      EXPECT_EQ(records[i]["fields"], cases[i].ExpectedFields);
      EXPECT_EQ(records[i]["memos"], cases[i].ExpectedMemos);
    }
    // The argument has no capital extension to follow, so create names the file with a lower-case
    // ".dbf".
    std::vector<uint8_t> dbf = testsupport::ReadBytes(dir_ / (table + ".dbf"));
    ASSERT_FALSE(dbf.empty());
    EXPECT_EQ(dbf[0], memo83 ? 0x83 : 0x8B);
  }
}

// Dump output must be valid input for append as it stands, with its "recno" members, padded texts
// and block numbers in NOTE. The second table uses the other memo format; the two dumps can still
// be equal because both memo files start out new and hand out the same block numbers.
TEST_F(DbftoolTest, ADumpAppendedToANewTableDumpsTheSame) {
  Create("first", kMemoTableFields);
  std::string input;
  for (const RoundTripCase& c : RoundTripCases()) input += c.Input.dump() + "\n";
  Ok({"append", "first"}, input);
  std::string firstDump = Ok({"dump", "first"});

  Create("second", kMemoTableFields, /*memo83=*/true);
  Ok({"append", "second"}, firstDump);
  EXPECT_EQ(Ok({"dump", "second"}), firstDump);
}

TEST_F(DbftoolTest, DumpShowsCodePage437AsUtf8AndKeepsControlBytes) {
  Create("cp", {"TEXT:C:12"});
  // Every byte 80h-FFh of a field comes out as its character and goes back in as that byte.
  Json in = {{"fields", {{"TEXT", "àéèçÇÑ½░▓█αß"}}}};
  Ok({"append", "cp"}, in.dump() + "\n");
  std::vector<Json> records = Dump("cp");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["fields"]["TEXT"], "àéèçÇÑ½░▓█αß");
  std::vector<uint8_t> dbf = testsupport::ReadBytes(dir_ / "cp.dbf");
  const std::vector<uint8_t> expected = {0x85, 0x82, 0x8A, 0x87, 0x80, 0xA5,
                                         0xAB, 0xB0, 0xB2, 0xDB, 0xE0, 0xE1};
  // The header takes 32 bytes, one field descriptor 32 and the terminator 1, so the record starts
  // at offset 65. Its deletion flag comes first, which puts the 12 bytes of TEXT at offsets 66 to
  // 77.
  ASSERT_GE(dbf.size(), 65u + 1 + 12);
  EXPECT_EQ(std::vector<uint8_t>(dbf.begin() + 66, dbf.begin() + 78), expected);
  // With --lenient a character without a code page 437 form is stored as '?'.
  ProcessResult lenient =
      Run({"append", "cp", "--lenient"}, Json({{"fields", {{"TEXT", "€ ok"}}}}).dump() + "\n");
  // A value that had to be changed is still a success: exit code 0, with the count on standard
  // error. Run is used here because Ok would reject that line.
  EXPECT_EQ(lenient.ExitCode, 0) << lenient.Err;
  EXPECT_EQ(lenient.Err, "dbftool: --lenient changed 1 value to fit its field\n");
  // Index 1 is the record just appended. The four characters "? ok" are filled up to the field's
  // 12 with blanks.
  EXPECT_EQ(Dump("cp")[1]["fields"]["TEXT"], "? ok        ");
}

TEST_F(DbftoolTest, ATableWithoutMemoFieldsDumpsEmptyMemos) {
  Create("plain", {"A:C:3", "B:N:5:1"});
  Ok({"append", "plain"}, R"({"fields": {"A": "xy", "B": "1.5"}})"
                          "\n");
  std::vector<Json> records = Dump("plain");
  ASSERT_EQ(records.size(), 1u);
  // Comparing the serialized object pins the order of its members as well as their values. "xy" is
  // padded on the right to 3 characters, "1.5" on the left to 5, and "memos" is present though the
  // table has no memo field.
  EXPECT_EQ(records[0].dump(),
            R"({"recno":1,"deleted":false,"fields":{"A":"xy ","B":"  1.5"},"memos":{}})");
  // Without memo fields the version byte is 03h, not one of the two memo versions.
  EXPECT_EQ(testsupport::ReadBytes(dir_ / "plain.dbf")[0], 0x03);
}

// ----------------------------------------------------------------------------- info

std::string Today() {
  // Uses local time, as the header's date is expected to be the local day, not the UTC one.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

TEST_F(DbftoolTest, InfoShowsTheHeaderAndEveryField) {
  std::string before = Today();
  Create("info", kMemoTableFields);
  Ok({"append", "info"}, "{}\n{}\n{}\n");
  std::string out = Ok({"info", "info"});
  std::string after = Today();
  std::string date = out.find(before) != std::string::npos ? before : after;
  const std::string header =
      "version:       8Bh (dBASE IV with memo)\n"
      "last update:   ";
  const std::string rest =
      "\n"
      "records:       3\n"
      "header length: 193\n"
      "record length: 48\n"
      "code page:     437 (language driver 01h)\n"
      "fields:        5\n"
      "    1  NAME        C   20   0\n"
      "    2  QTY         N    8   2\n"
      "    3  DAY         D    8   0\n"
      "    4  OK          L    1   0\n"
      "    5  NOTE        M   10   0\n";
  EXPECT_EQ(out, header + date + rest);
}

TEST_F(DbftoolTest, InfoShowsTheVersionOfEachKind) {
  Create("v03", {"A:C:1"});
  Create("v83", {"A:C:1", "M:M"}, /*memo83=*/true);
  EXPECT_EQ(Ok({"info", "v03"}).substr(0, 31), "version:       03h (dBASE III)\n");
  EXPECT_EQ(Ok({"info", "v83"}).substr(0, 41), "version:       83h (dBASE III with memo)\n");
  // --kind, in either case: dBASE IV (the default) writes 03h and 8Bh, dBASE III 03h and 83h.
  struct Kind {
    std::vector<std::string> Args;
    uint8_t Version;
  } kinds[] = {
      {{"create", "k1", "--kind", "dbase4", "A:C:1"}, 0x03},
      {{"create", "k2", "--kind", "DBASE4", "A:C:1", "M:M"}, 0x8B},
      {{"create", "k3", "--kind", "dbase3", "A:C:1"}, 0x03},
      {{"create", "k4", "--kind", "dBase3", "A:C:1", "M:M"}, 0x83},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.Args[1]);
    Ok(k.Args);
    EXPECT_EQ(testsupport::ReadBytes(dir_ / (k.Args[1] + ".dbf")).at(0), k.Version);
    Ok({"check", k.Args[1]});
  }
}

// A header with room after its descriptors' terminator, as FoxPro-family writers leave it (263
// bytes) and as any writer may pad it: every command sees the fields before the 0Dh and no more.
TEST_F(DbftoolTest, RoomAfterTheDescriptorTerminatorHoldsNoField) {
  Create("T", {"NAME:C:10", "QTY:N:5"});
  Ok({"append", "T"},
     "{\"fields\":{\"NAME\":\"alpha\",\"QTY\":\"1\"}}\n"
     "{\"fields\":{\"NAME\":\"beta\",\"QTY\":\"2\"}}\n");
  const std::string csv = Ok({"dump", "T", "--format", "csv"});
  ASSERT_EQ(csv, "NAME,QTY\r\nalpha,1\r\nbeta,2\r\n");
  const std::string json = Ok({"dump", "T"});
  const std::vector<uint8_t> plain = testsupport::ReadBytes(dir_ / "T.DBF");
  for (std::size_t room : {std::size_t{1}, std::size_t{32}, std::size_t{263}}) {
    SCOPED_TRACE(std::to_string(room) + " bytes after the terminator");
    std::vector<uint8_t> padded = plain;
    padded.insert(padded.begin() + 97, room, 0);
    padded[8] = static_cast<uint8_t>((97 + room) & 0xFF);
    padded[9] = static_cast<uint8_t>((97 + room) >> 8);
    testsupport::WriteText(dir_ / "T.DBF", std::string(padded.begin(), padded.end()));
    const std::string info = Ok({"info", "T"});
    EXPECT_NE(info.find("header length: " + std::to_string(97 + room) + "\n"), std::string::npos)
        << info;
    EXPECT_NE(info.find("fields:        2\n    1  NAME        C   10   0\n"
                        "    2  QTY         N    5   0\n"),
              std::string::npos)
        << info;
    EXPECT_EQ(info.substr(info.size() - 30), "    2  QTY         N    5   0\n");
    EXPECT_EQ(Ok({"dump", "T", "--format", "csv"}), csv);
    EXPECT_EQ(Ok({"dump", "T"}), json);
    EXPECT_EQ(Ok({"check", "T"}), "T.DBF: clean\n");
  }
}

// One calendar: a date that append refuses, check reports, and a date that append stores, check
// takes; 29 February of year 4000 is no date (a year divisible by 4000 is no leap year).
TEST_F(DbftoolTest, CheckAndAppendJudgeDatesByTheSameCalendar) {
  const struct {
    const char* Date;
    bool Real;
  } cases[] = {
      {"20240229", true},  {"20230229", false}, {"19000229", false}, {"20000229", true},
      {"40000229", false}, {"80000229", false}, {"36000229", true},  {"00000301", true},
      {"00000229", false}, {"00000115", false}, {"20241231", true},  {"20241301", false},
      {"20240431", false}, {"20240100", false}, {"99991231", true},
  };
  Create("C", {"DAY:D"});
  Ok({"append", "C"}, "{\"fields\":{\"DAY\":\"20240101\"}}\n");
  const std::vector<uint8_t> table = testsupport::ReadBytes(dir_ / "C.DBF");
  const std::size_t day = 32 + 32 + 1 + 1;  // record 1, after its deletion flag
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Date);
    Create("A", {"DAY:D"});
    ProcessResult appended =
        Run({"append", "A"}, std::string("{\"fields\":{\"DAY\":\"") + c.Date + "\"}}\n");
    EXPECT_EQ(appended.ExitCode, c.Real ? 0 : 65) << appended.Err;

    std::vector<uint8_t> bytes = table;
    std::copy(c.Date, c.Date + 8, bytes.begin() + static_cast<std::ptrdiff_t>(day));
    testsupport::WriteText(dir_ / "C.DBF", std::string(bytes.begin(), bytes.end()));
    ProcessResult checked = Run({"check", "C"});
    EXPECT_EQ(checked.ExitCode, 0) << checked.Out;  // a date that is none is a warning
    EXPECT_EQ(checked.Out.find("is no date") == std::string::npos, c.Real) << checked.Out;
  }
}

// ------------------------------------------------------------------------ table names

TEST_F(DbftoolTest, ATrailingDbfInAnyCaseIsDropped) {
  // The file keeps the spelling given here. The commands after it use four other spellings and
  // must all reach this one file, which the final count of 2 records confirms.
  Create("Sales.DBF", {"A:C:2"});
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Sales.DBF"));
  Ok({"append", "sales.dbf"}, R"({"fields": {"A": "x"}})"
                              "\n");
  Ok({"append", "SALES.Dbf"}, R"({"fields": {"A": "y"}})"
                              "\n");
  std::vector<Json> records = Dump("sales.DbF");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]["fields"]["A"], "y ");
  EXPECT_NE(Ok({"info", "SALES.DBF"}).find("records:       2\n"), std::string::npos);
}

// The extension is dropped only at the very end and only with its dot: "sales.dbf.bak" and "dbf"
// stay as they are, while ".dbf" leaves an empty name.
TEST(TableNameTest, DropsOnlyATrailingDbf) {
  struct Case {
    const char* Argument;
    const char* Table;
  } cases[] = {
      {"sales", "sales"},
      {"sales.dbf", "sales"},
      {"sales.DBF", "sales"},
      {"a/b/sales.Dbf", "a/b/sales"},
      {"sales.dbt", "sales.dbt"},
      {"sales.dbf.bak", "sales.dbf.bak"},
      {".dbf", ""},
      {"dbf", "dbf"},
      {"x.dbfx", "x.dbfx"},
  };
  for (const Case& c : cases) EXPECT_EQ(dbftool::TableName(c.Argument), c.Table) << c.Argument;
}

// ---------------------------------------------------------------------- malformed input

struct MalformedCase {
  // Names the case in the failure trace.
  const char* Label;
  const char* Line;
  const char* Reason;  // a part of the message
};

TEST_F(DbftoolTest, AMalformedLineStopsTheAppendAndKeepsTheRecordsBeforeIt) {
  const MalformedCase cases[] = {
      {"not JSON", R"({"fields": {"NAME": "x")", "not valid JSON"},
      {"not an object", R"(["NAME", "x"])", "not a JSON object"},
      {"no such field", R"({"fields": {"PRICE": "1"}})", "no field \"PRICE\""},
      {"a number for a text", R"({"fields": {"NAME": 12}})", "is not a text"},
      {"fields not an object", R"({"fields": "NAME"})", "\"fields\" is not an object"},
      {"deleted not a Boolean", R"({"deleted": "yes"})", "\"deleted\" is not true or false"},
      {"unknown member", R"({"field": {"NAME": "x"}})", "unknown member \"field\""},
      {"memo of a character field", R"({"memos": {"NAME": "x"}})", "no memo field \"NAME\""},
      {"1Ah in a memo", R"({"memos": {"NOTE": "a\u001ab"}})", "1Ah"},
      {"invalid UTF-8", "{\"fields\": {\"NAME\": \"\xC3\"}}", "not valid JSON"},
  };
  int n = 0;
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string table = "bad" + std::to_string(n++);
    Create(table, kMemoTableFields);
    std::string input = R"({"fields": {"NAME": "one"}, "memos": {"NOTE": "memo one\n"}})"
                        "\n"
                        R"({"fields": {"NAME": "two"}})"
                        "\n" +
                        std::string(c.Line) + "\n" + R"({"fields": {"NAME": "four"}})" + "\n";
    ProcessResult r = Run({"append", table}, input);
    EXPECT_EQ(r.ExitCode, dbftool::kMalformedInput);
    std::vector<std::string> err = testsupport::SplitLines(r.Err);
    ASSERT_EQ(err.size(), 1u) << r.Err;
    EXPECT_EQ(err[0].rfind("dbftool: run-time error 65 (standard input line 3 ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(c.Reason), std::string::npos) << err[0];
    EXPECT_NE(err[0].find("2 records appended before it"), std::string::npos) << err[0];

    std::vector<Json> records = Dump(table);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["fields"]["NAME"], "one" + std::string(17, ' '));
    EXPECT_EQ(records[0]["memos"]["NOTE"], "memo one\n");
    EXPECT_EQ(records[1]["fields"]["NAME"], "two" + std::string(17, ' '));
    EXPECT_NE(Ok({"info", table}).find("records:       2\n"), std::string::npos);
  }
}

TEST_F(DbftoolTest, BlankInputLinesAreSkippedButCounted) {
  Create("blank", {"A:C:1"});
  ProcessResult r = Run({"append", "blank"}, "\n{\"fields\": {\"A\": \"x\"}}\n   \n\r\n[]\n");
  EXPECT_EQ(r.ExitCode, dbftool::kMalformedInput);
  EXPECT_NE(r.Err.find("standard input line 5 "), std::string::npos) << r.Err;
  EXPECT_EQ(Dump("blank").size(), 1u);
}

TEST_F(DbftoolTest, AMemoForATableWithoutAMemoFileIsMalformed) {
  // A is a character field, so naming it under "memos" is an error of the input, not of the
  // engine, and the record is not stored.
  Create("nomemo", {"A:C:1"});
  ProcessResult r = Run({"append", "nomemo"}, R"({"memos": {"A": "x"}})"
                                              "\n");
  EXPECT_EQ(r.ExitCode, dbftool::kMalformedInput);
  EXPECT_EQ(Dump("nomemo").size(), 0u);
}

// ------------------------------------------------------------------------- failures

TEST_F(DbftoolTest, AMissingTableIsRunTimeError2WithOneLine) {
  for (const char* command : {"info", "dump", "append"}) {
    SCOPED_TRACE(command);
    // Input only for append: the others end without reading it.
    ProcessResult r = Run({command, "missing"}, std::string(command) == "append" ? "{}\n" : "");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err, "dbftool: missing.dbf: run-time error 2 (file not found)\n");
    EXPECT_EQ(r.Out, "");
  }
}

TEST_F(DbftoolTest, CreateInAMissingDirectoryIsRunTimeError3) {
  // Create reports the name it would have written, with the lower-case extension, unlike the
  // commands that look for an existing table.
  ProcessResult r = Run({"create", "nowhere/t", "A:C:1"});
  EXPECT_EQ(r.ExitCode, 3);
  EXPECT_EQ(r.Err, "dbftool: nowhere/t.dbf: run-time error 3 (path not found)\n");
}

TEST_F(DbftoolTest, AMissingMemoFileIsRunTimeError2) {
  Create("lost", {"A:C:1", "NOTE:M"});
  ASSERT_EQ(std::remove((dir_ / "lost.dbt").c_str()), 0);
  ProcessResult r = Run({"dump", "lost"});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(
      r.Err,
      "dbftool: lost.dbt: run-time error 2 (file not found): the table's memo file is missing; "
      "--no-memos reads the table without it\n");
  EXPECT_EQ(r.Out, "");
}

// A table deep in a long path (over 300 characters), its memo file spelt in another case than the
// table's name asks for, is checked and dumped by its absolute path and by one relative to a
// directory above it, in both memo formats; a memo file that cannot be opened there is one error
// line. Run in the sanitizer build, these are the runs that the leak check ends with its own
// status when a name found for the memo file is not given back.
TEST_F(DbftoolTest, ATableDeepInALongPathWithItsMemoFileInAnotherCaseChecksAndDumps) {
  std::string relative;
  for (int i = 0; i < 6; ++i) relative += std::string(50, static_cast<char>('a' + i)) + "/";
  testsupport::MakeDirs(dir_ / relative);
  for (bool memo83 : {false, true}) {
    SCOPED_TRACE(memo83 ? "83h" : "8Bh");
    const std::string table = relative + (memo83 ? "T83" : "T8B");
    Create(table + ".dbf", {"NAME:C:8", "NOTE:M"}, memo83);
    Ok({"append", table}, R"({"fields":{"NAME":"one"},"memos":{"NOTE":"the memo"}})"
                          "\n");
    // The table asks for T8B.DBT; the memo file is t8b.dbt.
    std::string lower = table;
    for (std::size_t i = relative.size(); i < lower.size(); ++i) {
      lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
    }
    std::filesystem::rename(dir_ / (table + ".dbt"), dir_ / (lower + ".dbt"));
    const std::string absolute = dir_ / table;
    ASSERT_GT(absolute.size(), 300u);
    for (const std::string& cwd : {std::string("/"), dir_.Path()}) {
      const std::string name = cwd == "/" ? absolute : table;
      for (const char* command : {"check", "dump", "info"}) {
        SCOPED_TRACE(std::string(command) + " from " + cwd);
        ProcessResult r = testsupport::RunProcess(DBFTOOL_EXE, {command, name}, cwd);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        EXPECT_EQ(r.Err, "");
        if (std::string(command) == "check") {
          EXPECT_EQ(r.Out, name + ".dbf: clean\n");
        }
        if (std::string(command) == "dump") {
          EXPECT_NE(r.Out.find(R"("memos":{"NOTE":"the memo"})"), std::string::npos) << r.Out;
        }
      }
    }
    // A directory in the memo file's place: check and dump end with one line naming it, nothing
    // more.
    std::filesystem::rename(dir_ / (lower + ".dbt"), dir_ / (lower + ".kept"));
    testsupport::MakeDirs(dir_ / (lower + ".dbt"));
    for (const char* command : {"check", "dump"}) {
      SCOPED_TRACE(command);
      ProcessResult r = testsupport::RunProcess(DBFTOOL_EXE, {command, absolute}, "/");
      EXPECT_TRUE(r.ExitCode == 2 || r.ExitCode == 5) << r.ExitCode << ": " << r.Err;
      ASSERT_EQ(testsupport::SplitLines(r.Err).size(), 1u) << r.Err;
      EXPECT_NE(r.Err.find(".dbt: run-time error "), std::string::npos) << r.Err;
    }
  }
}

// A damaged memo (its block past the end of the memo file) ends the dump with run-time error
// 1005: every record before it is written whole, in both formats, and nothing of the record that
// names it, whether the output so far fills less than one buffer or several.
TEST_F(DbftoolTest, ADamagedMemoEndsTheDumpAfterTheWholeRecordsBeforeIt) {
  // The number of records in the table and the one to damage, counted from 1. With record 1
  // damaged, JSON prints nothing and CSV just its header row; the tables of 12000 records give
  // megabytes of output.
  struct Case {
    int records;
    int damaged;
  } cases[] = {{3, 2}, {3, 1}, {12000, 12000}, {12000, 6001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, record " + std::to_string(c.damaged));
    Create("memos", {"NAME:C:200", "NOTE:M"});
    std::string input;
    for (int i = 1; i <= c.records; ++i) {
      // The name holds a backslash, a quote and an accented letter, so escaping is exercised in
      // both forms. The memo has a line end in its middle, which makes a CSV row span two lines.
      input += R"({"fields": {"NAME": "record )" + std::to_string(i) +
               R"( \\ \" é"}, "memos": {"NOTE": "memo\n)" + std::to_string(i) + "\"}}\n";
    }
    Ok({"append", "memos"}, input);
    for (const std::string format : {"json", "csv"}) {
      SCOPED_TRACE(format);
      // The sound table is dumped first; the start of this output is what the damaged table must
      // still give.
      const std::string whole = Ok({"dump", "memos", "--format", format});
      // Each JSON line and each CSV row (its memo holds one line end) starts with a line end.
      std::size_t end = 0;
      // The number of line ends in front of the damaged record. For record 2, JSON has 1 line,
      // while CSV has 2 * 1 + 1 = 3: the header row and the two lines of record 1.
      const int skipped = format == "json" ? c.damaged - 1 : 2 * (c.damaged - 1) + 1;
      for (int line = 0; line < skipped; ++line) end = whole.find('\n', end) + 1;
      const std::string expected = whole.substr(0, end);

      const std::vector<uint8_t> bytes = testsupport::ReadBytes(dir_ / "memos.dbf");
      std::string damaged(bytes.begin(), bytes.end());
      // Both lengths are 16-bit numbers stored low byte first, here 32 + 2 * 32 + 1 = 97 and 1 +
      // 200 + 10 = 211.
      const std::size_t headerLength = bytes[8] | bytes[9] << 8;
      const std::size_t recordLength = bytes[10] | bytes[11] << 8;
      // Points at the NOTE field of the damaged record, past the deletion flag and the 200 bytes
      // of NAME. For record 2 that is 97 + 211 + 1 + 200 = 509.
      const std::size_t at = headerLength + recordLength * (c.damaged - 1) + 1 + 200;
      // Ten characters replace ten, so nothing behind them moves. Block 99999 would start beyond
      // 51 million bytes, while even 12000 one-block memos take about 6 million.
      damaged.replace(at, 10, "     99999");
      testsupport::WriteText(dir_ / "memos.dbf", damaged);
      ProcessResult r = Run({"dump", "memos", "--format", format});
      // An exit code keeps just the low byte: 1005 - 3 * 256 = 237.
      EXPECT_EQ(r.ExitCode, 1005 & 0xFF);
      EXPECT_EQ(r.Err, "dbftool: memos.dbt: run-time error 1005 (damaged memo file)\n");
      // Compared as a Boolean so that a failure prints two sizes and not megabytes of text.
      EXPECT_TRUE(r.Out == expected) << r.Out.size() << " bytes instead of " << expected.size();
      // Puts the sound table back, as the CSV pass takes its expected output from the same file.
      testsupport::WriteText(dir_ / "memos.dbf", std::string(bytes.begin(), bytes.end()));
    }
  }
}

// A table whose memo file is gone still dumps with --no-memos: memo fields show their block
// numbers, no memo is read. Without the option the error line names the memo file by the path
// given, its directories as they are on disk.
TEST_F(DbftoolTest, ATableWithoutItsMemoFileDumpsWithNoMemos) {
  for (bool memo83 : {true, false}) {
    SCOPED_TRACE(memo83 ? "83h" : "8Bh");
    std::filesystem::create_directory(dir_ / "Data");
    const std::string table = memo83 ? "Data/lost83" : "Data/lost8b";
    Create(table, {"A:C:1", "NOTE:M"}, memo83);
    Ok({"append", table}, R"({"fields": {"A": "x"}, "memos": {"NOTE": "gone"}})"
                          "\n"
                          R"({"fields": {"A": "y"}})"
                          "\n");
    std::vector<Json> before = Dump(table);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0]["memos"]["NOTE"], "gone");
    const std::string memo = std::string(memo83 ? "Data/lost83" : "Data/lost8b") + ".dbt";
    ASSERT_EQ(std::remove((dir_ / memo).c_str()), 0);
    EXPECT_NE(Ok({"info", table}).find("records:       2\n"), std::string::npos);

    std::string out = Ok({"dump", "--no-memos", table});
    std::vector<Json> records;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) records.push_back(Json::parse(line));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["fields"], before[0]["fields"]);
    EXPECT_EQ(records[0]["fields"]["NOTE"], "         1");
    EXPECT_EQ(records[0]["memos"], Json::object());
    EXPECT_EQ(records[1]["fields"], before[1]["fields"]);

    ProcessResult r = Run({"dump", "data/" + table.substr(5)});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Err,
              "dbftool: Data/" + table.substr(5) +
                  ".dbt: run-time error 2 (file not found): the table's memo file is missing; "
                  "--no-memos reads the table without it\n");
    EXPECT_EQ(r.Out, "");
  }
}

// Memos of any size and any line length are appended and dumped back exactly, in both formats,
// and the memo file holds their text as it is: each newline a CR LF, no soft line ends.
TEST_F(DbftoolTest, LongMemosAreAppendedAndDumpedBackByteForByte) {
  // An append that stops early leaves the rest of its input unread: no SIGPIPE for the test.
  struct IgnoreSigpipe {
    // The old handler is kept and put back when the test's scope ends, including after a fatal
    // check, so other tests in this process are not affected.
    void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
    ~IgnoreSigpipe() { signal(SIGPIPE, previous); }
  } ignoreSigpipe;
  std::string lines;
  for (int n = 0; n < 20000; ++n) lines += "ligne " + std::to_string(n) + " de la note\n";
  std::string megabyte;
  // 1024 lines of 1023 letters and a line end make 1,048,576 bytes. The letter changes from line
  // to line, so a lost or swapped line would show.
  for (int n = 0; n < 1024; ++n)
    megabyte += std::string(1023, static_cast<char>('a' + n % 26)) + "\n";
  // The labels go into NAME, a field of 40 characters, so they must not be longer than that.
  const std::vector<std::pair<std::string, std::string>> memos = {
      {"20,000 lines", lines},
      {"1 MB", megabyte},
      {"a run of 5,000 characters", "avant " + std::string(5000, 'r') + " après"},
      {"empty lines, no last line end", "\n\nmilieu\n\n\nfin sans fin de ligne"},
      {"only line ends", "\n\n\n"},
  };
  for (bool memo83 : {true, false}) {
    SCOPED_TRACE(memo83 ? "83h" : "8Bh");
    const std::string table = memo83 ? "long83" : "long8b";
    Create(table, {"NAME:C:40", "NOTE:M"}, memo83);
    std::string input;
    for (const auto& [label, text] : memos) {
      input += Json{{"fields", {{"NAME", label}}}, {"memos", {{"NOTE", text}}}}.dump() + "\n";
    }
    Ok({"append", table}, input);
    std::vector<Json> records = Dump(table);
    ASSERT_EQ(records.size(), memos.size());
    const std::vector<uint8_t> file =
        testsupport::ReadBytes(dir_ / (memo83 ? "long83.dbt" : "long8b.dbt"));
    for (std::size_t i = 0; i < memos.size(); ++i) {
      const auto& [label, text] = memos[i];
      SCOPED_TRACE(label);
      EXPECT_TRUE(records[i]["memos"]["NOTE"] == text) << "the dump differs";
      // The stored bytes: the text with CR LF line ends, then 1Ah 1Ah (83h); after the block
      // header with the length (8Bh).
      std::string stored;
      // Converts before adding carriage returns, as offsets and lengths in the memo file count
      // code page 437 bytes, not UTF-8 bytes.
      for (char c : platform::Utf8ToCp437(text)) {
        if (c == '\n') stored += '\r';
        stored += c;
      }
      std::string block = records[i]["fields"]["NOTE"];
      // The block number is read from the dumped field, whose leading blanks stoul skips. Block 3,
      // for example, starts at byte 1536, and its text there in the first format or at 1544 in the
      // second.
      std::size_t at = std::stoul(block) * 512 + (memo83 ? 0 : 8);
      // A fatal check, since the copy below would otherwise read past the end of the file's bytes.
      ASSERT_LE(at + stored.size() + 2, file.size());
      std::string got(file.begin() + static_cast<long>(at),
                      file.begin() + static_cast<long>(at + stored.size() + 2));
      EXPECT_TRUE(got.substr(0, stored.size()) == stored) << "the memo file differs";
      if (memo83) {
        EXPECT_EQ(got.substr(stored.size()), "\x1a\x1a");
      } else {
        // The length sits at bytes 4 to 6 of the block, low byte first, and includes the 8 bytes
        // of the block header. The 1 MB memo needs the third byte: 1,048,576 + 1024 carriage
        // returns + 8 = 1,049,608.
        EXPECT_EQ(file[at - 4] | file[at - 3] << 8 | file[at - 2] << 16, stored.size() + 8);
      }
    }
    // Dumped and appended again, the memos come back the same once more.
    const std::string copy = table + "c";
    Create(copy, {"NAME:C:40", "NOTE:M"}, memo83);
    // The input is what dump printed, parsed and written out again, so this closes the loop from
    // output to input.
    Ok({"append", copy}, Lines(records));
    std::vector<Json> again = Dump(copy);
    ASSERT_EQ(again.size(), records.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
      EXPECT_TRUE(again[i]["memos"] == records[i]["memos"]) << i;
    }
  }
}

// Memos at block 65,536 and beyond (a memo field holds a 32-bit block number) store and dump in
// both formats. The memo file is made sparse: it is cut to the block where the memos begin,
// and its header's next free block (first format) or the end of its free list (second) points
// there.
TEST_F(DbftoolTest, MemosAtBlock65536AndBeyondStoreAndDump) {
  struct Case {
    const char* What;
    bool Memo83;
    // The block of the first of three memos. Both values used are the last before a further byte
    // is needed: 65535 is followed by 65536, and 16777215 by 16777216.
    uint32_t First;
  };
  const std::vector<Case> cases = {{"83h, from block 65535", true, 65535},
                                   {"8Bh, from block 65535", false, 65535},
                                   {"83h, past 8 GiB", true, 16777215},
                                   {"8Bh, past 8 GiB", false, 16777215}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Create("high", {"NAME:C:10", "NOTE:M"}, c.Memo83);
    const std::string memo = dir_ / "high.dbt";
    // Growing the file by its size leaves a hole, so even 16777215 * 512 bytes, 512 short of 8
    // GiB, take little room on a file system with sparse files.
    std::filesystem::resize_file(memo, uint64_t{c.First} * 512);
    {
      // Opened for reading and writing, because writing alone would empty the file. The block
      // around it closes the file before append opens it.
      std::fstream header(memo, std::ios::in | std::ios::out | std::ios::binary);
      // The number goes in low byte first, so 65535 becomes FFh FFh 00h 00h at the start of the
      // file.
      const char next[4] = {static_cast<char>(c.First), static_cast<char>(c.First >> 8),
                            static_cast<char>(c.First >> 16), static_cast<char>(c.First >> 24)};
      header.write(next, 4);
    }
    std::string input;
    for (uint32_t i = 0; i < 3; ++i) {
      input += Json{{"fields", {{"NAME", "r" + std::to_string(i + 1)}}},
                    {"memos", {{"NOTE", "memo of block " + std::to_string(c.First + i) + "\n"}}}}
                   .dump() +
               "\n";
    }
    Ok({"append", "high"}, input);
    std::vector<Json> records = Dump("high");
    ASSERT_EQ(records.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      const std::string block = std::to_string(c.First + i);
      // The block number stands right-aligned in the 10 characters of the memo field: five blanks
      // before 65535.
      EXPECT_EQ(records[i]["fields"]["NOTE"], std::string(10 - block.size(), ' ') + block);
      EXPECT_EQ(records[i]["memos"], (Json{{"NOTE", "memo of block " + block + "\n"}}));
    }
    // The peer reads the second format's length as the text's own: 8 zero bytes follow the text.
    ProcessResult peer =
        testsupport::RunProcess("/usr/bin/python3",
                                {"-c",
                                 "import sys\n"
                                 "try:\n"
                                 "    import dbfread\n"
                                 "except ImportError:\n"
                                 "    sys.exit(77)\n"
                                 "for r in dbfread.DBF(sys.argv[1], encoding='cp437'):\n"
                                 "    print(r['NOTE'].rstrip('\\0').replace('\\r\\n', '|'))\n",
                                 dir_ / "high.dbf"},
                                dir_.Path());
    // The script ends with 77 when dbfread is not installed; the comparison is then left out and
    // the test does not fail.
    if (peer.ExitCode != 77) {
      EXPECT_EQ(peer.ExitCode, 0) << peer.Err;
      EXPECT_EQ(peer.Out, "memo of block " + std::to_string(c.First) + "|\nmemo of block " +
                              std::to_string(c.First + 1) + "|\nmemo of block " +
                              std::to_string(c.First + 2) + "|\n");
    }
  }
}

// Catalogue tables just below 2 GiB and past it, made sparse (cut to their length, the header's
// count and the end mark written): appends land as the next records and the count is right.
TEST_F(DbftoolTest, AppendsToTablesPastTwoGigabytesLandAndAreCounted) {
  // With 22369617 records the end mark lies at byte 2,147,483,361, which is 287 short of 2 GiB.
  // Three records of 96 bytes add 288, so the third one crosses the limit by a byte. The other
  // table starts well past it.
  for (int64_t records : {int64_t{22369617}, int64_t{25000000}}) {
    SCOPED_TRACE(records);
    Create("cat", {"NOM:C:12", "ATTR:C:4", "CHEMIN:C:79"});  // 96-byte records, header 129
    const std::string file = dir_ / "cat.dbf";
    // The offset of the end mark, which is also where the next record goes.
    const int64_t end = 129 + 96 * records;
    // One byte more than the records need, for the end mark.
    std::filesystem::resize_file(file, static_cast<uintmax_t>(end + 1));
    {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      // The record count is a 32-bit number at offset 4 of the header, low byte first. It must
      // agree with the file's length, as the table is meant to look like one that was filled
      // normally.
      const char count[4] = {static_cast<char>(records), static_cast<char>(records >> 8),
                             static_cast<char>(records >> 16), static_cast<char>(records >> 24)};
      f.seekp(4);
      f.write(count, 4);
      f.seekp(end);
      f.put('\x1a');
    }
    std::string input;
    for (int i = 1; i <= 3; ++i)
      input += R"({"fields": {"NOM": "appended)" + std::to_string(i) + "\"}}\n";
    Ok({"append", "cat"}, input);
    std::string info = Ok({"info", "cat"});
    EXPECT_NE(info.find("records:       " + std::to_string(records + 3) + "\n"), std::string::npos)
        << info;
    // Three records are added but no second end mark: the first new record overwrites the old
    // mark.
    EXPECT_EQ(std::filesystem::file_size(file), static_cast<uintmax_t>(end + 3 * 96 + 1));
    std::ifstream f(file, std::ios::binary);
    std::string last(96, '\0');
    // Skips two of the three new records, so the last one is read.
    f.seekg(end + 2 * 96);
    f.read(last.data(), 96);
    // The deletion flag, a blank for a live record, and then the 12 characters of NOM.
    EXPECT_EQ(last.substr(0, 13), " appended3   ");
  }
}

// Output that cannot all be written (here a full device) is no success: info and dump end with
// 101 and a line naming standard output, whatever they wrote before.
TEST_F(DbftoolTest, OutputThatCannotBeWrittenIsRunTimeError101) {
  // 200 records of over 200 characters give dump more than 40,000 bytes to write, against the few
  // lines of info.
  Create("out", {"NAME:C:200"});
  std::string input;
  for (int i = 0; i < 200; ++i)
    input += R"({"fields": {"NAME": "some text"}})"
             "\n";
  Ok({"append", "out"}, input);
  for (const char* command : {"info", "dump"}) {
    SCOPED_TRACE(command);
    // A shell is needed for the redirection to /dev/full, a device that refuses writes as a full
    // disk does. The program's path is passed as $0, so it needs no quoting in the script, and
    // exec makes the program's exit code the shell's own.
    ProcessResult r = testsupport::RunProcess(
        "/bin/sh", {"-c", std::string("exec \"$0\" ") + command + " out > /dev/full", DBFTOOL_EXE},
        dir_.Path());
    EXPECT_EQ(r.ExitCode, 101);
    EXPECT_EQ(r.Err, "dbftool: standard output: run-time error 101 (disk write error)\n");
  }
}

TEST_F(DbftoolTest, AFileThatIsNoTableIsRunTimeError1001) {
  testsupport::WriteText(dir_ / "JUNK.DBF", "this is no table at all, just some text\n");
  ProcessResult r = Run({"dump", "junk"});
  EXPECT_EQ(r.ExitCode, 1001 & 0xFF);
  EXPECT_EQ(
      r.Err,
      "dbftool: JUNK.DBF: run-time error 1001 (not a valid table file): version byte 74h: no "
      "kind of table known here (read here: 03h, 04h, 30h, 31h, 32h, 83h, 84h, 8Bh, 8Ch, F5h)\n");
}

// dump --where writes the records that meet the condition, with --fields and --no-deleted; a
// wrong expression, whether it does not parse or names what the table lacks, is a usage error
// (105) with its column marked, and writes no record.
TEST_F(DbftoolTest, DumpWhereKeepsTheRecordsThatMeetItAndRefusesAWrongOne) {
  Create("tempo", {"NOM:C:12", "ATTR:C:4", "CHEMIN:C:79"});
  Ok({"append", "tempo"},
     "{\"fields\": {\"NOM\": \"a.jpg\", \"CHEMIN\": \"/home/photos\"}}\n"
     "{\"fields\": {\"NOM\": \"b.JPG\", \"CHEMIN\": \"/home/Photos/2024\"}, \"deleted\": true}\n"
     "{\"fields\": {\"NOM\": \"c.jpg\", \"CHEMIN\": \"/tmp\"}}\n"
     "{\"fields\": {\"NOM\": \"photos.txt\", \"CHEMIN\": \"/home/photos\"}}\n");
  auto recnos = [](const std::string& out) {
    std::vector<int> numbers;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      numbers.push_back(Json::parse(line)["recno"]);
    return numbers;
  };
  const std::string where = "NOM $ 'JPG' AND CHEMIN $ 'PHOTOS'";
  EXPECT_EQ(recnos(Ok({"dump", "tempo", "--where", where})), (std::vector<int>{1, 2}));
  EXPECT_EQ(recnos(Ok({"dump", "tempo", "--where", where, "--no-deleted"})), (std::vector<int>{1}));
  EXPECT_EQ(
      Ok({"dump", "tempo", "--format", "csv", "--fields", "nom", "--where", "not nom $ 'jpg'"}),
      "NOM\r\nphotos.txt\r\n");

  struct Wrong {
    std::string Expression;
    std::string Says;
  };
  const std::vector<Wrong> wrong = {
      {"NOM $ 'JPG' AND",
       "--where: column 16: a value was expected at the end\n"
       "  NOM $ 'JPG' AND\n"
       "                 ^\n"},
      {"NOM $ 'JPG' AND TAILLE > 3",
       "dbftool: --where: column 17: the table has no field TAILLE\n"
       "  NOM $ 'JPG' AND TAILLE > 3\n"
       "                  ^\n"},
  };
  for (const Wrong& w : wrong) {
    ProcessResult r = Run({"dump", "tempo", "--where", w.Expression});
    EXPECT_EQ(r.ExitCode, 105) << w.Expression;
    EXPECT_EQ(r.Out, "") << w.Expression;
    EXPECT_EQ(r.Err.substr(0, w.Says.size()), w.Says) << r.Err;
  }
}

TEST_F(DbftoolTest, BadFieldDefinitionsAreUsageErrorsAndCreateNothing) {
  // Each entry is a whole field list that breaks one rule, such as decimals not below the width in
  // NAME:N:5:5, or two names that differ only in case in the pair A and a.
  const std::vector<std::vector<std::string>> cases = {
      {"NAME"},        {"NAME:C"},         {"NAME:C:0"},        {"NAME:C:256"}, {"NAME:C:x"},
      {"NAME:X:5"},    {"NAME:CC:5"},      {"ELEVENCHARS:C:5"}, {":C:5"},       {"NAME:N:5:5"},
      {"NAME:N:5:-1"}, {"A:C:5", "a:N:3"}, {"NAME:C:5:0:1"},    {"NA ME:C:5"},
  };
  for (const std::vector<std::string>& fields : cases) {
    SCOPED_TRACE(fields[0]);
    std::vector<std::string> args = {"create", "bad"};
    args.insert(args.end(), fields.begin(), fields.end());
    ProcessResult r = Run(args);
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_NE(r.Err, "");
    // Both spellings are looked for, so a file created under either name would be noticed.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.dbf"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "BAD.DBF"));
  }
  // A create without any field is refused as well.
  ProcessResult none = Run({"create", "bad"});
  EXPECT_NE(none.ExitCode, 0);
}

TEST_F(DbftoolTest, CreateKeepsTheCaseOfTheDirectoriesInThePath) {
  // Two directories that differ only in case need a file system that tells them apart.
  std::filesystem::create_directories(dir_ / "D");
  std::filesystem::create_directories(dir_ / "d");
  Create("D/t", {"KEEP:C:10"});
  Ok({"append", "D/t"}, "{\"fields\": {\"KEEP\": \"kept\"}}\n");
  // If the path were matched without regard to case, this create could replace the table in D; the
  // record read below shows that it did not.
  Create("d/t", {"NEW:C:3"});
  std::vector<Json> kept = Dump("D/t");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["fields"]["KEEP"], "kept      ");
  EXPECT_NE(Ok({"info", "d/t"}).find("NEW"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "d/t.dbf"));
}

TEST_F(DbftoolTest, ATableTheEngineCouldNotOpenIsNeverCreated) {
  std::vector<std::string> manyFields;  // one too many fields twice over
  for (int i = 1; i <= 2048; ++i) manyFields.push_back("F" + std::to_string(i) + ":C:1");
  std::vector<std::string> longRecord;  // 1 + 256 * 255 + 254 = 65535 bytes
  for (int i = 1; i <= 256; ++i) longRecord.push_back("F" + std::to_string(i) + ":C:255");
  longRecord.push_back("LAST:C:254");
  struct Case {
    const char* label;
    std::vector<std::string> fields;
    const char* reason;
  } cases[] = {
      {"2048 fields", manyFields, "2048 fields are more than the 2046 a table can hold"},
      {"a record of 65535 bytes", longRecord, "a record of 65535 bytes is longer than 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A file of the same name in other case is already there. A refused create must leave its
    // content alone, so the field list has to be checked before anything is replaced.
    testsupport::WriteText(dir_ / "BIG.DBF", "last run's table");
    std::vector<std::string> args = {"create", "big"};
    args.insert(args.end(), c.fields.begin(), c.fields.end());
    ProcessResult r = Run(args);
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_NE(r.Err.find(c.reason), std::string::npos) << r.Err;
    EXPECT_EQ(testsupport::ReadText(dir_ / "BIG.DBF"), "last run's table");
  }
  // One field less, and one byte less, are tables that open.
  manyFields.resize(2046);
  Create("many", manyFields);
  EXPECT_NE(Ok({"info", "many"}).find("fields:        2046\n"), std::string::npos);
  // 1 + 256 * 255 + 253 = 65534 bytes, exactly the longest record allowed.
  longRecord.back() = "LAST:C:253";
  Create("long", longRecord);
  Ok({"append", "long"}, "{\"fields\": {\"LAST\": \"end\"}}\n");
  std::vector<Json> records = Dump("long");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["fields"]["LAST"].get<std::string>().substr(0, 3), "end");
}

// ------------------------------------------------------------------------- signals

TEST_F(DbftoolTest, AnAppendWaitingForInputEndsOnEachTerminatingSignal) {
  using namespace std::chrono_literals;
  const std::string table = dir_ / "p.dbf";
  // An empty table has a 32-byte header, one 32-byte field descriptor, a terminator and the end
  // mark, 66 bytes in all. A record is the deletion flag and 5 characters, so two records make 78.
  const std::uintmax_t empty = 32 + 32 + 1 + 1, record = 6;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    Create("p", {"A:C:5"});
    // Its input is a pipe that the test holds open and stops writing.
    testsupport::RunningProcess append(DBFTOOL_EXE, {"append", "p"}, dir_.Path());
    append.WriteInput("{\"fields\": {\"A\": \"one\"}}\n{\"fields\": {\"A\": \"two\"}}\n");
    auto until = std::chrono::steady_clock::now() + 5s;
    // Waits until the file has grown by both records, which shows that they have been handled
    // before the signal goes out. The time limit keeps a program that stores nothing from holding
    // the test for good.
    while (std::filesystem::file_size(table) < empty + 2 * record &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(std::filesystem::file_size(table), empty + 2 * record);  // now it waits for more
    append.Signal(sig);
    // The result is empty if the program has not ended within 5 seconds.
    std::optional<ProcessResult> r = append.Wait(5s);
    ASSERT_TRUE(r.has_value()) << "still running 5 s after the signal";
    EXPECT_EQ(r->ExitCode, 255);
    EXPECT_EQ(r->Err, "dbftool: stopped by signal " + std::to_string(sig) + "\n");
    std::vector<uint8_t> bytes = testsupport::ReadBytes(table);
    // The size must not have changed, so the closing neither lost a record nor added a second end
    // mark.
    ASSERT_EQ(bytes.size(), empty + 2 * record);
    EXPECT_EQ(bytes[4], 2);  // the header counts both records
    EXPECT_EQ(bytes.back(), 0x1A);
    EXPECT_EQ(Dump("p").size(), 2u);
  }
}

// A dump whose standard output is a pipe that nobody reads waits in its write; each terminating
// signal still ends it there, through its exit procedures: exit status 255, its line, and the
// table closed with its locks released, so that a writer appends right after.
TEST_F(DbftoolTest, ADumpWaitingOnAFullPipeEndsOnEachTerminatingSignal) {
  using namespace std::chrono_literals;
  Create("full", {"NAME:C:200", "N:N:6"});
  std::string input;
  for (int n = 0; n < 20000; ++n) {
    input += R"({"fields": {"NAME": "record )" + std::to_string(n) + R"(", "N": )" +
             std::to_string(n) + "}}\n";
  }
  Ok({"append", "full"}, input);
  for (const char* format : {"json", "csv"}) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(format) + " " + std::to_string(sig));
      int out[2];
      ASSERT_EQ(pipe(out), 0);
      const int pipeSize = fcntl(out[0], F_GETPIPE_SZ);
      const std::string err = dir_ / "err";
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errFd < 0) _exit(126);
        dup2(out[1], 1);
        dup2(errFd, 2);
        close(out[0]);
        close(out[1]);
        close(errFd);
        testsupport::ExecInChild(DBFTOOL_EXE, {"dump", "full", "--format", format}, dir_.Path());
      }
      close(out[1]);
      // The handshake: the pipe is full, so the dump waits in its write (or is about to).
      int queued = 0;
      for (auto until = std::chrono::steady_clock::now() + 10s;
           queued < pipeSize && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(2ms);
        ASSERT_EQ(ioctl(out[0], FIONREAD, &queued), 0);
      }
      ASSERT_EQ(queued, pipeSize) << "the dump never filled its pipe";
      kill(pid, sig);
      std::optional<int> ended = testsupport::WaitForExit(pid, 10s);
      close(out[0]);
      ASSERT_TRUE(ended) << "still running 10 s after the signal";
      const int status = *ended;
      ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 255);
      EXPECT_EQ(testsupport::ReadText(err),
                "dbftool: stopped by signal " + std::to_string(sig) + "\n");
      Ok({"append", "full"}, R"({"fields": {"NAME": "after"}})"
                             "\n");
    }
  }
  EXPECT_NE(Ok({"info", "full"}).find("records:       20006\n"), std::string::npos);
}

TEST_F(DbftoolTest, HelpIsThereForEveryCommand) {
  ProcessResult top = Run({"--help"});
  EXPECT_EQ(top.ExitCode, 0);
  for (const char* command : {"info", "dump", "create", "append"}) {
    SCOPED_TRACE(command);
    // Two blanks before the name and one after it match an entry in the list of commands, not a
    // mention of the word elsewhere in the help.
    EXPECT_NE(top.Out.find(std::string("  ") + command + " "), std::string::npos) << top.Out;
    ProcessResult r = Run({command, "--help"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_NE(r.Out.find("TABLE"), std::string::npos) << r.Out;
  }
  // The exit code for malformed input is part of what the help promises to scripts.
  EXPECT_NE(top.Out.find("65 a line of the input of append"), std::string::npos) << top.Out;
  EXPECT_NE(Run({"append", "--help"}).Out.find("run-time error 65"), std::string::npos);
  EXPECT_NE(Run({}).ExitCode, 0);
}

// ------------------------------------------------------------------- in-process units

TEST(FieldSpecTest, ParsesNameTypeWidthAndDecimals) {
  // Names and types come out in upper case. A width given for D, L or M is replaced by the fixed
  // one: DAY:D:3 gives 8, and NOTE:M:4:2 gives 10 with the decimals back at 0. The last entry
  // reaches both limits, a name of 10 characters and a width of 255.
  struct Case {
    const char* Text;
    const char* Name;
    char Type;
    int Width;
    int Decimals;
  } cases[] = {
      {"name:c:12", "NAME", 'C', 12, 0},  {"QTY:N:8:2", "QTY", 'N', 8, 2},
      {"F:F:10:3", "F", 'F', 10, 3},      {"DAY:D", "DAY", 'D', 8, 0},
      {"DAY:D:3", "DAY", 'D', 8, 0},      {"OK:l", "OK", 'L', 1, 0},
      {"NOTE:M:4:2", "NOTE", 'M', 10, 0}, {"TENCHARSAB:C:255", "TENCHARSAB", 'C', 255, 0},
  };
  for (const Case& c : cases) {
    dbftool::FieldSpec spec = dbftool::ParseFieldSpec(c.Text);
    EXPECT_EQ(spec.Name, c.Name) << c.Text;
    EXPECT_EQ(spec.Type, c.Type) << c.Text;
    EXPECT_EQ(spec.Width, c.Width) << c.Text;
    EXPECT_EQ(spec.Decimals, c.Decimals) << c.Text;
  }
}

TEST(FieldSpecTest, AFieldListNeedsFieldsDistinctNamesAndAShortEnoughRecord) {
  using dbftool::FieldSpec;
  // An empty list is refused before any other rule can apply.
  EXPECT_THROW(dbftool::CheckFieldList({}), std::invalid_argument);
  // The same name twice is refused even though type and width differ.
  EXPECT_THROW(dbftool::CheckFieldList({{"A", 'C', 1, 0}, {"A", 'N', 2, 0}}),
               std::invalid_argument);
  std::vector<FieldSpec> wide(257, FieldSpec{"", 'C', 255, 0});
  // Distinct names are needed here, as equal ones would make the list fail for that reason instead
  // of its record length.
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i].Name = "F" + std::to_string(i);
  EXPECT_THROW(dbftool::CheckFieldList(wide), std::invalid_argument);  // 1 + 257 * 255 > 65535
  wide.resize(256);
  EXPECT_NO_THROW(dbftool::CheckFieldList(wide));  // 1 + 256 * 255 = 65281
}

}  // namespace
