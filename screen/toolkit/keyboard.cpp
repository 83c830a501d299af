#include "screen/toolkit/keyboard.h"

#include "platform/screen.h"

namespace screen {

KeyboardState& Keyboard() {
  static KeyboardState state;
  return state;
}

void StartKeyboard() {
  Keyboard().Reset();
}

uint8_t GetKey() {
  KeyboardState& k = Keyboard();
  uint8_t code = platform::GetKey();
  k.ExtendedKey = code == 0;
  if (k.ExtendedKey) code = platform::GetKey();
  k.LastKey = code;
  return code;
}

void WaitKey() {
  GetKey();
}

// A terminal has one bell and no tone of its own: every beep rings it once.
void Beep(uint16_t /*duration*/, uint16_t /*frequency*/) {
  platform::Beep();
}

void SetColours(uint8_t normalFore, uint8_t highlightFore, uint8_t background, uint8_t inputFore,
                uint8_t inputBack) {
  KeyboardState& k = Keyboard();
  k.NormalFore = normalFore;
  k.HighlightFore = highlightFore;
  k.Background = background;
  k.InputFore = inputFore;
  k.InputBack = inputBack;
}

namespace {

void UseColours(uint8_t fore, uint8_t back) {
  platform::SetTextColor(fore);
  platform::SetTextBackground(back);
}

}  // namespace

void UseNormalColours() {
  UseColours(Keyboard().NormalFore, Keyboard().Background);
}
void UseHighlightColours() {
  UseColours(Keyboard().HighlightFore, Keyboard().Background);
}
void UseInputColours() {
  UseColours(Keyboard().InputFore, Keyboard().InputBack);
}

}  // namespace screen
