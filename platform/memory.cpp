/*
 * Answers how much memory is free, from a test's override or else from the system's own figures.
 */
#include "platform/memory.h"

#include <sys/sysinfo.h>

#include "platform/module_state.h"

namespace platform {

MemorySettings& Memory() {
  static ModuleState<MemorySettings> settings;
  return *settings;
}

int64_t LargestFreeBlock() {
  if (Memory().LargestFreeBlockOverride) return *Memory().LargestFreeBlockOverride;
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return int64_t{1} << 30;
  // sysinfo counts in units of mem_unit bytes.
  return static_cast<int64_t>(info.freeram + info.bufferram) * info.mem_unit;
}

}  // namespace platform
