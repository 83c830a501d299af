// How the browse, its list and its record form show and store the text of a table: the screens
// hold code page 437 cells, and so do the tables of this engine, whose bytes they show as they
// are. A table in another code page is shown and stored through the two conversions set here.
#pragma once

#include <functional>
#include <string>

namespace screen {

struct TextOnScreen {
  // The cells that show the table bytes `bytes`, as many as there are bytes.
  std::function<std::string(const std::string& bytes)> Shown;
  // The table bytes of the cells `cells` (a text typed in a field): empty when they convert,
  // else why not (a character that the table's code page lacks).
  std::function<std::string(const std::string& cells, std::string& bytes)> Stored;

  // The table is code page 437: its bytes are the cells.
  bool AsIs() const { return !Shown; }
  std::string ShownOf(const std::string& bytes) const { return AsIs() ? bytes : Shown(bytes); }
};

// The conversions of the table being browsed; set before Browse (empty: code page 437).
inline TextOnScreen& TableTextOnScreen() {
  static TextOnScreen text;
  return text;
}

}  // namespace screen
