// Start-up of the screens: the console, the engine under them and the screens' own modules.
#pragma once

namespace screen {

// Module state of the screens' start-up.
struct ScreensStartState {
  bool Started = false;
  // Back to "not started", so that Start starts again (for tests, with Runtime().Reset()).
  void Reset() { *this = ScreensStartState{}; }
};
ScreensStartState& ScreensStart();

// Starts what the list, the form and the memo editor need: the console (the terminal when there
// is one; given back by the last exit procedure), the engine (engine::Start), the keyboard and
// line editor, the browse and edit screens. The run-time support is the program's to start
// before it (platform::Start). Only the first call starts anything.
void Start();

}  // namespace screen
