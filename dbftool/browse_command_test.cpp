// dbftool browse end to end in a real terminal (tmux, 80 x 25): the list, the form and the memo
// editor on tables that dbftool creates, with what they write checked on disk and by peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/peers.h"
#include "testsupport/test_support.h"
#include "testsupport/tmux.h"

namespace dbftool {
namespace {

using testsupport::ProcessResult;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::TmuxTerminal;

const std::string kDbftool = DBFTOOL_EXE;

// Runs dbftool with `args` and `input`, failing the test when it does not succeed.
void Dbftool(const std::vector<std::string>& args, const std::string& input = "") {
  ProcessResult r = RunProcess(kDbftool, args, "/", input);
  ASSERT_EQ(r.ExitCode, 0) << args[0] << ": " << r.Err;
}

// The file in `dir` whose name is `name` in any case ("people.dbf" finds PEOPLE.DBF).
std::string FileInAnyCase(const std::string& dir, const std::string& name) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (lower(entry.path().filename().string()) == lower(name)) return entry.path().string();
  }
  return dir + "/" + name;
}

// The `width` bytes at `offset` in the fields of record `n` (from 1) of a table file with
// `fieldCount` fields and records of `recordLength` bytes (the deletion flag included).
std::string FieldBytes(const std::string& file, int fieldCount, int recordLength, int n, int offset,
                       int width) {
  std::vector<uint8_t> bytes = testsupport::ReadBytes(file);
  std::size_t at = 32 + 32 * static_cast<std::size_t>(fieldCount) + 1 +
                   static_cast<std::size_t>((n - 1) * recordLength + 1 + offset);
  if (bytes.size() < at + static_cast<std::size_t>(width)) return "";
  return std::string(bytes.begin() + static_cast<long>(at),
                     bytes.begin() + static_cast<long>(at) + width);
}

// python3-dbfread's reading of memo field NOTE of every record, as JSON (a list of texts, null
// for none); exit status 77 when it is not installed.
ProcessResult NotesByDbfread(const std::string& table) {
  const char* script =
      "import json, sys\n"
      "try:\n"
      "    import dbfread\n"
      "except ImportError:\n"
      "    sys.exit(77)\n"
      "t = dbfread.DBF(sys.argv[1], encoding='cp437', char_decode_errors='strict')\n"
      "print(json.dumps([r['NOTE'] for r in t]))\n";
  return RunProcess("/usr/bin/python3", {"-c", script, table}, "/");
}

// Perl XBase's reading of the table (interop/xbase_peer.pl); exit status 77 when it is missing.
ProcessResult ReadByXBase(const std::string& table) {
  ProcessResult probe = RunProcess("/usr/bin/perl", {"-MXBase", "-e", "1"}, "/");
  if (probe.ExitCode != 0) return ProcessResult{77, "", probe.Err};
  return RunProcess("/usr/bin/perl", {XBASE_PEER, "read", table}, "/");
}

// A memo text as a peer reads it, the soft line ends of the editor's word wrap (8Dh 0Ah, read as
// code page 437 "ì\n") taken out and the padding of the last block dropped.
std::string Unwrapped(std::string text) {
  for (std::size_t at; (at = text.find("\u00ec\n")) != std::string::npos;) text.erase(at, 3);
  while (!text.empty() && (text.back() == '\0' || text.back() == '\x1a')) text.pop_back();
  return text;
}

class BrowseCommandTest : public testing::Test {
 protected:
  // people: NAME C 20, NOTE M, AGE N 3; two records.
  void MakePeople(bool memo83) {
    std::vector<std::string> args = {"create", table_, "NAME:C:20", "NOTE:M", "AGE:N:3"};
    if (memo83) args.push_back("--memo83");
    Dbftool(args);
    Dbftool({"append", table_},
            "{\"fields\":{\"NAME\":\"Ann\",\"AGE\":\"42\"}}\n"
            "{\"fields\":{\"NAME\":\"Bob\",\"AGE\":\"7\"}}\n");
  }
  std::string TableFile() {
    return FileInAnyCase(std::filesystem::path(table_).parent_path().string(), "people.dbf");
  }
  std::string Name(int n) { return FieldBytes(TableFile(), 3, 1 + 20 + 10 + 3, n, 0, 20); }

  TempDir dir_;
  std::string table_ = dir_ / "people";
};

// The memo editor reached from the form, a paragraph typed that wraps, F10 back to the form and
// to the list: the memo is in the memo file for both block formats, as the peers read it.
TEST_F(BrowseCommandTest, AMemoTypedInTheEditorIsOnDiskForThePeersInBothFormats) {
  const std::string paragraph =
      "The quick brown fox jumps over the lazy dog while the cat watches from the window sill "
      "and wonders why the fox is in such a hurry today.";
  for (bool memo83 : {false, true}) {
    SCOPED_TRACE(memo83 ? "83h" : "8Bh");
    testsupport::MakeDirs(dir_ / (memo83 ? "m83" : "m8b"));
    table_ = dir_ / (memo83 ? "m83/people" : "m8b/people");
    MakePeople(memo83);
    TmuxTerminal term({kDbftool, "browse", table_});
    ASSERT_TRUE(term.WaitForText("Liste  1/2")) << term.Screen();
    term.SendKeys({"Down", "F2"});
    ASSERT_TRUE(term.WaitForText("NOTE: ---memo---")) << term.Screen();
    term.SendKeys({"Down"});
    ASSERT_TRUE(term.WaitForText("Edit ? N")) << term.Screen();
    term.SendKeys({"y"});
    ASSERT_TRUE(term.WaitForText("F10 to Quit")) << term.Screen();
    term.SendText(paragraph);
    ASSERT_TRUE(term.WaitForText("today.")) << term.Screen();
    EXPECT_NE(term.Row(1), paragraph);  // it wrapped
    term.SendKeys({"F10"});
    ASSERT_TRUE(term.WaitForText("NOTE: ---MEMO---")) << term.Screen();
    term.SendKeys({"F10"});
    ASSERT_TRUE(term.WaitForText("Liste  2/2")) << term.Screen();
    EXPECT_NE(term.Row(4).find("---MEMO---"), std::string::npos) << term.Screen();
    term.SendKeys({"F10"});
    ASSERT_TRUE(term.WaitForExit()) << term.Screen();
    EXPECT_EQ(term.ExitStatus(), 1);  // changed

    ProcessResult dbfread = NotesByDbfread(TableFile());
    if (dbfread.ExitCode == 77) {
      ADD_FAILURE() << "python3-dbfread is not installed";
    } else {
      ASSERT_EQ(dbfread.ExitCode, 0) << dbfread.Err;
      nlohmann::json notes = nlohmann::json::parse(dbfread.Out);
      ASSERT_EQ(notes.size(), 2u);
      EXPECT_TRUE(notes[0].is_null() || notes[0] == "") << notes[0];
      EXPECT_EQ(Unwrapped(notes[1].get<std::string>()), paragraph + "\r\n");
    }
    ProcessResult xbase = ReadByXBase(TableFile());
    if (xbase.ExitCode == 77) {
      ADD_FAILURE() << "Perl's XBase is not installed";
    } else {
      ASSERT_EQ(xbase.ExitCode, 0) << xbase.Err;
      nlohmann::json read = nlohmann::json::parse(xbase.Out);
      EXPECT_EQ(read["version"], memo83 ? 0x83 : 0x8B);
      ASSERT_EQ(read["records"].size(), 2u);
      EXPECT_EQ(Unwrapped(read["records"][1]["values"][1].get<std::string>()), paragraph + "\r\n");
      EXPECT_EQ(read["records"][1]["values"][0], "Bob                 ");
    }
  }
}

// A table of version F5h (memo fields, no memo file read, as FoxPro-family writers leave it with
// room after the descriptors): the browse shows its fields, and the memo field's editor is
// refused with a word why; the program goes on and ends as usual, the table unchanged.
TEST_F(BrowseCommandTest, TheMemoOfATableWithoutAMemoFileIsRefusedInTheForm) {
  MakePeople(false);
  std::vector<uint8_t> bytes = testsupport::ReadBytes(TableFile());
  bytes[0] = 0xF5;
  const std::size_t room = 263;
  const std::size_t terminator = 32 + 32 * 3;
  bytes.insert(bytes.begin() + static_cast<long>(terminator + 1), room, 0);
  bytes[8] = static_cast<uint8_t>((terminator + 1 + room) & 0xFF);
  bytes[9] = static_cast<uint8_t>((terminator + 1 + room) >> 8);
  testsupport::WriteText(TableFile(), std::string(bytes.begin(), bytes.end()));
  const std::vector<uint8_t> before = testsupport::ReadBytes(TableFile());

  TmuxTerminal term({kDbftool, "browse", table_});
  ASSERT_TRUE(term.WaitForText("Liste  1/2")) << term.Screen();
  term.SendKeys({"F2"});
  ASSERT_TRUE(term.WaitForText("NOTE: ---memo---")) << term.Screen();
  term.SendKeys({"Down"});
  ASSERT_TRUE(term.WaitForText("Edit ? N")) << term.Screen();
  term.SendKeys({"y"});
  ASSERT_TRUE(term.WaitForText("No memo file")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForText("Liste  1/2")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);
  EXPECT_EQ(testsupport::ReadBytes(TableFile()), before);
}

// The screens hold code page 437 cells: a table in another page (its own, or as --encoding names
// it) shows its text as far as 437 has its characters (a small square for the others); a field
// typed is stored in the table's page, one left as it was shown keeps its bytes, one that the page
// cannot hold is refused on the status line and nothing is written; the memo editor is refused.
// python3-dbfread reads what is on disk.
TEST_F(BrowseCommandTest, ATableInAnotherCodePageIsShownAndEditedInItsPage) {
  const char* script =
      "import json, sys\n"
      "try:\n"
      "    import dbfread\n"
      "except ImportError:\n"
      "    sys.exit(77)\n"
      "t = dbfread.DBF(sys.argv[1], encoding=sys.argv[2] or None,\n"
      "                char_decode_errors='strict', load=True)\n"
      "r = t.records[0]\n"
      "print(json.dumps([r['NAME'], r['CITY']], ensure_ascii=False))\n";
  struct Step {
    std::vector<std::string> keys;
    std::string text;  // typed after the keys
    std::string wait;  // then waited for on the screen (empty: nothing)
  };
  struct Case {
    const char* what;
    std::string create, browse;  // --encoding of each (empty: none)
    std::string name, city;      // the record, appended in the page of `create` (1251 without)
    std::string shown;           // the list's first line
    std::vector<Step> steps;     // after the list is shown; F10 ends the browse after them
    int status;
    std::string peerEncoding;  // empty: as byte 29 says
    std::string peer;          // python3-dbfread's [NAME, CITY] afterwards
  } cases[] = {
      {"a name typed in a 1251 table",
       "1251",
       "",
       "Ёлка",
       "Москва",
       "■■■■        │■■■■■■",
       {{{"F2"}, "Zed", ""}, {{"F10"}, "", "Liste"}},
       1,
       "",
       R"(["Zed", "Москва"])"},
      {"a character that 1251 lacks",
       "1251",
       "",
       "Ёлка",
       "Москва",
       "■■■■        │■■■■■■",
       {{{"F2"}, "Zé", ""},
        {{"Down"}, "", "Not stored: holds é (U+00E9), which code page 1251 lacks"},
        {{"Escape"}, "", "Liste"}},
       0,
       "",
       R"(["Ёлка", "Москва"])"},
      {"the memo of a 1251 table",
       "1251",
       "",
       "Ёлка",
       "Москва",
       "■■■■        │■■■■■■",
       {{{"F2", "Down", "Down"}, "", "Edit ? N"},
        {{"y"}, "", "Read only: the table's code page is not 437"},
        {{"F10"}, "", "Liste"}},
       0,
       "",
       R"(["Ёлка", "Москва"])"},
      {"a 1252 table: the name left as shown keeps its euro sign",
       "1252",
       "",
       "Café €",
       "Paris",
       "Café ■      │Paris",
       {{{"F2", "Down"}, "Zoë", ""}, {{"F10"}, "", "Liste"}},
       1,
       "",
       R"(["Café €", "Zoë"])"},
      {"a 437 table browsed as 1251",
       "",
       "1251",
       "Ёлка",
       "Москва",
       "■■■■        │■■■■■■",
       {{{"F2"}, "Abc", ""}, {{"F10"}, "", "Liste"}},
       1,
       "cp1251",
       R"(["Abc", "Москва"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"create", table_, "NAME:C:12", "CITY:C:10", "NOTE:M"};
    if (!c.create.empty()) args.insert(args.end(), {"--encoding", c.create});
    Dbftool(args);
    Dbftool({"append", table_, "--encoding", c.create.empty() ? "1251" : c.create},
            "{\"fields\":{\"NAME\":\"" + c.name + "\",\"CITY\":\"" + c.city +
                "\"},\"memos\":{\"NOTE\":\"x\"}}\n");
    const std::vector<uint8_t> before = testsupport::ReadBytes(TableFile());
    std::vector<std::string> command = {kDbftool, "browse", table_};
    if (!c.browse.empty()) command.insert(command.end(), {"--encoding", c.browse});
    TmuxTerminal term(command);
    ASSERT_TRUE(term.WaitForText("Liste  1/1")) << term.Screen();
    EXPECT_TRUE(term.WaitForText(c.shown)) << term.Screen();
    for (const Step& step : c.steps) {
      term.SendKeys(step.keys);
      if (!step.text.empty()) term.SendText(step.text);
      if (!step.wait.empty()) {
        ASSERT_TRUE(term.WaitForText(step.wait)) << term.Screen();
      }
    }
    term.SendKeys({"F10"});
    ASSERT_TRUE(term.WaitForExit()) << term.Screen();
    EXPECT_EQ(term.ExitStatus(), c.status);
    if (c.status == 0) {
      EXPECT_EQ(testsupport::ReadBytes(TableFile()), before);
    }
    ProcessResult peer =
        RunProcess("/usr/bin/python3", {"-c", script, TableFile(), c.peerEncoding}, "/");
    if (peer.ExitCode == 77) continue;  // python3-dbfread is not installed
    EXPECT_EQ(peer.ExitCode, 0) << peer.Err;
    EXPECT_EQ(peer.Out, c.peer + "\n");
  }
}

// What the form writes, and the exit status that tells whether the table was changed.
TEST_F(BrowseCommandTest, ARecordEditedInTheFormIsWrittenAndTheExitStatusSaysSo) {
  MakePeople(false);
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // tmux key names, then F10 in the list
    std::string typed;              // typed after the keys (the first character empties the field)
    std::vector<std::string> after;
    std::string answer;  // to the question whether to save, when it comes
    int status;
    std::string first, second;  // the names afterwards
  };
  const Case cases[] = {
      {"looked at only", {"Down", "Up"}, "", {}, "", 0, "Ann", "Bob"},
      {"the form left with F10, nothing typed", {"F2"}, "", {"F10"}, "", 0, "Ann", "Bob"},
      {"a name typed and written", {"Down", "F2"}, "Robert", {"F10"}, "", 1, "Ann", "Robert"},
      {"a name typed, Esc, not saved", {"F2"}, "Zed", {"Escape"}, "n", 0, "Ann", "Robert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TmuxTerminal term({kDbftool, "browse", table_});
    ASSERT_TRUE(term.WaitForText("Liste  1/2")) << term.Screen();
    term.SendKeys(c.keys);
    if (!c.typed.empty()) term.SendText(c.typed);
    if (!c.after.empty()) term.SendKeys(c.after);
    if (!c.answer.empty()) {
      // Sent at once after Esc, the answer would read as Alt with the letter.
      ASSERT_TRUE(term.WaitForText("Sauve avant sortie")) << term.Screen();
      term.SendKeys({c.answer});
    }
    ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
    term.SendKeys({"F10"});
    ASSERT_TRUE(term.WaitForExit()) << term.Screen();
    EXPECT_EQ(term.ExitStatus(), c.status);
    EXPECT_EQ(Name(1), c.first + std::string(20 - c.first.size(), ' '));
    EXPECT_EQ(Name(2), c.second + std::string(20 - c.second.size(), ' '));
  }
}

// A table of 300 fields (F001 ... F300, C 4, holding v001 ... v300) paged to its end in the form:
// the last page shows fields 277 to 300, and what is typed there lands in those fields on disk.
TEST_F(BrowseCommandTest, TheLastPageOfAThreeHundredFieldFormShowsAndWritesItsOwnFields) {
  constexpr int kFields = 300;
  auto numbered = [](const char* prefix, int i) {
    std::string digits = std::to_string(i);
    return prefix + std::string(3 - digits.size(), '0') + digits;
  };
  std::vector<std::string> create = {"create", table_};
  nlohmann::json record;
  for (int i = 1; i <= kFields; ++i) {
    create.push_back(numbered("F", i) + ":C:4");
    record["fields"][numbered("F", i)] = numbered("v", i);
  }
  Dbftool(create);
  Dbftool({"append", table_}, record.dump() + "\n");

  TmuxTerminal term({kDbftool, "browse", table_});
  ASSERT_TRUE(term.WaitForText("Liste  1/1")) << term.Screen();
  term.SendKeys({"F2"});
  ASSERT_TRUE(term.WaitForText("F001: v001")) << term.Screen();
  // Twice a page (to the bottom row, then the next page) up to the last page.
  term.SendKeys(std::vector<std::string>(24, "NPage"));
  // The cursor is on field 288 (row 12) once the last page is drawn.
  ASSERT_TRUE(term.WaitUntil([&](const std::string& screen) {
    return screen.find("F300: v300") != std::string::npos &&
           term.Cursor() == std::make_pair(13, 12);
  })) << term.Screen();
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(term.Row(row), "      " + numbered("F", 276 + row) + ": " + numbered("v", 276 + row))
        << term.Screen();
  }
  // Typed into field 288, Tab, typed into 289, F10.
  term.SendText("AA");
  term.SendKeys({"Tab"});
  term.SendText("BB");
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 1);  // the table was changed

  const std::string file =
      FileInAnyCase(std::filesystem::path(table_).parent_path().string(), "people.dbf");
  for (int i = 1; i <= kFields; ++i) {
    const std::string expected = i == 288 ? "AA  " : i == 289 ? "BB  " : numbered("v", i);
    EXPECT_EQ(FieldBytes(file, kFields, 1 + 4 * kFields, 1, 4 * (i - 1), 4), expected)
        << "field " << i;
  }
}

// A table whose number field has 200 decimals in its descriptor (written by a broken tool): the
// form moves over it and is left with F10 and with Esc, the list with F10, and the record stays
// as it was.
TEST_F(BrowseCommandTest, ANumberFieldWithMoreDecimalsThanItsWidthKeepsNeitherTheFormNorTheList) {
  Dbftool({"create", table_, "AMOUNT:N:8:2", "NAME:C:10"});
  Dbftool({"append", table_}, "{\"fields\":{\"AMOUNT\":\"12.50\",\"NAME\":\"Ann\"}}\n");
  const std::string file = TableFile();
  std::vector<uint8_t> bytes = testsupport::ReadBytes(file);
  ASSERT_GT(bytes.size(), 32u + 17u);
  bytes[32 + 17] = 200;  // the first descriptor's decimals
  testsupport::WriteText(file, std::string(bytes.begin(), bytes.end()));
  const std::vector<uint8_t> before = testsupport::ReadBytes(file);

  TmuxTerminal term({kDbftool, "browse", table_});
  ASSERT_TRUE(term.WaitForText("Liste  1/1")) << term.Screen();
  for (const char* leave : {"F10", "Escape"}) {
    SCOPED_TRACE(leave);
    term.SendKeys({"F2"});
    ASSERT_TRUE(term.WaitForText("AMOUNT:")) << term.Screen();
    // Tab leaves the damaged field for NAME, Up comes back, a typed digit leaves it again.
    term.SendKeys({"Tab"});
    ASSERT_TRUE(term.WaitUntil([&](const std::string&) { return term.Cursor().second == 2; }))
        << term.Screen();
    term.SendKeys({"Up"});
    ASSERT_TRUE(term.WaitUntil([&](const std::string&) { return term.Cursor().second == 1; }))
        << term.Screen();
    term.SendText("5");
    ASSERT_TRUE(term.WaitUntil([&](const std::string&) { return term.Cursor().second == 2; }))
        << term.Screen();
    term.SendKeys({"Up", leave});
    ASSERT_TRUE(term.WaitForText("Liste  1/1")) << term.Screen();
  }
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);  // nothing changed
  EXPECT_EQ(testsupport::ReadBytes(file), before);
}

// Under TERM=xterm-256color tmux sends Home and End as Esc [ 1 ~ and Esc [ 4 ~, which that
// description does not list: they still move in the list and in a field and type nothing. A
// sequence of no key (Esc [ 99 ~) and the markers of a bracketed paste type nothing into a field
// or a memo; the pasted text between them arrives.
TEST_F(BrowseCommandTest, HomeEndAndUnknownSequencesUnderXtermTypeNothing) {
  Dbftool({"create", table_, "NAME:C:100", "NOTE:M", "AGE:N:3"});
  Dbftool({"append", table_}, "{\"fields\":{\"NAME\":\"Ann\"}}\n");
  TmuxTerminal::Options options;
  options.Term = "xterm-256color";
  TmuxTerminal term({kDbftool, "browse", table_}, options);
  ASSERT_TRUE(term.WaitForText("Liste  1/1")) << term.Screen();
  ASSERT_EQ(term.Row(1).rfind("NAME", 0), 0u) << term.Screen();
  // End shows the end of the line (NOTE's column), Home its start again.
  term.SendKeys({"End"});
  ASSERT_TRUE(term.WaitUntil([](const std::string& screen) {
    return screen.substr(0, screen.find('\n')).find("NOTE") != std::string::npos;
  })) << term.Screen();
  term.SendKeys({"Home"});
  ASSERT_TRUE(term.WaitUntil([](const std::string& screen) {
    return screen.rfind("NAME", 0) == 0;
  })) << term.Screen();

  // In the field: End, then Home, then a sequence of no key, then F10: nothing typed.
  term.SendKeys({"F2"});
  ASSERT_TRUE(term.WaitForText("NAME: Ann")) << term.Screen();
  term.SendKeys({"End"});
  ASSERT_TRUE(term.WaitUntil([&](const std::string&) { return term.Cursor().first == 16; }))
      << term.Screen();
  term.SendKeys({"Home"});
  ASSERT_TRUE(term.WaitUntil([&](const std::string&) { return term.Cursor().first == 13; }))
      << term.Screen();
  term.SendText("\x1b[99~");
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForText("Liste  1/1")) << term.Screen();
  EXPECT_EQ(term.Row(3).substr(0, 4), "Ann") << term.Screen();

  // A bracketed paste into the field, and into the memo with a sequence of no key after it.
  term.SendKeys({"F2"});
  ASSERT_TRUE(term.WaitForText("NAME: Ann")) << term.Screen();
  term.SendText("\x1b[200~Bob\x1b[201~");
  ASSERT_TRUE(term.WaitForText("NOTE: ---memo---")) << term.Screen();  // Bob filled no field
  ASSERT_TRUE(term.WaitForText("NAME: Bob")) << term.Screen();
  term.SendKeys({"Tab"});
  ASSERT_TRUE(term.WaitForText("Edit ? N")) << term.Screen();
  term.SendKeys({"y"});
  ASSERT_TRUE(term.WaitForText("F10 to Quit")) << term.Screen();
  term.SendText("\x1b[200~pasted memo\x1b[201~\x1b[99~!");
  ASSERT_TRUE(term.WaitForText("pasted memo!")) << term.Screen();
  EXPECT_EQ(term.Row(1), "pasted memo!") << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForText("NOTE: ---MEMO---")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForText("Liste  1/1")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 1);

  ProcessResult dump = RunProcess(kDbftool, {"dump", table_}, "/");
  ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
  nlohmann::json record = nlohmann::json::parse(dump.Out);
  EXPECT_EQ(record["fields"]["NAME"], "Bob" + std::string(97, ' '));
  const std::string memo = record["memos"]["NOTE"].get<std::string>();
  EXPECT_EQ(memo.substr(0, 12), "pasted memo!") << memo;
  EXPECT_EQ(memo.find_first_of("[~"), std::string::npos) << memo;
}

// Two stations browse one table at once, each edits its own record and keeps the table open
// while the other writes: both changes are on disk.
TEST_F(BrowseCommandTest, TwoBrowsesOfOneTableEditDifferentRecordsAndBothChangesStay) {
  MakePeople(false);
  TmuxTerminal first({kDbftool, "browse", table_});
  TmuxTerminal second({kDbftool, "browse", table_});
  ASSERT_TRUE(first.WaitForText("Liste  1/2")) << first.Screen();
  ASSERT_TRUE(second.WaitForText("Liste  1/2")) << second.Screen();
  first.SendKeys({"F2"});
  first.SendText("Alpha");
  first.SendKeys({"F10"});
  ASSERT_TRUE(first.WaitForText("Alpha")) << first.Screen();
  ASSERT_TRUE(first.WaitForText("Liste")) << first.Screen();
  second.SendKeys({"Down", "F2"});
  second.SendText("Bravo");
  second.SendKeys({"F10"});
  ASSERT_TRUE(second.WaitForText("Bravo")) << second.Screen();
  ASSERT_TRUE(second.WaitForText("Liste")) << second.Screen();
  EXPECT_EQ(Name(1), "Alpha" + std::string(15, ' '));  // written while both hold the table
  EXPECT_EQ(Name(2), "Bravo" + std::string(15, ' '));
  first.SendKeys({"F10"});
  second.SendKeys({"F10"});
  ASSERT_TRUE(first.WaitForExit()) << first.Screen();
  ASSERT_TRUE(second.WaitForExit()) << second.Screen();
  EXPECT_EQ(first.ExitStatus(), 1);
  EXPECT_EQ(second.ExitStatus(), 1);
  EXPECT_EQ(Name(1), "Alpha" + std::string(15, ' '));
  EXPECT_EQ(Name(2), "Bravo" + std::string(15, ' '));
  std::vector<uint8_t> file = testsupport::ReadBytes(TableFile());
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(file[4], 2);  // the count, rewritten by both, still two
  EXPECT_EQ(file.size(), 32u + 3 * 32 + 1 + 2 * 34 + 1);
}

// A memo stored from the form's memo editor holds no lock while the form waits for its next
// key: another station appends records with memos while the form has stored its memo and not
// yet written the record, and again after the form was left with Esc (which writes the stored
// memo's link); the form's F10 afterwards links its new memo whole, and the memo it replaced is
// given back: check finds the table clean and every memo is the text written.
TEST_F(BrowseCommandTest, AnotherStationAppendsMemosWhileTheFormHoldsAStoredMemo) {
  for (bool memo83 : {false, true}) {
    SCOPED_TRACE(memo83 ? "83h" : "8Bh");
    testsupport::MakeDirs(dir_ / (memo83 ? "m83" : "m8b"));
    table_ = dir_ / (memo83 ? "m83/people" : "m8b/people");
    MakePeople(memo83);
    auto append = [&](const std::string& name, const std::string& memo) {
      ProcessResult r = RunProcess(
          kDbftool, {"append", table_}, "/",
          "{\"fields\":{\"NAME\":\"" + name + "\"},\"memos\":{\"NOTE\":\"" + memo + "\"}}\n");
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_EQ(r.Err, "");
    };
    // The memo editor on the second record's memo: `text` typed, F10 back to the form.
    auto editMemo = [](TmuxTerminal& term, const std::string& text) {
      term.SendKeys({"Down"});
      ASSERT_TRUE(term.WaitForText("Edit ? N")) << term.Screen();
      term.SendKeys({"y"});
      ASSERT_TRUE(term.WaitForText("F10 to Quit")) << term.Screen();
      term.SendText(text);
      ASSERT_TRUE(term.WaitForText(text)) << term.Screen();
      term.SendKeys({"F10"});
      ASSERT_TRUE(term.WaitForText("NOTE: ---MEMO---")) << term.Screen();
    };
    TmuxTerminal term({kDbftool, "browse", table_});
    ASSERT_TRUE(term.WaitForText("Liste  1/2")) << term.Screen();
    term.SendKeys({"Down", "F2"});
    ASSERT_TRUE(term.WaitForText("NOTE: ---memo---")) << term.Screen();
    editMemo(term, "stored, record not written");
    append("Cat", "while the form waits");
    term.SendKeys({"Escape"});
    ASSERT_TRUE(term.WaitForText("Liste  2/")) << term.Screen();
    append("Dan", "after the Esc");
    term.SendKeys({"F2"});
    ASSERT_TRUE(term.WaitForText("NOTE: ---MEMO---")) << term.Screen();
    editMemo(term, "the second text, ");
    term.SendKeys({"F10"});
    ASSERT_TRUE(term.WaitForText("Liste  2/")) << term.Screen();
    append("Eve", "after the F10");
    term.SendKeys({"F10"});
    ASSERT_TRUE(term.WaitForExit()) << term.Screen();
    EXPECT_EQ(term.ExitStatus(), 1);

    ProcessResult dump = RunProcess(kDbftool, {"dump", table_}, "/");
    ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
    std::vector<std::string> notes;
    std::istringstream lines(dump.Out);
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json record = nlohmann::json::parse(line);
      notes.push_back(record["memos"].contains("NOTE") ? record["memos"]["NOTE"].get<std::string>()
                                                       : "");
    }
    const std::vector<std::string> expected = {"", "the second text, stored, record not written\n",
                                               "while the form waits", "after the Esc",
                                               "after the F10"};
    EXPECT_EQ(notes, expected) << dump.Out;
    ProcessResult check = RunProcess(kDbftool, {"check", table_}, "/");
    EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
    ProcessResult dbfread = NotesByDbfread(TableFile());
    if (dbfread.ExitCode != 77) {
      EXPECT_EQ(dbfread.ExitCode, 0) << dbfread.Err;
    }
  }
}

// catalog, starting on the table that a dbftool browse holds open, is refused by the share
// modes before it empties it.
TEST_F(BrowseCommandTest, CatalogIsRefusedTheTableThatABrowseHoldsOpen) {
  testsupport::MakeDirs(dir_ / "tables");
  testsupport::MakeDirs(dir_ / "tree");
  testsupport::WriteText(dir_ / "tree/file", "x");
  testsupport::WriteText(dir_ / "DISK.CFG", dir_ / "tables/\n");
  const std::string tempo = dir_ / "tables/tempo";
  Dbftool({"create", tempo, "NOM:C:12", "ATTR:C:4", "CHEMIN:C:79"});
  Dbftool({"append", tempo}, "{\"fields\":{\"NOM\":\"kept\"}}\n");
  const std::string file = FileInAnyCase(dir_ / "tables", "tempo.dbf");
  const std::vector<uint8_t> before = testsupport::ReadBytes(file);

  TmuxTerminal term({kDbftool, "browse", tempo});
  ASSERT_TRUE(term.WaitForText("Liste  1/1")) << term.Screen();
  ProcessResult catalog = RunProcess(CATALOG_EXE, {dir_ / "tree"}, dir_.Path());
  EXPECT_EQ(catalog.ExitCode, 32) << catalog.Err;
  EXPECT_EQ(std::count(catalog.Err.begin(), catalog.Err.end(), '\n'), 1) << catalog.Err;
  EXPECT_NE(catalog.Err.find("run-time error 32 (sharing violation)"), std::string::npos)
      << catalog.Err;
  EXPECT_EQ(testsupport::ReadBytes(file), before);
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);
  EXPECT_EQ(testsupport::ReadBytes(file), before);
}

// A terminal that cannot show the screen is said on standard error; the browse goes on without
// it, where every key is Esc, and ends leaving the table as it was.
TEST_F(BrowseCommandTest, OnADumbTerminalTheBrowseSaysSoAndGoesOnWithoutTheScreen) {
  MakePeople(false);
  const std::vector<uint8_t> before = testsupport::ReadBytes(TableFile());
  const std::string err = dir_ / "err";
  TmuxTerminal::Options options;
  options.Term = "dumb";
  TmuxTerminal term(
      {"/bin/sh", "-c", "\"$@\" 2>\"$0\"; echo \"exit=$?\"", err, kDbftool, "browse", table_},
      options);
  ASSERT_TRUE(term.WaitForText("exit=")) << term.Screen();
  EXPECT_EQ(term.Lines()[0], "exit=0");
  EXPECT_EQ(testsupport::ReadText(err),
            "dbftool: the terminal 'dumb' cannot show the screen; going on without it\n");
  EXPECT_EQ(testsupport::ReadBytes(TableFile()), before);
}

// Without a terminal the browse ends at once and silently; a table that is not there is a
// run-time error with its line.
TEST_F(BrowseCommandTest, WithoutATerminalOrWithoutATable) {
  MakePeople(false);
  ProcessResult quiet = RunProcess(kDbftool, {"browse", table_}, "/");
  EXPECT_EQ(quiet.ExitCode, 0) << quiet.Err;
  EXPECT_EQ(quiet.Out, "");
  EXPECT_EQ(quiet.Err, "");
  ProcessResult missing = RunProcess(kDbftool, {"browse", dir_ / "nothing"}, "/");
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_EQ(std::count(missing.Err.begin(), missing.Err.end(), '\n'), 1) << missing.Err;
  EXPECT_NE(missing.Err.find("run-time error 2"), std::string::npos) << missing.Err;
}

// The form's record write killed (SIGKILL, on the fault-injecting file system) after the memo
// editor stored the record's new memo: the station leaves the record as it was with its old memo,
// readable whole by dump and python3-dbfread; the new memo's block is used by no record, which
// check reports and check --repair gives back; and the next append lands.
TEST_F(BrowseCommandTest, AStationKilledAtTheFormsRecordWriteLeavesTheTableWhole) {
  MakePeople(false);
  std::string old;
  old = "old line 0";
  Dbftool(
      {"append", table_},
      nlohmann::json({{"fields", {{"NAME", "Cat"}}}, {"memos", {{"NOTE", old}}}}).dump() + "\n");
  // The third write of the run: the new memo's block at the end of the memo file and the free
  // list's last link moved past it come first, then the record.
  TmuxTerminal::Options options;
  options.Env = {{"CATALOG_FAULT", "write:3:kill"}};
  TmuxTerminal term({DBFTOOL_FAULTS_EXE, "browse", table_}, options);
  ASSERT_TRUE(term.WaitForText("Liste  1/3")) << term.Screen();
  term.SendKeys({"Down", "Down", "F2"});
  ASSERT_TRUE(term.WaitForText("NOTE: ---MEMO---")) << term.Screen();
  term.SendText("Zed");
  term.SendKeys({"Down"});
  ASSERT_TRUE(term.WaitForText("Edit ? N")) << term.Screen();
  term.SendKeys({"y"});
  ASSERT_TRUE(term.WaitForText("F10 to Quit")) << term.Screen();
  term.SendText("new ");
  ASSERT_TRUE(term.WaitForText("new old line 0")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForText("NOTE: ---MEMO---")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 128 + 9);

  EXPECT_EQ(Name(3), "Cat" + std::string(17, ' '));
  ProcessResult check = RunProcess(kDbftool, {"check", table_}, "/");
  EXPECT_EQ(check.ExitCode, 1) << check.Out << check.Err;
  EXPECT_NE(check.Out.find(": neither used by a record nor in the free list\n"), std::string::npos)
      << check.Out;
  EXPECT_NE(check.Out.find(": 1 problem (1 mended by --repair)\n"), std::string::npos) << check.Out;
  ProcessResult dump = RunProcess(kDbftool, {"dump", table_}, "/");
  ASSERT_EQ(dump.ExitCode, 0) << dump.Err;
  EXPECT_NE(dump.Out.find(nlohmann::json({{"NOTE", old}}).dump()), std::string::npos) << dump.Out;
  testsupport::PeerReading peer = testsupport::ReadWithDbfread(TableFile());
  if (peer.Result != testsupport::PeerReading::NotInstalled) {
    EXPECT_EQ(peer.Result, testsupport::PeerReading::Read) << peer.Output;
    EXPECT_EQ(peer.RecordsRead, 3u);
  }
  Dbftool({"check", "--repair", table_});
  Dbftool({"append", table_}, "{\"fields\":{\"NAME\":\"Dan\"},\"memos\":{\"NOTE\":\"after\"}}\n");
  EXPECT_EQ(Name(4), "Dan" + std::string(17, ' '));
  check = RunProcess(kDbftool, {"check", table_}, "/");
  EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
}

}  // namespace
}  // namespace dbftool

namespace dbftool {
namespace {

// A table of 30 records (NAME C 20, NOTE M, AGE N 3) for the screens at other sizes and locales.
class BrowseScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    Dbftool({"create", table_, "NAME:C:20", "NOTE:M", "AGE:N:3"});
    std::string records;
    for (int i = 1; i <= 30; ++i) {
      records += "{\"fields\":{\"NAME\":\"P" + std::to_string(i) + "\",\"AGE\":\"" +
                 std::to_string(i) + "\"}}\n";
    }
    Dbftool({"append", table_}, records);
  }
  TempDir dir_;
  std::string table_ = dir_ / "people";
};

// At 80 x 24 every screen keeps its status row, on row 24: the list shows 21 records, the form its
// fields, the memo editor 22 rows of text above its rule and its keys, the question its two
// lines; Esc and F10 leave as at 25 rows.
TEST_F(BrowseScreenTest, At80x24TheListTheFormTheMemoEditorAndTheQuestion) {
  TmuxTerminal::Options options;
  options.Rows = 24;
  TmuxTerminal term({kDbftool, "browse", table_}, options);
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  EXPECT_EQ(testsupport::FromColumn(term.Row(24), 12).substr(0, 11), "Liste  1/30");
  EXPECT_NE(term.Row(24).find("\u2502F1-Aide\u2502"), std::string::npos) << term.Row(24);
  EXPECT_EQ(term.Row(23).substr(0, 3), "P21");
  EXPECT_EQ(term.Screen().find("needs a window"), std::string::npos);
  term.SendKeys({"F2"});  // the form
  ASSERT_TRUE(term.WaitForText("Mise \u00e0 Jour 1/30")) << term.Screen();
  EXPECT_NE(term.Row(24).find("Mise \u00e0 Jour 1/30"), std::string::npos) << term.Row(24);
  EXPECT_EQ(term.Row(2).substr(0, 12), "      NOTE: ");
  term.SendKeys({"Tab"});
  ASSERT_TRUE(term.WaitForText("Edit ?")) << term.Screen();
  term.SendKeys({"y"});  // the memo editor
  ASSERT_TRUE(term.WaitForText("F10 to Quit")) << term.Screen();
  EXPECT_EQ(
      term.Row(23), std::string(80 * 3 / 3, ' ').replace(0, 80, "") + [] {
        std::string rule;
        for (int i = 0; i < 80; ++i) rule += "\u2550";
        return rule;
      }());
  EXPECT_EQ(term.Row(24).substr(0, 28), " F10 to Quit    ESC to Abort");
  term.SendText("hello");
  ASSERT_TRUE(term.WaitForText("Col:  6")) << term.Screen();
  EXPECT_EQ(term.Row(1).substr(0, 5), "hello");
  term.SendKeys({"Escape"});  // changed: the question
  ASSERT_TRUE(term.WaitForText("Sauve avant sortie")) << term.Screen();
  EXPECT_EQ(testsupport::FromColumn(term.Row(11), 27).substr(0, 23), "enregitrement modifi\u00e9!");
  EXPECT_EQ(testsupport::FromColumn(term.Row(12), 27).substr(0, 19),
            "Sauve avant sortieY");  // the answer on the question mark
  EXPECT_EQ(term.Row(24).substr(0, 28), " F10 to Quit    ESC to Abort");  // the status row stays
  term.SendKeys({"n"});  // dropped; back in the form
  ASSERT_TRUE(term.WaitForText("---memo---")) << term.Screen();
  term.SendKeys({"Escape"});  // the form, then the list
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);  // nothing changed
}

// Under LANG=C the terminal gets only ASCII: the list's rule and separators through the terminal's
// line-drawing set, the accented letters of the form as their plain letters.
TEST_F(BrowseScreenTest, UnderLangCTheScreenIsDrawnInAsciiAndTheLineDrawingSet) {
  const std::string output = dir_ / "output";
  TmuxTerminal::Options options;
  options.Locale = "C";
  options.Env = {{"LANG", "C"}};
  // The command starts once the terminal's output is copied (a line read first).
  TmuxTerminal term({"/bin/sh", "-c", "read go; exec \"$@\"", "sh", kDbftool, "browse", table_},
                    options);
  term.CopyOutput(output);
  term.SendKeys({"Enter"});
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  term.SendKeys({"F2"});
  ASSERT_TRUE(term.WaitForText("Mise a Jour 1/30")) << term.Screen();
  term.SendKeys({"Escape"});
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);
  std::string bytes;
  ASSERT_TRUE(term.WaitUntil([&](const std::string&) {
    bytes = testsupport::ReadText(output);
    return bytes.find("Mise a Jour 1/30") != std::string::npos;
  })) << bytes;
  EXPECT_EQ(std::count_if(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; }), 0);
  EXPECT_NE(bytes.find("\x0e"), std::string::npos);  // the line-drawing set chosen (tmux: SO)
  EXPECT_NE(bytes.find("qqqq"), std::string::npos);  // the rule under the field names
}

}  // namespace
}  // namespace dbftool
