// The table browse: a table as a scrolling list, one record per row with its fields
// side by side, scrolled by line, page, character and column; F2 opens the record under the
// cursor in the edit form, F3 (or Ctrl-F) searches the records for a text, F1 shows the help, F10
// or Esc leaves.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/table_numbers.h"

namespace engine {
class DbfTable;
}

namespace screen {

// The state of one browse.
struct BrowseState {
  // The record whose status was last written; -1: rewrite it.
  engine::CommandRecordNo LastShownRecNo = -1;
  int CursorRow = 3;  // screen row of the cursor line
  bool Running = true;
  int PageRows = 22;  // lines per page: FieldRows - 2
  int Offset = 1;     // horizontal offset
  // A record was written with a content other than it had, or a memo was stored, since the
  // browse began.
  bool TableChanged = false;
  std::string SearchText;  // the text of the last search (F3), offered by the next one
  void Reset() { *this = BrowseState{}; }
};
BrowseState& BrowseScreen();

// Runs the browse on `table` until F10 or Esc, its text shown and stored as TableTextOnScreen
// (text_on_screen.h) says.
void Browse(engine::DbfTable& table);

}  // namespace screen
