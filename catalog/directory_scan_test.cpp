#include "catalog/directory_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog_program.h"
#include "engine/commands/work_areas.h"
#include "engine/table/table_test_support.h"
#include "platform/screen.h"
#include "screen/toolkit/framed_window.h"
#include "testsupport/child_process.h"
#include "testsupport/deep_tree.h"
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

// Every name of up to 13 characters made of letters and dots is padded as the rule reads: one
// blank at a time, before the first dot while it stands before column 9, else at the end.
TEST(DirectoryScan, PaddingFollowsTheOneBlankAtATimeRuleForEveryShortName) {
  auto byTheRule = [](std::string padded) {
    while (padded.size() < 12) {
      std::string::size_type dot = padded.find('.');
      if (dot != std::string::npos && dot < 8) {
        padded.insert(dot, 1, ' ');
      } else {
        padded.push_back(' ');
      }
    }
    return padded;
  };
  std::vector<std::string> names = {""};
  for (std::size_t start = 0, length = 0; length < 13; ++length) {
    std::size_t end = names.size();
    for (std::size_t i = start; i < end; ++i) {
      for (char c : {'a', '.'}) names.push_back(names[i] + c);
    }
    start = end;
  }
  for (const std::string& name : names) EXPECT_EQ(PaddedName(name), byTheRule(name)) << name;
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

// The records of a table that the scan is still appending to.
std::size_t RecordsSoFar(const std::string& table) {
  struct stat st {};
  if (stat(table.c_str(), &st) != 0 || st.st_size < 129) return 0;
  return static_cast<std::size_t>(st.st_size - 129) / 96;
}

// While catalog runs, a background thread swaps a directory of the tree for a link to an outside
// tree the moment the scan reaches it (the table has `after` records): before the scan opens it,
// while it is inside it, one level further down. Nothing of the outside tree is catalogued, in
// any trial.
TEST(DirectoryScan, ADirectorySwappedForALinkWhileTheScanRunsCataloguesNothingOutside) {
  constexpr int kFiles = 3000;
  struct Case {
    std::size_t after;
    const char* swap;
  } cases[] = {{10, "z"}, {kFiles + 10, "z"}, {kFiles + 10, "z/zz"}};
  for (const Case& c : cases) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(std::string(c.swap) + " after " + std::to_string(c.after) + ", trial " +
                   std::to_string(trial));
      TempDir dir;
      std::string root = dir / "t";
      for (const char* sub : {"a", "z", "z/zz"}) {
        MakeDirs(root + "/" + sub);
        for (int i = 0; i < kFiles; ++i) {
          WriteText(root + "/" + sub + "/f" + std::to_string(10000 + i), "x");
        }
      }
      MakeDirs(dir / "outside/inner");
      for (int i = 0; i < 20; ++i) WriteText(dir / ("outside/outside." + std::to_string(i)), "o");
      WriteText(dir / "outside/inner/outside.in", "o");
      MakeDirs(dir / "start");
      WriteText(dir / "start/DISK.CFG", dir / "");
      std::atomic<bool> stop{false}, swapped{false};
      std::string table = dir / "tempo.dbf", swap = root + "/" + c.swap;
      std::thread swapper([&] {
        while (!stop && RecordsSoFar(table) < c.after) std::this_thread::yield();
        if (stop) return;
        fs::rename(swap, swap + ".moved");
        fs::create_directory_symlink(dir / "outside", swap);
        swapped = true;
      });
      testsupport::ProcessResult r = testsupport::RunProcess(CATALOG_EXE, {root}, dir / "start");
      stop = true;
      swapper.join();
      ASSERT_EQ(r.ExitCode, 0) << r.Err;
      EXPECT_TRUE(swapped);
      std::vector<Row> rows = ReadCatalogue(table);
      EXPECT_GE(rows.size(), c.after);
      for (const Row& row : rows) {
        ASSERT_EQ(row.Nom.find("outside"), std::string::npos) << row;
        ASSERT_EQ(row.Chemin.compare(0, root.size(), root), 0) << row;
      }
    }
  }
}

// A chain of directories deeper than the path length limit, one file on each level: catalogued
// whole, CHEMIN cut by its width.
// The CP437 text of a name made of ASCII and the few other characters the generated tree uses.
std::string AsCp437(const std::string& utf8) {
  static const std::vector<std::pair<std::string, std::string>> kOthers = {
      {"\xc3\xa9", "\x82"}, {"\xc3\xbc", "\x81"}, {"\xc3\x9f", "\xe1"}, {"\xe2\x82\xac", "?"}};
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    bool matched = false;
    for (const auto& [from, to] : kOthers) {
      if (utf8.compare(i, from.size(), from) == 0) {
        out += to, i += from.size(), matched = true;
        break;
      }
    }
    if (!matched) out += utf8[i++];
  }
  return out;
}

// NOM as a reader of the table sees it: blanks go in front of a '.' at position 1 to 8 until it
// stands at position 9 or the name has 12 characters, then after the name; the field keeps 12.
std::string ExpectedNom(const std::string& name) {
  std::string nom = AsCp437(name);
  std::size_t dot = nom.find('.');
  if (dot < 8 && nom.size() < 12) nom.insert(dot, std::min(8 - dot, 12 - nom.size()), ' ');
  if (nom.size() < 12) nom.append(12 - nom.size(), ' ');
  return nom.substr(0, 12);
}

// The records the scan must give for the tree below `dir`, from what lstat says is there: depth
// first, each directory's entries in byte order, a subdirectory walked where it stands.
void ExpectedRows(const std::string& dir, std::vector<Row>& rows) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    struct stat st {};
    ASSERT_EQ(lstat((dir + "/" + name).c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
      ExpectedRows(dir + "/" + name, rows);
      continue;
    }
    bool hidden = name[0] == '.';
    bool readOnly = S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
    std::string attr = hidden ? (readOnly ? "ARH " : "AHid") : (readOnly ? "AR  " : "ATTR");
    rows.push_back({ExpectedNom(name), attr, AsCp437(dir).substr(0, 79)});
  }
}

// A large generated tree (some thousands of files on five levels: odd names, links that lead out
// of the tree or nowhere, read-only and hidden files, hidden directories) is catalogued record
// for record as the files are there.
TEST(DirectoryScan, ALargeGeneratedTreeIsCataloguedAsItsFilesAre) {
  TempDir dir;
  std::string root = dir / "t";
  MakeDirs(dir / "outside");
  WriteText(dir / "outside/x", "x");
  const std::vector<std::string> kDirNames = {"d", ".hid", "a.b.c", "caf\xc3\xa9", "UP PER"};
  const std::vector<std::string> kStems = {"f",
                                           "LONGFILENAME",
                                           ".h",
                                           "a.b",
                                           "x.",
                                           "sp ace",
                                           "\xc3\xbc"
                                           "ber",
                                           "gro\xc3\x9f",
                                           "\xe2\x82\xac",
                                           "READ.ME.TXT",
                                           "-",
                                           "12345678",
                                           "1234567.8"};
  const std::vector<std::string> kTails = {"", ".txt", ".DBF", ".a", ".longer", "."};
  uint32_t seed = 12345;
  auto next = [&seed](std::size_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::size_t files = 0;
  std::vector<std::pair<std::string, int>> todo = {{root, 0}};
  while (!todo.empty()) {
    auto [path, level] = todo.back();
    todo.pop_back();
    MakeDirs(path);
    int count = 20 + static_cast<int>(next(40));
    for (int i = 0; i < count; ++i) {
      std::string name =
          kStems[next(kStems.size())] + std::to_string(i) + kTails[next(kTails.size())];
      std::string file = path + "/" + name;
      switch (next(12)) {
        case 0:
          ASSERT_EQ(symlink((dir / "outside").c_str(), file.c_str()), 0);
          break;
        case 1:
          ASSERT_EQ(symlink("nowhere", file.c_str()), 0);
          break;
        default:
          WriteText(file, name);
          if (next(5) == 0) {
            ASSERT_EQ(chmod(file.c_str(), 0444), 0);
          }
      }
      ++files;
    }
    if (level < 4) {
      for (std::size_t d = 0, n = 2 + next(3); d < n; ++d) {
        todo.push_back(
            {path + "/" + kDirNames[next(kDirNames.size())] + std::to_string(d), level + 1});
      }
    }
  }
  ASSERT_GT(files, 2000u);
  std::vector<Row> expected;
  ExpectedRows(root, expected);
  ASSERT_EQ(expected.size(), files);
  MakeDirs(dir / "start");
  WriteText(dir / "start/DISK.CFG", dir / "");

  testsupport::ProcessResult r = testsupport::RunProcess(CATALOG_EXE, {root}, dir / "start");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  std::vector<Row> rows = ReadCatalogue(dir / "tempo.dbf");
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    ASSERT_EQ(rows[i], expected[i]) << "record " << i + 1;
}

TEST(DirectoryScan, ATreeDeeperThanThePathLimitIsCataloguedWhole) {
  TempDir dir;
  MakeDirs(dir / "tree");
  const int depth = PATH_MAX / 2 + 100;
  testsupport::MakeDeepChain(dir / "tree", depth);
  MakeDirs(dir / "start");
  WriteText(dir / "start/DISK.CFG", dir / "");
  testsupport::ProcessResult r =
      testsupport::RunProcess(CATALOG_EXE, {dir / "tree"}, dir / "start");
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  std::vector<Row> rows = ReadCatalogue(dir / "tempo.dbf");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(depth));
  std::string bottom = dir / "tree";
  while (bottom.size() < 79) bottom += "/d";
  EXPECT_EQ(rows[0], (Row{"f           ", "ATTR", bottom.substr(0, 79)}));  // depth first
  EXPECT_EQ(rows.back(), (Row{"f           ", "ATTR", dir / "tree/d"}));
  testsupport::RemoveTreeByHandles(dir / "tree/d");
}

// A root named with a "." part, above a chain whose paths run far past what CHEMIN holds, of
// names of two-byte characters: each record's CHEMIN is the start of its directory's whole
// absolute path without the "." part, converted, as for a short path.
TEST(DirectoryScan, CheminIsTheStartOfTheWholePathAtAnyDepth) {
  TempDir dir;
  MakeDirs(dir / "start/tree");
  WriteText(dir / "start/DISK.CFG", dir / "");
  const std::string kName = "\xc3\xa9t\xc3\xa9";  // "été", CP437 82h 't' 82h
  const int depth = 700;                          // paths of about 3,500 bytes at the bottom
  testsupport::MakeDeepChain(dir / "start/tree", depth, kName);
  for (const std::string& root : {std::string("./tree"), std::string(dir / "start/./tree")}) {
    SCOPED_TRACE(root);
    fs::remove(dir / "tempo.dbf");
    testsupport::ProcessResult r = testsupport::RunProcess(CATALOG_EXE, {root}, dir / "start");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    std::vector<Row> rows = ReadCatalogue(dir / "tempo.dbf");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(depth));
    std::string base = dir / "start/tree";
    for (int level = 1; level <= depth; ++level) {  // "f" before the next level: top down
      std::string path = base;
      for (int i = 0; i < level && path.size() < 79; ++i) path += "/\x82t\x82";
      ASSERT_EQ(rows[static_cast<std::size_t>(level - 1)].Chemin, path.substr(0, 79))
          << "level " << level;
    }
  }
  testsupport::RemoveTreeByHandles(dir / "start/tree");
}

// Directories that cannot be read: the scan goes on, the run ends normally, and after the
// terminal is given back catalog says how many there were, naming the first three. Permissions
// bind only a user other than root, so as root the program runs as "nobody".
TEST(DirectoryScan, DirectoriesThatCannotBeReadAreCountedAndNamed) {
  constexpr uid_t kNobody = 65534;
  struct Case {
    int locked;
    const char* said;  // with ROOT for the tree's path
  } cases[] = {
      {0, ""},
      {1, "catalog: 1 directory could not be read: ROOT/locked1\n"},
      {4,
       "catalog: 4 directories could not be read: ROOT/locked1, ROOT/locked2, ROOT/locked3 "
       "and 1 more\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string root = dir / "tree";
    MakeDirs(root + "/ok");
    WriteText(root + "/ok/seen", "s");
    WriteText(root + "/top", "t");
    for (int i = 1; i <= c.locked; ++i) {
      std::string locked = root + "/locked" + std::to_string(i);
      MakeDirs(locked);
      WriteText(locked + "/hidden-by-mode", "h");
    }
    MakeDirs(dir / "start");
    WriteText(dir / "start/DISK.CFG", dir / "");
    if (geteuid() == 0) {
      for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
        ASSERT_EQ(lchown(e.path().c_str(), kNobody, kNobody), 0);
      }
      ASSERT_EQ(chown(dir.Path().c_str(), kNobody, kNobody), 0);
    }
    for (int i = 1; i <= c.locked; ++i) chmod((root + "/locked" + std::to_string(i)).c_str(), 0);
    std::string out = dir / "start/out", err = dir / "start/err";
    testsupport::Child child([&](testsupport::Child&) {
      int in = open("/dev/null", O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) {
        return 120;
      }
      if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 121;
      if (chdir((dir / "start").c_str()) != 0) return 122;
      execl(CATALOG_EXE, CATALOG_EXE, root.c_str(), static_cast<char*>(nullptr));
      return 123;
    });
    ASSERT_EQ(child.Wait(), 0) << testsupport::ReadText(err);
    std::string said = c.said;
    for (std::string::size_type at; (at = said.find("ROOT")) != std::string::npos;) {
      said.replace(at, 4, root);
    }
    EXPECT_EQ(testsupport::ReadText(err), said) << c.locked;
    EXPECT_EQ(
        ReadCatalogue(dir / "tempo.dbf"),
        (std::vector<Row>{{"seen        ", "ATTR", root + "/ok"}, {"top         ", "ATTR", root}}));
  }
}

// The scan on the headless screen: the progress window and its dots.
class ScanScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::TheConsole().Reset();
    engine::WorkAreas().Reset();
    Scan().Reset();
    testsupport::CreateCatalogue(dir_ / "tempo");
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
