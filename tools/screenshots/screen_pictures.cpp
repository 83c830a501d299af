// screen_pictures OUTPUT_DIR: drives each screen of the programs on the headless screen with a
// fixed script of keys over fixed sample tables and writes a picture of each (screen_svg.h) into
// OUTPUT_DIR: the catalogue's list and its help, the record form and its help, the progress
// window of the scan, a form of a table with every field type, the memo editor and purge's
// warning. The samples are built in a scratch directory that is removed afterwards; nothing that
// changes from run to run (paths, dates) reaches a screen, so every run writes the same bytes.
// scripts/pictures.sh writes them into doc/pictures/, and a test compares them with those.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_program.h"
#include "catalog/directory_scan.h"
#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "engine/convert/dates.h"
#include "engine/table/dbf_creator.h"
#include "engine/table/table_test_support.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "purge/purge_program.h"
#include "screen/browse/browse.h"
#include "screen/browse/edit_form.h"
#include "screen/toolkit/keyboard.h"
#include "tools/screenshots/screen_svg.h"

namespace {

namespace fs = std::filesystem;
namespace key = platform::key;
using screenshots::Snapshot;

// One step of a script: a key to give, or a picture to take of the screen at that key read.
struct Step {
  uint16_t Key = 0;
  std::string Shot;  // not empty: the name of the picture taken here
};
Step Shot(std::string name) {
  return Step{0, std::move(name)};
}
Step Key(uint16_t code) {
  return Step{code, ""};
}
std::vector<Step> Text(const std::string& cp437) {
  std::vector<Step> steps;
  for (char c : cp437) steps.push_back(Key(platform::BiosKeyForChar(static_cast<uint8_t>(c))));
  return steps;
}
std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const std::vector<Step>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The screen's keyboard during a scene: gives the script's keys one at a time and takes its
// pictures; keeps every frame the program presents. After the script every key is Esc, as on the
// headless screen, and a screen that goes on reading ends the program.
class Camera : public platform::ScreenBackend {
 public:
  Camera(std::vector<Step> steps, std::map<std::string, Snapshot>& shots)
      : steps_(std::move(steps)), shots_(shots) {}

  void Present(const platform::Console& console, bool) override {
    frames_.push_back(screenshots::Take(console));
  }
  uint16_t ReadKey(const platform::Console& console) override {
    while (next_ < steps_.size() && !steps_[next_].Shot.empty()) {
      shots_[steps_[next_].Shot] = screenshots::Take(console);
      ++next_;
    }
    if (next_ < steps_.size()) return steps_[next_++].Key;
    if (++escapes_ > 50) {
      std::cerr << "screen_pictures: a screen still reads keys after its script and 50 Esc\n";
      std::exit(2);
    }
    return key::kEsc;
  }
  bool KeyPressed() override { return true; }
  void Bell() override {}
  void Close() override {}

  bool Finished() const { return next_ == steps_.size(); }
  const std::vector<Snapshot>& Frames() const { return frames_; }

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int escapes_ = 0;
  std::map<std::string, Snapshot>& shots_;
  std::vector<Snapshot> frames_;
};

std::map<std::string, Snapshot> g_shots;

// A fresh headless screen whose keys come from `steps`.
Camera& Film(std::vector<Step> steps) {
  platform::TheConsole().Reset();
  auto camera = std::make_unique<Camera>(std::move(steps), g_shots);
  Camera& ref = *camera;
  platform::TheConsole().Backend = std::move(camera);
  return ref;
}

void Fail(const std::string& what) {
  std::cerr << "screen_pictures: " << what << "\n";
  std::exit(1);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) Fail("cannot write " + path.string());
}

void ChangeDir(const fs::path& dir) {
  if (platform::ChangeDir(dir.string()) != 0) Fail("cannot change to " + dir.string());
}

// The progress window, from catalog's own main sequence on a tree of 60 files: the last frame
// presented while the window is open.
void FilmTheScan(const fs::path& scratch) {
  fs::create_directories(scratch / "scan/start");
  fs::create_directories(scratch / "scan/tables");
  for (int d = 1; d <= 3; ++d) {
    fs::path dir = scratch / "scan/tree" / ("dir" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 1; f <= 20; ++f) WriteFile(dir / ("file" + std::to_string(f) + ".txt"), "x");
  }
  WriteFile(scratch / "scan/start/DISK.CFG", (scratch / "scan/tables").string() + "/\n");
  ChangeDir(scratch / "scan/start");
  Camera& camera = Film({});
  catalog::RunMainSequence({(scratch / "scan/tree").string()});
  const std::string title = "lecture des fichiers presents";
  const Snapshot* last = nullptr;
  for (const Snapshot& frame : camera.Frames()) {
    std::string row;
    for (int col = 0; col < platform::kScreenColumns; ++col) {
      row += static_cast<char>(
          frame.Cells[static_cast<std::size_t>(3 * platform::kScreenColumns + col)].Char);
    }
    if (row.find(title) != std::string::npos) last = &frame;
  }
  if (last == nullptr) Fail("no frame of the scan shows the progress window");
  g_shots["catalog-progress"] = *last;
}

// The catalogue as catalog shows it after a scan: its table, filled with fixed records.
void FilmTheCatalogue(const fs::path& scratch) {
  fs::create_directories(scratch / "catalogue");
  ChangeDir(scratch / "catalogue");
  testsupport::CreateCatalogue("tempo");
  engine::Select(1);
  engine::Use("tempo");
  struct File {
    const char* name;
    uint8_t attr;
    const char* dir;
  };
  const File files[] = {
      {"IMG_0412.JPG", 32, "/home/user/photos/2023/vacances"},
      {"IMG_0413.JPG", 32, "/home/user/photos/2023/vacances"},
      {"IMG_0414.JPG", 32, "/home/user/photos/2023/vacances"},
      {"carte.png", 33, "/home/user/photos/2023/vacances"},
      {"IMG_0501.JPG", 32, "/home/user/photos/2023/noel"},
      {"IMG_0502.JPG", 32, "/home/user/photos/2023/noel"},
      {"index.html", 32, "/home/user/photos/2023"},
      {"album.css", 32, "/home/user/photos/2023"},
      {"LISEZMOI", 0, "/home/user/photos"},
      {"budget.xls", 32, "/home/user/documents"},
      {"lettre.doc", 33, "/home/user/documents"},
      {"recettes.txt", 32, "/home/user/documents/cuisine"},
      {"CONFIG.SYS", 35, "/home/user/documents/anciens"},
      {"AUTOEXEC.BAT", 32, "/home/user/documents/anciens"},
      {"notes.txt", 34, "/home/user/documents/anciens"},
  };
  for (const File& f : files) {
    engine::Blank();
    engine::Replace("NOM", catalog::PaddedName(f.name));
    engine::Replace("ATTR", catalog::AttributeText(f.attr));
    engine::Replace("CHEMIN", f.dir);
    engine::Append();
  }
  engine::Go(1);
  engine::CacheOff();
  Camera& camera = Film(Join({
      {Key(key::kDown), Key(key::kDown), Shot("catalog-list")},
      {Key(key::kF1), Shot("catalog-list-help"), Key(key::kEsc)},
      {Key(key::kF2), Shot("catalog-form")},
      {Key(key::kF1), Shot("catalog-form-help"), Key(key::kEsc)},
      {Key(key::kEsc), Key(key::kEsc)},
  }));
  catalog::ShowActiveFile();
  screen::Browse(engine::Current());
  if (!camera.Finished()) Fail("the catalogue's script ended early");
  engine::CacheOn();
  engine::CloseAll();
}

// A table with every field type and a memo, in the form and the memo editor as dbftool browse
// shows them.
void FilmTheMemoTable(const fs::path& scratch) {
  fs::create_directories(scratch / "books");
  ChangeDir(scratch / "books");
  engine::DbfCreator creator(engine::InitMemo8B, "livres");
  creator.AddField("TITRE", 'C', 30, 0);
  creator.AddField("AUTEUR", 'C', 24, 0);
  creator.AddField("ANNEE", 'N', 4, 0);
  creator.AddField("PRIX", 'N', 7, 2);
  creator.AddField("ACHAT", 'D', 8, 0);
  creator.AddField("LU", 'L', 1, 0);
  creator.AddField("NOTES", 'M', 10, 0);
  creator.Done();
  engine::Select(1);
  engine::Use("livres");
  struct Book {
    const char* title;
    const char* author;
    const char* year;
    const char* price;
    const char* bought;
    const char* read;
    const char* notes;  // UTF-8, "\n" between lines
  };
  const Book books[] = {
      {"Les Mis\u00e9rables", "Victor Hugo", "1862", "12.50", "20210315", "T",
       "Cinq tomes : Fantine, Cosette, Marius, L'idylle rue Plumet et l'\u00e9pop\u00e9e rue "
       "Saint-Denis, Jean Valjean.\n"
       "Pr\u00eat\u00e9 \u00e0 Claire en mai, rendu en juin.\n"
       "\n"
       "A relire : la bataille de Waterloo (deuxi\u00e8me partie, livre premier)."},
      {"Le Tour du monde en 80 jours", "Jules Verne", "1872", "7.90", "20220108", "T", ""},
      {"Madame Bovary", "Gustave Flaubert", "1857", "9.00", "20230611", "F", ""},
      {"Germinal", "\u00c9mile Zola", "1885", "8.20", "20231120", "F", ""},
  };
  for (const Book& b : books) {
    engine::Blank();
    engine::Replace("TITRE", platform::Utf8ToCp437(b.title));
    engine::Replace("AUTEUR", platform::Utf8ToCp437(b.author));
    engine::Replace("ANNEE", b.year);
    engine::Replace("PRIX", b.price);
    engine::Replace("ACHAT", b.bought);
    engine::Replace("LU", b.read);
    std::string notes = platform::Utf8ToCp437(b.notes);
    if (!notes.empty()) {
      std::string bytes;
      for (char c : notes) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
      engine::Current().StoreMemoBytes("NOTES", bytes);
    }
    engine::Append();
  }
  engine::Go(1);
  engine::CacheOff();
  std::vector<Step> toTheMemo;
  for (int i = 0; i < 6; ++i) toTheMemo.push_back(Key(key::kEnter));
  Camera& camera = Film(Join({
      {Key(key::kF2), Shot("dbftool-form")},
      toTheMemo,
      Text("y"),
      {Key(key::kDown), Key(key::kDown), Key(key::kEnd), Shot("memo-editor")},
      {Key(key::kEsc), Key(key::kEsc), Key(key::kEsc)},
  }));
  screen::SetColours(14, 11, 1, 1, 7);
  screen::Browse(engine::Current());
  if (!camera.Finished()) Fail("the memo table's script ended early");
  engine::CacheOn();
  engine::CloseAll();
}

// purge's warning and question, over the cleared screen, for a fixed directory.
void FilmThePurgeWarning() {
  Film({});
  platform::SetTextColor(15);
  platform::SetTextBackground(0);
  platform::ClearWindow();
  purge::ShowWarning("/home/user/photos/");
  g_shots["purge-warning"] = screenshots::Take(platform::TheConsole());
}

const std::pair<const char*, const char*> kPictures[] = {
    {"catalog-progress", "catalog: the progress window of the scan"},
    {"catalog-list", "catalog: the catalogue as a list"},
    {"catalog-list-help", "catalog: the keys of the list (F1)"},
    {"catalog-form", "catalog: a record in the form (F2)"},
    {"catalog-form-help", "catalog: the keys of the form (F1)"},
    {"dbftool-form", "dbftool browse: a record with every field type"},
    {"memo-editor", "dbftool browse: the memo editor"},
    {"purge-warning", "purge: the warning and its question"},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: screen_pictures OUTPUT_DIR\n";
    return 64;
  }
  fs::path output = fs::absolute(argv[1]);
  fs::create_directories(output);
  // The screen stays headless even when this runs in a terminal: no key comes from the user.
  if (std::freopen("/dev/null", "r", stdin) == nullptr) Fail("cannot read /dev/null");

  std::string pattern = (fs::temp_directory_path() / "screen_pictures.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a scratch directory");
  fs::path scratch = pattern;

  catalog::StartModules();
  engine::DateState().CurrentCentury = "20";  // never from the clock
  FilmTheScan(scratch);
  FilmTheCatalogue(scratch);
  FilmTheMemoTable(scratch);
  FilmThePurgeWarning();
  platform::TheConsole().Reset();
  ChangeDir(output);
  fs::remove_all(scratch);

  for (const auto& [name, title] : kPictures) {
    auto shot = g_shots.find(name);
    if (shot == g_shots.end()) Fail(std::string("no picture taken of ") + name);
    WriteFile(output / (std::string(name) + ".svg"), screenshots::RenderSvg(shot->second, title));
  }
  return 0;
}
