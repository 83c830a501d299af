#include "screen/toolkit/keyboard.h"

#include <algorithm>
#include <cstddef>

#include "platform/module_state.h"
#include "platform/screen.h"

namespace screen {

KeyboardState& Keyboard() {
  static platform::ModuleState<KeyboardState> state;
  return *state;
}

void StartKeyboard() {
  Keyboard().Reset();
}

uint8_t GetKey() {
  KeyboardState& k = Keyboard();
  const uint16_t code = platform::ReadKey();
  k.ExtendedKey = keycode::CharacterOf(code) == 0;
  k.LastKey = k.ExtendedKey ? keycode::ScanOf(code) : keycode::CharacterOf(code);
  return k.LastKey;
}

void WaitKey() {
  GetKey();
}

void WarningBeep() {
  platform::Beep();
}

// The line editor. Its working state is the edit text, the cursor position P (1-based, from 1 to
// one past the last character) and whether the next key is the first one.
//
// Choices where the editor's rules leave room:
//  - When a character inserted into a full field pushes the last character out, the cursor stays
//    after the inserted character, so that characters typed one after the other keep their order.
//    Inserting at the last position therefore moves the cursor past the end, which ends the field
//    as typing into the last free position does (with NoAutoExit the cursor stays on it).
//  - Only the End key (an extended key) keeps the cursor on the last position of a full field; a
//    typed capital O, whose code is the same, ends the field like any other character.
//  - In numeric mode the first digit turns the whole initial text into its picture, however long
//    it is, not only its first ten positions.
//  - Backspace in numeric mode never moves the cursor before position 1, even when a picture
//    character stands there.
//  - A character falls off the end only when the key made the text longer than the field: an
//    initial text longer than the field is kept as it is (and shown cut to the field) until an
//    insertion lengthens it, which then drops its last character.
//  - The width is taken as 1 to kMaxEditLength, so that the cursor always stays in the field and
//    the text within the longest text the editor holds.
namespace {

using namespace keycode;

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// Whether position p (1-based) of `text` holds a picture character: neither a blank nor a digit.
bool PictureAt(const std::string& text, int p) {
  if (p < 1 || p > static_cast<int>(text.size())) return false;
  uint8_t c = static_cast<uint8_t>(text[static_cast<std::size_t>(p - 1)]);
  return c != ' ' && !IsDigit(c);
}

// `text` with every digit and blank turned into a blank, its picture characters kept.
std::string PictureOf(const std::string& text) {
  std::string picture(text.size(), ' ');
  for (int p = 1; p <= static_cast<int>(text.size()); ++p) {
    if (PictureAt(text, p))
      picture[static_cast<std::size_t>(p - 1)] = text[static_cast<std::size_t>(p - 1)];
  }
  return picture;
}

// Shows the field with the cursor on position p. A field wider than what is left of its row is
// shown through a view of the cells that are left, moved along so that the cursor stays in it;
// `scroll` is the number of characters left of the view.
void ShowField(const std::string& text, int x, int y, int width, int p, int& scroll) {
  const int room = std::max(1, platform::CurrentWindow().Width() - x + 1);
  const int view = std::min(width, room);
  if (p - 1 < scroll) scroll = p - 1;
  if (p - 1 >= scroll + view) scroll = p - view;
  scroll = std::clamp(scroll, 0, width - view);
  std::string shown =
      static_cast<std::size_t>(scroll) < text.size()
          ? text.substr(static_cast<std::size_t>(scroll), static_cast<std::size_t>(view))
          : std::string();
  shown.append(static_cast<std::size_t>(view) - shown.size(), ' ');
  platform::GoToXY(x, y);
  platform::WriteGlyphs(shown);  // a control character in the text shows as its glyph
  platform::GoToXY(x + p - 1 - scroll, y);
}

// An extended key or a control character: moves the cursor or changes the text, and answers the
// key code, 13 when the key ends the field and 27 when it abandons the edit (`edit` then holds
// Escaped and AbandonedText).
uint8_t EditingKey(uint8_t key, std::string& text, int& p, LineEdit& edit,
                   const LineEditOptions& options) {
  if (options.ExitKeys.find(static_cast<char>(key)) != std::string::npos) key = kEnter;
  const int length = static_cast<int>(text.size());
  switch (key) {
    case kHome:
      p = 1;
      break;
    case kEnd:
      p = length + 1;
      break;
    case kIns:
      if (!options.NumericMode) edit.InsertMode = !edit.InsertMode;
      break;
    case kLeft:
      if (p > 1) --p;
      break;
    case kRight:
      if (p <= length) ++p;
      break;
    case kBackspace:
      if (options.NumericMode) {
        if (p <= length && IsDigit(static_cast<uint8_t>(text[static_cast<std::size_t>(p - 1)]))) {
          text[static_cast<std::size_t>(p - 1)] = ' ';
        }
        if (p > 1) --p;
        if (p > 1 && PictureAt(text, p)) --p;
      } else if (p > 1) {
        text.erase(static_cast<std::size_t>(p - 2), 1);
        --p;
      }
      break;
    case kDel:
      if (!options.NumericMode && p <= length) text.erase(static_cast<std::size_t>(p - 1), 1);
      break;
    case kTab:
    case kShiftTab:
    case kUp:
    case kDown:
    case kPgUp:
    case kPgDn:
    case kCtrlEnd:
    case kCtrlHome:
    case kEnter:
      key = kEnter;
      break;
    case kEsc:
      edit.AbandonedText = text;
      text.clear();
      edit.Escaped = true;
      break;
    default:
      break;
  }
  return key;
}

}  // namespace

LineEdit EditLine(const std::string& initial, int x, int y, int width,
                  const LineEditOptions& options) {
  KeyboardState& k = Keyboard();
  width = std::clamp(width, 1, kMaxEditLength);
  const std::string start = initial.substr(0, kMaxEditLength);
  LineEdit edit;
  edit.InsertMode = !options.NumericMode;
  bool firstKey = true;
  std::string text = start;
  int p = 1;
  int scroll = 0;
  uint8_t key = 0;
  do {
    ShowField(text, x, y, width, p, scroll);
    key = GetKey();
    const std::size_t before = text.size();
    if (k.ExtendedKey || key < 32) {
      key = EditingKey(key, text, p, edit, options);
    } else if (options.NumericMode && !IsDigit(key)) {
      WarningBeep();
    } else {
      if (firstKey) text = options.NumericMode ? PictureOf(start) : std::string();
      const auto at = static_cast<std::size_t>(p - 1);
      if (edit.InsertMode) {
        text.insert(at, 1, static_cast<char>(key));
      } else if (at >= text.size()) {
        text.push_back(static_cast<char>(key));
      } else {
        text[at] = static_cast<char>(key);
      }
      ++p;
      if (options.NumericMode && PictureAt(start, p)) ++p;
    }
    firstKey = false;
    if (text.size() > std::max(static_cast<std::size_t>(width), before)) {
      WarningBeep();
      text.pop_back();
    }
    if (p > width) {
      if (options.NoAutoExit || (k.ExtendedKey && key == kEnd)) {
        p = width;
      } else {
        key = kEnter;
      }
    }
  } while (key != kEnter && key != kEsc);
  edit.Text = edit.Escaped ? initial : text;
  edit.Key = k.LastKey;
  edit.ExtendedKey = k.ExtendedKey;
  return edit;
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
