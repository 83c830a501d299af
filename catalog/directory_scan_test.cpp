#include "catalog/directory_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog_program.h"
#include "engine/commands/work_areas.h"
#include "engine/table/dbf_creator.h"
#include "platform/screen.h"
#include "screen/toolkit/framed_window.h"
#include "testsupport/test_support.h"

namespace catalog {
namespace {

namespace fs = std::filesystem;
using testsupport::MakeDirs;
using testsupport::TempDir;
using testsupport::WriteText;

struct Row {
  std::string Nom, Attr, Chemin;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << "[" << r.Nom << "|" << r.Attr << "|" << r.Chemin << "]";
}

// The records of a catalogue table, read from its bytes: NOM and ATTR whole, CHEMIN without its
// padding.
std::vector<Row> ReadCatalogue(const std::string& path) {
  std::vector<uint8_t> b = testsupport::ReadBytes(path);
  std::vector<Row> rows;
  for (std::size_t at = 129; at + 96 <= b.size(); at += 96) {
    std::string rec(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 96);
    std::string chemin = rec.substr(17, 79);
    chemin.erase(chemin.find_last_not_of(' ') + 1);
    rows.push_back({rec.substr(1, 12), rec.substr(13, 4), chemin});
  }
  return rows;
}

TEST(DirectoryScan, PadsNamesAndNamesAttributes) {
  struct NameCase {
    const char* name;
    const char* padded;
  } names[] = {{"A.TXT", "A       .TXT"},      {"README", "README      "},
               {"AB.C", "AB      .C  "},       {"AUTOEXEC.BAT", "AUTOEXEC.BAT"},
               {".profile", "    .profile"},   {"verylongname.txt", "verylongname.txt"},
               {"abcdefghi.x", "abcdefghi.x "}};
  for (const NameCase& c : names) EXPECT_EQ(PaddedName(c.name), c.padded) << c.name;

  struct AttrCase {
    uint8_t value;
    const char* text;
  } attrs[] = {{1, "Read"},  {2, "Hide"},  {3, "RHid"},    {4, "Syst"},   {6, "SHid"},
               {7, "SRH "},  {32, "ATTR"}, {34, "AHid"},   {35, "ARH "},  {0, "    "},
               {33, "AR  "}, {5, "SR  "},  {0x24, "AS  "}, {0x27, "ASRH"}};
  for (const AttrCase& c : attrs) EXPECT_EQ(AttributeText(c.value), c.text) << int(c.value);

  EXPECT_EQ(DirectoryText("/data/x/*.*"), "/data/x");
  EXPECT_EQ(DirectoryText("/./*.*"), "/");
  EXPECT_EQ(DirectoryText("/./sub/deep/*.*"), "/sub/deep");
  EXPECT_EQ(DirectoryText("/data.old/*.*"), "/data.old");
}

// The real program on a tree with every kind of entry: the records, in order, depth first.
TEST(DirectoryScan, CataloguesEveryFileOfTheTreeAndNothingOutside) {
  TempDir dir;
  std::string root = dir / "tree";
  MakeDirs(root + "/DATA.OLD");
  MakeDirs(root + "/.config");
  MakeDirs(root + "/empty");
  MakeDirs(dir / "outside");
  WriteText(dir / "outside/never.txt", "x");
  WriteText(root + "/A.TXT", "a");
  WriteText(root + "/README", "r");
  WriteText(root + "/.profile", "p");
  WriteText(root + "/.secret", "s");
  chmod((root + "/.secret").c_str(), 0444);
  WriteText(root + "/ro.dat", "r");
  chmod((root + "/ro.dat").c_str(), 0444);
  WriteText(root + "/DATA.OLD/x.y", "x");
  WriteText(root + "/.config/app.ini", "c");
  WriteText(root + "/averylongname.text", "l");
  WriteText(root + "/caf\xc3\xa9.txt", "e");
  mkfifo((root + "/pipe").c_str(), 0644);
  symlink((dir / "outside/never.txt").c_str(), (root + "/link-file").c_str());
  symlink((dir / "outside").c_str(), (root + "/link-dir").c_str());
  std::string deep = root + "/sub";
  while (deep.size() < root.size() + 100) deep += "/level-of-a-deep-tree";
  MakeDirs(deep);
  WriteText(deep + "/bottom.txt", "b");
  MakeDirs(dir / "start");
  WriteText(dir / "start/DISK.CFG", dir / "");

  testsupport::ProcessResult r = testsupport::RunProcess(CATALOG_EXE, {root}, dir / "start");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  std::vector<Row> expected = {
      {"app     .ini", "ATTR", root + "/.config"},
      {"    .profile", "AHid", root},
      {"     .secret", "ARH ", root},
      {"A       .TXT", "ATTR", root},
      {"x       .y  ", "ATTR", root + "/DATA.OLD"},
      {"README      ", "ATTR", root},
      {"averylongnam", "ATTR", root},
      {"caf\x82    .txt", "ATTR", root},
      {"link-dir    ", "ATTR", root},
      {"link-file   ", "ATTR", root},
      {"pipe        ", "Syst", root},
      {"ro      .dat", "AR  ", root},
      {"bottom  .txt", "ATTR", deep.substr(0, 79)},  // the field keeps the first 79 characters
  };
  EXPECT_EQ(ReadCatalogue(dir / "tempo.dbf"), expected);
}

// The scan on the headless screen: the progress window and its dots.
class ScanScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::TheConsole().Reset();
    engine::WorkAreas().Reset();
    Scan().Reset();
    engine::DbfCreator creator(engine::InitMemo8B, dir_ / "tempo");
    creator.AddField("NOM", 'C', 12, 0);
    creator.AddField("ATTR", 'C', 4, 0);
    creator.AddField("CHEMIN", 'C', 79, 0);
    creator.Done();
    MakeDirs(dir_ / "tree");
  }
  void TearDown() override {
    engine::WorkAreas().Reset();
    platform::TheConsole().Reset();
  }
  void ScanFiles(int files) {
    for (int i = 0; i < files; ++i) WriteText(dir_ / ("tree/f" + std::to_string(1000 + i)), "");
    screen::OpenFramedWindow(2, 4, 79, 9, "lecture des fichiers presents", 1, 14);
    platform::GoToXY(1, 2);
    engine::Select(1);
    engine::Use(dir_ / "tempo");
    ScanTree(dir_ / "tree");
  }
  std::string Row6() const { return platform::TheConsole().Text(3, 6, 76); }
  TempDir dir_;
};

// Keeps the progress line (screen row 6) of every frame the program presents.
class FrameRecorder : public platform::ScreenBackend {
 public:
  explicit FrameRecorder(std::vector<std::string>* frames) : frames_(frames) {}
  void Present(const platform::Console& console, bool) override {
    frames_->push_back(console.Text(3, 6, 76));
  }
  uint16_t ReadKey(const platform::Console&) override { return platform::key::kEsc; }
  bool KeyPressed() override { return true; }
  void Bell() override {}
  void Close() override {}

 private:
  std::vector<std::string>* frames_;
};

TEST_F(ScanScreenTest, TheProgressWindowAndItsDots) {
  std::vector<std::string> frames;
  platform::TheConsole().Backend = std::make_unique<FrameRecorder>(&frames);
  ScanFiles(76);
  const platform::Console& c = platform::TheConsole();
  ASSERT_EQ(frames.size(), 76u);
  EXPECT_EQ(frames[0], "." + std::string(75, ' '));
  EXPECT_EQ(frames[75], std::string(76, '.'));  // the 76th dot fills the line
  EXPECT_EQ(Row6(), std::string(76, ' '));      // and then it is wiped
  EXPECT_EQ(c.Text(26, 4, 29), "lecture des fichiers presents");
  EXPECT_EQ(c.At(2, 4).Char, 218);
  EXPECT_EQ(c.At(79, 9).Char, 217);
  EXPECT_EQ(c.At(26, 4).Attr, 0x1E);  // yellow on blue
  EXPECT_EQ(c.At(3, 6).Attr, 0x1E);
  EXPECT_EQ(engine::WorkAreas().CurrentTable->CountRecords(), 76);
}

TEST_F(ScanScreenTest, The77thDotStandsAloneOnAClearedLine) {
  ScanFiles(77);
  EXPECT_EQ(Row6(), "." + std::string(75, ' '));
  EXPECT_EQ(platform::TheConsole().At(4, 6).Attr, 0x1E);
}

TEST_F(ScanScreenTest, TheActiveFileScreen) {
  ShowActiveFile();
  const platform::Console& c = platform::TheConsole();
  EXPECT_EQ(c.Text(34, 10, 15), "FICHIER ACTIF :");
  EXPECT_EQ(c.Text(38, 11, 5), "tempo");
  EXPECT_EQ(c.At(34, 10).Attr, 0x1E);
  EXPECT_EQ(c.At(1, 1).Attr, 0x1E);  // the whole screen cleared in yellow on blue
  EXPECT_EQ(c.At(80, 25).Char, ' ');
}

}  // namespace
}  // namespace catalog
