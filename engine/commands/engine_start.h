// Start-up of the table engine: every module of its layers, in their order.
#pragma once

namespace engine {

// Module state of the engine's start-up.
struct EngineStartState {
  bool Started = false;
  // Back to "not started", so that Start starts again (for tests, with Runtime().Reset()).
  void Reset() { *this = EngineStartState{}; }
};
EngineStartState& EngineStart();

// Adds the texts of every code the engine can raise to the registry of error texts: the
// platform's, then the base, memo, table and command layers'. Adding them again changes nothing.
void RegisterEngineErrorTexts();

// Starts the engine: registers its error texts (RegisterEngineErrorTexts), then starts the date
// module, the disk files (with the exit procedure that releases every lock) and the command layer
// (with the exit procedure that closes every table). The run-time support is the program's to
// start before it (platform::Start, which names the program); a user of the engine that starts no
// run-time (a fuzz target) still gets every text and module. Only the first call starts anything.
void Start();

}  // namespace engine
