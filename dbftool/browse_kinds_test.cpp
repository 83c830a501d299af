// dbftool browse on the kinds of table that dump reads: a dBASE IV table that Perl's XBase
// writes, edited in the form in a real terminal (tmux, 80 x 25), keeps every byte but the one
// field typed into, as both peers read it; a kind that the engine does not read yet is refused
// as dump refuses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace dbftool
