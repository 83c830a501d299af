// Keyboard reading, the one-line field editor, the warning beep and the colour slots that every
// screen of the catalog uses. The callers steer each edit through the options they pass to the
// editor and get its outcome as its result.
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen.h"
#include "screen/toolkit/palette.h"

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

// Start-up of the module: no key read yet (LastKey 0, ExtendedKey cleared), every colour slot 0.
void StartKeyboard();

// The codes that GetKey gives for the keys the screens act on: the character code of a key, or
// the scan code of an extended key (ExtendedKey set).
// They are the halves of the BIOS codes of platform::key.
namespace keycode {
using platform::key::CharacterOf;
using platform::key::ScanOf;
namespace bios = platform::key;
constexpr uint8_t kCtrlF = CharacterOf(bios::kCtrlF), kBackspace = CharacterOf(bios::kBackspace),
                  kTab = CharacterOf(bios::kTab), kEnter = CharacterOf(bios::kEnter),
                  kEsc = CharacterOf(bios::kEsc), kSpace = CharacterOf(bios::kSpace);
constexpr uint8_t kShiftTab = ScanOf(bios::kShiftTab), kF1 = ScanOf(bios::kF1),
                  kF2 = ScanOf(bios::kF2), kF3 = ScanOf(bios::kF3), kF9 = ScanOf(bios::kF9),
                  kF10 = ScanOf(bios::kF10), kHome = ScanOf(bios::kHome), kUp = ScanOf(bios::kUp),
                  kPgUp = ScanOf(bios::kPgUp), kLeft = ScanOf(bios::kLeft),
                  kRight = ScanOf(bios::kRight), kEnd = ScanOf(bios::kEnd),
                  kDown = ScanOf(bios::kDown), kPgDn = ScanOf(bios::kPgDn),
                  kIns = ScanOf(bios::kIns), kDel = ScanOf(bios::kDel),
                  kCtrlEnd = ScanOf(bios::kCtrlEnd), kCtrlHome = ScanOf(bios::kCtrlHome);
static_assert(kCtrlF == 6 && kF3 == 61 && kEnter == 13 && kShiftTab == 15 && kF1 == 59 &&
              kCtrlHome == 119);
}  // namespace keycode

// Waits for a key: its character code, or for an extended key its scan code with ExtendedKey set.
// Sets LastKey.
uint8_t GetKey();
// GetKey with the result dropped.
void WaitKey();

// The warning beep that answers refused input: the bell, rung once (platform::Beep). A terminal
// has one bell and no tone of its own, so the 600 Hz, 200 ms tone a PC speaker would give is not
// imitated.
void WarningBeep();

// The longest text EditLine holds.
constexpr int kMaxEditLength = 255;

// What a caller asks of one EditLine besides the field itself; the defaults edit plain text.
struct LineEditOptions {
  // Key codes that end the edit besides the editor's own (compared with the code of an extended
  // key or of a control character).
  std::string ExitKeys;
  // The text is a picture of digits (dates): digits only, the picture characters stay.
  bool NumericMode = false;
  // Moving past the end of the field keeps the cursor on the last position instead of ending it.
  bool NoAutoExit = false;
};

// How an EditLine ended.
struct LineEdit {
  // The edited text, or the initial text when the edit was abandoned with Esc.
  std::string Text;
  // The key that ended the edit, as GetKey read it (also LastKey and ExtendedKey afterwards).
  uint8_t Key = 0;
  bool ExtendedKey = false;
  // The edit was abandoned with Esc (an Esc among the ExitKeys ends it as Enter does).
  bool Escaped = false;
  // The edit text as it was when Esc ended the edit; empty otherwise.
  std::string AbandonedText;
  // Typed characters were inserted (true) or overwrote (false) when the edit ended: every call
  // starts in insert mode (overwrite in numeric mode) and Ins switches it.
  bool InsertMode = false;
};

// Edits a one-line field of `width` characters whose first character stands at column x, row y
// of the output window, starting from `initial`, as `options` ask, and answers how the edit ended:
// the edited text, or `initial` when the edit was abandoned with Esc (Escaped set, AbandonedText
// the text at that moment). The field is shown in the current colours as the text padded with
// blanks to the width, the cursor on the editing position; it is not drawn again after the key that
// ends it.
//
// The field ends on Enter, Tab, Shift-Tab, Up, Down, PgUp, PgDn, Ctrl-Home, Ctrl-End, on a key
// whose code is in ExitKeys, and when the cursor or the typing goes past the last position
// (unless NoAutoExit, or the key was End: the cursor then stays on the last position). Key and
// ExtendedKey of the result tell the caller which key it was. Home, End, Left, Right move the
// cursor; Ins switches insert and overwrite; Del deletes under the cursor; Backspace deletes
// before it. The first typed character replaces the whole text. In NumericMode only digits are
// taken, typing overwrites, the first digit turns the text into its picture (the characters other
// than digits and blanks) and the cursor jumps over picture characters; Backspace blanks the
// digit under the cursor, Ins and Del do nothing. Refused input gets the warning beep: a
// non-digit in numeric mode, and a character that would make the text longer than the field (the
// last character falls off). The options hold for this edit only: a later EditLine edits as the
// options given to it ask.
//
// A field wider than what is left of its row of the window is shown through a view of the cells
// that are left, moved along the text so that the cursor stays in it.
//
// A width below 1 counts as 1 and one above kMaxEditLength as kMaxEditLength; an initial text
// longer than kMaxEditLength is edited as its first kMaxEditLength characters.
LineEdit EditLine(const std::string& initial, int x, int y, int width,
                  const LineEditOptions& options = {});

void SetColours(uint8_t normalFore, uint8_t highlightFore, uint8_t background, uint8_t inputFore,
                uint8_t inputBack);
// The same, from a set of slots of the palette.
inline void SetColours(const palette::ColourSlots& slots) {
  SetColours(slots.NormalFore, slots.HighlightFore, slots.Background, slots.InputFore,
             slots.InputBack);
}
void UseNormalColours();     // NormalFore on Background
void UseHighlightColours();  // HighlightFore on Background
void UseInputColours();      // InputFore on InputBack

}  // namespace screen
