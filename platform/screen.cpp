/*
 * Keeps a text screen in memory as cells of character and attribute, and edits it through a
 * current window, cursor and text attribute. Writing changes the cells, and Present hands them to
 * the backend when there is one. Keys come from the queue of typed codes first and from the
 * backend only when that is empty. The state sits in the one Console that TheConsole returns; its
 * cursor is in screen coordinates counted from 1, while GoToXY, WhereX and WhereY count from the
 * window's corner.
 */
#include "platform/screen.h"

#include <algorithm>

#include "platform/module_state.h"

namespace platform {

namespace {

// US-layout scan codes of the ASCII characters 20h-7Eh, in order from the blank.
constexpr uint8_t kPrintableScans[0x7F - 0x20] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

bool OnScreen(int col, int row) {
  return col >= 1 && col <= kScreenColumns && row >= 1 && row <= TheConsole().Rows;
}

// Scrolls the output window up one row; the new bottom row is blank in the text attribute.
void ScrollWindowUp(Console& c) {
  const TextWindow& w = c.Window;
  // Going downwards, each row is read before it is overwritten. A window of one row skips the loop
  // and is just blanked.
  for (int row = w.Top; row < w.Bottom; ++row) {
    for (int col = w.Left; col <= w.Right; ++col) c.At(col, row) = c.At(col, row + 1);
  }
  for (int col = w.Left; col <= w.Right; ++col) c.At(col, w.Bottom) = Cell{' ', c.TextAttr};
}

// Keeps the column: a new line from the left edge also needs a carriage return.
void LineFeed(Console& c) {
  if (c.CursorY < c.Window.Bottom) {
    ++c.CursorY;
  } else {
    ScrollWindowUp(c);
  }
}

// Writes `ch` as a cell at the cursor and advances it, wrapping at the window's right edge.
void PutGlyph(Console& c, uint8_t ch) {
  c.At(c.CursorX, c.CursorY) = Cell{ch, c.TextAttr};
  // The wrap happens at once, not at the next character, so a glyph in the window's bottom right
  // cell scrolls the window.
  if (++c.CursorX > c.Window.Right) {
    c.CursorX = c.Window.Left;
    LineFeed(c);
  }
}

}  // namespace

// Puts the scan code in the high byte and the character in the low one: 'a' (61h) is entry 41h of
// the table, scan code 1Eh, which gives 1E61h. Characters from 80h on get scan code 0.
uint16_t BiosKeyForChar(uint8_t c) {
  uint8_t scan = 0;
  switch (c) {
    case 0x00:
      return 0x0300;  // Ctrl-2, the key that gives the zero character
    case 0x08:
      return key::kBackspace;
    case 0x09:
      return key::kTab;
    case 0x0D:
      return key::kEnter;
    case 0x1B:
      return key::kEsc;
    case 0x1C:
      scan = 0x2B;
      break;  // Ctrl-backslash
    case 0x1D:
      scan = 0x1B;
      break;  // Ctrl-]
    case 0x1E:
      scan = 0x07;
      break;  // Ctrl-^
    case 0x1F:
      scan = 0x0C;
      break;  // Ctrl-_
    case 0x7F:
      scan = 0x0E;
      break;  // Ctrl-Backspace
    default:
      if (c >= 0x01 && c <= 0x1A) {
        // Ctrl-A (01h) takes the scan code of 'a' and becomes 1E01h. Codes 08h, 09h and 0Dh never
        // get here, as they have cases of their own.
        scan = kPrintableScans['a' + c - 1 - 0x20];  // Ctrl-A to Ctrl-Z: the letter's key
      } else if (c >= 0x20 && c < 0x7F) {
        scan = kPrintableScans[c - 0x20];
      }
  }
  return static_cast<uint16_t>(scan << 8 | c);
}

// Stops at the screen's right edge instead of going on in the next row; a start off the screen
// gives an empty string.
std::string Console::Text(int col, int row, int length) const {
  std::string text;
  for (int i = 0; i < length && OnScreen(col + i, row); ++i) {
    text.push_back(static_cast<char>(At(col + i, row).Char));
  }
  return text;
}

void Console::TypeKeys(std::initializer_list<uint16_t> codes) {
  Keys.insert(Keys.end(), codes.begin(), codes.end());
}

void Console::TypeText(std::string_view text) {
  for (char ch : text) Keys.push_back(BiosKeyForChar(static_cast<uint8_t>(ch)));
}

void Console::Reset() {
  // The backend must be closed first, because the assignment below replaces it with the rest of
  // the state.
  if (Backend) Backend->Close();
  *this = Console{};
}

Console& TheConsole() {
  static ModuleState<Console> console;
  return *console;
}

int ScreenRows() {
  return TheConsole().Rows;
}

void SetScreenRows(int rows) {
  // Any height but the two known ones is ignored. A valid one resets the window to the full screen
  // and the cursor to its corner, but leaves the cells as they are.
  if (rows != kScreenRows && rows != kShortScreenRows) return;
  Console& c = TheConsole();
  c.Rows = rows;
  c.Window = TextWindow{1, 1, kScreenColumns, rows};
  c.CursorX = 1;
  c.CursorY = 1;
}

void SetWindow(int x1, int y1, int x2, int y2) {
  // A window that is reversed or reaches off the screen is refused whole, so window and cursor
  // stay as they were.
  if (x1 > x2 || y1 > y2 || !OnScreen(x1, y1) || !OnScreen(x2, y2)) return;
  Console& c = TheConsole();
  c.Window = TextWindow{x1, y1, x2, y2};
  c.CursorX = x1;
  c.CursorY = y1;
}

TextWindow CurrentWindow() {
  return TheConsole().Window;
}

void GoToXY(int x, int y) {
  Console& c = TheConsole();
  // A position outside the window leaves the cursor where it is.
  if (x < 1 || y < 1 || x > c.Window.Width() || y > c.Window.Height()) return;
  c.CursorX = c.Window.Left + x - 1;
  c.CursorY = c.Window.Top + y - 1;
}

int WhereX() {
  return TheConsole().CursorX - TheConsole().Window.Left + 1;
}

int WhereY() {
  return TheConsole().CursorY - TheConsole().Window.Top + 1;
}

void SetTextAttribute(uint8_t attr) {
  TheConsole().TextAttr = attr;
}

uint8_t TextAttribute() {
  return TheConsole().TextAttr;
}

void SetTextColor(int color) {
  uint8_t fore = static_cast<uint8_t>(color & 0x0F);
  // A colour above 15 sets bit 7, the blink bit: with attribute 17h, colour 132 keeps the
  // background 10h and gives 94h.
  if ((color & 0xFF) > 0x0F) fore |= 0x80;
  Console& c = TheConsole();
  c.TextAttr = static_cast<uint8_t>((c.TextAttr & 0x70) | fore);
}

void SetTextBackground(int color) {
  Console& c = TheConsole();
  // Only three bits are used, so background 9 acts as 1: attribute 07h becomes 17h. Blink and
  // foreground are kept.
  c.TextAttr = static_cast<uint8_t>((c.TextAttr & 0x8F) | ((color & 0x07) << 4));
}

uint8_t StartAttribute() {
  return kStartAttribute;
}

void ClearWindow() {
  Console& c = TheConsole();
  for (int row = c.Window.Top; row <= c.Window.Bottom; ++row) {
    for (int col = c.Window.Left; col <= c.Window.Right; ++col) c.At(col, row) = {' ', c.TextAttr};
  }
  c.CursorX = c.Window.Left;
  c.CursorY = c.Window.Top;
}

void ClearToEndOfLine() {
  Console& c = TheConsole();
  // Clears from the cursor's own cell to the window's edge, not the screen's; the cursor does not
  // move.
  for (int col = c.CursorX; col <= c.Window.Right; ++col) c.At(col, c.CursorY) = {' ', c.TextAttr};
}

void WriteTextAt(int x, int y, std::string_view text) {
  // If the position is outside the window, the text goes to the present cursor position.
  GoToXY(x, y);
  WriteText(text);
}

void WriteChar(uint8_t ch) {
  Console& c = TheConsole();
  switch (ch) {
    case 0x07:
      Beep();
      return;
    case 0x08:
      // Moves back without erasing, and stops at the window's left edge.
      if (c.CursorX > c.Window.Left) --c.CursorX;
      return;
    case 0x0A:
      LineFeed(c);
      return;
    case 0x0D:
      c.CursorX = c.Window.Left;
      return;
    default:
      PutGlyph(c, ch);
  }
}

// Control codes are drawn as characters here, where WriteText would act on them.
void WriteGlyphs(std::string_view text) {
  Console& c = TheConsole();
  for (char ch : text) PutGlyph(c, static_cast<uint8_t>(ch));
}

void WriteText(std::string_view text) {
  for (char ch : text) WriteChar(static_cast<uint8_t>(ch));
}

uint16_t ReadCellAtCursor() {
  const Console& c = TheConsole();
  return c.At(c.CursorX, c.CursorY).Bios();
}

void WriteCellAtCursor(uint8_t ch, uint8_t attr, int count) {
  Console& c = TheConsole();
  std::size_t first = Console::Index(c.CursorX, c.CursorY);
  // The run goes on through the cell array regardless of the window and is cut at its end; a
  // negative count writes nothing. The cursor stays.
  std::size_t last = std::min(first + static_cast<std::size_t>(std::max(count, 0)), c.Cells.size());
  for (std::size_t i = first; i < last; ++i) c.Cells[i] = Cell{ch, attr};
}

void Present() {
  Console& c = TheConsole();
  if (c.Backend) c.Backend->Present(c, false);
}

uint16_t ReadKey() {
  Console& c = TheConsole();
  if (!c.Keys.empty()) {
    uint16_t code = c.Keys.front();
    c.Keys.pop_front();
    return code;
  }
  if (c.Backend) return c.Backend->ReadKey(c);
  // With no queued key and no backend, Esc is the answer, so a caller does not wait for ever.
  return key::kEsc;
}

bool KeyPressed() {
  Console& c = TheConsole();
  if (!c.Keys.empty()) return true;
  if (c.Backend) return c.Backend->KeyPressed();
  // Agrees with ReadKey, which answers at once in this case.
  return true;
}

void Beep() {
  Console& c = TheConsole();
  // Counted even when no backend is there to sound it.
  ++c.BeepCount;
  if (c.Backend) c.Backend->Bell();
}

bool ScreenShowsColours() {
  const Console& c = TheConsole();
  return !c.Backend || c.Backend->ShowsColours();
}

}  // namespace platform
