// Free memory, as the engine sizes its read cache by it. The figure comes from the memory service
// installed here: the system's is the default and the only one a program ships with; a test
// installs one that answers a figure of its own.
#pragma once

#include <cstdint>

namespace platform {

class MemoryService {
 public:
  virtual ~MemoryService() = default;
  // The size of the largest block of memory that an allocation could get now, in bytes.
  virtual int64_t LargestFreeBlock() = 0;
};

// The system's figure (free and buffer memory). One object for the whole program.
MemoryService& SystemMemory();

// The memory service that LargestFreeBlock asks: module state. Installed is never null; Reset
// puts the system's back. Whoever installs another keeps it alive while it is installed.
struct MemoryState {
  MemoryService* Installed = &SystemMemory();
  void Reset() { Installed = &SystemMemory(); }
};
MemoryState& Memory();

// Installs `memory` for every later call of LargestFreeBlock (SystemMemory() to go back).
inline void InstallMemoryService(MemoryService& memory) {
  Memory().Installed = &memory;
}

// The size of the largest block of memory that an allocation could get now, in bytes.
inline int64_t LargestFreeBlock() {
  return Memory().Installed->LargestFreeBlock();
}

}  // namespace platform
