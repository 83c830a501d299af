// Start-up of the operating-system layer.
#pragma once

#include <string>

namespace platform {

// Starts what every program of the system needs from the operating-system layer: the run-time
// support under `programName` (StartRuntime: the signal handlers, the handler of memory
// exhaustion, the exit procedures at a normal end) and the texts of the platform's error codes.
// A program calls it first, before anything else that takes time. A second call only renames
// the program; after Runtime().Reset() it starts the run-time again.
void Start(const std::string& programName);

}  // namespace platform
