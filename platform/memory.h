// Free memory, as the engine sizes its read cache by it.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

struct MemorySettings {
  // When set, LargestFreeBlock answers this figure instead of the system's, so that tests can
  // lower it.
  std::optional<int64_t> LargestFreeBlockOverride;
  void Reset() { *this = MemorySettings{}; }
};
MemorySettings& Memory();

// The size of the largest block of memory that an allocation could get now, in bytes.
int64_t LargestFreeBlock();

}  // namespace platform
