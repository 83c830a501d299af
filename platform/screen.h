// The text screen, the keyboard and the loudspeaker, as the screens above see them: the 80 x 25
// cells of video memory with the text-screen operations they are written against (an output
// window, a cursor relative to it, a text attribute, clearing, text output that wraps and
// scrolls), the video BIOS read and write at the cursor, BIOS key codes and the bell.
//
// Everything here works on the cells of one Console object. Two backends show them:
//  - headless (no backend attached): the cells only; keys come from a script, and when the script
//    is empty every key read answers Esc (011Bh);
//  - the terminal (StartConsole, on ncursesw): shows the cells with their colours and the cursor,
//    reads the keyboard and rings the bell.
// Coordinates are 1-based: screen columns 1 to 80 and rows 1 to 25. A program started on a
// terminal of exactly 24 rows gets a screen of 24 rows (ScreenRows): the screens then lay out their
// rows from the bottom one up and give up one row of content, and row 25 is not used. A cell's
// attribute holds the foreground colour in bits 0-3, the background colour in bits 4-6 and blink
// in bit 7.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
// The rows of the screen on a terminal that has one row less than kScreenRows.
constexpr int kShortScreenRows = 24;
// The attribute in force when a program starts: light grey on black.
constexpr uint8_t kStartAttribute = 0x07;

// BIOS key codes (scan code x 256 + character code) of the keys the programs compare.
namespace key {
constexpr uint16_t kF1 = 0x3B00;
constexpr uint16_t kF2 = 0x3C00;
constexpr uint16_t kF3 = 0x3D00;
constexpr uint16_t kF9 = 0x4300;
constexpr uint16_t kF10 = 0x4400;
constexpr uint16_t kShiftF10 = 0x5D00;
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kBackspace = 0x0E08;
constexpr uint16_t kTab = 0x0F09;
constexpr uint16_t kShiftTab = 0x0F00;
constexpr uint16_t kCtrlY = 0x1519;
constexpr uint16_t kCtrlF = 0x2106;
constexpr uint16_t kHome = 0x4700;
constexpr uint16_t kUp = 0x4800;
constexpr uint16_t kPgUp = 0x4900;
constexpr uint16_t kLeft = 0x4B00;
constexpr uint16_t kRight = 0x4D00;
constexpr uint16_t kEnd = 0x4F00;
constexpr uint16_t kDown = 0x5000;
constexpr uint16_t kPgDn = 0x5100;
constexpr uint16_t kIns = 0x5200;
constexpr uint16_t kDel = 0x5300;
constexpr uint16_t kCtrlEnd = 0x7500;
constexpr uint16_t kCtrlHome = 0x7700;
constexpr uint16_t kCtrlPgUp = 0x8400;
constexpr uint16_t kCtrlPgDn = 0x7600;
constexpr uint16_t kSpace = 0x3920;

// The two halves of a BIOS code: the character code (0 for an extended key) and the scan code.
constexpr uint8_t CharacterOf(uint16_t code) {
  return static_cast<uint8_t>(code & 0xFF);
}
constexpr uint8_t ScanOf(uint16_t code) {
  return static_cast<uint8_t>(code >> 8);
}
}  // namespace key

// The BIOS code of the CP437 character `c` typed on a US keyboard: the character in the low
// byte, the scan code of its key in the high byte ('o' 186Fh, 'O' 184Fh, Enter 1C0Dh for 0Dh,
// Ctrl-Y 1519h for 19h). Characters from 80h up, which no key of the layout gives, have scan 0.
uint16_t BiosKeyForChar(uint8_t c);

// One cell of video memory.
struct Cell {
  uint8_t Char = ' ';
  uint8_t Attr = kStartAttribute;
  // The cell as the video BIOS reports it: the attribute in the high byte.
  uint16_t Bios() const { return static_cast<uint16_t>(Attr << 8 | Char); }
  bool operator==(const Cell&) const = default;
};

using ScreenCells = std::array<Cell, kScreenColumns * kScreenRows>;

// The output window, in screen coordinates (inclusive).
struct TextWindow {
  int Left = 1;
  int Top = 1;
  int Right = kScreenColumns;
  int Bottom = kScreenRows;
  int Width() const { return Right - Left + 1; }
  int Height() const { return Bottom - Top + 1; }
};

struct Console;

// Where the cells are shown and the keys come from (the terminal backend). The console owns it.
class ScreenBackend {
 public:
  virtual ~ScreenBackend() = default;
  // Brings the display up to date with the console's cells and cursor. Unless `force` is set the
  // backend may skip a call that comes very soon after the previous one.
  virtual void Present(const Console& console, bool force) = 0;
  // Waits for a key and answers its BIOS code. Presents the screen first.
  virtual uint16_t ReadKey(const Console& console) = 0;
  // Whether a key is waiting; does not wait.
  virtual bool KeyPressed() = 0;
  // Rings the bell once.
  virtual void Bell() = 0;
  // Gives the terminal back. Afterwards the backend shows and reads nothing more.
  virtual void Close() = 0;
  // Whether the display shows colours; one that does not shows attributes as normal, bold and
  // reverse video only.
  virtual bool ShowsColours() const { return true; }
  // The rows of the screen it shows: kScreenRows, or kShortScreenRows for a terminal that had
  // that many rows when it was taken over.
  virtual int Rows() const { return kScreenRows; }
};

// Module state of the text screen and keyboard.
struct Console {
  ScreenCells Cells;
  TextWindow Window;
  int Rows = kScreenRows;  // the rows of the screen: kScreenRows or kShortScreenRows
  int CursorX = 1;         // screen column of the cursor
  int CursorY = 1;         // screen row of the cursor
  uint8_t TextAttr = kStartAttribute;
  // Keys waiting to be read, as BIOS codes; read before the backend's.
  std::deque<uint16_t> Keys;
  int BeepCount = 0;                       // every Beep, sounded or not
  std::unique_ptr<ScreenBackend> Backend;  // null: headless

  // The cell at screen column `col`, row `row` (1-based; both must be on the screen).
  Cell& At(int col, int row) { return Cells[Index(col, row)]; }
  const Cell& At(int col, int row) const { return Cells[Index(col, row)]; }
  // The index in Cells of the cell at (col, row).
  static std::size_t Index(int col, int row) {
    return static_cast<std::size_t>((row - 1) * kScreenColumns + (col - 1));
  }
  // The characters of `length` cells from (col, row) along the row, as CP437 text.
  std::string Text(int col, int row, int length) const;

  // Adds keys to the script.
  void TypeKeys(std::initializer_list<uint16_t> codes);
  // Adds the keys that type the CP437 text `text` (BiosKeyForChar of each character).
  void TypeText(std::string_view text);

  // Gives back the terminal if one is attached, then the state of a program that just started on
  // the headless screen: blank cells in attribute 7, the whole screen as window, the cursor on
  // (1, 1), no keys, no beeps.
  void Reset();
};
Console& TheConsole();

// Starts the text screen of a program. When standard input and standard output are both
// terminals, the terminal backend takes over the terminal (and gives it back through an exit
// procedure); otherwise, or when the terminal cannot be set up, the screen stays headless with
// no keys, so every key read answers Esc. Call it after platform::Start (the run-time); the
// terminal is given back by the last exit procedure (InstallFinalExitProcedure), after every other
// and before the run-time error line is printed, whenever the console was started. A second call
// changes nothing.
void StartConsole();

// The rows of the screen (kScreenRows, or kShortScreenRows when the terminal had 24 rows at the
// start): the bottom row of the whole screen, where the screens put their status rows.
int ScreenRows();
// Gives the screen `rows` rows (kScreenRows or kShortScreenRows; any other value is ignored) and
// makes the whole screen the output window, the cursor on (1, 1). StartConsole does it for the
// terminal; tests do it on the headless screen.
void SetScreenRows(int rows);

// Makes (x1, y1)-(x2, y2) the output window and puts the cursor on its top left corner. A
// request with x1 > x2, y1 > y2 or a corner outside the screen is ignored.
void SetWindow(int x1, int y1, int x2, int y2);
TextWindow CurrentWindow();

// Puts the cursor on column x, row y of the output window (1-based). A position outside the
// window is ignored: the cursor stays where it was.
void GoToXY(int x, int y);
// The cursor's column and row relative to the output window.
int WhereX();
int WhereY();

// The attribute that text output and clearing use. SetTextColor sets the foreground (0 to 15;
// a value above 15 also sets blink), SetTextBackground the background (0 to 7; higher bits are
// dropped); each keeps the other's bits.
void SetTextAttribute(uint8_t attr);
uint8_t TextAttribute();
void SetTextColor(int color);
void SetTextBackground(int color);
// The attribute in force when the program started.
uint8_t StartAttribute();

// Fills the output window with blanks in the text attribute; the cursor goes to its top left.
void ClearWindow();
// Fills the cursor's row from the cursor to the window's right edge with blanks in the text
// attribute; the cursor does not move.
void ClearToEndOfLine();

// Writes CP437 text at the cursor in the text attribute. The cursor advances; past the window's
// right edge it goes to the start of the next row, and past the bottom row the window scrolls up
// one row (a new bottom row of blanks in the text attribute). CR goes to the window's left edge,
// LF one row down, BS one column left (not past the left edge, nothing erased), BEL rings Beep;
// none of them writes a cell.
void WriteText(std::string_view text);
void WriteChar(uint8_t c);
// Writes CP437 text at the cursor as WriteText does, except that every character, a control
// character too, is a cell showing its code page 437 glyph (a line feed shows as the
// glyph of 0Ah, a tab as that of 09h) and the cursor only advances. For values (record fields, file
// names), whose characters must never move the cursor or ring the bell.
void WriteGlyphs(std::string_view text);
// GoToXY(x, y), then WriteText(text).
void WriteTextAt(int x, int y, std::string_view text);

// The video BIOS pair on page 0: the character and attribute at the cursor (attribute in the
// high byte), and writing `count` copies of a character with an attribute from the cursor on
// (along the row and on into the next rows; nothing past the last cell). The write leaves the
// cursor where it is and ignores the window.
uint16_t ReadCellAtCursor();
void WriteCellAtCursor(uint8_t ch, uint8_t attr, int count = 1);

// Brings the terminal up to date; programs call it while they work (after a progress dot, for
// instance). Cheap when called often: the terminal backend shows at most about 30 frames a second
// this way. Every key read presents the screen in full anyway. Nothing happens headless.
void Present();

// Waits for a key and answers its BIOS code (scan code x 256 + character code; an extended key
// has character code 0). Keys typed into the script come first; headless with an empty script
// the answer is Esc, 011Bh.
uint16_t ReadKey();
// Whether a key read would answer at once: a key is waiting. Headless this is always true (Esc
// is always there to read).
bool KeyPressed();

// Rings the bell once (the terminal's bell) and counts it in BeepCount.
void Beep();

// Whether the screen is shown in colours: false on a terminal without them, where the cells'
// attributes become normal, bold and reverse video. Headless the cells keep their colours: true.
bool ScreenShowsColours();

}  // namespace platform
