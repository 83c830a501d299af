/*
 * Draws a titled box over part of the text screen and later puts back what it covered. Opening
 * copies the covered cells into one shared buffer, draws frame and title in screen coordinates,
 * and only then narrows the output window to the inside. The buffer holds no coordinates, so
 * closing needs the same rectangle as opening, with no other save in between.
 */
#include "screen/toolkit/framed_window.h"

#include <string>

#include "platform/module_state.h"
#include "platform/screen.h"

namespace screen {

namespace {

constexpr uint8_t kTopLeft = 218;
constexpr uint8_t kTopRight = 191;
constexpr uint8_t kBottomLeft = 192;
constexpr uint8_t kBottomRight = 217;
constexpr uint8_t kHorizontal = 196;
constexpr uint8_t kVertical = 179;

void WholeScreen() {
  platform::SetWindow(1, 1, platform::kScreenColumns, platform::ScreenRows());
}

// One edge of the box: a corner, `inner` horizontal lines, the other corner.
std::string Edge(uint8_t left, int inner, uint8_t right) {
  std::string edge(1, static_cast<char>(left));
  // When x2 equals x1, inner is -1, which the cast would turn into a huge count.
  if (inner > 0) edge.append(static_cast<std::size_t>(inner), static_cast<char>(kHorizontal));
  edge.push_back(static_cast<char>(right));
  return edge;
}

}  // namespace

FramedWindowState& FramedWindows() {
  static platform::ModuleState<FramedWindowState> state;
  return *state;
}

void SaveScreenRect(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  WholeScreen();
  std::array<uint16_t, kSavedCellCount>& saved = FramedWindows().SavedCells;
  std::size_t k = 0;
  // Counting in int lets the loops end even for a bound of 255, where a uint8_t would wrap to 0.
  for (int row = y1; row <= y2; ++row) {
    for (int col = x1; col <= x2; ++col) {
      platform::GoToXY(col, row);
      uint16_t cell = platform::ReadCellAtCursor();
      if (k < saved.size()) saved[k] = cell;
      ++k;
    }
  }
}

void RestoreScreenRect(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  WholeScreen();
  const std::array<uint16_t, kSavedCellCount>& saved = FramedWindows().SavedCells;
  std::size_t k = 0;
  for (int row = y1; row <= y2; ++row) {
    for (int col = x1; col <= x2; ++col) {
      platform::GoToXY(col, row);
      if (k < saved.size()) {
        // A saved 0x1E41 goes back as character 0x41 with attribute 0x1E.
        platform::WriteCellAtCursor(static_cast<uint8_t>(saved[k] & 0xFF),
                                    static_cast<uint8_t>(saved[k] >> 8));
      }
      ++k;
    }
  }
}

void OpenFramedWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, std::string_view title,
                      uint8_t background, uint8_t foreground) {
  SaveScreenRect(x1, y1, x2, y2);
  platform::SetTextColor(foreground);
  platform::SetTextBackground(background);
  int inner = x2 - x1 - 1;
  platform::GoToXY(x1, y1);
  platform::WriteText(Edge(kTopLeft, inner, kTopRight));
  platform::GoToXY(x1, y2);
  platform::WriteText(Edge(kBottomLeft, inner, kBottomRight));
  const std::string vertical(1, static_cast<char>(kVertical));
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    platform::GoToXY(x1, row);
    platform::WriteText(vertical);
  }
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    platform::GoToXY(x2, row);
    platform::WriteText(vertical);
  }
  int length = static_cast<int>(title.size());
  // The limit is one less than the room between the corners because of the rounding below: with x1
  // = 10 and x2 = 29, 18 characters would start at 10 + 9 - 9 = 10, on the corner.
  if (length > x2 - x1 - 2) {
    platform::GoToXY(x1 + 1, y1);
    platform::WriteText(title.substr(0, static_cast<std::size_t>(inner > 0 ? inner : 0)));
  } else {
    platform::GoToXY(x1 + (x2 - x1) / 2 - length / 2, y1);
    platform::WriteText(title);
  }
  // Comes after all drawing, since cursor positions count from the window's corner.
  platform::SetWindow(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  platform::ClearWindow();
}

void CloseFramedWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  platform::SetTextAttribute(platform::StartAttribute());
  RestoreScreenRect(x1, y1, x2, y2);
}

}  // namespace screen
