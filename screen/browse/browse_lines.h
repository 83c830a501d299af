// The browse line buffer: the page of the table browse as ready-made text. Every record on the
// page is one line, built from the record's fields once, when the record enters the page; the
// header line holds the field names. Redrawing the browse copies slices of these lines; the table
// is read only when the page moves. The module also keeps the horizontal window on the lines: the
// offset h, the 1-based position in the line text of the character in the first screen column.
//
// The calls that read the table are given it: InitLines measures the fields of the table it is
// given, and BuildLine, Refill and RefreshLine must be given that same table, whose fields do not
// change until DoneLines. The table decides through its IsVisible which records the page shows (a
// table of the work areas asks its FilterHook there).
//
// Line text: for each field in field order its column, then one ColumnSeparator. A column is as
// wide as the field, a date column 2 wider when the date module's CenturyOn is set. A data line
// shows the display text of date and memo fields (the date picture, "---memo---" or "---MEMO---")
// and the stored bytes of every other field; the header shows the field names, cut to the column.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/collection.h"
#include "engine/base/table_numbers.h"

namespace engine {
class DbfTable;
}

namespace screen {

constexpr uint8_t kColumnSeparator = 179;  // the vertical bar of code page 437
constexpr uint8_t kRuleCross = 197;        // under a separator in the rule
constexpr uint8_t kRuleLine = 196;         // under every other character of the rule
// A line block: the record number (int32, little-endian), then the line text.
constexpr int kLineTextOffset = 4;

// The page moves of Refill.
enum class PageMove : int32_t {
  kLineDown = -1,      // the next record comes onto the last line
  kLineUp = -2,        // the previous record comes onto the first line
  kFirstPage = -3,     // the page from the first visible record
  kLastPage = -4,      // the page that ends with the last visible record
  kNextPage = -5,      // the old last line becomes the first line
  kPreviousPage = -6,  // back PageRows - 1 records from the old first line
};

// The lines of the page in screen order (item 0 the top data row): blocks of LineSize bytes,
// allocated by BuildLine (new uint8_t[]) and released by FreeItem, FreeAll and the destructor.
class BrowseLineList : public engine::Collection<uint8_t, std::default_delete<uint8_t[]>> {
 public:
  BrowseLineList() : Collection(0, 8) {}

  int LineSize = 0;      // bytes of every line block: kLineTextOffset + the row width
  int PageRows = 0;      // the lines a full page holds
  int VisibleWidth = 0;  // line characters shown: the row width, at most the InitLines maximum
  std::unique_ptr<uint8_t[]> HeaderLine;  // LineSize bytes, the record number part blank
  // Fixed at InitLines: the width of each field's column, and the 1-based position in the line
  // text of the separator that ends it.
  std::vector<int> ColumnWidths;
  std::vector<int> SeparatorPositions;

  // The characters of a line text.
  int RowWidth() const { return LineSize > kLineTextOffset ? LineSize - kLineTextOffset : 0; }
  // The largest offset h: the last visible character is then the last separator. At least 1.
  int MaxOffset() const;
};

// Module state of the browse line buffer.
struct BrowseLineState {
  BrowseLineList BrowseLines;
  uint8_t ColumnSeparator = kColumnSeparator;
  // Releases every line and the header and forgets the columns, as before the first InitLines.
  void Reset();
};
BrowseLineState& BrowseLineBuffer();

// Measures the columns of `table`, empties the list and makes room for `pageRows`
// lines (at least 1), and builds the header. VisibleWidth becomes the row width, at most
// `maxWidth` (not below 0). Calling it again without DoneLines starts afresh.
void InitLines(engine::DbfTable& table, int pageRows, int maxWidth);
// Releases the header and every line and the list's slots; the list itself stays for the next
// InitLines.
void DoneLines();

// A new line block for the record in the buffer of `table`, carrying its record number. The
// caller hands it to BrowseLines, whose FreeItem releases it.
uint8_t* BuildLine(engine::DbfTable& table);

// Moves the page over `table`; a value outside the named moves changes nothing. The page never
// holds more than PageRows lines, records that the table does not show never enter it, and at
// either end of the table the one-line moves do nothing. On an empty page (no visible record when
// it was filled) the one-line and next and previous page moves leave the page empty and the table
// where it is; the first and last page moves read the table again.
void Refill(engine::DbfTable& table, PageMove move);

// Empties the page and fills it from record `recNo` on, as the first page fills from the first
// visible record: `recNo` becomes the first line. A record that the table does not show, or a
// number that names no record, leaves the page empty.
void FillPageFrom(engine::DbfTable& table, engine::CommandRecordNo recNo);

// Whether the record in the buffer of `table` shows `text` in one of its columns, without regard
// to case (engine::FoldCase): the texts of the columns as BuildLine makes them, each field on its
// own, memo fields left out (their column shows a mark, not the memo). An empty `text` shows in
// every record.
bool RecordShowsText(engine::DbfTable& table, const std::string& text);

// The first record after record `after` (from the first visible one when `after` is 0) that the
// table shows and whose columns show `text` (RecordShowsText), reading forward to the last
// record without wrapping; 0 when there is none. Leaves the table on the record found, or past
// the last.
engine::CommandRecordNo FindRecordShowing(engine::DbfTable& table, engine::CommandRecordNo after,
                                          const std::string& text);

// Builds line `row` (1-based) again from its record, read afresh from `table`; the record number
// stays. A row without a line is ignored.
void RefreshLine(engine::DbfTable& table, int row);

// The record number of line `row` (1-based), 0 when there is no such line.
engine::CommandRecordNo LineRecNo(int row);
// VisibleWidth characters of line `row` from text position h; empty when there is no such line
// or h is outside 1 to MaxOffset.
std::string LineText(int row, int h);
// The same slice of the header line; empty when h is outside 1 to MaxOffset.
std::string HeaderText(int h);
// HeaderText(h) with every separator shown as kRuleCross and every other character as kRuleLine.
std::string RuleText(int h);

// BrowseLines.MaxOffset().
int MaxOffset();
// One character left, not below 1.
void ScrollLeft(int& h);
// One character right, not above MaxOffset.
void ScrollRight(int& h);
// To the next separator position after h (the last separator when none is after it), not above
// MaxOffset: the field after that separator then begins in the second screen column.
void NextColumn(int& h);
// To the separator position before h, the last separator excepted; 1 when there is none.
void PrevColumn(int& h);

}  // namespace screen
