// Framed windows: a rectangle of the text screen is saved cell by cell, framed with a single-line
// box whose top edge carries a title, and made the output window, cleared in the chosen colours.
// Closing it writes the saved cells back. One window is open at a time: the module has a single
// buffer of saved cells, which a second open overwrites.
//
// Coordinates are screen columns 1 to 80 and rows 1 to 25 with x1 < x2 and y1 < y2. Coordinates
// off the screen are not refused: the cursor moves to them are ignored, so cells are read and
// written at the wrong place.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace screen {

constexpr int kSavedCellCount = 4000;

// Module state of the framed windows.
struct FramedWindowState {
  // The saved rectangle, row by row from the top, each row from left to right. A cell is as the
  // video BIOS reports it: the character in the low byte, the attribute in the high byte.
  std::array<uint16_t, kSavedCellCount> SavedCells{};
  void Reset() { *this = FramedWindowState{}; }
};
FramedWindowState& FramedWindows();

// Saves the cells of the rectangle (x1, y1)-(x2, y2) into SavedCells through the video BIOS,
// one cursor move and one read per cell. Afterwards the output window is the whole screen and
// the cursor on the last cell visited, (x2, y2). Nothing is read when x1 > x2 or y1 > y2; cells
// beyond the 4000th are not kept.
void SaveScreenRect(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);

// Writes SavedCells back over the rectangle in the same order, through the video BIOS. Afterwards
// the output window is the whole screen and the cursor on (x2, y2).
void RestoreScreenRect(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);

// Saves the rectangle, draws the box (corners 218 191 192 217, edges 196 and 179) in
// `foreground` on `background`, writes the title over the top edge (centred from column
// x1 + (x2 - x1) / 2 - length / 2; a title longer than x2 - x1 - 2 is cut to x2 - x1 - 1
// characters from column x1 + 1), then makes the inside (x1 + 1, y1 + 1)-(x2 - 1, y2 - 1) the
// output window and clears it in those colours, the cursor on its top left. The title is CP437.
void OpenFramedWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, std::string_view title,
                      uint8_t background, uint8_t foreground);

// Sets the text attribute back to the one in force when the program started and restores the
// rectangle given to OpenFramedWindow. The output window is the whole screen again and the
// cursor on (x2, y2).
void CloseFramedWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);

}  // namespace screen
