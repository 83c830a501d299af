#include "catalog/catalog_program.h"

#include "engine/base/disk_file_module.h"
#include "engine/convert/dates.h"
#include "engine/table/dbf_creator.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/runtime.h"

namespace catalog {
namespace {

constexpr std::size_t kConfigLineLength = 255;
const char* const kConfigFile = "DISK.CFG";
const char* const kTableFile = "tempo.dbf";
const char* const kTableName = "tempo";

// Ends the program with a run-time error when a file or directory step failed.
void Check(int dosCode) {
  if (dosCode != platform::dos::kOk) platform::RunError(dosCode);
}

// Creates `path` as an empty file (an existing one is emptied) and closes it again.
void EmptyTableFile(const std::string& path) {
  platform::FileHandle handle = 0;
  Check(platform::CreateFile(path, handle));
  Check(platform::CloseFile(handle));
}

void BuildCatalogueTable(const std::string& name) {
  engine::DbfCreator creator(engine::InitMemo8B, name);
  creator.AddField("NOM", 'C', 12, 0);
  creator.AddField("ATTR", 'C', 4, 0);
  creator.AddField("CHEMIN", 'C', 79, 0);
  creator.Done();
}

}  // namespace

void StartModules() {
  platform::StartRuntime("catalog");
  engine::StartDateModule();
  engine::StartDiskFileModule();
}

void RunMainSequence(const std::vector<std::string>& args) {
  CatalogRun run;
  Check(platform::GetCurrentDir(run.StartDir));
  Check(platform::ReadFirstLine(kConfigFile, kConfigLineLength, run.TableDir));
  if (!args.empty()) {
    run.Root = platform::AbsolutePath(args[0]);
    Check(platform::ChangeDir(run.Root));
  }
  EmptyTableFile(run.TableDir + kTableFile);
  BuildCatalogueTable(run.TableDir + kTableName);
  Check(platform::ChangeDir(run.StartDir));
}

}  // namespace catalog
