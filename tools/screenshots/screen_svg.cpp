#include "tools/screenshots/screen_svg.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace screenshots {
namespace {

constexpr int kWidth = platform::kScreenColumns * kCellWidth;
constexpr int kHeight = platform::kScreenRows * kCellHeight;
constexpr int kBaseline = 15;  // from the top of a cell
constexpr int kDoubleGap = 3;  // a double line's two strokes lie this far either side of the centre
constexpr int kLineWidth = 2;  // stroke of a box line
constexpr int kCursorTop = 17;  // the cursor's underline, from the top of its cell
constexpr int kCursorHeight = 2;

constexpr std::array<std::string_view, 16> kPalette = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

int Foreground(uint8_t attr) {
  return attr & 0x0F;
}
int Background(uint8_t attr) {
  return (attr >> 4) & 0x07;
}
bool Blinks(uint8_t attr) {
  return (attr & 0x80) != 0;
}

// The arms of a box-drawing character: up, down, left, right; 0 none, 1 single, 2 double.
struct Arms {
  int Up, Down, Left, Right;
};

// B3h to DAh.
constexpr std::array<Arms, 0xDA - 0xB3 + 1> kBoxArms = {{
    {1, 1, 0, 0},  // B3 │
    {1, 1, 1, 0},  // B4 ┤
    {1, 1, 2, 0},  // B5 ╡
    {2, 2, 1, 0},  // B6 ╢
    {0, 2, 1, 0},  // B7 ╖
    {0, 1, 2, 0},  // B8 ╕
    {2, 2, 2, 0},  // B9 ╣
    {2, 2, 0, 0},  // BA ║
    {0, 2, 2, 0},  // BB ╗
    {2, 0, 2, 0},  // BC ╝
    {2, 0, 1, 0},  // BD ╜
    {1, 0, 2, 0},  // BE ╛
    {0, 1, 1, 0},  // BF ┐
    {1, 0, 0, 1},  // C0 └
    {1, 0, 1, 1},  // C1 ┴
    {0, 1, 1, 1},  // C2 ┬
    {1, 1, 0, 1},  // C3 ├
    {0, 0, 1, 1},  // C4 ─
    {1, 1, 1, 1},  // C5 ┼
    {1, 1, 0, 2},  // C6 ╞
    {2, 2, 0, 1},  // C7 ╟
    {2, 0, 0, 2},  // C8 ╚
    {0, 2, 0, 2},  // C9 ╔
    {2, 0, 2, 2},  // CA ╩
    {0, 2, 2, 2},  // CB ╦
    {2, 2, 0, 2},  // CC ╠
    {0, 0, 2, 2},  // CD ═
    {2, 2, 2, 2},  // CE ╬
    {1, 0, 2, 2},  // CF ╧
    {2, 0, 1, 1},  // D0 ╨
    {0, 1, 2, 2},  // D1 ╤
    {0, 2, 1, 1},  // D2 ╥
    {2, 0, 0, 1},  // D3 ╙
    {1, 0, 0, 2},  // D4 ╘
    {0, 1, 0, 2},  // D5 ╒
    {0, 2, 0, 1},  // D6 ╓
    {2, 2, 1, 1},  // D7 ╫
    {1, 1, 2, 2},  // D8 ╪
    {1, 0, 1, 0},  // D9 ┘
    {0, 1, 0, 1},  // DA ┌
}};

bool IsBox(uint8_t c) {
  return c >= 0xB3 && c <= 0xDA;
}
bool IsBlock(uint8_t c) {
  return (c >= 0xB0 && c <= 0xB2) || (c >= 0xDB && c <= 0xDF);
}
bool IsBlank(uint8_t c) {
  return c == 0x00 || c == ' ' || c == 0xFF;
}

// The glyph of a cell as escaped XML text.
void AppendGlyph(std::string& out, uint8_t c) {
  if (IsBlank(c)) {
    out += ' ';
    return;
  }
  char32_t u = platform::Cp437ToUnicode(c);
  switch (u) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    default:
      platform::AppendUtf8(out, u);
  }
}

std::string EscapeText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

const char* const kBlink =
    "<animate attributeName=\"visibility\" values=\"visible;hidden\" dur=\"1s\" "
    "calcMode=\"discrete\" repeatCount=\"indefinite\"/>";

// The strokes of one box-drawing character in the cell whose top left corner is (x0, y0), as
// path data. Each arm runs from its edge of the cell towards the centre; where it meets the arms
// across it, a single line stops at the near stroke of a double line crossing it (a tee) or reaches
// its far stroke (a corner), and each stroke of a double line stops before an arm on its own side,
// runs on into the opposite arm, or turns the corner as the outer stroke.
void AppendBoxPath(std::string& d, const Arms& a, int x0, int y0) {
  const int cx = x0 + kCellWidth / 2, cy = y0 + kCellHeight / 2;
  auto half = [](int weight) { return weight == 2 ? kDoubleGap : 0; };
  auto line = [&d](int x1, int y1, int x2, int y2) {
    d += "M" + std::to_string(x1) + " " + std::to_string(y1);
    d += x1 == x2 ? "V" + std::to_string(y2) : "H" + std::to_string(x2);
  };
  // One arm. `edge` is where it leaves the cell, `centre` the centre on its axis; `toEdge` is +1
  // when the edge lies beyond the centre (down, right), else -1. `before` and `after` are the arms
  // across it on the lower and the higher side of the perpendicular axis, `opposite` the arm that
  // continues it. `at(along, across)` draws from the edge to `along`, at offset `across`.
  auto arm = [&](int weight, int opposite, int before, int after, int edge, int centre, int toEdge,
                 auto draw) {
    if (weight == 0) return;
    auto nearEnd = [&](int h) { return centre + toEdge * h; };
    auto farEnd = [&](int h) { return centre - toEdge * h; };
    if (weight == 1) {
      int end = centre;
      if (opposite == 0 && before > 0 && after > 0) {
        end = nearEnd(half(std::max(before, after)));
      } else if (opposite == 0 && (before > 0 || after > 0)) {
        end = farEnd(half(std::max(before, after)));
      }
      draw(edge, end, 0);
      return;
    }
    for (int side : {-1, 1}) {
      int own = side < 0 ? before : after;
      int other = side < 0 ? after : before;
      int end = centre;
      if (own > 0) {
        end = nearEnd(half(own));
      } else if (opposite == 0 && other > 0) {
        end = farEnd(half(other));
      }
      draw(edge, end, side * kDoubleGap);
    }
  };
  auto vertical = [&](int from, int to, int across) { line(cx + across, from, cx + across, to); };
  auto horizontal = [&](int from, int to, int across) { line(from, cy + across, to, cy + across); };
  arm(a.Up, a.Down, a.Left, a.Right, y0, cy, -1, vertical);
  arm(a.Down, a.Up, a.Left, a.Right, y0 + kCellHeight, cy, 1, vertical);
  arm(a.Left, a.Right, a.Up, a.Down, x0, cx, -1, horizontal);
  arm(a.Right, a.Left, a.Up, a.Down, x0 + kCellWidth, cx, 1, horizontal);
}

// A run of `count` block or shade characters `c` from column `col` (0-based) of row `row`.
void AppendBlocks(std::string& out, uint8_t c, uint8_t attr, int col, int row, int count) {
  int x = col * kCellWidth, y = row * kCellHeight, w = count * kCellWidth, h = kCellHeight;
  std::string opacity;
  switch (c) {
    case 0xB0:
      opacity = "0.25";
      break;
    case 0xB1:
      opacity = "0.5";
      break;
    case 0xB2:
      opacity = "0.75";
      break;
    case 0xDC:  // lower half
      y += kCellHeight / 2;
      h = kCellHeight / 2;
      break;
    case 0xDD:  // left half of each cell
    case 0xDE:  // right half
      for (int i = 0; i < count; ++i) {
        int left = (col + i) * kCellWidth + (c == 0xDE ? kCellWidth / 2 : 0);
        out += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
               std::to_string(kCellWidth / 2) + "\" height=\"" + std::to_string(h) + "\" fill=\"" +
               std::string(Colour(Foreground(attr))) + "\">" + (Blinks(attr) ? kBlink : "") +
               "</rect>\n";
      }
      return;
    case 0xDF:  // upper half
      h = kCellHeight / 2;
      break;
    default:  // DB: the whole cell
      break;
  }
  out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
         std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" fill=\"" +
         std::string(Colour(Foreground(attr))) + "\"";
  if (!opacity.empty()) out += " fill-opacity=\"" + opacity + "\"";
  out += std::string(">") + (Blinks(attr) ? kBlink : "") + "</rect>\n";
}

// The colour index that most cells have as background: the picture's ground.
int MostCommonBackground(const platform::ScreenCells& cells) {
  std::array<int, 8> counts{};
  for (const platform::Cell& cell : cells)
    ++counts[static_cast<std::size_t>(Background(cell.Attr))];
  int best = 0;
  for (int i = 1; i < 8; ++i) {
    if (counts[static_cast<std::size_t>(i)] > counts[static_cast<std::size_t>(best)]) best = i;
  }
  return best;
}

}  // namespace

Snapshot Take(const platform::Console& console) {
  Snapshot shot;
  shot.Cells = console.Cells;
  shot.CursorX = console.CursorX;
  shot.CursorY = console.CursorY;
  return shot;
}

std::string_view Colour(int index) {
  return kPalette[static_cast<std::size_t>(index & 0x0F)];
}

std::string RenderSvg(const Snapshot& shot, std::string_view title) {
  const platform::ScreenCells& cells = shot.Cells;
  auto at = [&cells](int col, int row) -> const platform::Cell& {
    return cells[static_cast<std::size_t>(row * platform::kScreenColumns + col)];
  };
  // Every character has its own x, which browsers follow; renderers that take only the first x of
  // a text (librsvg) advance by the font's width, and at 16.6 pixels DejaVu Sans Mono's advance is
  // the cell's 10 pixels, so a word stays in its columns there too.
  std::string out;
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
         "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) +
         " " + std::to_string(kHeight) +
         "\" font-family=\"DejaVu Sans Mono, Menlo, Consolas, Liberation Mono, monospace\" "
         "font-size=\"16.6\">\n";
  out += "<title>" + EscapeText(title) + "</title>\n";
  out += "<desc>\n";
  for (int row = 0; row < platform::kScreenRows; ++row) {
    std::string text;
    for (int col = 0; col < platform::kScreenColumns; ++col) AppendGlyph(text, at(col, row).Char);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  }
  out += "</desc>\n";

  // The ground, then the runs of another background on each row.
  int ground = MostCommonBackground(cells);
  out += "<rect width=\"" + std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) +
         "\" fill=\"" + std::string(Colour(ground)) + "\"/>\n";
  for (int row = 0; row < platform::kScreenRows; ++row) {
    for (int col = 0; col < platform::kScreenColumns;) {
      int bg = Background(at(col, row).Attr);
      int end = col + 1;
      while (end < platform::kScreenColumns && Background(at(end, row).Attr) == bg) ++end;
      if (bg != ground) {
        out += "<rect x=\"" + std::to_string(col * kCellWidth) + "\" y=\"" +
               std::to_string(row * kCellHeight) + "\" width=\"" +
               std::to_string((end - col) * kCellWidth) + "\" height=\"" +
               std::to_string(kCellHeight) + "\" fill=\"" + std::string(Colour(bg)) + "\"/>\n";
      }
      col = end;
    }
  }

  for (int row = 0; row < platform::kScreenRows; ++row) {
    // Box lines: one path per foreground colour (and blink) on the row, in order of appearance.
    std::vector<std::pair<int, std::string>> paths;  // (foreground | blink << 4, path data)
    for (int col = 0; col < platform::kScreenColumns; ++col) {
      const platform::Cell& cell = at(col, row);
      if (!IsBox(cell.Char)) continue;
      int key = Foreground(cell.Attr) | (Blinks(cell.Attr) ? 0x10 : 0);
      auto found = paths.begin();
      while (found != paths.end() && found->first != key) ++found;
      if (found == paths.end()) found = paths.insert(paths.end(), {key, std::string()});
      AppendBoxPath(found->second, kBoxArms[cell.Char - 0xB3], col * kCellWidth, row * kCellHeight);
    }
    for (const auto& [key, d] : paths) {
      out += "<path d=\"" + d + "\" stroke=\"" + std::string(Colour(key & 0x0F)) +
             "\" stroke-width=\"" + std::to_string(kLineWidth) +
             "\" stroke-linecap=\"square\" fill=\"none\">" + ((key & 0x10) ? kBlink : "") +
             "</path>\n";
    }
    // Blocks and shades: a rectangle per run of one character in one colour.
    for (int col = 0; col < platform::kScreenColumns;) {
      const platform::Cell& cell = at(col, row);
      if (!IsBlock(cell.Char)) {
        ++col;
        continue;
      }
      int end = col + 1;
      while (end < platform::kScreenColumns && at(end, row) == cell) ++end;
      AppendBlocks(out, cell.Char, cell.Attr, col, row, end - col);
      col = end;
    }
    // Text: a word per run of glyphs in one colour, each character at its own column.
    for (int col = 0; col < platform::kScreenColumns;) {
      const platform::Cell& cell = at(col, row);
      if (IsBlank(cell.Char) || IsBox(cell.Char) || IsBlock(cell.Char)) {
        ++col;
        continue;
      }
      uint8_t look = cell.Attr & 0x8F;  // the background does not matter to the glyph
      std::string xs, text;
      int end = col;
      for (; end < platform::kScreenColumns; ++end) {
        const platform::Cell& next = at(end, row);
        if (IsBlank(next.Char) || IsBox(next.Char) || IsBlock(next.Char) ||
            (next.Attr & 0x8F) != look) {
          break;
        }
        if (!xs.empty()) xs += ' ';
        xs += std::to_string(end * kCellWidth);
        AppendGlyph(text, next.Char);
      }
      out += "<text x=\"" + xs + "\" y=\"" + std::to_string(row * kCellHeight + kBaseline) +
             "\" fill=\"" + std::string(Colour(Foreground(look))) + "\">" + text +
             (Blinks(look) ? kBlink : "") + "</text>\n";
      col = end;
    }
  }

  if (shot.ShowCursor && shot.CursorX >= 1 && shot.CursorX <= platform::kScreenColumns &&
      shot.CursorY >= 1 && shot.CursorY <= platform::kScreenRows) {
    const platform::Cell& cell = at(shot.CursorX - 1, shot.CursorY - 1);
    out += "<rect x=\"" + std::to_string((shot.CursorX - 1) * kCellWidth) + "\" y=\"" +
           std::to_string((shot.CursorY - 1) * kCellHeight + kCursorTop) + "\" width=\"" +
           std::to_string(kCellWidth) + "\" height=\"" + std::to_string(kCursorHeight) +
           "\" fill=\"" + std::string(Colour(Foreground(cell.Attr))) + "\"/>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace screenshots
