#include "screen/browse/browse.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/commands/commands.h"
#include "engine/table/dbf_table.h"
#include "platform/module_state.h"
#include "platform/screen.h"
#include "screen/browse/browse_lines.h"
#include "screen/browse/edit_form.h"
#include "screen/toolkit/keyboard.h"
#include "screen/toolkit/palette.h"
#include "screen/toolkit/screen_texts.h"

namespace screen {
namespace {

constexpr int kMaxLineWidth = 79;  // the last screen column is never written
using namespace keycode;

// The search prompt on the status row: its text at column 2, the field of the searched text
// after it, and the place of the answer when no record shows the text.
constexpr int kSearchPromptColumn = 2;
constexpr int kSearchFieldColumn = 12;
constexpr int kSearchFieldWidth = 55;
constexpr int kSearchNotFoundColumn = 68;

// Writes a line of values (field names, record fields) from column 1 of `row`: each character as
// its glyph, so that a control character in a value never moves the cursor.
void WriteLineAt(int row, const std::string& text) {
  platform::GoToXY(1, row);
  platform::WriteGlyphs(text);
}

// The colours of the cursor row. A terminal without colours would show the highlight colours as
// it shows the normal ones; there the row is black on light grey, which it shows in reverse video.
void UseCursorRowColours() {
  if (platform::ScreenShowsColours()) {
    UseHighlightColours();
  } else {
    platform::SetTextAttribute(palette::kCursorRowWithoutColours);
  }
}

// The bytes of the record in the table's buffer, deletion flag included.
std::string RecordBytes(const engine::DbfTable& table) {
  return std::string(reinterpret_cast<const char*>(table.RecordBuffer()), table.RecordLength());
}

// The first byte of a record marked deleted in the table file.
constexpr uint8_t kDeletedByte = '*';

// Whether record `n` of `table` is marked deleted, as the file holds it now: drawing leaves the
// record pointer and the buffer as they are. A record that a move there would not read (a number
// outside the records the table knows, a record cut short in the file) answers as the record in
// the buffer does, which such a move leaves in place.
bool DeletedInFile(engine::DbfTable& table, engine::CommandRecordNo n) {
  if (n < 1 || n > table.RecordCount()) return table.IsDeleted();
  const uint16_t length = table.RecordLength();
  std::vector<uint8_t> record(length);
  table.ReadAt(table.HeaderLength() + int64_t{n - 1} * length, record.data(), length);
  if (table.Transferred() < length) return table.IsDeleted();
  return record[0] == kDeletedByte;
}

// The browse's record part of the status line, for record `n` of `table` (0: no record).
void ShowRecordStatus(engine::DbfTable& table, engine::CommandRecordNo n) {
  int row = Form().StatusRow;
  const bool deleted = n != 0 && DeletedInFile(table, n);
  UseInputColours();
  platform::WriteTextAt(3, row, deleted ? texts::kListDeletedMark : texts::kNoMark);
  platform::WriteTextAt(12, row, texts::kListLabel);
  const std::string record = std::to_string(n) + "/" + std::to_string(table.CountRecords());
  platform::WriteTextAt(19, row, record);
  DrawStatusTail(table, 19 + static_cast<int>(record.size()) - 1);
  UseNormalColours();
}

void ShowHelp(engine::DbfTable& table) {
  UseNormalColours();
  platform::ClearWindow();
  platform::WriteTextAt(22, 7, std::string(texts::kHelpHeading) + "\r\n\r\n");
  platform::WriteText(std::string(21, ' ') + std::string(texts::kListHelpCursor) + "\r\n");
  for (std::string_view line : texts::kListHelp) {
    platform::WriteText(std::string(25, ' ') + std::string(line) + "\r\n");
  }
  WaitKey();
  platform::ClearWindow();
  DrawStatusLine(table, StatusOf::kList);
  BrowseScreen().LastShownRecNo = -1;
}

void EditUnderCursor(engine::DbfTable& table) {
  FormState& f = Form();
  BrowseState& b = BrowseScreen();
  engine::CommandRecordNo n = LineRecNo(b.CursorRow - 2);
  if (n != 0) engine::Go(table, n);
  const std::string before = RecordBytes(table);
  f.MemoStored = false;
  f.StoredMemoLinks.clear();
  bool keep = EditRecord(table);
  if (keep) {
    table.WriteCurrentRecord();
  } else if (n != 0 && !f.StoredMemoLinks.empty()) {
    // The record as it is on disk, with only the links of the memos that were stored.
    engine::Go(table, n);
    for (const auto& [number, link] : f.StoredMemoLinks) table.PutTextByNumber(number, link);
    table.WriteCurrentRecord();
  }
  f.StoredMemoLinks.clear();
  if (keep || f.MemoStored) RefreshLine(table, b.CursorRow - 2);
  // What the record holds now: the form may have stored it (F9) even when it was left with Esc.
  if (n != 0) engine::Go(table, n);
  if (f.MemoStored || RecordBytes(table) != before) b.TableChanged = true;
  f.MemoStored = false;
  f.FieldRows = f.StatusRow - 1;
  platform::ClearWindow();
  DrawStatusLine(table, StatusOf::kList);
  b.LastShownRecNo = -1;
}

// Draws the header, the rule and the page with the cursor row, and answers how many rows hold a
// line (2 and the data lines), the cursor pulled up onto the last of them. With `withStatus` the
// record part of the status line is written when the cursor's record changed.
int DrawPage(engine::DbfTable& table, bool withStatus) {
  BrowseState& b = BrowseScreen();
  WriteLineAt(1, HeaderText(b.Offset));
  platform::ClearToEndOfLine();
  WriteLineAt(2, RuleText(b.Offset));
  platform::ClearToEndOfLine();
  int shown = 2;
  for (int j = 1; j <= b.PageRows; ++j) {
    platform::GoToXY(1, j + 2);
    std::string line = LineText(j, b.Offset);
    if (!line.empty()) {
      platform::WriteGlyphs(line);
      ++shown;
    }
    platform::ClearToEndOfLine();
  }
  // An empty page keeps the cursor on the first line's row.
  if (b.CursorRow > shown) b.CursorRow = shown > 2 ? shown : 3;

  engine::CommandRecordNo n = LineRecNo(b.CursorRow - 2);
  if (withStatus && n != b.LastShownRecNo) {
    ShowRecordStatus(table, n);
    b.LastShownRecNo = n;
  }
  UseCursorRowColours();
  WriteLineAt(b.CursorRow, LineText(b.CursorRow - 2, b.Offset));
  UseNormalColours();
  platform::GoToXY(1, b.CursorRow);
  return shown;
}

// Puts the cursor on record `n`: on its row when the page holds it, else on the first row of a
// page that begins with it.
void ShowRecordUnderCursor(engine::DbfTable& table, engine::CommandRecordNo n) {
  BrowseState& b = BrowseScreen();
  for (int row = 1; row <= b.PageRows; ++row) {
    if (LineRecNo(row) == n) {
      b.CursorRow = row + 2;
      return;
    }
  }
  FillPageFrom(table, n);
  b.CursorRow = 3;
}

// The search: a prompt on the status row takes a text; Enter (and F3 or Ctrl-F, the keys that
// opened it) puts the cursor on the next record after the cursor's that shows the text in one of
// its columns (RecordShowsText), the page following it, and the prompt stays for the next one.
// When no record up to the last shows it, the warning beep sounds and the prompt says so; the
// cursor stays. Esc closes the prompt and leaves the cursor where the search put it. The text is
// kept for the next search of this browse.
void SearchRecords(engine::DbfTable& table) {
  BrowseState& b = BrowseScreen();
  const int row = Form().StatusRow;
  LineEditOptions options;
  options.ExitKeys = {static_cast<char>(kF3), static_cast<char>(kCtrlF)};
  options.NoAutoExit = true;
  bool notFound = false;
  while (true) {
    UseInputColours();
    platform::WriteTextAt(kSearchPromptColumn, row, std::string(78, ' '));
    platform::WriteTextAt(kSearchPromptColumn, row, texts::kSearchPrompt);
    if (notFound) platform::WriteTextAt(kSearchNotFoundColumn, row, texts::kSearchNotFound);
    const LineEdit edit =
        EditLine(b.SearchText, kSearchFieldColumn, row, kSearchFieldWidth, options);
    UseNormalColours();
    if (edit.Escaped) break;
    b.SearchText = edit.Text;
    const bool search =
        edit.ExtendedKey ? edit.Key == kF3 : edit.Key == kEnter || edit.Key == kCtrlF;
    if (!search || b.SearchText.empty()) continue;
    const engine::CommandRecordNo found =
        FindRecordShowing(table, LineRecNo(b.CursorRow - 2), b.SearchText);
    notFound = found == 0;
    if (notFound) {
      WarningBeep();
    } else {
      ShowRecordUnderCursor(table, found);
      DrawPage(table, false);
    }
  }
  const engine::CommandRecordNo n = LineRecNo(b.CursorRow - 2);
  if (n != 0) engine::Go(table, n);
  DrawStatusLine(table, StatusOf::kList);
  b.LastShownRecNo = -1;
}

// One frame of the browse and the key read under it: draws the page and the record status when
// it changed, then reads one key and acts on it.
void DrawPageAndHandleKey(engine::DbfTable& table) {
  BrowseState& b = BrowseScreen();
  KeyboardState& k = Keyboard();
  const int shown = DrawPage(table, true);

  GetKey();
  if (!k.ExtendedKey && k.LastKey >= 32) k.LastKey = kEnter;
  bool empty = shown == 2;
  switch (k.LastKey) {
    case kTab:
      NextColumn(b.Offset);
      break;
    case kShiftTab:
      PrevColumn(b.Offset);
      break;
    case kEsc:
    case kF10:
      b.Running = false;
      break;
    case kF1:
      ShowHelp(table);
      break;
    case kF2:
      if (!empty) EditUnderCursor(table);  // an empty page has no record to edit
      break;
    case kF3:
    case kCtrlF:
      SearchRecords(table);
      break;
    case kHome:
      b.Offset = 1;
      break;
    case kUp:
      if (b.CursorRow == 3) {
        if (!empty) Refill(table, PageMove::kLineUp);
      } else {
        --b.CursorRow;
      }
      break;
    case kPgUp:
      if (!empty) Refill(table, PageMove::kPreviousPage);
      break;
    case kLeft:
      ScrollLeft(b.Offset);
      break;
    case kRight:
      ScrollRight(b.Offset);
      break;
    case kEnd:
      b.Offset = MaxOffset();
      break;
    case kDown:
      if (b.CursorRow >= Form().FieldRows) {
        if (!empty) Refill(table, PageMove::kLineDown);
      } else {
        ++b.CursorRow;
      }
      break;
    case kPgDn:
      if (!empty) Refill(table, PageMove::kNextPage);
      break;
    case kCtrlEnd:
      Refill(table, PageMove::kLastPage);
      break;
    case kCtrlHome:
      Refill(table, PageMove::kFirstPage);
      break;
    default:
      break;
  }
}

}  // namespace

BrowseState& BrowseScreen() {
  static platform::ModuleState<BrowseState> state;
  return *state;
}

void Browse(engine::DbfTable& table) {
  FormState& f = Form();
  BrowseState& b = BrowseScreen();
  UseNormalColours();
  f.StatusRow = platform::CurrentWindow().Height();
  f.FieldRows = f.StatusRow - 1;
  b.Reset();
  b.PageRows = f.FieldRows - 2;
  platform::ClearWindow();
  DrawStatusLine(table, StatusOf::kList);
  InitLines(table, b.PageRows, kMaxLineWidth);
  Refill(table, PageMove::kFirstPage);
  while (b.Running) DrawPageAndHandleKey(table);
  DoneLines();
}

}  // namespace screen
