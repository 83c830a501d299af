#include "catalog/catalog_program.h"

#include <memory>

#include "catalog/directory_scan.h"
#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "engine/table/dbf_creator.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/platform_start.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "screen/browse/browse.h"
#include "screen/browse/edit_form.h"
#include "screen/browse/screens_start.h"
#include "screen/toolkit/framed_window.h"
#include "screen/toolkit/keyboard.h"
#include "screen/toolkit/palette.h"
#include "screen/toolkit/screen_texts.h"

namespace catalog {
namespace {

constexpr std::size_t kConfigLineLength = 255;
const char* const kConfigFile = "DISK.CFG";
// What DISK.CFG holds, said when it is missing or empty and the table cannot be made.
const char* const kConfigHolds =
    "DISK.CFG holds the directory where catalog writes its table, one line";
// The same table under two names: with the extension for direct file creation, without it for the
// engine.
const char* const kTableFile = "tempo.dbf";
const char* const kTableName = "tempo";

// Creates `path` as an empty file (an existing one is emptied) and closes it again.
void EmptyTableFile(const std::string& path) {
  platform::FileHandle handle = 0;
  platform::RunErrorUnlessOk(platform::CreateFile(path, handle), path);
  platform::RunErrorUnlessOk(platform::CloseFile(handle), path);
}

// The progress window of the scan.
constexpr uint8_t kProgressLeft = 2, kProgressTop = 4, kProgressRight = 79, kProgressBottom = 9;

// A record takes 1 + 12 + 4 + 79 = 96 bytes, the first being the deletion flag.
void BuildCatalogueTable(const std::string& name) {
  engine::DbfCreator creator(engine::InitMemo8B, name);
  creator.AddField("NOM", 'C', 12, 0);
  creator.AddField("ATTR", 'C', 4, 0);
  creator.AddField("CHEMIN", 'C', 79, 0);
  creator.Done();
}

}  // namespace

void ShowActiveFile() {
  platform::SetWindow(1, 1, platform::kScreenColumns, platform::ScreenRows());
  screen::SetColours(screen::palette::kTableScreens);
  screen::UseNormalColours();
  platform::ClearWindow();
  platform::WriteTextAt(34, 10, screen::texts::kActiveFile);
  platform::WriteTextAt(38, 11, kTableName);
  platform::Present();
}

void StartModules() {
  platform::Start("catalog");
  screen::Start();
}

void RunMainSequence(const std::vector<std::string>& args) {
  CatalogRun run;
  platform::RunErrorUnlessOk(platform::GetCurrentDir(run.StartDir));
  if (int rc = platform::ReadFirstLine(kConfigFile, kConfigLineLength, run.TableDir);
      rc != platform::dos::kOk) {
    platform::ErrorSubject about(
        kConfigFile, rc == platform::dos::kFileNotFound
                         ? std::string("looked for in ") + run.StartDir + "; " + kConfigHolds
                         : "");
    platform::RunError(rc);
  }
  if (!args.empty()) {
    run.Root = platform::AbsolutePath(args[0]);
    platform::RunErrorUnlessOk(platform::ChangeDir(run.Root), run.Root);
  }
  // A table file that cannot be made where an empty DISK.CFG puts it (the current directory)
  // is followed by a line that says so.
  auto emptyConfig = std::make_shared<bool>(run.TableDir.empty());
  std::string current;
  if (*emptyConfig && platform::GetCurrentDir(current) == platform::dos::kOk) {
    platform::InstallExitProcedure([emptyConfig, start = run.StartDir, current] {
      if (!*emptyConfig || platform::Runtime().ErrorCode == 0) return;
      platform::ReportOnExit(std::string(kConfigFile) + " in " + start +
                             " is empty, so the table goes in the current directory, " + current +
                             "; " + kConfigHolds);
    });
  }
  EmptyTableFile(run.TableDir + kTableFile);
  // Until the creator has written the table, the file is empty, no table: a run that ends before
  // (the creator failed) takes it away again rather than leave it for others to trip over.
  auto emptyFileLeft = std::make_shared<bool>(true);
  platform::InstallExitProcedure([emptyFileLeft, file = run.TableDir + kTableFile] {
    if (*emptyFileLeft) (void)platform::DeleteFile(file);  // gone already when the creator failed
  });
  BuildCatalogueTable(run.TableDir + kTableName);
  *emptyConfig = false;
  *emptyFileLeft = false;

  platform::SetTextColor(screen::palette::kProgramFore);
  platform::SetTextBackground(screen::palette::kProgramBack);
  platform::ClearWindow();
  screen::OpenFramedWindow(kProgressLeft, kProgressTop, kProgressRight, kProgressBottom,
                           screen::texts::kScanTitle, screen::palette::kProgressBack,
                           screen::palette::kProgressFore);
  platform::GoToXY(1, 2);
  engine::Select(1);
  engine::Use(run.TableDir + kTableName);
  ScanTree(run.Root);
  // Said on standard error after the terminal is given back, with the run-time's other lines.
  if (std::string report = UnreadableReport(); !report.empty()) {
    platform::ReportOnExit(report);
  }
  screen::CloseFramedWindow(kProgressLeft, kProgressTop, kProgressRight, kProgressBottom);
  engine::CacheOff();
  ShowActiveFile();
  screen::Browse(engine::Current());
  ShowActiveFile();
  engine::CacheOn();
  engine::CloseAll();
  platform::RunErrorUnlessOk(platform::ChangeDir(run.StartDir), run.StartDir);
}

}  // namespace catalog
