// Tables in code pages other than 437: which page dbftool takes (--encoding, a .cpg file, byte
// 29), and what each command does with text that the page does not hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbftool/dbftool_fixture.h"
#include "dbftool/table_encoding.h"
#include "testsupport/test_support.h"

namespace dbftool_test {
namespace {

using testsupport::ProcessResult;

constexpr std::size_t kLanguageDriver = 29;

class CodePageTest : public DbftoolFixture {
 protected:
  std::string File(const std::string& name) { return dir_ / name; }

  // A table t of one field NAME C 10 whose records hold `names` (bytes as stored), byte 29 set
  // to `driver`.
  void MakeTable(uint8_t driver, const std::vector<std::string>& names,
                 const std::string& table = "t") {
    Create(table, {"NAME:C:10"});
    std::string text = testsupport::ReadText(File(table + ".dbf"));
    text[kLanguageDriver] = static_cast<char>(driver);
    text.pop_back();  // the end mark
    for (const std::string& name : names) text += " " + name + std::string(10 - name.size(), ' ');
    text += '\x1A';
    text[4] = static_cast<char>(names.size());
    testsupport::WriteText(File(table + ".dbf"), text);
  }

  std::string CodePageLine(const std::vector<std::string>& args) {
    for (const std::string& line : testsupport::SplitLines(Ok(args))) {
      if (line.rfind("code page:", 0) == 0) return line;
    }
    return "";
  }
};

TEST_F(CodePageTest, InfoShowsTheCodePageAndWhereItComesFrom) {
  struct Case {
    const char* what;
    uint8_t driver;
    std::string cpgName, cpgText;  // no .cpg file when the name is empty
    std::vector<std::string> options;
    std::string line;
  } cases[] = {
      {"this engine's own", 0x01, "", "", {}, "437 (language driver 01h)"},
      {"an older table of this engine", 0x00, "", "", {}, "437 (assumed: language driver 00h)"},
      {"1251", 0xC9, "", "", {}, "1251 (language driver C9h)"},
      {"GDAL's ISO 8859-1", 0x57, "", "", {}, "ISO-8859-1 (language driver 57h)"},
      {"an id not known", 0x1E, "", "", {}, "437 (assumed: language driver 1Eh is not known)"},
      {"a .cpg file in upper case", 0xC9, "T.CPG", "UTF-8", {}, "UTF-8 (from T.CPG)"},
      {"a .cpg file of ESRI's", 0x00, "t.cpg", "ANSI 1251\r\n", {}, "1251 (from t.cpg)"},
      {"--encoding over both", 0x03, "t.cpg", "UTF-8", {"--encoding", "cp866"}, "866 (--encoding)"},
      {"a .cpg file of no known page",
       0x03,
       "t.cpg",
       "KOI8-X",
       {},
       "unknown (t.cpg names \"KOI8-X\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeTable(c.driver, {});
    if (!c.cpgName.empty()) testsupport::WriteText(File(c.cpgName), c.cpgText);
    std::vector<std::string> args = {"info", "t"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(CodePageLine(args), "code page:     " + c.line);
    if (!c.cpgName.empty()) std::filesystem::remove(File(c.cpgName));
  }
}

TEST_F(CodePageTest, AnEncodingThatNamesNoCodePageIsAUsageErrorNamingIt) {
  MakeTable(0x01, {"a"});
  for (const char* command : {"info", "dump", "append", "check", "browse", "create"}) {
    std::vector<std::string> args = {command, "t", "--encoding", "cp9999"};
    if (std::string(command) == "create") args.push_back("A:C:1");
    ProcessResult r = Run(args, "");
    EXPECT_EQ(r.ExitCode, 105) << command;
    EXPECT_NE(r.Err.find("\"cp9999\" names no code page"), std::string::npos) << command << r.Err;
  }
  EXPECT_EQ(Ok({"dump", "t"}),
            "{\"recno\":1,\"deleted\":false,\"fields\":{\"NAME\":\"a         \"},"
            "\"memos\":{}}\n");  // nothing created or written
}

TEST_F(CodePageTest, ACpgFileOfNoKnownPageStopsTheCommandsThatReadTextAndIsACheckWarning) {
  MakeTable(0x03, {"a"});
  testsupport::WriteText(File("t.cpg"), "KOI8-X\n");
  for (const char* command : {"dump", "append"}) {
    ProcessResult r = Run({command, "t"}, "{}\n");
    EXPECT_EQ(r.ExitCode, 68) << command;
    EXPECT_EQ(r.Err,
              "dbftool: run-time error 68 (t.cpg names the code page \"KOI8-X\", which dbftool "
              "does not know; --encoding NAME names the table's code page)\n")
        << command;
  }
  EXPECT_EQ(Ok({"dump", "t", "--encoding", "1252", "--format", "csv"}), "NAME\r\na\r\n");
  ProcessResult check = Run({"check", "t"});
  EXPECT_EQ(check.ExitCode, 0);
  EXPECT_EQ(check.Out,
            "t.cpg: first line: warning: names the code page \"KOI8-X\", which dbftool does not "
            "know: the text is read as code page 437\nt.dbf: clean, 1 warning\n");
}

// A byte that the page leaves undefined, or a malformed UTF-8 sequence, is never turned into
// other text: dump stops at it, naming record and field, after the records before it; --raw
// gives the bytes; check warns about it.
TEST_F(CodePageTest, TextThatIsNoTextOfThePageStopsTheDumpNamingRecordAndField) {
  struct Case {
    const char* what;
    uint8_t driver;
    std::string cpg;
    std::string good, bad;  // the names of records 1 and 2, as stored
    std::string message;
  } cases[] = {
      {"81h in 1252", 0x03, "", "Caf\xE9", "x\x81y",
       "record 2, field NAME: byte 81h at 2 is no character of code page 1252"},
      {"98h in 1251", 0xC9, "", "\xC6\xE0\xF0", "\x98",
       "record 2, field NAME: byte 98h at 1 is no character of code page 1251"},
      {"a cut sequence in UTF-8", 0x00, "UTF-8", "\xC3\xA9t\xC3\xA9", "ab\xC3",
       "record 2, field NAME: byte C3h at 3 is no character of code page UTF-8"},
      {"a stray continuation byte in UTF-8", 0x00, "UTF-8", "ok", "\x80\x80",
       "record 2, field NAME: byte 80h at 1 is no character of code page UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeTable(c.driver, {c.good, c.bad});
    if (!c.cpg.empty()) testsupport::WriteText(File("t.cpg"), c.cpg);
    const std::string tail =
        "; --encoding NAME names another code page, dump --format csv --raw shows the bytes)\n";
    ProcessResult json = Run({"dump", "t"});
    EXPECT_EQ(json.ExitCode, 67);
    EXPECT_EQ(json.Err, "dbftool: run-time error 67 (" + c.message + tail);
    EXPECT_EQ(testsupport::SplitLines(json.Out).size(), 1u) << json.Out;
    ProcessResult csv = Run({"dump", "t", "--format", "csv"});
    EXPECT_EQ(csv.ExitCode, 67);
    EXPECT_EQ(csv.Err, json.Err);
    EXPECT_EQ(testsupport::SplitLines(csv.Out).size(), 2u) << csv.Out;  // the header and record 1
    EXPECT_EQ(Ok({"dump", "t", "--format", "csv", "--raw"}),
              "NAME\r\n" + c.good + "\r\n" + c.bad + "\r\n");
    ProcessResult check = Run({"check", "t"});
    EXPECT_EQ(check.ExitCode, 0);
    EXPECT_NE(check.Out.find("t.dbf: record 2, field \"NAME\": warning: "), std::string::npos)
        << check.Out;
    EXPECT_NE(check.Out.find("t.dbf: clean, 1 warning"), std::string::npos) << check.Out;
    std::filesystem::remove(File("t.cpg"));
  }
}

// append: each value in the table's page; a character the page lacks refused, naming it and the
// field; --lenient stores '?' for it and counts; a field never ends inside a character.
TEST_F(CodePageTest, AppendStoresTextInTheTablesPageAndRefusesWhatItCannotHold) {
  struct Case {
    const char* encoding;
    std::string value;
    std::string stored;   // as strict append stores it; empty: refused
    std::string refusal;  // what the refusal says after the value
    std::string lenient;  // as --lenient stores it
  } cases[] = {
      {"1252", "Café €", "Caf\xE9 \x80    ", "", "Caf\xE9 \x80    "},
      {"866", "Ёж", "\xF0\xA6        ", "", "\xF0\xA6        "},
      {"866", "5 €", "", "holds € (U+20AC), which code page 866 lacks", "5 ?       "},
      {"1251", "né", "", "holds é (U+00E9), which code page 1251 lacks", "n?        "},
      {"437", "ő", "", "holds ő (U+0151), which code page 437 lacks", "?         "},
      {"UTF-8", "aéé", "a\xC3\xA9\xC3\xA9     ", "", "a\xC3\xA9\xC3\xA9     "},
      {"UTF-8", "ééééé€", "", "takes 13 bytes in code page UTF-8, more than 10",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"UTF-8", "abcdefghié", "", "takes 11 bytes in code page UTF-8, more than 10",
       "abcdefghi "},  // é is not cut in two
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + c.value);
    Ok({"create", "t", "--encoding", c.encoding, "NAME:C:10"});
    const std::string line = "{\"fields\":{\"NAME\":\"" + c.value + "\"}}\n";
    ProcessResult strict = Run({"append", "t"}, line);
    const std::string file = File("t.dbf");
    auto stored = [&file]() {
      const std::string text = testsupport::ReadText(file);
      return text.size() < 65 + 11 ? std::string() : text.substr(65 + 1, 10);
    };
    if (c.refusal.empty()) {
      EXPECT_EQ(strict.ExitCode, 0) << strict.Err;
      EXPECT_EQ(stored(), c.stored);
    } else {
      EXPECT_EQ(strict.ExitCode, 65);
      EXPECT_NE(strict.Err.find("the value of NAME (C 10), \"" + c.value + "\", " + c.refusal),
                std::string::npos)
          << strict.Err;
      EXPECT_EQ(stored(), "");
    }
    Ok({"create", "t", "--encoding", c.encoding, "NAME:C:10"});
    ProcessResult lenient = Run({"append", "t", "--lenient"}, line);
    EXPECT_EQ(lenient.ExitCode, 0) << lenient.Err;
    EXPECT_EQ(stored(), c.lenient);
  }
}

TEST_F(CodePageTest, CreateMarksTheCodePageInByte29OrInACpgFile) {
  struct Case {
    std::vector<std::string> options;
    std::string table;
    uint8_t driver;
    std::string cpgName, cpg;  // no .cpg file when the name is empty
  } cases[] = {
      {{}, "t", 0x01, "", ""},
      {{"--encoding", "1251"}, "t", 0xC9, "", ""},
      {{"--encoding", "windows-1252"}, "t", 0x03, "", ""},
      {{"--encoding", "ISO-8859-1"}, "t", 0x57, "", ""},
      {{"--encoding", "utf8"}, "t", 0x00, "t.cpg", "UTF-8"},
      {{"--encoding", "latin2"}, "t", 0x00, "t.cpg", "ISO-8859-2"},
      {{"--encoding", "UTF-8"}, "PEOPLE", 0x00, "PEOPLE.CPG", "UTF-8"},
      {{}, "PEOPLE", 0x01, "", ""},  // the .cpg file of the table before goes with it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + " " + (c.options.empty() ? "" : c.options[1]));
    std::vector<std::string> args = {"create", c.table};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("NAME:C:10");
    Ok(args);
    const std::vector<uint8_t> bytes =
        testsupport::ReadBytes(File(c.table + (c.table == "t" ? ".dbf" : ".DBF")));
    ASSERT_GT(bytes.size(), kLanguageDriver);
    EXPECT_EQ(bytes[kLanguageDriver], c.driver);
    std::size_t cpgFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      if (entry.path().extension() == ".cpg" || entry.path().extension() == ".CPG") {
        ++cpgFiles;
        EXPECT_EQ(entry.path().filename(), c.cpgName);
        EXPECT_EQ(testsupport::ReadText(entry.path()), c.cpg);
      }
    }
    EXPECT_EQ(cpgFiles, c.cpgName.empty() ? 0u : 1u);
    if (c.table == "t") std::filesystem::remove(File("t.cpg"));
  }
}

TEST_F(CodePageTest, WhereAndFieldsCompareInTheTablesPage) {
  Ok({"create", "t", "--encoding", "866", "NAME:C:10"});
  Ok({"append", "t"}, "{\"fields\":{\"NAME\":\"Ёлка\"}}\n{\"fields\":{\"NAME\":\"Щука\"}}\n");
  EXPECT_EQ(Ok({"dump", "t", "--format", "csv", "--where", "NAME $ 'лк'", "--fields", "name"}),
            "NAME\r\nЁлка\r\n");
}

// What browse shows of a table in another page: 437 cells, as many as the text has bytes, a
// small square (FEh) for a character that 437 lacks and for each byte that is no text.
TEST(TableText, ShowsOnTheScreenWhatCodePage437Has) {
  struct Case {
    const char* page;
    std::string bytes, cells;
  } cases[] = {
      {"437", "Caf\x82\x01", "Caf\x82\x01"},
      {"1252", "Caf\xE9 \x80", "Caf\x82 \xFE"},
      {"1252",
       "\x81"
       "a",
       "\xFE"
       "a"},
      {"1251", "\xA8\xEB", "\xFE\xFE"},
      {"UTF-8",
       "\xC5\x81\xC3\xB3"
       "d",
       "\xFE\xA2"
       "d  "},
      {"UTF-8", "a\xC3", "a\xFE"},
  };
  for (const Case& c : cases) {
    dbftool::TableText text(*engine::CodePageNamed(c.page));
    EXPECT_EQ(text.ForScreen(c.bytes), c.cells) << c.page << " " << c.bytes;
  }
}

}  // namespace
}  // namespace dbftool_test
