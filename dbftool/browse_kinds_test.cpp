// dbftool browse on the kinds of table that dump reads: a dBASE IV table that Perl's XBase
// writes, edited in the form in a real terminal (tmux, 80 x 25), keeps every byte but the one
// field typed into, as both peers read it; a kind that the engine does not read yet is refused
// as dump refuses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testsupport/dbase7_tables.h"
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

bool HaveXBase() {
  return RunProcess("/usr/bin/perl", {"-MXBase", "-e", "1"}, "/").ExitCode == 0;
}

// python3-dbfread's reading of every record of `table`: a JSON list of objects, each value as
// dbfread gives it (dates as ISO text); exit status 77 when it is not installed.
ProcessResult ReadByDbfread(const std::string& table) {
  const char* script =
      "import json, sys\n"
      "try:\n"
      "    import dbfread\n"
      "except ImportError:\n"
      "    sys.exit(77)\n"
      "t = dbfread.DBF(sys.argv[1], encoding='cp437', char_decode_errors='strict')\n"
      "print(json.dumps([{k: (v.isoformat() if hasattr(v, 'isoformat') else v)\n"
      "                   for k, v in r.items()} for r in t]))\n";
  return RunProcess("/usr/bin/python3", {"-c", script, table}, "/");
}

// Perl XBase's reading of `table` (interop/xbase_peer.pl), as JSON.
nlohmann::json ReadByXBase(const std::string& table) {
  ProcessResult r = RunProcess("/usr/bin/perl", {XBASE_PEER, "read", table}, "/");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  return r.ExitCode == 0 ? nlohmann::json::parse(r.Out) : nlohmann::json();
}

// A dBASE IV table with memo (8Bh) that XBase writes, with fields of every type the form edits,
// blank in the second record (the form shows its numbers as 0 and its logical as '?'). The form
// goes down over every field of the second record and back up without typing, a new name is
// typed and the record written with F10: on disk only that name's bytes have changed
// (and the header's date of last update, which the write sets), the memo file not at all; XBase
// and python3-dbfread read the new name and every other value as before.
TEST(BrowseKinds, AnXBaseDbaseFourTableEditedInTheFormKeepsEveryOtherByte) {
  if (!HaveXBase()) GTEST_SKIP() << "Perl's XBase is not installed (libdbd-xbase-perl)";
  TempDir dir;
  const std::string table = dir / "people";
  const nlohmann::json spec = {
      {"fields",
       {{"NAME", "C", 10, 0},
        {"AMOUNT", "N", 8, 2},
        {"RATE", "F", 10, 3},
        {"BORN", "D", 8, 0},
        {"DONE", "L", 1, 0},
        {"NOTE", "M", 10, 0}}},
      {"records",
       {{{"deleted", false}, {"values", {"Ann", 12.5, 0.25, "19900512", true, "first memo"}}},
        // null: XBase leaves the numbers, the date and the memo blank and the logical '?'
        {{"deleted", false}, {"values", {"Bob", nullptr, nullptr, nullptr, nullptr, nullptr}}}}}};
  ProcessResult written =
      RunProcess("/usr/bin/perl", {XBASE_PEER, "write", table + ".dbf", "0x8b"}, "/", spec.dump());
  ASSERT_EQ(written.ExitCode, 0) << written.Err;
  const std::string dbf = testsupport::ReadText(table + ".dbf");
  const std::string dbt = testsupport::ReadText(table + ".dbt");
  ASSERT_EQ(static_cast<uint8_t>(dbf[0]), 0x8B);
  const nlohmann::json xbaseBefore = ReadByXBase(table + ".dbf");
  const ProcessResult dbfreadBefore = ReadByDbfread(table + ".dbf");

  TmuxTerminal term({kDbftool, "browse", table});
  ASSERT_TRUE(term.WaitForText("Liste  1/2")) << term.Screen();
  term.SendKeys({"Down", "F2"});
  ASSERT_TRUE(term.WaitForText("Mise \u00e0 Jour 2/2")) << term.Screen();
  ASSERT_TRUE(term.WaitForText("NOTE: ---memo---")) << term.Screen();
  term.SendKeys({"Down", "Down", "Down", "Down", "Down"});
  ASSERT_TRUE(term.WaitUntil([&](const std::string&) { return term.Cursor().second == 6; }))
      << term.Screen();
  term.SendKeys({"Up", "Up", "Up", "Up", "Up"});
  ASSERT_TRUE(term.WaitUntil([&](const std::string&) { return term.Cursor().second == 1; }))
      << term.Screen();
  term.SendText("Zoe");
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  ASSERT_TRUE(term.WaitForText("Zoe")) << term.Screen();  // the list's line of record 2
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 1);  // changed

  // The bytes: the header's date (bytes 1 to 3) and NAME of record 2 may differ, nothing else.
  std::string expected = dbf;
  const std::string after = testsupport::ReadText(table + ".dbf");
  ASSERT_EQ(after.size(), dbf.size());
  const std::size_t headerLength = static_cast<uint8_t>(dbf[8]) | static_cast<uint8_t>(dbf[9]) << 8;
  const std::size_t recordLength = static_cast<uint8_t>(dbf[10]) | static_cast<uint8_t>(dbf[11])
                                                                       << 8;
  expected.replace(headerLength + recordLength + 1, 10, "Zoe       ");
  expected.replace(1, 3, after.substr(1, 3));
  EXPECT_EQ(after, expected);
  EXPECT_EQ(testsupport::ReadText(table + ".dbt"), dbt);

  nlohmann::json xbaseExpected = xbaseBefore;
  xbaseExpected["records"][1]["values"][0] = "Zoe       ";
  EXPECT_EQ(ReadByXBase(table + ".dbf"), xbaseExpected);

  if (dbfreadBefore.ExitCode == 77) GTEST_SKIP() << "python3-dbfread is not installed";
  ASSERT_EQ(dbfreadBefore.ExitCode, 0) << dbfreadBefore.Err;
  const ProcessResult dbfreadAfter = ReadByDbfread(table + ".dbf");
  ASSERT_EQ(dbfreadAfter.ExitCode, 0) << dbfreadAfter.Err;
  nlohmann::json dbfreadExpected = nlohmann::json::parse(dbfreadBefore.Out);
  dbfreadExpected[1]["NAME"] = "Zoe";
  EXPECT_EQ(nlohmann::json::parse(dbfreadAfter.Out), dbfreadExpected);
}

// Every version byte of the family, and one that no kind has, on a table that dbftool made:
// browse (without a terminal, so it ends at once) ends as dump ends, with the same status and
// the same line: a kind that dump reads is browsed, the others are refused with run-time error
// 1001 (exit status 233) naming the kind as one this version does not read yet.
TEST(BrowseKinds, BrowseOpensAndRefusesTheKindsThatDumpOpensAndRefuses) {
  TempDir dir;
  const std::string table = dir / "v";
  ProcessResult created = RunProcess(kDbftool, {"create", table, "NAME:C:10"}, "/");
  ASSERT_EQ(created.ExitCode, 0) << created.Err;
  std::string bytes = testsupport::ReadText(table + ".dbf");
  int refused = 0;
  for (int version :
       {0x02, 0x03, 0x04, 0x05, 0x30, 0x31, 0x32, 0x43, 0x63, 0x7B, 0xCB, 0xE5, 0xFB, 0x85}) {
    SCOPED_TRACE(version);
    bytes[0] = static_cast<char>(version);
    testsupport::WriteText(table + ".dbf", bytes);
    const ProcessResult dump = RunProcess(kDbftool, {"dump", table}, "/");
    const ProcessResult browse = RunProcess(kDbftool, {"browse", table}, "/");
    EXPECT_EQ(browse.ExitCode, dump.ExitCode);
    EXPECT_EQ(browse.Err, dump.Err);
    EXPECT_EQ(browse.Out, "");
    if (dump.ExitCode == 0) continue;
    ++refused;
    EXPECT_EQ(browse.ExitCode, 1001 & 0xFF);
    const bool named =
        browse.Err.find("a kind this version does not read yet") != std::string::npos;
    const bool unknown = browse.Err.find("no kind of table known here") != std::string::npos;
    EXPECT_TRUE(version == 0x85 ? unknown : named) << browse.Err;
  }
  EXPECT_GE(refused, 1);  // 85h is no kind at all
}

// Makes table `t` in the current directory with python3-dbf: argv kind, field definitions, rows (a
// Python expression; 'NULL' stands for dbf.Null).
const char* const kMakeWithPythonDbf = R"(
import sys, datetime, dbf
from decimal import Decimal
t = dbf.Table('t', sys.argv[2], dbf_type=sys.argv[1])
t.open(dbf.READ_WRITE)
for row in eval(sys.argv[3]):
    t.append(tuple(dbf.Null if v == 'NULL' else v for v in row))
t.close()
)";

// python3-dbf's reading of table `t`: each record's values in field order as JSON, a null as
// null, texts without their trailing blanks, dates ISO, other values as their text.
const char* const kReadWithPythonDbf = R"(
import json, dbf
t = dbf.Table('t')
t.open(dbf.READ_ONLY)
def shown(v):
    if v is dbf.Null or v is None: return None
    if isinstance(v, bool): return v
    if isinstance(v, str): return v.rstrip()
    if hasattr(v, 'isoformat'): return v.isoformat()
    return str(v)
print(json.dumps([[shown(r[f]) for f in t.field_names] for r in t]))
t.close()
)";

// A table of a kind that the form edits a character field of: how it is made in `dir` (as
// "t"), and what the peers must read after the first field of record 2 is typed into.
struct FormEditCase {
  const char* Kind;
  const char* PythonDbfKind;  // python3-dbf's name of the kind; null: written by Dbase7Table
  const char* Fields;
  const char* Rows;
  // The bytes of the record that may change besides the first field's (its _NullFlags byte, the
  // last of the record), counted from the record's end.
  std::size_t TrailingBytesThatMayChange;
  // A field (from 0) made an autoincrement field (flag 08h, next value 100, step 1) after
  // python3-dbf wrote the table, which does not write them; -1 for none.
  int AutoIncrementField = -1;
};

// The first field (a C field 10 wide) of record 2 of a table of each kind that browse writes is
// typed into in the form, the record deleted with F9 and written: the table's bytes differ only
// in that field and the deletion flag (besides the header's date, and the null bits of a Visual
// FoxPro record): the header's other bytes (a Visual FoxPro table's container area, a dBASE 7
// table's language driver name and field properties) as well. python3-dbf reads the new value
// and every other one as before: a nullable field that was null before the edit is not null any
// more, another left alone stays null; the binary fields of a dBASE 7 record keep their bytes;
// python3-dbfread reads the record as deleted. An autoincrement field keeps its value, and the
// header its next value.
TEST(BrowseKinds, AFieldTypedIntoInTheFormIsReadBackByThePeersOfEachKind) {
  const FormEditCase cases[] = {
      {"FoxPro 2", "fp", "name C(10); n N(8,2); d D; ok L; notes M",
       "[('Ann', 1.5, datetime.date(2024,5,17), True, 'memo'), ('Bob', 2, None, False, '')]", 0},
      {"Visual FoxPro, a null field typed into", "vfp",
       "name C(10) null; note C(10) null; i I; n N(8,2); d D null",
       "[('Ann', 'x', 1, 1.5, datetime.date(2024,5,17)), ('NULL', 'NULL', -7, 2, 'NULL')]", 1, 2},
      {"Visual FoxPro, a field that is not null typed into", "vfp",
       "name C(10) null; b B; y Y; t T; notes M",
       "[('Ann', 0.5, 1, datetime.datetime(2024,5,17,1,2,3), 'memo'), ('Bob', -0.25, 2, None, '')]",
       1},
      {"dBASE 7", nullptr, nullptr, nullptr, 0},
  };
  for (const FormEditCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    TempDir dir;
    const std::string table = dir / "t";
    if (c.PythonDbfKind != nullptr) {
      if (!testsupport::HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
      ProcessResult made = testsupport::RunPython(kMakeWithPythonDbf,
                                                  {c.PythonDbfKind, c.Fields, c.Rows}, dir.Path());
      ASSERT_EQ(made.ExitCode, 0) << made.Err;
      if (c.AutoIncrementField >= 0) {
        std::string bytes = testsupport::ReadText(table + ".dbf");
        const auto at = static_cast<std::size_t>(32 + 32 * c.AutoIncrementField);
        bytes[at + 18] = static_cast<char>(bytes[at + 18] | 0x08);
        bytes.replace(at + 19, 5, std::string("\x64\x00\x00\x00\x01", 5));
        testsupport::WriteText(table + ".dbf", bytes);
      }
    } else {
      testsupport::Dbase7Table seven;
      seven.Fields = {{"NAME", 'C', 10}, {"COUNT", 'I', 4}, {"RATE", 'O', 8}, {"STAMP", '@', 8}};
      auto record = [](const std::string& name, int32_t count, double rate) {
        std::vector<uint8_t> bytes = testsupport::TextBytes(name, 10);
        for (const auto& part : {testsupport::LongBytes(count), testsupport::DoubleBytes(rate),
                                 testsupport::TimestampBytes(2460448, 49507250)}) {
          bytes.insert(bytes.end(), part.begin(), part.end());
        }
        return bytes;
      };
      seven.Records = {{record("Ann", -42, 0.1)}, {record("Bob", 7, -2.5)}};
      // one standard property (a required field), its 15-byte descriptor, no data
      seven.Properties = {1, 0, 16, 0, 0, 0, 31, 0, 0, 0, 31, 0, 31, 0, 31, 0};
      seven.Properties.resize(31, 0);
      seven.Write(table);
    }
    const std::string file = c.PythonDbfKind != nullptr ? table + ".dbf" : table + ".DBF";
    const std::string before = testsupport::ReadText(file);
    const ProcessResult readBefore =
        c.PythonDbfKind != nullptr ? testsupport::RunPython(kReadWithPythonDbf, {}, dir.Path())
                                   : ProcessResult{};

    TmuxTerminal term({kDbftool, "browse", table});
    ASSERT_TRUE(term.WaitForText("Liste  1/2")) << term.Screen();
    term.SendKeys({"Down", "F2"});
    ASSERT_TRUE(term.WaitForText("Mise \u00e0 Jour 2/2")) << term.Screen();
    term.SendText("Zoe");
    term.SendKeys({"F9"});  // and the record deleted
    ASSERT_TRUE(term.WaitForText("Effac\u00e9")) << term.Screen();
    term.SendKeys({"F10"});
    ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
    ASSERT_TRUE(term.WaitForText("Zoe")) << term.Screen();
    term.SendKeys({"F10"});
    ASSERT_TRUE(term.WaitForExit()) << term.Screen();
    EXPECT_EQ(term.ExitStatus(), 1);

    const std::string after = testsupport::ReadText(file);
    ASSERT_EQ(after.size(), before.size());
    const std::size_t headerLength = static_cast<uint8_t>(before[8]) |
                                     static_cast<std::size_t>(static_cast<uint8_t>(before[9])) << 8;
    const std::size_t recordLength = static_cast<uint8_t>(before[10]) |
                                     static_cast<std::size_t>(static_cast<uint8_t>(before[11]))
                                         << 8;
    std::string expected = before;
    const std::size_t second = headerLength + recordLength;
    expected.replace(second, 11, "*Zoe       ");
    expected.replace(1, 3, after.substr(1, 3));
    const std::size_t trailing = second + recordLength - c.TrailingBytesThatMayChange;
    expected.replace(trailing, c.TrailingBytesThatMayChange,
                     after.substr(trailing, c.TrailingBytesThatMayChange));
    EXPECT_EQ(after, expected);

    if (c.PythonDbfKind == nullptr) continue;
    ASSERT_EQ(readBefore.ExitCode, 0) << readBefore.Err;
    const ProcessResult readAfter = testsupport::RunPython(kReadWithPythonDbf, {}, dir.Path());
    ASSERT_EQ(readAfter.ExitCode, 0) << readAfter.Err;
    nlohmann::json peerExpected = nlohmann::json::parse(readBefore.Out);
    peerExpected[1][0] = "Zoe";
    EXPECT_EQ(nlohmann::json::parse(readAfter.Out), peerExpected);
    if (!testsupport::HaveDbfread()) continue;
    const ProcessResult dbfread = testsupport::RunPython(
        "import dbfread\nt = dbfread.DBF('t.dbf')\n"
        "print([r['NAME'] for r in t], [r['NAME'] for r in t.deleted])\n",
        {}, dir.Path());
    ASSERT_EQ(dbfread.ExitCode, 0) << dbfread.Err;
    EXPECT_EQ(dbfread.Out, "['Ann'] ['Zoe']\n") << dbfread.Err;
  }
}

// The list's columns of binary fields (Visual FoxPro I, Y, T, B; dBASE 7 I, O, @) show their
// values' whole texts, not the first characters that the field's width would hold ("-214" of
// -2147483647); a null value shows as .NULL., which no value reads as, also in a column
// narrower than that, and so does the record form.
TEST(BrowseKinds, TheListShowsBinaryValuesWholeAndNullsAsNull) {
  struct ListCase {
    const char* Kind;
    bool Vfp;
    std::vector<std::string> Shown;  // texts that the list's lines show
  };
  const ListCase cases[] = {
      {"Visual FoxPro",
       true,
       {"Ann   \u2502x     \u2502-2147483647\u2502922337203685477.5807 "
        "\u25022024-05-17T01:02:03.000\u2502",
        ".NULL.\u2502.NULL.\u25025          \u25021.0000", "\u25021e+300", "\u2502-0.25"}},
      {"dBASE 7",
       false,
       {"Ann       \u2502-2147483647\u25020.1                     "
        "\u25022024-05-17T13:45:07.250\u2502",
        "Bob       \u25027          \u2502-2.5e-300"}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    TempDir dir;
    const std::string table = dir / "t";
    if (c.Vfp) {
      if (!testsupport::HavePythonDbf()) GTEST_SKIP() << "python3-dbf is not installed";
      ProcessResult made = testsupport::RunPython(
          kMakeWithPythonDbf,
          {"vfp", "name C(3) null; note C(1) null; i I; y Y; t T; b B; notes M",
           "[('Ann', 'x', -2147483647, Decimal('922337203685477.5807'),"
           "  datetime.datetime(2024,5,17,1,2,3), 1e300, 'm'),"
           " ('NULL', 'NULL', 5, Decimal('1'), None, -0.25, '')]"},
          dir.Path());
      ASSERT_EQ(made.ExitCode, 0) << made.Err;
    } else {
      testsupport::Dbase7Table seven;
      seven.Fields = {{"NAME", 'C', 10}, {"COUNT", 'I', 4}, {"RATE", 'O', 8}, {"STAMP", '@', 8}};
      auto record = [](const std::string& name, int32_t count, double rate) {
        std::vector<uint8_t> bytes = testsupport::TextBytes(name, 10);
        for (const auto& part : {testsupport::LongBytes(count), testsupport::DoubleBytes(rate),
                                 testsupport::TimestampBytes(2460448, 49507250)}) {
          bytes.insert(bytes.end(), part.begin(), part.end());
        }
        return bytes;
      };
      seven.Records = {{record("Ann", -2147483647, 0.1)}, {record("Bob", 7, -2.5e-300)}};
      seven.Write(table);
    }
    TmuxTerminal term({kDbftool, "browse", table});
    ASSERT_TRUE(term.WaitForText("Liste  1/2")) << term.Screen();
    for (const std::string& shown : c.Shown) {
      EXPECT_TRUE(term.WaitForText(shown)) << shown << "\n" << term.Screen();
    }
    if (c.Vfp) {  // the form too, on a field beside the one being edited
      term.SendKeys({"Down", "F2"});
      EXPECT_TRUE(term.WaitForText("      NOTE: .NULL.")) << term.Screen();
      term.SendKeys({"Escape"});
      ASSERT_TRUE(term.WaitForText("Liste  2/2")) << term.Screen();
    }
    term.SendKeys({"F10"});
    ASSERT_TRUE(term.WaitForExit()) << term.Screen();
    EXPECT_EQ(term.ExitStatus(), 0);
  }
}

}  // namespace
}  // namespace dbftool
