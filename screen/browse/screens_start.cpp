/*
 * Starts the console, the engine and the screens' modules in turn, once per reset of its state.
 */
#include "screen/browse/screens_start.h"

#include "engine/commands/engine_start.h"
#include "platform/module_state.h"
#include "platform/screen.h"
#include "screen/browse/edit_form.h"
#include "screen/toolkit/keyboard.h"

namespace screen {

ScreensStartState& ScreensStart() {
  static platform::ModuleState<ScreensStartState> state;
  return *state;
}

void Start() {
  ScreensStartState& state = ScreensStart();
  if (state.Started) return;
  // Set first, so a start that ends in an exception is not repeated.
  state.Started = true;
  platform::StartConsole();
  engine::Start();
  StartKeyboard();
  StartEditScreens();
}

}  // namespace screen
