// Keyboard reading, the warning beep and the colour slots that every screen of the catalog uses.
#pragma once

#include <cstdint>
#include <string>

namespace screen {

// Module state of the keyboard and the colours.
struct KeyboardState {
  uint8_t LastKey = 0;       // code of the last key read by GetKey
  bool ExtendedKey = false;  // the last key read was an extended key (LastKey is its scan code)
  // The five colour slots.
  uint8_t NormalFore = 0;
  uint8_t HighlightFore = 0;
  uint8_t Background = 0;
  uint8_t InputFore = 0;
  uint8_t InputBack = 0;
  void Reset() { *this = KeyboardState{}; }
};
KeyboardState& Keyboard();

// Start-up of the module: no key read yet.
void StartKeyboard();

// Waits for a key: its character code, or for an extended key its scan code with ExtendedKey set.
// Sets LastKey.
uint8_t GetKey();
// GetKey with the result dropped.
void WaitKey();
// The loudspeaker at `frequency` for `duration` milliseconds; the warning beep is 600 Hz for 200
// ms.
void Beep(uint16_t duration, uint16_t frequency);

void SetColours(uint8_t normalFore, uint8_t highlightFore, uint8_t background, uint8_t inputFore,
                uint8_t inputBack);
void UseNormalColours();     // NormalFore on Background
void UseHighlightColours();  // HighlightFore on Background
void UseInputColours();      // InputFore on InputBack

}  // namespace screen
