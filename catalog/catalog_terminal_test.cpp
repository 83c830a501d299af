// catalog end to end in a real terminal (tmux, 80 x 25).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "platform/files.h"
#include "testsupport/test_support.h"
#include "testsupport/tmux.h"

namespace catalog {
namespace {

using testsupport::TempDir;
using testsupport::TmuxTerminal;
using testsupport::WriteText;

std::string From(const std::string& row, int column) {
  return testsupport::FromColumn(row, column);
}

TEST(CatalogTerminal, ShowsTheProgressWindowWhileScanningThenTheActiveFile) {
  TempDir dir;
  testsupport::MakeDirs(dir / "tree/sub");
  testsupport::MakeDirs(dir / "tables");
  for (int i = 0; i < 5; ++i) WriteText(dir / ("tree/sub/file" + std::to_string(i)), "x");
  WriteText(dir / "DISK.CFG", dir / "tables/\n");
  // Hold the header of the table: the first append then waits for it, with the progress window
  // on the screen, until the test lets go. The handle is a plain descriptor with no sharing mode,
  // as a peer outside the system has: a handle of the file services would refuse catalog's create.
  WriteText(dir / "tables/tempo.dbf", "");
  platform::FileHandle header = open((dir / "tables/tempo.dbf").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GT(header, 2);
  ASSERT_EQ(platform::LockRegion(header, 0, 8), 0);

  TmuxTerminal::Options options;
  options.Cwd = dir.Path();
  options.AlternateScreen = false;  // the last screen stays visible after the end
  TmuxTerminal term({CATALOG_EXE, dir / "tree"}, options);
  bool shown = term.WaitForText("lecture des fichiers presents", std::chrono::seconds(3));
  std::string row4 = term.Row(4);
  std::string row6 = term.Row(6);
  EXPECT_EQ(platform::UnlockRegion(header, 0, 8), 0);
  close(header);
  ASSERT_TRUE(shown) << term.Screen();
  EXPECT_EQ(From(row4, 26).substr(0, 29), "lecture des fichiers presents");
  EXPECT_EQ(From(row4, 2).substr(0, 6), "\u250c\u2500");  // the box from column 2
  EXPECT_EQ(From(row6, 3).substr(0, 1), ".");             // the first file's dot

  // The browse of the catalogue: one line per file, the status line; F10 leaves it.
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  EXPECT_NE(term.Row(1).find("NOM"), std::string::npos);
  EXPECT_NE(term.Row(1).find("CHEMIN"), std::string::npos);
  EXPECT_EQ(From(term.Row(3), 1).substr(0, 5), "file0");
  EXPECT_EQ(From(term.Row(25), 19).substr(0, 3), "1/5");
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);
  EXPECT_EQ(From(term.Row(10), 34), "FICHIER ACTIF :");
  EXPECT_EQ(From(term.Row(11), 38), "tempo");
  EXPECT_EQ(testsupport::ReadBytes(dir / "tables/tempo.dbf").size(), 130u + 5 * 96);
}

// At 80 x 24 the list and the form keep their status line, on row 24; F10 leaves.
TEST(CatalogTerminal, At80x24TheListAndTheFormKeepTheirStatusLine) {
  TempDir dir;
  testsupport::MakeDirs(dir / "tree");
  for (int i = 0; i < 3; ++i) WriteText(dir / ("tree/file" + std::to_string(i)), "x");
  WriteText(dir / "DISK.CFG", "\n");
  TmuxTerminal::Options options;
  options.Cwd = dir.Path();
  options.Rows = 24;
  TmuxTerminal term({CATALOG_EXE, dir / "tree"}, options);
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  EXPECT_EQ(From(term.Row(24), 19).substr(0, 3), "1/4");  // the table itself is the fourth file
  EXPECT_NE(term.Row(24).find("\u2502F1-Aide\u2502"), std::string::npos) << term.Row(24);
  term.SendKeys({"F2"});
  ASSERT_TRUE(term.WaitForText("Mise \u00e0 Jour 1/4")) << term.Screen();
  EXPECT_NE(term.Row(24).find("Mise \u00e0 Jour 1/4"), std::string::npos);
  EXPECT_EQ(term.Row(1).substr(0, 12), "       NOM: ");
  term.SendKeys({"Escape"});
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);
}

TEST(CatalogTerminal, WithoutATerminalEveryKeyIsEscAndTheRunEndsNormally) {
  TempDir dir;
  testsupport::MakeDirs(dir / "tree");
  WriteText(dir / "tree/a.txt", "a");
  WriteText(dir / "DISK.CFG", dir / "\n");
  testsupport::ProcessResult r =
      testsupport::RunProcess(CATALOG_EXE, {dir / "tree"}, dir.Path(), /*input=*/"");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "");  // the headless screen writes nothing
  EXPECT_EQ(testsupport::ReadBytes(dir / "tempo.dbf").size(), 130u + 96);
}

// The search of the list on a catalogue of 10,000 files, three of them .jpg in three directories:
// F3 and the text find the first, F3 and Enter (the text offered again) the second and the
// third, each with the cursor on its row; a fourth search beeps and says "Introuvable". The
// records found are those that dbftool dump --where finds in the table afterwards.
TEST(CatalogTerminal, TheSearchFindsEachJpgOfTenThousandFilesThenSaysNotFound) {
  TempDir dir;
  const std::vector<std::string> jpgs = {"d2/IMG_1.JPG", "d5/img_2.jpg", "d8/Img_3.Jpg"};
  for (int d = 0; d < 10; ++d) {
    testsupport::MakeDirs(dir / ("tree/d" + std::to_string(d)));
    for (int f = 0; f < 1000; ++f) {
      const std::string name = "d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt";
      if (f == 0 && d % 3 == 2) continue;  // the place of a .jpg
      WriteText(dir / ("tree/" + name), "");
    }
  }
  for (const std::string& jpg : jpgs) WriteText(dir / ("tree/" + jpg), "");
  testsupport::MakeDirs(dir / "tables");
  WriteText(dir / "DISK.CFG", dir / "tables/\n");

  TmuxTerminal::Options options;
  options.Cwd = dir.Path();
  TmuxTerminal term({CATALOG_EXE, dir / "tree"}, options);
  ASSERT_TRUE(term.WaitForText("/10000", std::chrono::seconds(120))) << term.Screen();
  auto statusShowsList = [](const std::string& screen) {
    return screen.find("Liste") != std::string::npos;
  };

  // One search: F3, the prompt (with the text of the last search), the text typed when given,
  // Enter, then Esc once it has acted; answers the record number on the status line and the
  // row of the cursor.
  struct Found {
    int RecNo = 0;
    std::string Row;
  };
  auto search = [&](const std::string& typed) {
    term.SendKeys({"F3"});
    EXPECT_TRUE(term.WaitUntil([](const std::string& screen) {
      return screen.find("Chercher:") != std::string::npos;
    })) << term.Screen();
    if (!typed.empty()) term.SendText(typed);
    // Keys are read one after the other: Esc acts once the search has.
    term.SendKeys({"Enter", "Escape"});
    EXPECT_TRUE(term.WaitUntil(statusShowsList)) << term.Screen();
    Found found;
    const std::string status = From(term.Row(25), 19);
    found.RecNo = std::stoi(status.substr(0, status.find('/')));
    found.Row = term.Row(term.Cursor().second);
    return found;
  };
  std::vector<int> found;
  for (const char* typed : {"jpg", "", ""}) {
    Found f = search(typed);
    std::string lower = f.Row;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find(".jpg"), std::string::npos) << f.Row;
    found.push_back(f.RecNo);
  }
  EXPECT_LT(found[0], found[1]);
  EXPECT_LT(found[1], found[2]);

  // None after the third: the prompt says so, the cursor stays on the third.
  EXPECT_EQ(term.Format("#{window_bell_flag}"), "0");  // no beep so far
  term.SendKeys({"F3"});
  ASSERT_TRUE(term.WaitForText("Chercher: jpg")) << term.Screen();
  term.SendKeys({"Enter"});
  ASSERT_TRUE(term.WaitForText("Introuvable")) << term.Screen();
  EXPECT_EQ(From(term.Row(25), 68).substr(0, 11), "Introuvable");
  EXPECT_EQ(term.Format("#{window_bell_flag}"), "1");  // the beep rang the terminal's bell
  term.SendKeys({"Escape"});
  ASSERT_TRUE(term.WaitUntil(statusShowsList)) << term.Screen();
  EXPECT_EQ(From(term.Row(25), 19).rfind(std::to_string(found[2]) + "/10000 ", 0), 0u)
      << term.Row(25);
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);

  // The same records, by the table's own reader.
  testsupport::ProcessResult r = testsupport::RunProcess(
      DBFTOOL_EXE, {"dump", dir / "tables/tempo", "--where", "NOM $ 'jpg'"}, dir.Path(), "");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  std::vector<int> dumped;
  for (std::size_t at = r.Out.find("\"recno\":"); at != std::string::npos;
       at = r.Out.find("\"recno\":", at + 1)) {
    dumped.push_back(std::stoi(r.Out.substr(at + 8)));
  }
  EXPECT_EQ(dumped, found);
}

}  // namespace
}  // namespace catalog

namespace catalog {
namespace {

TEST(CatalogTerminal, ARecordEditedFromTheBrowseIsWritten) {
  TempDir dir;
  testsupport::MakeDirs(dir / "tree");
  WriteText(dir / "tree/first.txt", "1");
  WriteText(dir / "tree/second.txt", "2");
  WriteText(dir / "DISK.CFG", dir / "\n");
  TmuxTerminal::Options options;
  options.Cwd = dir.Path();
  TmuxTerminal term({CATALOG_EXE, dir / "tree"}, options);
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  term.SendKeys({"Down", "F2"});
  ASSERT_TRUE(term.WaitForText("Mise")) << term.Screen();
  EXPECT_NE(term.Row(1).find("NOM: second  .txt"), std::string::npos) << term.Screen();
  term.SendText("renamed");
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  ASSERT_TRUE(term.WaitUntil([](const std::string& screen) {
    return screen.find("renamed") != std::string::npos;
  })) << term.Screen();
  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitStatus(), 0);
  std::vector<uint8_t> table = testsupport::ReadBytes(dir / "tempo.dbf");
  ASSERT_EQ(table.size(), 130u + 2 * 96);
  EXPECT_EQ(std::string(table.begin() + 129 + 96 + 1, table.begin() + 129 + 96 + 13),
            "renamed     ");
}

}  // namespace
}  // namespace catalog

namespace catalog {
namespace {

// python3-dbfread's view of a table: its header count, then the name of every record it reads,
// one a line. Exit status 77 when the peer is not installed.
testsupport::ProcessResult ReadWithPeer(const std::string& table) {
  const char* script =
      "import sys\n"
      "try:\n"
      "    import dbfread\n"
      "except ImportError:\n"
      "    sys.exit(77)\n"
      "t = dbfread.DBF(sys.argv[1], encoding='cp437')\n"
      "print(len(t))\n"
      "for r in t:\n"
      "    print(r['NOM'].strip())\n";
  return testsupport::RunProcess("/usr/bin/python3", {"-c", script, table}, "/");
}

TEST(CatalogTerminal, ASecondRunIntoATableInUseStopsWithTheSharingCodeBeforeEmptyingIt) {
  TempDir dir;
  testsupport::MakeDirs(dir / "tree");
  testsupport::MakeDirs(dir / "other");
  testsupport::MakeDirs(dir / "tables");
  for (int i = 0; i < 5; ++i) WriteText(dir / ("tree/file" + std::to_string(i)), "x");
  for (int i = 0; i < 3; ++i) WriteText(dir / ("other/more" + std::to_string(i)), "y");
  WriteText(dir / "DISK.CFG", dir / "tables/\n");
  const std::string table = dir / "tables/tempo.dbf";
  const std::size_t whole = 130u + 5 * 96;

  // The first run holds its table (deny none) while its browse is shown.
  TmuxTerminal::Options options;
  options.Cwd = dir.Path();
  TmuxTerminal term({CATALOG_EXE, dir / "tree"}, options);
  ASSERT_TRUE(term.WaitForText("Liste")) << term.Screen();
  std::vector<uint8_t> before = testsupport::ReadBytes(table);
  ASSERT_EQ(before.size(), whole);

  // The second run's create of the same table is refused: it ends with the sharing code and one
  // line on standard error, and the first run's table is as it was.
  testsupport::ProcessResult second =
      testsupport::RunProcess(CATALOG_EXE, {dir / "other"}, dir.Path(), /*input=*/"");
  EXPECT_EQ(second.ExitCode, 32) << second.Err;
  EXPECT_EQ(std::count(second.Err.begin(), second.Err.end(), '\n'), 1) << second.Err;
  EXPECT_NE(second.Err.find("run-time error 32 (sharing violation)"), std::string::npos)
      << second.Err;
  EXPECT_EQ(testsupport::ReadBytes(table), before);

  term.SendKeys({"F10"});
  ASSERT_TRUE(term.WaitForExit()) << term.Screen();
  EXPECT_EQ(term.ExitStatus(), 0);
  EXPECT_EQ(testsupport::ReadBytes(table).size(), whole);

  // Once the first run has ended, the table is free: a new run replaces it.
  testsupport::ProcessResult third =
      testsupport::RunProcess(CATALOG_EXE, {dir / "other"}, dir.Path(), /*input=*/"");
  EXPECT_EQ(third.ExitCode, 0) << third.Err;
  EXPECT_EQ(testsupport::ReadBytes(table).size(), 130u + 3 * 96);

  // The first run's catalogue, kept aside before the third run, is whole for a peer.
  testsupport::WriteText(dir / "first.dbf", std::string(before.begin(), before.end()));
  testsupport::ProcessResult peer = ReadWithPeer(dir / "first.dbf");
  if (peer.ExitCode == 77) GTEST_SKIP() << "python3-dbfread is not installed: no peer read";
  EXPECT_EQ(peer.ExitCode, 0) << peer.Err;
  EXPECT_EQ(peer.Out, "5\nfile0\nfile1\nfile2\nfile3\nfile4\n");
}

}  // namespace
}  // namespace catalog
