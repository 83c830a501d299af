// dbftool's input and its forms: strict and lenient append, CSV both ways, the dump's field and
// record choices, file names as typed, the version and the usage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dbftool/dbftool.h"
#include "dbftool/dbftool_fixture.h"
#include "testsupport/running_process.h"
#include "testsupport/test_support.h"

namespace {

using Json = nlohmann::ordered_json;
using testsupport::ProcessResult;

// Adds a directory listing to the shared fixture, whose Create, Run and Ok work on tables in the
// test's own directory. Ok hands back what the command printed, while Run gives the exit code and
// both output streams for the cases that must fail.
class InputTest : public dbftool_test::DbftoolFixture {
 protected:
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      names.push_back(entry.path().filename());
    }
    // Directory order is unspecified, so the names are sorted to compare with a fixed list. The
    // order is by byte, which puts upper-case names before lower-case ones.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// NAME C 5, QTY N 8.2, CNT N 3, RATE F 6.1, DAY D, OK L, NOTE M, SMALL N 3.2: a header of 289
// bytes and records of 45.
const std::vector<std::string> kFields = {"NAME:C:5", "QTY:N:8:2", "CNT:N:3", "RATE:F:6:1",
                                          "DAY:D",    "OK:L",      "NOTE:M",  "SMALL:N:3:2"};
// 32 bytes of table header, 32 for each of the 8 fields and 1 byte that ends the field list: 32 +
// 256 + 1 = 289.
constexpr std::size_t kHeaderLength = 289;
// The deletion flag and the widths: 1 + 5 + 8 + 3 + 6 + 8 + 1 + 10 + 3 = 45. Without a width, D
// takes 8, L takes 1 and M takes 10.
constexpr std::size_t kRecordLength = 45;

// Where a field's bytes lie, counted from the start of the record. Byte 0 is the deletion flag, so
// the first field is at 1.
struct Offset {
  const char* Field;
  std::size_t At;
  std::size_t Width;
};
// Must follow kFields in order and width: each position is the one before plus its width, as in
// QTY at 6 + 8 = 14 for CNT. The last, 42 + 3, ends at the record length.
const Offset kOffsets[] = {{"NAME", 1, 5}, {"QTY", 6, 8}, {"CNT", 14, 3},   {"RATE", 17, 6},
                           {"DAY", 23, 8}, {"OK", 31, 1}, {"NOTE", 32, 10}, {"SMALL", 42, 3}};

// An unknown name marks the test as failed but lets it run on, since a function that returns a
// value cannot use the fatal form. The zero width it returns then selects no bytes.
Offset OffsetOf(const std::string& field) {
  for (const Offset& o : kOffsets) {
    if (field == o.Field) return o;
  }
  ADD_FAILURE() << "no field " << field;
  return {"", 0, 0};
}

// ------------------------------------------------------------------------ strict append

struct Refusal {
  const char* Value;  // the "fields" (or "memos") member of the refused line, as JSON
  // The middle part of the error line: the test puts the line number before it and the count of
  // appended records after it.
  const char* Message;
};

// Each refused value stops the append at its line with a message naming the line and the field,
// stores nothing of that line (neither its record nor a memo given with it) and keeps the line
// before it.
TEST_F(InputTest, AValueThatDoesNotFitItsFieldIsRefusedAndItsLineStoresNothing) {
  // Some of these fail only after rounding: "99999.995" becomes 100000.00, which is 9 characters
  // for 8, and -99.5 becomes -100, 4 for 3. "-0.5" in SMALL fails even without its leading zero,
  // as -.50 takes 4 characters. The messages quote the value as JSON, so a text has quotes, a
  // number has none and a tab shows as \t.
  const Refusal cases[] = {
      {R"("fields": {"QTY": "123456789.99"})",
       R"(the value of QTY (N 8.2), "123456789.99", does not fit in 8 characters)"},
      {R"("fields": {"QTY": 123456.789})",
       R"(the value of QTY (N 8.2), 123456.789, does not fit in 8 characters)"},
      {R"("fields": {"QTY": "99999.995"})",
       R"(the value of QTY (N 8.2), "99999.995", does not fit in 8 characters)"},
      {R"("fields": {"QTY": "abc"})", R"(the value of QTY (N 8.2), "abc", is no number)"},
      {R"("fields": {"QTY": "1e3"})", R"(the value of QTY (N 8.2), "1e3", is no number)"},
      {R"("fields": {"QTY": "1,5"})", R"(the value of QTY (N 8.2), "1,5", is no number)"},
      {R"("fields": {"QTY": "."})", R"(the value of QTY (N 8.2), ".", is no number)"},
      {R"("fields": {"QTY": true})",
       R"(the value of QTY (N 8.2), true, is not a number or a text)"},
      {R"("fields": {"CNT": "1000"})",
       R"(the value of CNT (N 3), "1000", does not fit in 3 characters)"},
      {R"("fields": {"CNT": -99.5})",
       R"(the value of CNT (N 3), -99.5, does not fit in 3 characters)"},
      {R"("fields": {"RATE": "12345.6"})",
       R"(the value of RATE (F 6.1), "12345.6", does not fit in 6 characters)"},
      {R"("fields": {"SMALL": "-0.5"})",
       R"(the value of SMALL (N 3.2), "-0.5", does not fit in 3 characters)"},
      {R"("fields": {"DAY": "2026-12-"})",
       R"(the value of DAY (D), "2026-12-", is no date (YYYYMMDD or YYYY-MM-DD))"},
      {R"("fields": {"DAY": "24.12.2026"})",
       R"(the value of DAY (D), "24.12.2026", is no date (YYYYMMDD or YYYY-MM-DD))"},
      {R"("fields": {"DAY": "20230229"})", R"(the value of DAY (D), "20230229", is no real date)"},
      {R"("fields": {"DAY": "2024-13-01"})",
       R"(the value of DAY (D), "2024-13-01", is no real date)"},
      {R"("fields": {"DAY": "2024-04-31"})",
       R"(the value of DAY (D), "2024-04-31", is no real date)"},
      {R"("fields": {"DAY": 20240517})", R"(the value of DAY (D), 20240517, is not a text)"},
      {R"("fields": {"OK": "yes"})",
       R"(the value of OK (L), "yes", is no logical (T, F, Y or N in either case, true or false))"},
      {R"("fields": {"OK": "1"})",
       R"(the value of OK (L), "1", is no logical (T, F, Y or N in either case, true or false))"},
      {R"("fields": {"OK": 1})", R"(the value of OK (L), 1, is not a Boolean or a text)"},
      {R"("fields": {"NAME": "abcdef"})",
       R"(the value of NAME (C 5), "abcdef", has 6 characters, more than 5)"},
      {R"("fields": {"NAME": "€uro"})",
       R"(the value of NAME (C 5), "€uro", holds € (U+20AC), which code page 437 lacks)"},
      {R"("fields": {"NAME": "a\tő"})",
       R"(the value of NAME (C 5), "a\tő", holds ő (U+0151), which code page 437 lacks)"},
      {R"("fields": {"NAME": ["a"]})", R"(the value of NAME (C 5), ["a"], is not a text)"},
      {R"("fields": {"NAME": 12})", R"(the value of NAME (C 5), 12, is not a text)"},
      {R"("memos": {"NOTE": "x €"})",
       R"(the value of NOTE (M), "x €", holds € (U+20AC), which code page 437 lacks)"},
      {R"("memos": {"NOTE": 5})", R"(the value of NOTE (M), 5, is not a text)"},
      // The memo of a line whose field is refused is not stored either.
      {R"("memos": {"NOTE": "never stored"}, "fields": {"QTY": "x"})",
       R"(the value of QTY (N 8.2), "x", is no number)"},
  };
  Create("strict", kFields);
  // Puts one record and one memo in place, so that the comparisons below also show that earlier
  // content survives a refused line.
  Ok({"append", "strict"}, R"({"fields": {"NAME": "first"}, "memos": {"NOTE": "kept"}})"
                           "\n");
  const std::vector<uint8_t> table = testsupport::ReadBytes(dir_ / "strict.dbf");
  const std::vector<uint8_t> memo = testsupport::ReadBytes(dir_ / "strict.dbt");
  // The 1 is the end-of-file byte after the last record.
  ASSERT_EQ(table.size(), kHeaderLength + kRecordLength + 1);
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.Value);
    ProcessResult r = Run({"append", "strict"}, "\n" + std::string("{") + c.Value + "}\n" +
                                                    R"({"fields": {"NAME": "later"}})" + "\n");
    EXPECT_EQ(r.ExitCode, dbftool::kMalformedInput);
    EXPECT_EQ(r.Err,
              std::string("dbftool: run-time error 65 (standard input line 2 is no record: ") +
                  c.Message + "; 0 records appended before it)\n");
    // Comparing the whole file covers the header too, so a changed record count would show. The
    // cases can share one table because none of them may alter it.
    EXPECT_EQ(testsupport::ReadBytes(dir_ / "strict.dbf"), table);
    EXPECT_EQ(testsupport::ReadBytes(dir_ / "strict.dbt"), memo);
  }
}

// One value and the bytes it must turn into. Value is JSON rather than text because the same
// number may come as a string or as a number, and null and the Booleans are forms of their own.
struct Accepted {
  const char* Field;
  Json Value;
  const char* Stored;  // the field's bytes in the record
};

TEST_F(InputTest, EachAcceptedFormIsStoredAsTheFormatStoresIt) {
  // The double nearest to 2.675 lies slightly below it, so rounding the binary value would give
  // 2.67; the expected 2.68 needs the decimal digits. The text " é☺\t" is 7 bytes in UTF-8 but 4
  // characters, hence 4 bytes in code page 437 and one blank of padding.
  const std::vector<Accepted> cases = {
      {"QTY", "3.5", "    3.50"},
      {"QTY", "     3.50", "    3.50"},  // as dump shows it
      {"QTY", 12.5, "   12.50"},
      {"QTY", 7, "    7.00"},
      {"QTY", " +7 ", "    7.00"},
      {"QTY", "2.675", "    2.68"},  // rounded half away from zero, on the decimal digits
      {"QTY", 2.675, "    2.68"},
      {"QTY", "-0.005", "   -0.01"},
      {"QTY", "-0.001", "    0.00"},  // no minus sign on a zero
      {"QTY", "99999.99", "99999.99"},
      {"QTY", "-9999.994", "-9999.99"},
      {"QTY", "0012.", "   12.00"},
      {"QTY", "", "        "},
      {"QTY", nullptr, "        "},
      {"CNT", "1.5", "  2"},
      {"CNT", 999, "999"},
      {"CNT", "-99", "-99"},
      {"CNT", "-0.4", "  0"},
      {"RATE", "0.45", "   0.5"},
      {"RATE", ".04", "   0.0"},
      {"RATE", "-123.45", "-123.5"},
      {"SMALL", "0.5", ".50"},  // the 0 before the point gives way to the width
      {"SMALL", ".994", ".99"},
      {"DAY", "2024-05-17", "20240517"},
      {"DAY", "20240229", "20240229"},
      {"DAY", " 19991231 ", "19991231"},
      {"DAY", "0001-01-01", "00010101"},
      {"DAY", "", "        "},
      {"OK", true, "T"},
      {"OK", false, "F"},
      {"OK", "t", "T"},
      {"OK", "y", "Y"},
      {"OK", "N", "N"},
      {"OK", "?", "?"},
      {"OK", "TRUE", "T"},
      {"OK", " ", " "},
      {"NAME", "abc", "abc  "},
      {"NAME", "abcde", "abcde"},
      {"NAME", "ab        ", "ab   "},  // blanks past the width are padding
      {"NAME", " é☺\t", " \x82\x01\x09 "},
      {"NAME", "", "     "},
  };
  Create("forms", kFields);
  std::string input;
  // Each case becomes a line of its own, such as {"fields":{"QTY":"3.5"}}, so record i of the
  // table belongs to case i.
  for (const Accepted& c : cases) input += Json{{"fields", {{c.Field, c.Value}}}}.dump() + "\n";
  Ok({"append", "forms"}, input);
  const std::vector<uint8_t> bytes = testsupport::ReadBytes(dir_ / "forms.dbf");
  // Fatal on a mismatch, because the loop below cuts records out of the bytes by position and
  // would read past the end of a shorter file.
  ASSERT_EQ(bytes.size(), kHeaderLength + cases.size() * kRecordLength + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Accepted& c = cases[i];
    SCOPED_TRACE(std::string(c.Field) + " " + c.Value.dump());
    const Offset o = OffsetOf(c.Field);
    const std::size_t start = kHeaderLength + i * kRecordLength;
    std::string record(bytes.begin() + static_cast<long>(start),
                       bytes.begin() + static_cast<long>(start + kRecordLength));
    EXPECT_EQ(record.substr(o.At, o.Width), c.Stored);
    // Every other field stays blank.
    std::string others = record.substr(0, o.At) + record.substr(o.At + o.Width);
    // What is left after removing the field includes the deletion flag, so this also checks that
    // the record is not marked deleted.
    EXPECT_EQ(others, std::string(kRecordLength - o.Width, ' '));
  }
}

// --lenient fits as append always did (cut, justified, '?') and says how many values it changed;
// a value that fits is stored as without it and is not counted.
TEST_F(InputTest, LenientFitsWhatDoesNotFitAndCountsIt) {
  Create("lenient", kFields);
  // Two values of the first line and four of the second need changing, which makes the 6 reported.
  // The third line fits: its date only loses the hyphens, and that does not count as a change.
  const std::string input =
      R"({"fields": {"QTY": "123456789.99", "NAME": "€ ok"}})"
      "\n"
      R"({"fields": {"QTY": "abc", "DAY": "2026-12-", "OK": "yes", "NAME": "abcdefgh"}})"
      "\n"
      R"({"fields": {"QTY": "3.5", "DAY": "2026-12-24", "OK": true, "NAME": "fits"}})"
      "\n";
  ProcessResult r = Run({"append", "lenient", "--lenient"}, input);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err, "dbftool: --lenient changed 6 values to fit their fields\n");
  const std::vector<uint8_t> bytes = testsupport::ReadBytes(dir_ / "lenient.dbf");
  ASSERT_EQ(bytes.size(), kHeaderLength + 3 * kRecordLength + 1);
  // Cuts a field out of the file's bytes; record counts from 0 here, unlike the record numbers
  // that dump prints.
  auto field = [&](int record, const char* name) {
    const Offset o = OffsetOf(name);
    const std::size_t at = kHeaderLength + static_cast<std::size_t>(record) * kRecordLength + o.At;
    return std::string(bytes.begin() + static_cast<long>(at),
                       bytes.begin() + static_cast<long>(at + o.Width));
  };
  // A number too long loses its left end: the last 8 of the 12 characters of "123456789.99"
  // remain. Texts lose their right end instead, as NAME below shows.
  EXPECT_EQ(field(0, "QTY"), "56789.99");
  EXPECT_EQ(field(0, "NAME"), "? ok ");
  EXPECT_EQ(field(1, "QTY"), "     abc");
  EXPECT_EQ(field(1, "DAY"), "2026-12-");
  // The first letter of "yes" is kept as typed. A plain "y", which is an accepted form, would be
  // stored as Y.
  EXPECT_EQ(field(1, "OK"), "y");
  EXPECT_EQ(field(1, "NAME"), "abcde");
  EXPECT_EQ(field(2, "QTY"), "    3.50");
  EXPECT_EQ(field(2, "DAY"), "20261224");
  EXPECT_EQ(field(2, "OK"), "T");
  EXPECT_EQ(field(2, "NAME"), "fits ");

  // What is no record stays refused; the count comes first.
  r = Run({"append", "lenient", "--lenient"}, R"({"fields": {"CNT": "12345"}})"
                                              "\n"
                                              R"({"fields": {"CNT": true}})"
                                              "\n");
  EXPECT_EQ(r.ExitCode, dbftool::kMalformedInput);
  EXPECT_EQ(r.Err,
            "dbftool: --lenient changed 1 value to fit its field\n"
            "dbftool: run-time error 65 (standard input line 2 is no record: the value of CNT "
            "(N 3), true, is not a number or a text; 1 records appended before it)\n");
}

// ---------------------------------------------------------------------------------- CSV

const std::vector<std::string> kCsvFields = {"NAME:C:40", "QTY:N:8:2", "DAY:D", "OK:L", "NOTE:M"};

// Values that CSV must quote, memos, é, a deleted record and a blank one.
std::string CsvSampleInput() {
  // The empty object gives a record with all fields blank. The texts carry commas, quotes and line
  // breaks, and "  gone  " has blanks on both sides to show which of them survive.
  const std::vector<Json> records = {
      {{"fields",
        {{"NAME", "Smith, \"Jo\"\nsecond line"},
         {"QTY", 3.5},
         {"DAY", "2024-05-17"},
         {"OK", true}}},
       {"memos", {{"NOTE", "Café, \"crème\"\n\nlast line without its end"}}}},
      {{"deleted", true}, {"fields", {{"NAME", "  gone  "}, {"QTY", "-12.25"}, {"OK", "n"}}}},
      Json::object(),
      {{"fields", {{"NAME", "plain é"}}}, {"memos", {{"NOTE", "one, line\n"}}}},
  };
  std::string input;
  // dump escapes the line breaks inside the texts, so each record stays on one input line.
  for (const Json& r : records) input += r.dump() + "\n";
  return input;
}

// Rows end in CR LF while line breaks inside a value stay LF. Quotes inside a value are doubled. "
// gone  " keeps its leading blanks and loses the trailing ones, which cannot be told from the
// field's padding. The deleted record is listed like the others, as no option leaves it out.
const char* const kSampleCsv =
    "NAME,QTY,DAY,OK,NOTE\r\n"
    "\"Smith, \"\"Jo\"\"\nsecond line\",3.50,2024-05-17,T,\"Café, \"\"crème\"\"\n\nlast line "
    "without its end\"\r\n"
    "  gone,-12.25,,N,\r\n"
    ",,,,\r\n"
    "plain é,,,,\"one, line\n\"\r\n";

TEST_F(InputTest, CsvDumpAppendDumpGivesTheSameTableInBothMemoFormats) {
  // Runs once from each memo format into the other, as the second table is created with the
  // opposite setting. The round trip thus also shows that CSV carries nothing that depends on the
  // memo format.
  for (bool memo83 : {false, true}) {
    SCOPED_TRACE(memo83 ? "83h" : "8Bh");
    const std::string first = memo83 ? "first83" : "first8b";
    const std::string second = memo83 ? "second83" : "second8b";
    Create(first, kCsvFields, memo83);
    Ok({"append", first}, CsvSampleInput());
    const std::string csv = Ok({"dump", first, "--format", "csv"});
    EXPECT_EQ(csv, kSampleCsv);

    // The copy is made from the form with the _deleted column; without it the deleted record would
    // come back as a live one.
    const std::string withDeleted = Ok({"dump", first, "--format", "csv", "--deleted"});
    Create(second, kCsvFields, !memo83);
    Ok({"append", second, "--format", "csv"}, withDeleted);
    EXPECT_EQ(Ok({"dump", second, "--format", "csv", "--deleted"}), withDeleted);
    // The records are the same to the byte, deletion flags included.
    EXPECT_EQ(Ok({"dump", second}), Ok({"dump", first}));
  }
}

// Eight zeros in a date field (how GDAL and others leave a date empty) go out and come back as
// they are in every form: raw JSON, CSV (0000-00-00) and the typed form (null, a blank).
TEST_F(InputTest, AnEmptyDateOfEightZerosComesBackThroughEveryForm) {
  Create("zeros", {"DAY:D"}, false);
  Ok({"append", "zeros"}, "{\"fields\":{\"DAY\":\"00000000\"}}\n");
  const std::string json = Ok({"dump", "zeros"});
  EXPECT_NE(json.find("\"DAY\":\"00000000\""), std::string::npos) << json;
  const std::string csv = Ok({"dump", "zeros", "--format", "csv"});
  EXPECT_EQ(csv, "DAY\r\n0000-00-00\r\n");
  // An empty option list stands for JSON lines, the form append reads by default.
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{}, std::vector<std::string>{"--format", "csv"}}) {
    // Runs a second time for the CSV form. The comparison below expects a single record, so the
    // table must start empty again.
    Create("back", {"DAY:D"}, false);
    std::vector<std::string> args = {"append", "back"};
    args.insert(args.end(), form.begin(), form.end());
    Ok(args, form.empty() ? json : csv);
    // Compared with the JSON dump for both forms, so a date that CSV turned into blanks on the way
    // would fail here.
    EXPECT_EQ(Ok({"dump", "back"}), json);
  }
  EXPECT_EQ(Ok({"dump", "zeros", "--typed"}),
            "{\"recno\":1,\"deleted\":false,\"fields\":{\"DAY\":null}}\n");
}

// A field name of 11 characters, without the zero byte after it (other writers fill the whole
// name area): info and the CSV header show all 11, and the CSV dump goes back in by that name.
TEST_F(InputTest, AnElevenCharacterFieldNameIsShownAndReadBackWhole) {
  // The first name has 10 characters, the most that leaves room for the zero byte in the name area
  // of 11. The next step fills that last byte.
  Create("long", {"ABCDEFGHIJ:C:4", "B:N:3"});
  {
    std::fstream file(dir_ / "long.dbf", std::ios::in | std::ios::out | std::ios::binary);
    // The first field's entry follows the 32 bytes of table header and begins with the name, so 32
    // + 10 is the name's eleventh byte. Opening for both reading and writing keeps the rest of the
    // file, and the end of the block closes it before the next command reads the table.
    file.seekp(32 + 10);
    file.put('K');
    ASSERT_TRUE(file.good());
  }
  Ok({"append", "long"}, R"({"fields": {"ABCDEFGHIJK": "xy", "B": "7"}})"
                         "\n");
  const std::string info = Ok({"info", "long"});
  EXPECT_NE(info.find("    1  ABCDEFGHIJK  C    4   0\n"), std::string::npos) << info;
  EXPECT_NE(info.find("    2  B           N    3   0\n"), std::string::npos) << info;
  const std::string csv = Ok({"dump", "long", "--format", "csv"});
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), "ABCDEFGHIJK,B\r\n");
  // Feeds the table's own dump back into it, so the second record must equal the first and the
  // header row must be matched by the full 11 characters.
  Ok({"append", "long", "--format", "csv"}, csv);
  std::istringstream dump(Ok({"dump", "long"}));
  std::vector<std::string> records;
  for (std::string line; std::getline(dump, line);) records.push_back(line);
  ASSERT_EQ(records.size(), 2u);
  for (const std::string& record : records) {
    // Texts are padded on the right to 4 and numbers on the left to 3. The search skips the record
    // number, the one part in which the two lines differ.
    EXPECT_NE(record.find(R"("fields":{"ABCDEFGHIJK":"xy  ","B":"  7"})"), std::string::npos)
        << record;
  }
}

TEST_F(InputTest, PythonsCsvModuleReadsTheDump) {
  Create("py", kCsvFields);
  Ok({"append", "py"}, CsvSampleInput());
  testsupport::WriteText(dir_ / "dump.csv", Ok({"dump", "py", "--format", "csv", "--deleted"}));
  // Checks the CSV with a reader that shares no code with dbftool. strict=True makes Python raise
  // an error on malformed quoting instead of accepting it, and newline='' keeps Python from
  // translating line ends before the csv module sees them.
  ProcessResult r = testsupport::RunProcess(
      "/usr/bin/python3",
      {"-c",
       "import csv, json, sys\n"
       "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
       "    print(json.dumps(list(csv.reader(f, strict=True)), ensure_ascii=False))\n",
       dir_ / "dump.csv"},
      dir_.Path());
  // Fatal, because the output of a failed run would not parse as JSON below.
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const Json expected = {
      {"NAME", "QTY", "DAY", "OK", "NOTE", "_deleted"},
      {"Smith, \"Jo\"\nsecond line", "3.50", "2024-05-17", "T",
       "Café, \"crème\"\n\nlast line without its end", "F"},
      {"  gone", "-12.25", "", "N", "", "T"},
      {"", "", "", "", "", "F"},
      {"plain é", "", "", "", "one, line\n", "F"},
  };
  EXPECT_EQ(Json::parse(r.Out), expected);
}

TEST_F(InputTest, DumpChoosesFieldsAndLeavesDeletedRecordsOutInBothFormats) {
  Create("choose", kCsvFields);
  Ok({"append", "choose"}, CsvSampleInput());
  // Columns come in the order asked for, not the table's, and names match in either case. The
  // header row shows the table's own spelling, and the "n" given on input was stored as N.
  EXPECT_EQ(Ok({"dump", "choose", "--format", "csv", "--fields", "ok,Name"}),
            "OK,NAME\r\n"
            "T,\"Smith, \"\"Jo\"\"\nsecond line\"\r\n"
            "N,  gone\r\n"
            ",\r\n"
            ",plain é\r\n");
  // A lone blank value is written as a pair of quotes. An empty line in its place would be skipped
  // by append and the record lost. With the _deleted column, as in the next check, the comma
  // already keeps the row from being empty.
  EXPECT_EQ(Ok({"dump", "choose", "--format", "csv", "--fields", "QTY", "--no-deleted"}),
            "QTY\r\n3.50\r\n\"\"\r\n\"\"\r\n");
  EXPECT_EQ(Ok({"dump", "choose", "--format", "csv", "--fields", "qty", "--deleted"}),
            "QTY,_deleted\r\n3.50,F\r\n-12.25,T\r\n,F\r\n,F\r\n");
  // Records keep their numbers when the deleted one is left out: 1, 3, 4. Under "fields" a memo
  // field shows the block number as stored, and the text is under "memos"; a blank field has no
  // entry there.
  EXPECT_EQ(
      Ok({"dump", "choose", "--fields", "note,OK", "--no-deleted"}),
      R"({"recno":1,"deleted":false,"fields":{"NOTE":"         1","OK":"T"},"memos":{"NOTE":"Café, \"crème\"\n\nlast line without its end"}})"
      "\n"
      R"({"recno":3,"deleted":false,"fields":{"NOTE":"          ","OK":" "},"memos":{}})"
      "\n"
      R"({"recno":4,"deleted":false,"fields":{"NOTE":"         2","OK":" "},"memos":{"NOTE":"one, line\n"}})"
      "\n");
  // A memo field that was not chosen vanishes from both "fields" and "memos".
  EXPECT_EQ(Ok({"dump", "choose", "--fields", "NAME"}).find("NOTE"), std::string::npos);
  // The form's name in either case.
  EXPECT_EQ(Ok({"dump", "choose", "--format", "CSV", "--fields", "qty", "--deleted"}),
            Ok({"dump", "choose", "--format", "csv", "--fields", "qty", "--deleted"}));

  // A name that is no field, and options that contradict each other or the form.
  struct Wrong {
    std::vector<std::string> Args;
    int Code;
    const char* Err;  // a part of standard error
  } wrong[] = {
      {{"dump", "choose", "--fields", "NAME,PRICE"},
       dbftool::kInvalidOption,
       "dbftool: --fields: the table has no field \"PRICE\"\n"},
      {{"dump", "choose", "--format", "csv", "--deleted", "--no-deleted"}, 108, "excludes"},
      {{"dump", "choose", "--raw"}, 105, "--format csv only"},
      {{"dump", "choose", "--deleted"}, 105, "--format csv only"},
      {{"append", "choose", "--raw"}, 105, "--format csv only"},
      {{"dump", "choose", "--format", "xml"}, 105, "xml"},
      {{"create", "k", "--kind", "dbase7", "A:C:1"},
       105,
       "--kind: dbase7: creating dBASE 7 tables is not supported (dbase3, dbase4, foxpro and vfp "
       "are)"},
      {{"create", "k", "--kind", "dbase4", "--memo83", "A:M"},
       105,
       "--memo83: applies to --kind dbase3 only"},
      {{"create", "k", "--kind", "clipper", "A:C:1"}, 105, "clipper"},
  };
  for (const Wrong& w : wrong) {
    SCOPED_TRACE(w.Args.back());
    ProcessResult r = Run(w.Args);
    EXPECT_EQ(r.ExitCode, w.Code);
    EXPECT_NE(r.Err.find(w.Err), std::string::npos) << r.Err;
    // A refused command line must not leave a partial dump on standard output.
    EXPECT_EQ(r.Out, "");
  }
}

TEST_F(InputTest, RawCsvKeepsTheCodePage437Bytes) {
  Create("raw", {"NAME:C:10", "NOTE:M"});
  Ok({"append", "raw"}, R"({"fields": {"NAME": "é½░"}, "memos": {"NOTE": "ß, ü"}})"
                        "\n");
  const std::string raw = Ok({"dump", "raw", "--format", "csv", "--raw"});
  // One byte per character: é is 82h, ½ is ABh and ░ is B0h in code page 437, and the memo's text
  // is written the same way. The comma in the memo still forces quotes.
  EXPECT_EQ(raw, "NAME,NOTE\r\n\x82\xAB\xB0,\"\xE1, \x81\"\r\n");
  EXPECT_EQ(Ok({"dump", "raw", "--format", "csv"}), "NAME,NOTE\r\né½░,\"ß, ü\"\r\n");
  Create("raw2", {"NAME:C:10", "NOTE:M"});
  Ok({"append", "raw2", "--format", "csv", "--raw"}, raw);
  EXPECT_EQ(Ok({"dump", "raw2"}), Ok({"dump", "raw"}));
  // The same bytes read as UTF-8 are not valid UTF-8.
  ProcessResult r = Run({"append", "raw2", "--format", "csv"}, raw);
  // 82h, ABh and B0h are continuation bytes in UTF-8 and cannot start a character, so the message
  // shows three replacement characters (EF BF BD). raw2 already holds a record, yet the count is
  // 0, since it covers this run alone.
  EXPECT_EQ(r.ExitCode, dbftool::kMalformedInput);
  EXPECT_EQ(r.Err,
            "dbftool: run-time error 65 (standard input line 2 is no record: the value of NAME "
            "(C 10), \"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\", is not valid UTF-8; 0 records "
            "appended before it)\n");
}

struct CsvRefusal {
  const char* Label;
  const char* Input;
  // The input line on which the refused record begins, which can lie well before the place of the
  // fault when a quoted value spans lines.
  int Line;
  const char* Message;
};

// A CSV record that is no record for the table stops the append at the line it begins on; the
// records before it stay and it stores nothing.
TEST_F(InputTest, CsvInputIsCheckedAsJsonIsAndNamesTheLineARecordBeginsOn) {
  // Lines 1 to 4; the cases begin on line 5.
  const std::string good = "name,NOTE\r\nfirst,\"a memo\nof two lines\n\"\r\n";
  // As the good input, but with the field name in the table's spelling, since dump takes the
  // header row from the table.
  const std::string goodDump = "NAME,NOTE\r\nfirst,\"a memo\nof two lines\n\"\r\n";
  const CsvRefusal cases[] = {
      {"a value that does not fit, after a record of two lines",
       "\"x\ny\",\"memo\"\nabcdefghijk,\n", 7,
       R"(the value of NAME (C 10), "abcdefghijk", has 11 characters, more than 10)"},
      {"too few values", "second\n", 5, "a row of 1 values under a header of 2 names"},
      {"too many values", "a,b,c\n", 5, "a row of 3 values under a header of 2 names"},
      {"an unclosed quote", "\"open,\n\nstill open\n", 5,
       "a quoted value is not closed at the end of the input"},
      {"text after a closing quote", "\"a\"b,\n", 5, "text after the closing quote of value 1"},
      {"a quote in an unquoted value", "a\"b,\n", 5, "a quote inside the unquoted value 1"},
      {"a memo that a memo cannot hold",
       "x,\"a\x1A"
       "b\"\n",
       5,
       R"(the value of NOTE (M), "a\u001ab", holds the character 1Ah (U+001A), which ends a memo's text)"},
  };
  int n = 0;
  for (const CsvRefusal& c : cases) {
    SCOPED_TRACE(c.Label);
    // A new table for each case, so that the dump at the end shows just what this input stored.
    const std::string table = "csv" + std::to_string(n++);
    Create(table, {"NAME:C:10", "NOTE:M"});
    const bool second = c.Line == 7;  // a record before the refused one
    ProcessResult r = Run({"append", table, "--format", "csv"}, good + c.Input);
    EXPECT_EQ(r.ExitCode, dbftool::kMalformedInput);
    EXPECT_EQ(r.Err, "dbftool: run-time error 65 (standard input line " + std::to_string(c.Line) +
                         " is no record: " + c.Message + "; " + (second ? "2" : "1") +
                         " records appended before it)\n");
    // The records before the refused one stay, along with the memo that came with the first.
    EXPECT_EQ(Ok({"dump", table, "--format", "csv"}),
              goodDump + (second ? "\"x\ny\",memo\r\n" : ""));
  }
  // Header rows that name no field or a field twice stop at line 1.
  const CsvRefusal headers[] = {
      {"no such field", "NAME,PRICE\r\n", 1, "the table has no field \"PRICE\""},
      {"a field twice", "NAME,name\r\n", 1, "the field \"name\" is named twice"},
      {"the deletion column twice", "_deleted,_deleted\r\n", 1,
       "the column _deleted is named twice"},
  };
  for (const CsvRefusal& c : headers) {
    SCOPED_TRACE(c.Label);
    // Uses the first table made above again, since a refused header row stores nothing. The field
    // names are compared without regard to case, so NAME and name count as the same field.
    ProcessResult r = Run({"append", "csv0", "--format", "csv"}, c.Input);
    EXPECT_EQ(r.ExitCode, dbftool::kMalformedInput);
    EXPECT_EQ(r.Err,
              std::string("dbftool: run-time error 65 (standard input line 1 is no record: ") +
                  c.Message + "; 0 records appended before it)\n");
  }
}

TEST_F(InputTest, CsvHeaderInAnyOrderWithAByteOrderMarkAndEmptyLines) {
  Create("order", {"NAME:C:10", "QTY:N:5:1", "OK:L"});
  // Begins with a UTF-8 byte order mark, which must not become part of the name "ok". The lines
  // mix LF and CR LF, and the empty ones between the records are skipped.
  Ok({"append", "order", "--format", "csv"},
     "\xEF\xBB\xBFok,_deleted,Qty\n\nY,true,1.25\r\n\r\nn,,\nf,FALSE,-3\n");
  // NAME has no column in the input and stays blank, and an empty _deleted value means not
  // deleted. 1.25 is rounded half away from zero to 1.3, and -3 gets its decimal.
  EXPECT_EQ(Ok({"dump", "order", "--format", "csv", "--deleted"}),
            "NAME,QTY,OK,_deleted\r\n,1.3,Y,T\r\n,,N,F\r\n,-3.0,F,F\r\n");
  // A header alone appends nothing; so does an empty input.
  Ok({"append", "order", "--format", "csv"}, "NAME\n");
  Ok({"append", "order", "--format", "csv"}, "");
  EXPECT_NE(Ok({"info", "order"}).find("records:       3\n"), std::string::npos);
}

// --------------------------------------------------------------------------- hostile input

// Input built to break the reader: numbers beyond a double, nesting as deep as a line allows, a
// key given twice. Each is malformed input with its one line and stores nothing; with --lenient a
// key given twice takes its last value, as it always has, and the rest is refused alike.
TEST_F(InputTest, HostileJsonIsMalformedInputWithItsLine) {
  // Balanced brackets, so the depth alone is at fault. A reader that called itself for each level
  // could run out of stack on it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string Line;
    std::string Strict;   // the reason in the line of error 65
    // When equal to Strict, the case is refused with --lenient too; the loop below tells the two
    // kinds apart by that comparison.
    std::string Lenient;  // the same, or the NAME that --lenient stores
  } cases[] = {
      {R"({"fields": {"QTY": 1e400}})", "the number 1e400 is out of range",
       "the number 1e400 is out of range"},
      {R"({"fields": {"QTY": -2E+999}})", "the number -2E+999 is out of range",
       "the number -2E+999 is out of range"},
      {R"({"fields": {"NAME": )" + deep + "}}", "arrays and objects nested more than 100 deep",
       "arrays and objects nested more than 100 deep"},
      {std::string(100000, '['), "arrays and objects nested more than 100 deep",
       "arrays and objects nested more than 100 deep"},
      {R"({"recno": )" + deep + "}", "arrays and objects nested more than 100 deep",
       "arrays and objects nested more than 100 deep"},
      {R"({"fields": {"NAME": "a", "NAME": "b"}})", R"(the field "NAME" is named twice)", "b"},
      {R"({"fields": {"NAME": "a", "name": "b"}})", R"(the field "name" is named twice)", "b"},
      {R"({"fields": {"NAME": [1], "NAME": "b"}})", "the value of NAME (C 5), [1], is not a text",
       "b"},
      {R"({"fields": {"NAME": "a"}, "fields": {"NAME": "b"}})",
       R"(the member "fields" is named twice)", "b"},
      {R"({"deleted": true, "deleted": false, "fields": {"NAME": "b"}})",
       R"(the member "deleted" is named twice)", "b"},
      {R"({"memos": {"NOTE": "x", "NOTE": "y"}, "fields": {"NAME": "b"}})",
       R"(the field "NOTE" is named twice)", "b"},
      {R"({"fields": {"NAME": [1, {"a": "x", "b": [null, true, 1.5]}, "a long text, cut"]}})",
       R"(the value of NAME (C 5), [1,{"a":"x","b":[null,true,1.5]},"a long..., is not a text)",
       R"(the value of NAME (C 5), [1,{"a":"x","b":[null,true,1.5]},"a long..., is not a text)"},
  };
  Create("hostile", kFields);
  Ok({"append", "hostile"}, R"({"fields": {"NAME": "first"}})"
                            "\n");
  for (const Case& c : cases) {
    // Read again for each case, because a case that --lenient accepts adds a record to the table.
    const std::vector<uint8_t> table = testsupport::ReadBytes(dir_ / "hostile.dbf");
    SCOPED_TRACE(c.Line.substr(0, 60));
    ProcessResult r = Run({"append", "hostile"}, c.Line + "\n");
    EXPECT_EQ(r.ExitCode, dbftool::kMalformedInput);
    EXPECT_EQ(r.Err, "dbftool: run-time error 65 (standard input line 1 is no record: " + c.Strict +
                         "; 0 records appended before it)\n");
    EXPECT_EQ(testsupport::ReadBytes(dir_ / "hostile.dbf"), table);

    r = Run({"append", "hostile", "--lenient"}, c.Line + "\n");
    if (c.Lenient == c.Strict) {
      EXPECT_EQ(r.ExitCode, dbftool::kMalformedInput);
      // The count line is printed even when it is 0, and before the error.
      EXPECT_EQ(r.Err,
                "dbftool: --lenient changed 0 values to fit their fields\n"
                "dbftool: run-time error 65 (standard input line 1 is no record: " +
                    c.Strict + "; 0 records appended before it)\n");
      EXPECT_EQ(testsupport::ReadBytes(dir_ / "hostile.dbf"), table);
      continue;
    }
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::istringstream dump(Ok({"dump", "hostile"}));
    std::string line, lastLine;
    while (std::getline(dump, line)) lastLine = line;
    Json last = Json::parse(lastLine);
    // Pads the expected name to the 5 characters of the field, which the JSON dump shows with its
    // blanks.
    EXPECT_EQ(last["fields"]["NAME"], c.Lenient + std::string(5 - c.Lenient.size(), ' '));
    // Matters for the case that gives "deleted" as true and then false: the last value has to win
    // here too.
    EXPECT_FALSE(last["deleted"].get<bool>());
  }
}

// A long value, name or token is shown in the error line by its first 40 bytes, as values are,
// however long it is.
TEST_F(InputTest, LongValuesNamesAndTokensAreCutInTheErrorLine) {
  // 1 MiB, that is 1048576 characters, the number that the message about NAME gives.
  const std::string mb(1 << 20, 'x');
  // The form for plain values, where the opening quote is outside the 40 bytes.
  const std::string start = std::string(40, 'x') + "...";
  struct Case {
    std::vector<std::string> Args;
    std::string Input;
    std::string Reason;
    int Line = 1;
  } cases[] = {
      {{"--format", "csv"},
       std::string(3000000, 'X') + ",NAME\n",
       "the table has no field \"" + std::string(40, 'X') + "...\""},
      {{"--format", "csv"},
       "NAME\n" + mb + "\n",
       "the value of NAME (C 5), \"" + start + "\", has 1048576 characters, more than 5",
       2},
      {{}, R"({"fields": {")" + mb + R"(": 1}})", "the table has no field \"" + start + "\""},
      {{}, R"({")" + mb + R"(": 1})", "unknown member \"" + start + "\""},
      {{},
       R"({"fields": {"NAME": ")" + mb,
       "not valid JSON: parse error at line 1, column 1048598: syntax error while parsing value - "
       "invalid string: missing closing quote; last read: '\"" +
           std::string(39, 'x') + "...'"},
      {{},
       R"({"fields": {"QTY": 1)" + std::string(1 << 20, '0') + "}}",
       "the number 1" + std::string(39, '0') + "... is out of range"},
      {{},
       R"({"fields": {"NAME": [")" + mb + R"("]}})",
       "the value of NAME (C 5), [\"" + std::string(38, 'x') + "..., is not a text"},
  };
  Create("cut", kFields);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reason.substr(0, 60));
    std::vector<std::string> args = {"append", "cut"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    ProcessResult r = Run(args, c.Input);
    EXPECT_EQ(r.ExitCode, dbftool::kMalformedInput);
    // The whole text is compared, so a long value that slipped through uncut at another place in
    // the message would fail.
    EXPECT_EQ(r.Err, "dbftool: run-time error 65 (standard input line " + std::to_string(c.Line) +
                         " is no record: " + c.Reason + "; 0 records appended before it)\n");
  }
}

// One long line costs a small multiple of its length: a 24 MB line, refused or fitted, goes
// through in an address space of 8 times that (the program itself needs a few MB), in each form.
TEST_F(InputTest, ALongLineIsReadWithinASmallMultipleOfItsLength) {
#if defined(__SANITIZE_ADDRESS__)
  // GCC announces the sanitizer by this macro, while Clang is asked through __has_feature, hence
  // two branches with the same skip.
  GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit";
#endif
#endif
  // 24 * 1048576 = 25165824 characters, the length named in the expected messages.
  constexpr std::size_t kLine = 24u << 20;
  const std::string value(kLine, 'a');
  // ulimit -v counts in units of 1024 bytes: 16384 for the program itself and 8 * 24576 for the
  // line, 212992 together.
  const std::string limitKb = std::to_string(16 * 1024 + 8 * (kLine >> 10));
  const std::string shown = "\"" + std::string(40, 'a') + "...\"";
  struct Case {
    std::vector<std::string> Args;
    std::string Input;
    std::string Err;
  } cases[] = {
      {{},
       R"({"fields": {"NAME": ")" + value + "\"}}\n",
       "dbftool: run-time error 65 (standard input line 1 is no record: the value of NAME (C 5), " +
           shown + ", has 25165824 characters, more than 5; 0 records appended before it)\n"},
      {{"--format", "csv"},
       "NAME\n" + value + "\n",
       "dbftool: run-time error 65 (standard input line 2 is no record: the value of NAME (C 5), " +
           shown + ", has 25165824 characters, more than 5; 0 records appended before it)\n"},
      {{"--lenient"},
       R"({"fields": {"NAME": ")" + value + "\"}}\n",
       "dbftool: --lenient changed 1 value to fit its field\n"},
  };
  Create("long", kFields);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Err.substr(0, 60));
    // The shell sets the limit on itself, and exec then puts dbftool in its place, so the limit
    // holds for the program and its exit code comes back directly. With sh -c, the first argument
    // after the command text becomes $0, here the path of the program.
    std::string command = "ulimit -v " + limitKb + " && exec \"$0\" append long";
    for (const std::string& a : c.Args) command += " " + a;
    ProcessResult r =
        testsupport::RunProcess("/bin/sh", {"-c", command, DBFTOOL_EXE}, dir_.Path(), c.Input);
    // Strict input refuses the value in both forms; --lenient cuts it to the width and succeeds.
    EXPECT_EQ(r.ExitCode,
              c.Args == std::vector<std::string>{"--lenient"} ? 0 : dbftool::kMalformedInput);
    EXPECT_EQ(r.Err, c.Err);
  }
  // The two refused runs stored nothing, so the cut value is record 1.
  EXPECT_EQ(Ok({"dump", "long", "--fields", "NAME"}),
            "{\"recno\":1,\"deleted\":false,\"fields\":{\"NAME\":\"aaaaa\"},\"memos\":{}}\n");
}

// ------------------------------------------------------------------------------ names

TEST_F(InputTest, CreateNamesTheFilesAsTypedAndEveryCommandFindsThemInAnyCase) {
  // Four spellings: no extension, extension in capitals, extension in lower case and a name all in
  // capitals. The memo file's extension follows the case of the table's, and Bar.dbf has no memo
  // field and therefore gets no memo file.
  Create("people", {"NAME:C:10", "NOTE:M"});
  Create("Foo.DBF", {"NAME:C:10", "NOTE:M"});
  Create("Bar.dbf", {"NAME:C:10"});
  Create("LOUD", {"NAME:C:10", "NOTE:M"});
  EXPECT_EQ(Files(), (std::vector<std::string>{"Bar.dbf", "Foo.DBF", "Foo.DBT", "LOUD.DBF",
                                               "LOUD.DBT", "people.dbf", "people.dbt"}));
  // Three spellings lead to people, two to Foo and one to LOUD, which gives the record counts
  // checked below.
  for (const char* name : {"PEOPLE", "People.DBF", "people.dbf", "foo", "FOO.dbf", "loud"}) {
    SCOPED_TRACE(name);
    Ok({"append", name}, R"({"fields": {"NAME": "x"}, "memos": {"NOTE": "m"}})"
                         "\n");
  }
  Ok({"append", "BAR.DBF"}, R"({"fields": {"NAME": "x"}})"
                            "\n");
  EXPECT_NE(Ok({"info", "bar"}).find("records:       1\n"), std::string::npos);
  EXPECT_NE(Ok({"info", "PEOPLE"}).find("records:       3\n"), std::string::npos);
  EXPECT_EQ(Ok({"dump", "PeOpLe", "--format", "csv"}), "NAME,NOTE\r\nx,m\r\nx,m\r\nx,m\r\n");
  EXPECT_NE(Ok({"info", "FOO"}).find("records:       2\n"), std::string::npos);
  // A spelling taken for a new table would have left an eighth file here.
  EXPECT_EQ(Files().size(), 7u);  // nothing new beside them
}

// Calls the naming function directly, without running the program or creating a file.
TEST(CreatedTableFilesTest, KeepsTheSpellingAndChoosesTheExtensionsCase) {
  struct Case {
    const char* Argument;
    const char* Name;
    const char* Extension;
  } cases[] = {
      {"people", "people", ".dbf"},
      {"People", "People", ".dbf"},
      {"PEOPLE", "PEOPLE", ".DBF"},
      {"People.DBF", "People", ".DBF"},
      {"a/B/people.Dbf", "a/B/people", ".Dbf"},
      {"DIR/x", "DIR/x", ".dbf"},
      {"dir/X1", "dir/X1", ".DBF"},
      {"2024", "2024", ".dbf"},
  };
  for (const Case& c : cases) {
    dbftool::CreatedNames files = dbftool::CreatedTableFiles(c.Argument);
    EXPECT_EQ(files.Name, c.Name) << c.Argument;
    EXPECT_EQ(files.Extension, c.Extension) << c.Argument;
  }
}

// ---------------------------------------------------------------- version and usage

TEST_F(InputTest, VersionAndUsage) {
  ProcessResult version = Run({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out, std::string("dbftool ") + DBFTOOL_VERSION + "\n");
  // regex_match must cover the whole text, so a suffix after the third number fails.
  EXPECT_TRUE(std::regex_match(DBFTOOL_VERSION, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
  EXPECT_EQ(version.Err, "");

  struct Case {
    std::vector<std::string> Args;
    int Code;
    const char* FirstLine;
  } cases[] = {
      {{}, dbftool::kNoSubcommand, "dbftool: a subcommand is required"},
      {{"foo"}, dbftool::kUnknownSubcommand, "dbftool: \"foo\" is no subcommand"},
      {{"foo", "bar"}, dbftool::kUnknownSubcommand, "dbftool: \"foo\" is no subcommand"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FirstLine);
    ProcessResult r = Run(c.Args);
    EXPECT_EQ(r.ExitCode, c.Code);
    // The usage goes to standard error in these cases, so a pipe that reads the output gets
    // nothing.
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err.substr(0, r.Err.find('\n')), c.FirstLine);
    EXPECT_NE(r.Err.find("Usage: dbftool [OPTIONS] SUBCOMMAND"), std::string::npos) << r.Err;
    for (const char* command : {"info", "dump", "create", "append"}) {
      // The blanks around the name look for its entry in the list of subcommands, so that the same
      // word inside a description is less likely to match.
      EXPECT_NE(r.Err.find(std::string("  ") + command + " "), std::string::npos) << command;
    }
  }
}

}  // namespace
