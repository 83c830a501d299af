// The typed form of dump and append: each type's stored bytes as typed JSON and back, the values
// append --typed refuses and why, whole tables through dump --typed | append --typed, and the
// typed dump against python3-dbfread's reading of the same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dbftool/base64.h"
#include "dbftool/dbftool_fixture.h"
#include "dbftool/typed_records.h"
#include "engine/convert/dates.h"
#include "engine/table/dbf_creator.h"
#include "engine/table/dbf_table.h"
#include "testsupport/peers.h"
#include "testsupport/test_support.h"

namespace {

using Json = nlohmann::ordered_json;
using Kind = engine::FieldValue::Kind;
using testsupport::ProcessResult;

// NAME C 6, QTY N 8.2, SMALL N 3.2, CNT N 5, RATE F 6.1, DAY D, OK L, NOTE M.
const std::vector<std::string> kFields = {"NAME:C:6",   "QTY:N:8:2", "SMALL:N:3:2", "CNT:N:5",
                                          "RATE:F:6:1", "DAY:D",     "OK:L",        "NOTE:M"};
struct Place {
  const char* Field;
  std::size_t At, Width;
};
const Place kPlaces[] = {{"NAME", 1, 6},  {"QTY", 7, 8},  {"SMALL", 15, 3}, {"CNT", 18, 5},
                         {"RATE", 23, 6}, {"DAY", 29, 8}, {"OK", 37, 1},    {"NOTE", 38, 10}};
constexpr std::size_t kRecordLength = 48;

Place PlaceOf(const std::string& field) {
  for (const Place& p : kPlaces) {
    if (field == p.Field) return p;
  }
  ADD_FAILURE() << "no field " << field;
  return {"", 0, 0};
}

// The typed record of a record whose fields are all blank, but `field`, which is `json`.
std::string TypedLine(int recno, const std::string& field, const std::string& json) {
  const std::map<std::string, std::string> blank = {
      {"NAME", "\"\""}, {"QTY", "null"}, {"SMALL", "null"}, {"CNT", "null"},
      {"RATE", "null"}, {"DAY", "null"}, {"OK", "null"},    {"NOTE", "null"}};
  std::string line = "{\"recno\":" + std::to_string(recno) + ",\"deleted\":false,\"fields\":{";
  for (const Place& p : kPlaces) {
    if (p.At != 1) line += ",";
    line += std::string("\"") + p.Field + "\":" + (field == p.Field ? json : blank.at(p.Field));
  }
  return line + "}}";
}

class TypedTest : public dbftool_test::DbftoolFixture {
 protected:
  std::string PathOf(const std::string& file) { return dir_.Path() + "/" + file; }

  // The bytes of the records of a table file (from its header length on, without the end mark).
  std::string Records(const std::string& table) {
    const std::vector<uint8_t> file = testsupport::ReadBytes(PathOf(table + ".dbf"));
    const std::size_t header = file[8] | static_cast<std::size_t>(file[9]) << 8;
    std::string records(file.begin() + static_cast<std::ptrdiff_t>(header), file.end());
    if (!records.empty() && records.back() == '\x1A') records.pop_back();
    return records;
  }

  // Puts `bytes` into field `field` of record `recno` (from 1) of the table file, in place.
  void Patch(const std::string& table, int recno, const std::string& field,
             const std::string& bytes) {
    const std::vector<uint8_t> file = testsupport::ReadBytes(PathOf(table + ".dbf"));
    const std::size_t header = file[8] | static_cast<std::size_t>(file[9]) << 8;
    const Place place = PlaceOf(field);
    ASSERT_EQ(bytes.size(), place.Width) << field;
    std::fstream f(PathOf(table + ".dbf"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(
        header + static_cast<std::size_t>(recno - 1) * kRecordLength + place.At));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good());
  }

  // A table of `records` blank records.
  void BlankTable(const std::string& table, std::size_t records) {
    Create(table, kFields);
    std::string input;
    for (std::size_t i = 0; i < records; ++i) input += "{}\n";
    Ok({"append", table}, input);
  }
};

// ------------------------------------------------------------------------ stored bytes and back

struct StoredCase {
  const char* Field;
  const char* Stored;    // the field's bytes
  const char* Typed;     // its value in the typed dump, as JSON text
  const char* Restored;  // the bytes append --typed gives back; null: the stored bytes
};

// Each case is a record of one table, the field set and all others blank; its typed line is
// checked whole, then the typed dump is appended to an empty table of the same structure.
TEST_F(TypedTest, EachTypesStoredBytesDumpAsTheirTypedValueAndComeBack) {
  const StoredCase cases[] = {
      {"NAME", "  ab  ", R"("  ab")", nullptr},
      {"NAME", "caf\x82 x", R"("café x")", nullptr},
      {"NAME", "a\"\\b  ", R"("a\"\\b")", nullptr},
      {"QTY", "   12.50", "12.50", nullptr},
      {"QTY", "   -0.25", "-0.25", nullptr},
      {"QTY", "12345.67", "12345.67", nullptr},
      {"QTY", "12.5    ", "12.5", "   12.50"},
      {"QTY", "     -.5", "-0.5", "   -0.50"},
      {"QTY", "   +0012", "12", "   12.00"},
      {"QTY", " 1.5E+03", "1.5e+03", " 1500.00"},
      {"QTY", "  12.555", "12.555", "   12.56"},
      {"SMALL", ".50", "0.50", nullptr},
      {"SMALL", ".5 ", "0.5", ".50"},
      {"CNT", "   -7", "-7", nullptr},
      {"CNT", "-0000", "-0", "    0"},
      {"CNT", "     ", "null", nullptr},
      {"RATE", "  -0.5", "-0.5", nullptr},
      {"DAY", "20240517", R"("2024-05-17")", nullptr},
      {"DAY", "00010101", R"("0001-01-01")", nullptr},
      {"DAY", "00000000", "null", "        "},
      {"OK", "T", "true", nullptr},
      {"OK", "F", "false", nullptr},
      {"OK", "y", "true", "T"},
      {"OK", "n", "false", "F"},
      {"OK", "?", "null", " "},
  };
  BlankTable("src", std::size(cases));
  int recno = 0;
  std::string expectedRecords;
  for (const StoredCase& c : cases) {
    ++recno;
    const std::string stored = c.Stored;
    Patch("src", recno, c.Field, stored);
    std::string record(kRecordLength, ' ');
    const std::string restored = c.Restored ? c.Restored : stored;
    record.replace(PlaceOf(c.Field).At, restored.size(), restored);
    expectedRecords += record;
  }
  const std::vector<std::string> lines = testsupport::SplitLines(Ok({"dump", "src", "--typed"}));
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], TypedLine(static_cast<int>(i + 1), cases[i].Field, cases[i].Typed))
        << cases[i].Field << " [" << cases[i].Stored << "]";
  }
  Create("copy", kFields);
  Ok({"append", "copy", "--typed"}, Ok({"dump", "src", "--typed"}));
  const std::string got = Records("copy");
  ASSERT_EQ(got.size(), expectedRecords.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got.substr(i * kRecordLength, kRecordLength),
              expectedRecords.substr(i * kRecordLength, kRecordLength))
        << cases[i].Field << " [" << cases[i].Stored << "]";
  }
}

// Bytes that hold no value of their field's type are dumped as the stored text, a string, so
// that nothing is lost; append --typed refuses them as it refuses a string for that type.
TEST_F(TypedTest, ADamagedValueDumpsAsItsStoredTextWhichAppendRefuses) {
  const struct {
    const char* Field;
    const char* Stored;
    const char* Typed;
    const char* Message;
  } cases[] = {
      {"QTY", "  12 34 ", R"("  12 34 ")",
       R"(the value of QTY (N 8.2), "  12 34 ", is not a number or null)"},
      {"CNT", " *1* ", R"(" *1* ")", R"(the value of CNT (N 5), " *1* ", is not a number or null)"},
      {"DAY", "20230229", R"("20230229")",
       R"(the value of DAY (D), "20230229", is no date (YYYY-MM-DD))"},
      {"OK", "X", R"("X")", R"(the value of OK (L), "X", is not true, false or null)"},
  };
  for (const auto& c : cases) {
    BlankTable("bad", 1);
    Patch("bad", 1, c.Field, c.Stored);
    const std::string dumped = Ok({"dump", "bad", "--typed"});
    EXPECT_EQ(dumped, TypedLine(1, c.Field, c.Typed) + "\n");
    Create("copy", kFields);
    ProcessResult r = Run({"append", "copy", "--typed"}, dumped);
    EXPECT_EQ(r.ExitCode, 65);
    EXPECT_EQ(r.Err,
              std::string("dbftool: run-time error 65 (standard input line 1 is no record: ") +
                  c.Message + "; 0 records appended before it)\n");
  }
}

// ------------------------------------------------------------------------ refusals

struct Refusal {
  const char* Line;
  const char* Message;
};

// A value of the wrong JSON type, a date that is none, a number too wide: the line is no record
// (status 65), nothing of it is stored, the line before it stays.
TEST_F(TypedTest, AValueOfTheWrongTypeOrThatDoesNotFitIsAMalformedLine) {
  const Refusal cases[] = {
      {R"({"fields":{"QTY":"12.50"}})",
       R"(the value of QTY (N 8.2), "12.50", is not a number or null)"},
      {R"({"fields":{"QTY":true}})", R"(the value of QTY (N 8.2), true, is not a number or null)"},
      {R"({"fields":{"QTY":[1]}})", R"(the value of QTY (N 8.2), [1], is not a number or null)"},
      {R"({"fields":{"QTY":123456.789}})",
       R"(the value of QTY (N 8.2), 123456.789, does not fit in 8 characters)"},
      {R"({"fields":{"CNT":1e5}})", R"(the value of CNT (N 5), 1e5, does not fit in 5 characters)"},
      {R"({"fields":{"SMALL":-0.5}})",
       R"(the value of SMALL (N 3.2), -0.5, does not fit in 3 characters)"},
      {R"({"fields":{"DAY":"2023-02-29"}})",
       R"(the value of DAY (D), "2023-02-29", is no real date)"},
      {R"({"fields":{"DAY":"2024-13-01"}})",
       R"(the value of DAY (D), "2024-13-01", is no real date)"},
      {R"({"fields":{"DAY":"20240517"}})",
       R"(the value of DAY (D), "20240517", is no date (YYYY-MM-DD))"},
      {R"({"fields":{"DAY":"2024-05-17T10:00"}})",
       R"(the value of DAY (D), "2024-05-17T10:00", is no date (YYYY-MM-DD))"},
      {R"({"fields":{"DAY":20240517}})",
       R"(the value of DAY (D), 20240517, is not a date text (YYYY-MM-DD) or null)"},
      {R"({"fields":{"OK":"T"}})", R"(the value of OK (L), "T", is not true, false or null)"},
      {R"({"fields":{"OK":1}})", R"(the value of OK (L), 1, is not true, false or null)"},
      {R"({"fields":{"NAME":5}})", R"(the value of NAME (C 6), 5, is not a text or null)"},
      {R"({"fields":{"NAME":{"base64":"AAAA"}}})",
       R"(the value of NAME (C 6), {"base64":"AAAA"}, is not a text or null)"},
      {R"({"fields":{"NAME":"abcdefg"}})",
       R"(the value of NAME (C 6), "abcdefg", has 7 characters, more than 6)"},
      {R"({"fields":{"NAME":"€"}})",
       R"(the value of NAME (C 6), "€", holds € (U+20AC), which code page 437 lacks)"},
      {R"({"fields":{"NOTE":12}})", R"(the value of NOTE (M), 12, is not a text or null)"},
      {R"({"fields":{"NOTE":"a\u001Ab"}})",
       R"(the value of NOTE (M), "a\u001ab", holds the character 1Ah (U+001A), which ends a memo's text)"},
      {R"({"fields":{},"memos":{}})",
       R"("memos" is a member of the raw form: in the typed form a memo is the value of its field)"},
      {R"({"fields":{"QTY":1e999}})", "the number 1e999 is out of range"},
      {R"({"fields":{"NOPE":1}})", R"(the table has no field "NOPE")"},
  };
  for (const Refusal& c : cases) {
    Create("t", kFields);
    ProcessResult r = Run({"append", "t", "--typed"},
                          std::string(R"({"fields":{"NAME":"first"}})") + "\n" + c.Line + "\n");
    EXPECT_EQ(r.ExitCode, 65) << c.Line;
    EXPECT_EQ(r.Err,
              std::string("dbftool: run-time error 65 (standard input line 2 is no record: ") +
                  c.Message + "; 1 records appended before it)\n")
        << c.Line;
    EXPECT_EQ(Ok({"dump", "t", "--typed"}), TypedLine(1, "NAME", R"("first")") + "\n") << c.Line;
  }
}

// --lenient fits what is too wide and counts it; a wrong type and a date that is none stay
// refused.
TEST_F(TypedTest, LenientFitsWhatIsTooWideAndNothingElse) {
  Create("t", kFields);
  ProcessResult r = Run({"append", "t", "--typed", "--lenient"},
                        R"({"fields":{"QTY":123456.789,"NAME":"abcdefgh","CNT":12}})"
                        "\n");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "dbftool: --lenient changed 2 values to fit their fields\n");
  const std::string record = Records("t");
  EXPECT_EQ(record.substr(PlaceOf("NAME").At, 6), "abcdef");
  EXPECT_EQ(record.substr(PlaceOf("QTY").At, 8), "23456.79");  // the end of 123456.79
  EXPECT_EQ(record.substr(PlaceOf("CNT").At, 5), "   12");
  for (const char* line : {R"({"fields":{"DAY":"2023-02-29"}})", R"({"fields":{"QTY":"1"}})",
                           R"({"fields":{"OK":1}})"}) {
    Create("t", kFields);
    EXPECT_EQ(Run({"append", "t", "--typed", "--lenient"}, std::string(line) + "\n").ExitCode, 65)
        << line;
  }
}

TEST_F(TypedTest, TheTypedFormIsJsonOnly) {
  Create("t", kFields);
  const char* const message =
      "--typed: applies to --format json only (CSV has no null and no types: its values are "
      "already trimmed, its dates YYYY-MM-DD)";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dump", "t", "--typed", "--format", "csv"},
        std::vector<std::string>{"append", "t", "--typed", "--format", "CSV"}}) {
    ProcessResult r = Run(args);
    EXPECT_EQ(r.ExitCode, 105);
    EXPECT_EQ(r.Err.substr(0, r.Err.find('\n')), message);
  }
}

// ------------------------------------------------------------------------ whole tables

// A table of every type, memos (several lines, none, empty) and deleted records in both memo
// formats: dump --typed | append --typed into an empty table of the same structure gives the
// same record bytes, and the same memos.
TEST_F(TypedTest, ATableComesBackByteForByteThroughTheTypedForm) {
  const std::string input =
      R"({"fields":{"NAME":" Zoë","QTY":"-1234.5","SMALL":"0.07","CNT":"99999","RATE":"3.1","DAY":"2024-02-29","OK":"T"},"memos":{"NOTE":"first line\nsecond line\n"}})"
      "\n"
      R"({"deleted":true,"fields":{"NAME":"gone","QTY":"0","DAY":"1900-03-01","OK":"F"},"memos":{"NOTE":"deleted, with a memo"}})"
      "\n"
      R"({"fields":{"NAME":"blank"}})"
      "\n"
      R"({"fields":{"NAME":"ÇÉ½░▓","CNT":"-9999","RATE":"-99.9"},"memos":{"NOTE":""}})"
      "\n";
  for (bool memo83 : {false, true}) {
    Create("src", kFields, memo83);
    Ok({"append", "src"}, input);
    Create("copy", kFields, memo83);
    Ok({"append", "copy", "--typed"}, Ok({"dump", "src", "--typed"}));
    EXPECT_EQ(Records("copy"), Records("src")) << memo83;
    // The memo files alike but for the file's own name, which their header keeps at 8 to 15.
    std::vector<uint8_t> copyMemos = testsupport::ReadBytes(PathOf("copy.dbt"));
    std::vector<uint8_t> srcMemos = testsupport::ReadBytes(PathOf("src.dbt"));
    ASSERT_GT(copyMemos.size(), 16U);
    ASSERT_GT(srcMemos.size(), 16U);
    std::fill(copyMemos.begin() + 8, copyMemos.begin() + 16, 0);
    std::fill(srcMemos.begin() + 8, srcMemos.begin() + 16, 0);
    EXPECT_EQ(copyMemos, srcMemos) << memo83;
    EXPECT_EQ(Ok({"dump", "copy"}), Ok({"dump", "src"})) << memo83;
  }
}

// The typed values are the values that python3-dbfread reads from the same table, field by
// field: numbers equal as numbers, dates as ISO texts, logicals, texts and memos (its memo texts
// with their CR LF).
TEST_F(TypedTest, TheTypedDumpHoldsTheValuesThatDbfreadReads) {
  if (!testsupport::HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  Create("t", kFields);
  Ok({"append", "t"},
     R"({"fields":{"NAME":"  left","QTY":"12.5","SMALL":".5","CNT":"-7","RATE":"2.5","DAY":"2024-05-17","OK":"Y"},"memos":{"NOTE":"a\nb"}})"
     "\n"
     R"({"deleted":true,"fields":{"NAME":"déjà","QTY":"-0.01","OK":"F"}})"
     "\n"
     R"({"fields":{}})"
     "\n"
     R"({"fields":{"QTY":"99999.99","CNT":"0","DAY":"0001-01-01","OK":"N"},"memos":{"NOTE":"x"}})"
     "\n");
  const testsupport::PeerReading peer = testsupport::ReadValuesWithDbfread("t.dbf", dir_.Path());
  ASSERT_EQ(peer.Result, testsupport::PeerReading::Read) << peer.Output;
  std::vector<Json> ours;
  for (const std::string& line : testsupport::SplitLines(Ok({"dump", "t", "--typed"}))) {
    ours.push_back(Json::parse(line));
  }
  // dbfread gives the records that are not deleted first.
  std::stable_sort(ours.begin(), ours.end(), [](const Json& a, const Json& b) {
    return !a["deleted"].get<bool>() && b["deleted"].get<bool>();
  });
  const std::vector<std::string> theirs = testsupport::SplitLines(peer.Output);
  ASSERT_EQ(theirs.size(), ours.size()) << peer.Output;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const Json their = Json::parse(theirs[i]);
    EXPECT_EQ(their["deleted"], ours[i]["deleted"]);
    ASSERT_EQ(their["fields"].size(), ours[i]["fields"].size());
    for (const auto& [name, value] : ours[i]["fields"].items()) {
      Json peerValue = their["fields"][name];
      if (peerValue.is_string()) {
        std::string text = peerValue.get<std::string>();
        std::size_t at = 0;
        while ((at = text.find("\r\n", at)) != std::string::npos) text.erase(at, 1);
        // It reads a memo of the second block format 8 bytes too long (it takes the length in
        // the block's header, which counts that header, as the length of the text after it).
        if (name == "NOTE") text.erase(text.find_last_not_of('\0') + 1);
        peerValue = text;
      }
      if (value.is_number()) {
        ASSERT_TRUE(peerValue.is_number()) << name << " " << theirs[i];
        EXPECT_EQ(value.get<double>(), peerValue.get<double>()) << name << " " << theirs[i];
      } else {
        EXPECT_EQ(value, peerValue) << name << " " << theirs[i];
      }
    }
  }
}

// Numbers go through as decimal digits both ways, never through a double: more digits than a
// double holds come back as they were.
TEST_F(TypedTest, NumbersKeepEveryDigitBothWays) {
  const struct {
    const char* Json;    // as appended
    const char* Stored;  // the field's bytes, without the blanks before them
    const char* Dumped;  // as dumped again
  } cases[] = {
      {"1234567890123456789012.35", "1234567890123456789012.35", "1234567890123456789012.35"},
      {"-123456789012345678901.99", "-123456789012345678901.99", "-123456789012345678901.99"},
      {"0.1", "0.10", "0.10"},
      {"98765432109876543210987", "98765432109876543210987.00", "98765432109876543210987.00"},
      {"0.005", "0.01", "0.01"},
      {"-0.004999999999999999999", "0.00", "0.00"},
  };
  for (const auto& c : cases) {
    Create("big", {"BIG:N:26:2"});
    Ok({"append", "big", "--typed"}, std::string(R"({"fields":{"BIG":)") + c.Json + "}}\n");
    EXPECT_EQ(Records("big"),
              std::string(" ") + std::string(26 - std::string(c.Stored).size(), ' ') + c.Stored)
        << c.Json;
    EXPECT_EQ(Ok({"dump", "big", "--typed"}),
              std::string(R"({"recno":1,"deleted":false,"fields":{"BIG":)") + c.Dumped + "}}\n")
        << c.Json;
  }
}

// A field listed twice by --fields is one member, at its first place, as in the raw form.
TEST_F(TypedTest, AFieldListedTwiceIsOneMemberAtItsFirstPlace) {
  Create("t", kFields);
  Ok({"append", "t", "--typed"}, R"({"fields":{"NAME":"x","QTY":1.5}})"
                                 "\n");
  EXPECT_EQ(Ok({"dump", "t", "--typed", "--fields", "qty,name,QTY"}),
            R"({"recno":1,"deleted":false,"fields":{"QTY":1.50,"NAME":"x"}})"
            "\n");
}

// Without its memo file a table shows each memo field's block number, or null for none.
TEST_F(TypedTest, WithoutItsMemoFileAMemoFieldShowsItsBlockNumber) {
  Create("t", {"NOTE:M", "N:N:3"});
  Ok({"append", "t", "--typed"}, "{\"fields\":{\"NOTE\":\"memo\"}}\n{\"fields\":{\"N\":1}}\n");
  EXPECT_EQ(Ok({"dump", "t", "--typed", "--no-memos"}),
            "{\"recno\":1,\"deleted\":false,\"fields\":{\"NOTE\":1,\"N\":null}}\n"
            "{\"recno\":2,\"deleted\":false,\"fields\":{\"NOTE\":null,\"N\":1}}\n");
}

// Whatever bytes a table holds, the typed dump is JSON, one object a line, and each value is of
// its field's JSON type or the string of the bytes as stored.
TEST(TypedRecordWriterTest, AnyBytesInAnyFieldGiveAValidRecord) {
  testsupport::TempDir dir;
  const std::string name = dir / "random";
  {
    engine::DbfCreator creator(name);
    creator.AddField("NAME", 'C', 12, 0);
    creator.AddField("QTY", 'N', 8, 2);
    creator.AddField("F", 'F', 4, 1);
    creator.AddField("DAY", 'D', 8, 0);
    creator.AddField("OK", 'L', 1, 0);
    creator.AddField("ODD", 'X', 3, 0);
    creator.Done();
  }
  std::mt19937 random(20261231);
  // Mostly the bytes that numbers, dates and logicals are made of, so that the values are of
  // every form, and now and then any byte.
  const std::string likely = " 0123456789.-+eETtFfYyNn?";
  const auto byte = [&]() {
    return random() % 8 == 0 ? static_cast<char>(random() % 256) : likely[random() % likely.size()];
  };
  {
    engine::DbfTable table(name);
    table.OpenTable();
    for (int i = 0; i < 3000; ++i) {
      table.BlankRecord();
      uint8_t* record = table.RecordBuffer();
      for (int16_t n = 1; n <= table.NumFields(); ++n) {
        const engine::FieldDescriptor& field = *table.Field(n);
        for (std::size_t k = 0; k < field.Width(); ++k) {
          record[field.Offset() + k] = static_cast<uint8_t>(byte());
        }
      }
      table.AppendRecord();
    }
  }
  engine::DbfTable table(name);
  table.OpenTable();
  dbftool::TypedRecordWriter writer(table, {1, 2, 3, 4, 5, 6});
  int numbers = 0;
  for (int64_t n = 1; n <= table.RecordCount(); ++n) {
    table.GoTo(n);
    std::string line;
    writer.Append(line);
    const Json record = Json::parse(line, nullptr, false);
    ASSERT_TRUE(record.is_object()) << line;
    const Json& fields = record["fields"];
    ASSERT_EQ(fields.size(), 6U) << line;
    for (const char* field : {"QTY", "F"}) {
      EXPECT_TRUE(fields[field].is_number() || fields[field].is_null() || fields[field].is_string())
          << line;
      numbers += fields[field].is_number() ? 1 : 0;
    }
    EXPECT_TRUE(fields["DAY"].is_null() || fields["DAY"].is_string()) << line;
    EXPECT_TRUE(fields["OK"].is_boolean() || fields["OK"].is_null() || fields["OK"].is_string())
        << line;
    EXPECT_TRUE(fields["NAME"].is_string() && fields["ODD"].is_string()) << line;
  }
  EXPECT_GT(numbers, 100);  // the bytes made numbers of many forms
}

// ------------------------------------------------------------------------ the JSON mapping

// The kinds that no field type of this engine takes yet have their JSON form too, both ways.
TEST(TypedValueTest, EveryKindHasItsJsonForm) {
  const struct {
    engine::FieldValue Value;
    const char* Json;
  } cases[] = {
      {engine::FieldValue::Null(), "null"},
      {engine::FieldValue::OfBoolean(true), "true"},
      {engine::FieldValue::OfInteger(-9223372036854775807 - 1), "-9223372036854775808"},
      {engine::FieldValue::OfDecimal("12.50"), "12.50"},
      {engine::FieldValue::OfDouble(0.1), "0.1"},
      {engine::FieldValue::OfDouble(-1e300), "-1e+300"},
      {engine::FieldValue::OfDouble(std::nan("")), "null"},
      {engine::FieldValue::OfDate(engine::DayNumber(2, 29, 2024)), R"("2024-02-29")"},
      {engine::FieldValue::OfDateTime(engine::DayNumber(12, 31, 1999), 86399999),
       R"("1999-12-31T23:59:59.999")"},
      {engine::FieldValue::OfText("a\x82\n"), R"("aé\n")"},
      {engine::FieldValue::OfBytes(std::string("\x00\xFF\x10", 3)), R"({"base64":"AP8Q"})"},
      {engine::FieldValue::OfBytes("ab"), R"({"base64":"YWI="})"},
      {engine::FieldValue::OfBytes(""), R"({"base64":""})"},
  };
  for (const auto& c : cases) {
    std::string out;
    dbftool::AppendTypedValue(out, c.Value);
    EXPECT_EQ(out, c.Json);
  }
}

dbftool::InputValue Number(const char* text) {
  return {dbftool::InputValue::Kind::Number, text, false};
}
dbftool::InputValue Other(const char* json) {
  return {dbftool::InputValue::Kind::Other, json, false};
}

TEST(TypedValueTest, EachKindTakesItsJsonTypeAndNull) {
  using dbftool::InputValue;
  const struct {
    Kind ValueKind;
    InputValue Json;
    engine::FieldValue Expected;
    const char* Problem;
  } cases[] = {
      {Kind::Integer, Number("-42"), engine::FieldValue::OfInteger(-42), ""},
      {Kind::Integer, Number("1.5"), {}, "is not a whole number or null"},
      {Kind::Integer, Number("9223372036854775808"), {}, "is beyond the whole numbers of 64 bits"},
      {Kind::Double, Number("2.5e-3"), engine::FieldValue::OfDouble(0.0025), ""},
      {Kind::Decimal, Number("1.10"), engine::FieldValue::OfDecimal("1.10"), ""},
      {Kind::Decimal, InputValue::OfText("1"), {}, "is not a number or null"},
      {Kind::DateTime, InputValue::OfText("2024-05-17T08:30:00.250"),
       engine::FieldValue::OfDateTime(engine::DayNumber(5, 17, 2024), 30600250), ""},
      {Kind::DateTime, InputValue::OfText("2024-05-17T08:30:00"),
       engine::FieldValue::OfDateTime(engine::DayNumber(5, 17, 2024), 30600000), ""},
      {Kind::DateTime,
       InputValue::OfText("2024-05-17T24:00:00"),
       {},
       "is no date and time (YYYY-MM-DDTHH:MM:SS.mmm)"},
      {Kind::DateTime,
       InputValue::OfText("2024-05-17"),
       {},
       "is no date and time (YYYY-MM-DDTHH:MM:SS.mmm)"},
      {Kind::DateTime, InputValue::OfText("2023-02-29T00:00:00"), {}, "is no real date"},
      {Kind::Date, InputValue::OfText("0000-02-28"), {}, "is no real date"},
      {Kind::Date, InputValue::OfText("0000-03-01"),
       engine::FieldValue::OfDate(engine::DayNumber(3, 1, 0)), ""},
      {Kind::Bytes, Other(R"({"base64":"AP8Q"})"),
       engine::FieldValue::OfBytes(std::string("\x00\xFF\x10", 3)), ""},
      {Kind::Bytes, Other(R"({"base64":"AP8"})"), {}, R"(is not {"base64": text} or null)"},
      {Kind::Bytes, Other(R"({"base64":"AP8Q","x":1})"), {}, R"(is not {"base64": text} or null)"},
      {Kind::Bytes, InputValue::OfText("AP8Q"), {}, R"(is not {"base64": text} or null)"},
      {Kind::Text, InputValue::OfText("é"), engine::FieldValue::OfText("é"), ""},
      {Kind::Boolean, {InputValue::Kind::Null, "", false}, engine::FieldValue::Null(), ""},
  };
  for (const auto& c : cases) {
    std::string problem;
    const engine::FieldValue got = dbftool::TypedJsonValue(c.ValueKind, c.Json, problem);
    EXPECT_EQ(problem, c.Problem) << c.Json.Text;
    if (problem.empty()) {
      EXPECT_TRUE(got == c.Expected) << c.Json.Text;
    }
  }
}

TEST(Base64Test, DecodesWhatItEncodesAndRefusesWhatIsNoBase64) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    std::string back;
    ASSERT_TRUE(dbftool::DecodeBase64(dbftool::EncodeBase64(all.substr(0, length)), back));
    EXPECT_EQ(back, all.substr(0, length));
  }
  EXPECT_EQ(dbftool::EncodeBase64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(dbftool::EncodeBase64("fooba"), "Zm9vYmE=");
  EXPECT_EQ(dbftool::EncodeBase64("foob"), "Zm9vYg==");
  for (const char* bad : {"Zm9", "Zm9v!mFy", "Zm==YmFy", "Z===", "Zm9vYmF=x", "Zg=a"}) {
    std::string bytes = "kept";
    EXPECT_FALSE(dbftool::DecodeBase64(bad, bytes)) << bad;
    EXPECT_EQ(bytes, "kept");
  }
}

}  // namespace
