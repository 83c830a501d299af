/*
 * Keeps one page of table records as fixed-size byte blocks, so that drawing and sideways
 * scrolling only cut slices out of memory. InitLines measures the columns and sets the block size,
 * and every later block is laid out from those measures, so it has to run first. Refill and
 * FillPageFrom move the table and add or drop blocks at the ends of the page. The first four bytes
 * of a block carry its record number, which is how a move finds its way back from a line to the
 * table. All of it works on the one state behind BrowseLineBuffer.
 */
#include "screen/browse/browse_lines.h"

#include <algorithm>
#include <cstring>

#include "engine/base/byte_coding.h"
#include "engine/commands/commands.h"
#include "engine/convert/dates.h"
#include "engine/convert/strings.h"
#include "engine/table/dbf_table.h"
#include "engine/table/foxpro_record.h"
#include "platform/module_state.h"
#include "screen/browse/text_on_screen.h"
#include "screen/toolkit/screen_texts.h"

namespace screen {

using engine::DbfTable;

// A row of 98 characters with 79 visible gives 98 - 79 + 1 = 20. With nothing visible of a row of
// 10 it gives 11, one past the text, where Slice takes zero characters.
int BrowseLineList::MaxOffset() const {
  return std::max(1, RowWidth() - VisibleWidth + 1);
}

// With the sizes at zero RowWidth is 0 and MaxOffset falls back to 1, the state of a buffer that
// InitLines has not yet measured.
void BrowseLineState::Reset() {
  DoneLines();
  BrowseLines.LineSize = 0;
  BrowseLines.PageRows = 0;
  BrowseLines.VisibleWidth = 0;
  BrowseLines.ColumnWidths.clear();
  BrowseLines.SeparatorPositions.clear();
  ColumnSeparator = kColumnSeparator;
}

BrowseLineState& BrowseLineBuffer() {
  static platform::ModuleState<BrowseLineState> state;
  return *state;
}

namespace {

BrowseLineList& Lines() {
  return BrowseLineBuffer().BrowseLines;
}

engine::CommandRecordNo RecNoOf(const uint8_t* block) {
  return static_cast<engine::CommandRecordNo>(engine::U32At(block));
}

void PutRecNo(uint8_t* block, engine::CommandRecordNo recNo) {
  engine::PutU32(block, static_cast<uint32_t>(recNo));
}

// A block of LineSize bytes with the columns' texts and separators, the record number part blank.
// `text(k)` gives the text of field k; a text longer than its column is cut to it.
// A text of the table as the list shows it (text_on_screen.h).
std::string ShownOf(const std::string& text) {
  return TableTextOnScreen().ShownOf(text);
}

using texts::kNullValue;

// Whether field k holds its value in binary (a Visual FoxPro I, B, Y or T, a dBASE 7 I, +, O or
// @): its column shows the value's text, which is wider than the field's bytes.
bool HoldsBinary(const DbfTable& table, engine::FieldNo k) {
  // Field numbers count from 1 and the field vector from 0; a number past the end counts as not
  // binary. Memos are left out because their column shows a mark and not their bytes.
  if (const engine::FoxProRecord* fox = table.FoxPro()) {
    const auto index = static_cast<std::size_t>(k - 1);
    return index < fox->Fields().size() && fox->Fields()[index].BinaryCoded &&
           !fox->Fields()[index].IsMemo();
  }
  const engine::FieldDescriptor* field = table.Field(k);
  return field != nullptr && table.IsBinaryField(*field);
}

// The width of the column of field k: the field's, a date's with its century when that is on, a
// binary value's as wide as its longest text ("-2147483648", "-922337203685477.5808",
// "2024-05-17T13:45:07.250", a double's shortest text), a nullable field's wide enough for
// ".NULL.".
int ColumnWidth(const DbfTable& table, engine::FieldNo k) {
  // Widths are only ever raised from the field's own. The century setting is read here once, so a
  // date column keeps its width until the next InitLines even if the setting changes. A nullable
  // one-byte logical field grows from 1 to the 6 of the null text.
  int width = table.FieldWidth(k);
  const char type = table.FieldType(k);
  if (type == 'D' && engine::DateState().CenturyOn) width += 2;
  if (HoldsBinary(table, k)) {
    switch (type) {
      case 'I':
      case '+':
        width = std::max(width, 11);
        break;
      case 'Y':
        width = std::max(width, 21);
        break;
      case 'T':
      case '@':
        width = std::max(width, 23);
        break;
      default:  // B, O: "-2.2250738585072014e-308"
        width = std::max(width, 24);
        break;
    }
  }
  if (table.FieldFacts(k).Nullable()) {
    width = std::max(width, static_cast<int>(kNullValue.size()));
  }
  return width;
}

// Relies on LineSize being kLineTextOffset plus each width and its separator, since the copies are
// not checked against the block's end. Widths 5 and 3 put the texts at bytes 4 and 10 and the
// separators at 9 and 13, which fills the 14 bytes exactly. The caller owns the block.
template <class TextOf>
uint8_t* NewBlock(TextOf text) {
  BrowseLineList& lines = Lines();
  auto* block = new uint8_t[static_cast<std::size_t>(lines.LineSize)];
  // The blanks pad the texts that are shorter than their column.
  std::memset(block, ' ', static_cast<std::size_t>(lines.LineSize));
  int at = kLineTextOffset;
  for (std::size_t k = 0; k < lines.ColumnWidths.size(); ++k) {
    const int width = lines.ColumnWidths[k];
    const std::string t = text(static_cast<engine::FieldNo>(k + 1));
    std::memcpy(block + at, t.data(), std::min(t.size(), static_cast<std::size_t>(width)));
    at += width;
    block[at++] = BrowseLineBuffer().ColumnSeparator;
  }
  return block;
}

// The upper bound on h keeps the read inside the block: with 98 characters and 79 visible, h = 20
// reads characters 20 to 98. The null check covers the header before InitLines and after
// DoneLines.
std::string Slice(const uint8_t* block, int h) {
  const BrowseLineList& lines = Lines();
  if (block == nullptr || h < 1 || h > lines.MaxOffset()) return std::string();
  const uint8_t* from = block + kLineTextOffset + (h - 1);
  return std::string(reinterpret_cast<const char*>(from),
                     static_cast<std::size_t>(lines.VisibleWidth));
}

uint8_t* FirstLine() {
  return Lines().ItemAt(0);
}
// On an empty page this would ask for item -1, so callers check Count first.
uint8_t* LastLine() {
  return Lines().ItemAt(Lines().Count() - 1);
}

}  // namespace

// The header comes last because NewBlock needs LineSize and the finished column widths.
void InitLines(DbfTable& table, int pageRows, int maxWidth) {
  BrowseLineState& state = BrowseLineBuffer();
  BrowseLineList& lines = state.BrowseLines;
  state.ColumnSeparator = kColumnSeparator;
  lines.FreeAll();
  lines.PageRows = std::clamp(pageRows, 1, BrowseLineList::kMaxCapacity);
  lines.SetCapacity(lines.PageRows);

  lines.ColumnWidths.clear();
  lines.SeparatorPositions.clear();
  int rowWidth = 0;
  for (engine::FieldNo k = 1; k <= table.NumFields(); ++k) {
    const int width = ColumnWidth(table, k);
    rowWidth += width + 1;
    lines.ColumnWidths.push_back(width);
    // The running width already includes the separator, so it is that separator's 1-based
    // position: widths 12, 4 and 79 give 13, 18 and 98.
    lines.SeparatorPositions.push_back(rowWidth);
  }
  lines.LineSize = rowWidth + kLineTextOffset;
  lines.VisibleWidth = std::clamp(maxWidth, 0, rowWidth);

  lines.HeaderLine.reset(
      NewBlock([&](engine::FieldNo k) { return ShownOf(std::string(table.FieldName(k))); }));
}

// The column measures stay as they were; with no lines and no header the text functions return
// empty strings all the same.
void DoneLines() {
  BrowseLineList& lines = Lines();
  lines.HeaderLine.reset();
  lines.FreeAll();
  lines.SetCapacity(0);
}

// The null test comes first, so a null field shows the null text whatever its type. Date and memo
// texts are ready for display and bypass ShownOf.
uint8_t* BuildLine(DbfTable& table) {
  uint8_t* block = NewBlock([&](engine::FieldNo k) {
    if (table.IsNullByNumber(k)) return std::string(kNullValue);
    const char type = table.FieldType(k);
    return type == 'D' || type == 'M' ? table.GetDisplayByNumber(k)
                                      : ShownOf(table.GetTextByNumber(k));
  });
  // NewBlock leaves four blanks here, which would read back as a record number of their own.
  PutRecNo(block, engine::NarrowRecordNo(table, table.RecordNumber(), engine::table_info::kGoTo));
  return block;
}

void Refill(DbfTable& table, PageMove move) {
  using enum PageMove;
  BrowseLineList& lines = Lines();
  const int pageRows = lines.PageRows;
  const bool fromPage =
      move == kLineDown || move == kLineUp || move == kNextPage || move == kPreviousPage;
  // The moves that start from a line of the page have nothing to start from on an empty one.
  if (fromPage && lines.Count() == 0) return;
  switch (move) {
    // The table may stand anywhere by now, so the move starts from the record of the last line. At
    // the end of the table nothing has been removed yet and the page stays as it was. A full page
    // drops its first line before the new one is added, which keeps the count within PageRows; a
    // short page just grows.
    case kLineDown: {
      engine::Go(table, RecNoOf(LastLine()));
      table.GoTo(DbfTable::kNext);
      if (table.AtEof()) break;
      if (lines.Count() >= pageRows) lines.RemoveAndFree(FirstLine());
      lines.Add(BuildLine(table));
      break;
    }
    case kLineUp: {
      engine::Go(table, RecNoOf(FirstLine()));
      table.GoTo(DbfTable::kPrevious);
      if (table.AtBof()) break;
      if (lines.Count() >= pageRows) lines.RemoveAndFree(LastLine());
      lines.InsertAt(0, BuildLine(table));
      break;
    }
    case kFirstPage: {
      lines.FreeAll();
      table.GoTo(DbfTable::kFirst);
      for (int i = 1; i <= pageRows && !table.AtEof(); ++i) {
        lines.Add(BuildLine(table));
        table.GoTo(DbfTable::kNext);
      }
      break;
    }
    case kLastPage: {
      lines.FreeAll();
      table.GoTo(DbfTable::kLast);
      // Walks backwards and inserts at the top, so records read as 10, 9, 8, 7 end up in ascending
      // order.
      for (int i = 1; i <= pageRows && !table.AtBof(); ++i) {
        lines.InsertAt(0, BuildLine(table));
        table.GoTo(DbfTable::kPrevious);
      }
      break;
    }
    case kNextPage: {
      uint8_t* kept = LastLine();
      const engine::CommandRecordNo recNo = RecNoOf(kept);
      // Taken out of the list without being freed, so that FreeAll releases the other lines and
      // this block can go back in as the first one.
      lines.Remove(kept);
      lines.FreeAll();
      lines.Add(kept);
      engine::Go(table, recNo);
      table.GoTo(DbfTable::kNext);
      for (int i = 1; i <= pageRows - 1 && !table.AtEof(); ++i) {
        lines.Add(BuildLine(table));
        if (i < pageRows - 1) table.GoTo(DbfTable::kNext);
      }
      break;
    }
    case kPreviousPage: {
      // The record number has to be read before FreeAll releases its line. With 4 rows and record
      // 7 on top, the skip of -3 leads to record 4 and the page becomes 4 to 7. A page of one row
      // skips 0 and stays.
      engine::Go(table, RecNoOf(FirstLine()));
      table.Skip(1 - pageRows);
      // Skip stops on the first record when it runs into the start, shown or not; the page
      // begins with a record the table shows.
      if (!table.IsVisible()) table.GoTo(DbfTable::kNext);
      lines.FreeAll();
      for (int i = 1; i <= pageRows && !table.AtEof(); ++i) {
        lines.Add(BuildLine(table));
        if (i < pageRows) table.GoTo(DbfTable::kNext);
      }
      break;
    }
    default:
      break;
  }
}

// Emptying the page first means that each early return leaves it empty. After Go the record number
// is compared again, to be sure the table really stands on the record asked for.
void FillPageFrom(DbfTable& table, engine::CommandRecordNo recNo) {
  BrowseLineList& lines = Lines();
  lines.FreeAll();
  if (recNo < 1 || recNo > table.RecordCount()) return;
  engine::Go(table, recNo);
  if (table.RecordNumber() != recNo || !table.IsVisible()) return;
  for (int i = 1; i <= lines.PageRows && !table.AtEof(); ++i) {
    lines.Add(BuildLine(table));
    // No step after the last row, so a full page leaves the table on its bottom record.
    if (i < lines.PageRows) table.GoTo(DbfTable::kNext);
  }
}

// Each text is searched in full, even where its column cuts it. A null field matches on the null
// text, except a null memo, which is passed over with the other memos.
bool RecordShowsText(DbfTable& table, const std::string& text) {
  for (engine::FieldNo k = 1; k <= table.NumFields(); ++k) {
    const char type = table.FieldType(k);
    if (type == 'M') continue;
    const bool shows = table.IsNullByNumber(k) ? engine::ContainsIgnoringCase(kNullValue, text)
                       : type == 'D'
                           ? engine::ContainsIgnoringCase(table.GetDisplayByNumber(k), text)
                           : engine::ContainsIgnoringCase(TableTextOnScreen().AsIs()
                                                              ? table.TextViewByNumber(k)
                                                              : ShownOf(table.GetTextByNumber(k)),
                                                          text);
    if (shows) return true;
  }
  return false;
}

// Starting behind `after` lets a repeated search go on from its last find and not return the same
// record. The return skips the loop's step, so the table stays on the match.
engine::CommandRecordNo FindRecordShowing(DbfTable& table, engine::CommandRecordNo after,
                                          const std::string& text) {
  if (after == 0) {
    table.GoTo(DbfTable::kFirst);
  } else {
    engine::Go(table, after);
    table.GoTo(DbfTable::kNext);
  }
  for (; !table.AtEof(); table.GoTo(DbfTable::kNext)) {
    if (RecordShowsText(table, text)) {
      return engine::NarrowRecordNo(table, table.RecordNumber(), engine::table_info::kGoTo);
    }
  }
  return 0;
}

void RefreshLine(DbfTable& table, int row) {
  const engine::CommandRecordNo recNo = LineRecNo(row);
  if (recNo == 0) return;
  engine::Go(table, recNo);
  if (table.RecordNumber() != recNo) return;  // the record is gone from the table
  BrowseLineList& lines = Lines();
  uint8_t* old = lines.ItemAt(row - 1);
  // The old block is released only once the new one has taken its place, so the list does not hold
  // a freed pointer.
  lines.ReplaceAt(row - 1, BuildLine(table));
  lines.FreeItem(old);
}

engine::CommandRecordNo LineRecNo(int row) {
  BrowseLineList& lines = Lines();
  if (row < 1 || row > lines.Count()) return 0;
  return RecNoOf(lines.ItemAt(row - 1));
}

std::string LineText(int row, int h) {
  BrowseLineList& lines = Lines();
  if (row < 1 || row > lines.Count()) return std::string();
  return Slice(lines.ItemAt(row - 1), h);
}

std::string HeaderText(int h) {
  return Slice(Lines().HeaderLine.get(), h);
}

// Made from the header slice, so the crosses stay under the separators at each offset. An offset
// out of range gives an empty rule.
std::string RuleText(int h) {
  std::string rule = HeaderText(h);
  const auto separator = static_cast<char>(BrowseLineBuffer().ColumnSeparator);
  for (char& c : rule) c = static_cast<char>(c == separator ? kRuleCross : kRuleLine);
  return rule;
}

int MaxOffset() {
  return Lines().MaxOffset();
}

void ScrollLeft(int& h) {
  h = std::max(h - 1, 1);
}

void ScrollRight(int& h) {
  h = std::min(h + 1, MaxOffset());
}

void NextColumn(int& h) {
  const std::vector<int>& positions = Lines().SeparatorPositions;
  if (positions.empty()) {
    h = std::min(h, MaxOffset());
    return;
  }
  // The first position strictly after h, so standing on a separator moves on to the next. With
  // positions 13, 18 and 98 and a MaxOffset of 20, h goes 1, 13, 18 and then 20, where the cap
  // holds it.
  auto next = std::upper_bound(positions.begin(), positions.end(), h);
  h = std::min(next == positions.end() ? positions.back() : *next, MaxOffset());
}

void PrevColumn(int& h) {
  const std::vector<int>& positions = Lines().SeparatorPositions;
  int target = 1;
  // Keeps the last position still below h: from 20 it gives 18, then 13, then 1. Writing the bound
  // as k + 1 leaves out the last separator and also copes with an empty list, where size() - 1
  // would wrap around.
  for (std::size_t k = 0; k + 1 < positions.size() && positions[k] < h; ++k) target = positions[k];
  h = target;
}

}  // namespace screen
