/*
 * Takes the free-memory figure from Linux's sysinfo, and answers 1 GiB when that call fails.
 */
#include "platform/memory.h"

#include <sys/sysinfo.h>

#include "platform/module_state.h"

namespace platform {
namespace {

class SystemMemoryService final : public MemoryService {
 public:
  int64_t LargestFreeBlock() override {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return int64_t{1} << 30;
    // sysinfo counts in units of mem_unit bytes, hence the product.
    return static_cast<int64_t>(info.freeram + info.bufferram) * info.mem_unit;
  }
};

}  // namespace

MemoryService& SystemMemory() {
  static ModuleState<SystemMemoryService> memory;
  return *memory;
}

MemoryState& Memory() {
  static ModuleState<MemoryState> state;
  return *state;
}

}  // namespace platform
