/*
 * Holds the shared state of the disk files behind one accessor and uses it for name lookups, for
 * the retry setting and for a last release of locks at program end. Starting the module resets
 * that state and installs an exit procedure that walks the registry. The start has to come before
 * files are constructed, because the reset empties the registry they are listed in.
 */
#include "engine/base/disk_file_module.h"

#include "engine/base/disk_file.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/module_state.h"
#include "platform/runtime.h"

namespace engine {

void DiskFileModule::Reset() {
  OpenFiles.Clear();
  OpenFiles.SetCapacity(32);
  SharingActive = false;
  RetryChanged = false;
  Search = platform::SearchRec{};
}

DiskFileModule& DiskFiles() {
  static platform::ModuleState<DiskFileModule> module;
  return *module;
}

void StartDiskFileModule() {
  DiskFiles().Reset();
  platform::InstallExitProcedure([] {
    UnlockAllRegions();
    // The flag is read when the procedure runs, so a change made after the start still counts.
    if (DiskFiles().RetryChanged) platform::SetShareRetry(1, 3);
  });
}

int SetShareRetry(uint16_t pause, uint16_t retries) {
  int rc = platform::SetShareRetry(pause, retries);
  if (rc == platform::dos::kOk) DiskFiles().RetryChanged = true;
  return rc;
}

bool FileExists(const std::string& name) {
  DiskFileModule& module = DiskFiles();
  // Returns before the search, so Search keeps what the previous call left in it.
  if (name.empty()) return false;
  if (platform::FindFirst(name, 0x27, module.Search) == platform::dos::kOk) return true;
  module.Search = platform::SearchRec{};
  return false;
}

void UnlockAllRegions() {
  FileRegistry& files = DiskFiles().OpenFiles;
  for (int i = 0; i < files.Count(); ++i) {
    DiskFile* file = files.Items()[i];
    if (file == nullptr) continue;
    // The process is ending: a range that cannot be given back goes with the handle anyway.
    if (file->Locked()) {
      (void)platform::UnlockRegion(file->Handle(), static_cast<uint64_t>(file->LockOffset()),
                                   static_cast<uint64_t>(file->LockLength()));
    }
    // Tested apart from the first range, since a file may hold both at once.
    if (file->HeaderRangeLocked()) {
      (void)platform::UnlockRegion(file->Handle(), static_cast<uint64_t>(file->HeaderRangeOffset()),
                                   static_cast<uint64_t>(file->HeaderRangeLength()));
    }
  }
}

}  // namespace engine
