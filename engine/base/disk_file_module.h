// Module state of the disk files: the registry of every DiskFile, the sharing flags, and the exit
// procedure that releases every byte range still held when the program ends.
#pragma once

#include <string>

#include "engine/base/collection.h"
#include "engine/base/disk_file.h"
#include "platform/search.h"

namespace engine {

// The registry of DiskFiles: it lists them but never owns them.
class FileRegistry : public Collection<DiskFile, NotOwned<DiskFile>> {
 public:
  FileRegistry() : Collection(32, 16) {}
};

struct DiskFileModule {
  FileRegistry OpenFiles;
  bool SharingActive = false;  // set by the first DiskFile and true for the rest of the run
  bool RetryChanged = false;   // SetShareRetry succeeded at least once
  platform::SearchRec Search;  // the search record of FileExists
  // Back to the start-up state. Only for tests, and only while no DiskFile exists.
  void Reset();
};
DiskFileModule& DiskFiles();

// Starts the module: an empty registry, and the exit procedure (installed at the head of the
// chain) that calls UnlockAllRegions and, when the retry count was changed, gives DOS back its
// default with SetShareRetry(1, 3).
void StartDiskFileModule();

// Sets the sharing retry of the lock calls; sets RetryChanged on success.
int SetShareRetry(uint16_t pause, uint16_t retries);

// True when a file (not a directory or label) of that name exists; false for an empty name.
bool FileExists(const std::string& name);

// Releases, on its handle, the range of every registered DiskFile that holds one. Results are
// ignored and the files' Locked flags are left as they are.
void UnlockAllRegions();

}  // namespace engine
