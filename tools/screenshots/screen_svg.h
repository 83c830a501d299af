// Pictures of the text screen: the 80 x 25 cells of a console, with their colours and the cursor,
// as an SVG document, for the README and the manual.
//
// The picture is a grid of 10 x 20 pixel cells: a rectangle per run of one background colour on a
// row, a text element per word of one foreground colour with an explicit position for every
// character (so that no font's spacing moves a column), the CP437 glyphs as their Unicode
// characters. The single and double lines of the box-drawing characters (B3h-DAh) and the block
// and shade characters (B0h-B2h, DBh-DFh) are drawn as lines and rectangles instead, so that
// frames join whatever font the viewer has. Blink (bit 7) blinks; the cursor is an underline in
// its cell's colour. The same cells always give the same bytes.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen.h"

namespace screenshots {

// What a picture shows: the cells and the cursor (screen column and row, 1-based).
struct Snapshot {
  platform::ScreenCells Cells;
  int CursorX = 1;
  int CursorY = 1;
  bool ShowCursor = true;
};

// The console's screen as it stands.
Snapshot Take(const platform::Console& console);

constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;

// The colour of the attribute colour `index` (0 to 15) as "#RRGGBB": the 16 colours of the DOS
// text screen (index 6 is brown, AA5500h).
std::string_view Colour(int index);

// The snapshot as a complete SVG document. `title` becomes its title; its description holds the
// 25 rows as text, so that a difference between two pictures reads as one between their rows.
std::string RenderSvg(const Snapshot& shot, std::string_view title);

}  // namespace screenshots
