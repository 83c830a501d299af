/*
 * Shows a collection of lines in the current text window and moves a cursor through it. A key only
 * shifts winRow_, winColumn_ or topLine_, possibly out of range; Draw has FitWindow bring them
 * back into range and load the line under the cursor, then writes the rows. SetUp must come first,
 * as it measures the window and attaches the lines. These positions count from 0, while the
 * screen's rows and columns count from 1. Run repeats this until F10 or Esc.
 */
#include "screen/memoedit/memo_viewer.h"

#include <algorithm>

#include "platform/screen.h"
#include "screen/toolkit/screen_texts.h"

namespace screen {
namespace {

constexpr char kRuleChar = static_cast<char>(205);
constexpr std::string_view kKeyHelp = texts::kViewerKeys;
constexpr int kLineColumn = 65;

int16_t ToInt16(int value) {
  return static_cast<int16_t>(value);
}

}  // namespace

uint16_t ReadBiosKey() {
  return platform::ReadKey();
}

void MemoViewer::Reset() {
  textLines_ = nullptr;
  currentEnding_ = 0;
  currentText_.clear();
  redrawLineOnly_ = false;
  winColumn_ = 0;
  winRow_ = 0;
  topLine_ = 0;
  windowWidth_ = 0;
  textRows_ = 0;
  knownLines_ = 0;
  textColumn_ = 0;
  currentLine_ = 0;
}

void MemoViewer::SetUp(engine::StringCollection& lines) {
  Reset();
  const platform::TextWindow window = platform::CurrentWindow();
  windowWidth_ = ToInt16(window.Width());
  // A window of one or two rows still gets a text row; its status rows then fall outside it and
  // are not written.
  textRows_ = ToInt16(std::max(1, window.Height() - 2));
  // Only the address is kept: the collection must outlive its use here.
  textLines_ = &lines;
  knownLines_ = ToInt16(lines.Count());
  WriteAt(1, textRows_ + 1, std::string(static_cast<std::size_t>(windowWidth_), kRuleChar));
  WriteAt(1, StatusRow(), kKeyHelp);
  platform::GoToXY(1, 1);
}

void MemoViewer::Init(engine::StringCollection& lines) {
  SetUp(lines);
  if (LineCount() > 0) {
    LoadLine(0);
    Draw();
  }
}

int MemoViewer::LineCount() const {
  return textLines_ == nullptr ? 0 : textLines_->Count();
}

// Replaces the working copy without storing it. An index out of range goes to the nearest line,
// which lets callers ask for one past the end; with no lines nothing changes.
void MemoViewer::LoadLine(int index) {
  const int count = LineCount();
  if (count == 0) return;
  index = std::clamp(index, 0, count - 1);
  const engine::TextLine* line = textLines_->Items()[index];
  currentText_ = line != nullptr ? line->Text : std::string();
  // A null item reads as an empty hard-ended line.
  currentEnding_ = line != nullptr ? line->Ending : engine::kHardLineEnd;
  currentLine_ = ToInt16(index);
}

// Swaps the stored line for a new one at the same index, so the count stays the same but pointers
// to the old item become invalid. An index outside the lines does nothing.
void MemoViewer::PutBackLine() {
  if (currentLine_ < 0 || currentLine_ >= LineCount()) return;
  engine::TextLine* old = textLines_->Items()[currentLine_];
  textLines_->DeleteAt(currentLine_);
  textLines_->FreeItem(old);
  textLines_->InsertLine(currentEnding_, currentText_, currentLine_);
}

void MemoViewer::AddEmptyLine() {
  if (textLines_ == nullptr) return;
  // The new line goes before the current one, or at the end when currentLine_ equals the count, as
  // when a wrap runs past the last line.
  const int index = std::clamp(static_cast<int>(currentLine_), 0, LineCount());
  textLines_->InsertLine(engine::kHardLineEnd, std::string(), index);
  currentLine_ = ToInt16(index);
  currentText_.clear();
  currentEnding_ = engine::kHardLineEnd;
  // FitWindow limits scrolling by this count, so it must follow each line added or removed.
  knownLines_ = ToInt16(LineCount());
}

void MemoViewer::RemoveLine() {
  if (currentLine_ <= 0 || currentLine_ >= LineCount()) return;
  engine::TextLine* old = textLines_->Items()[currentLine_];
  textLines_->DeleteAt(currentLine_);
  textLines_->FreeItem(old);
  // The line that moved up becomes current, or the new last line: removing index 4 of 5 lines
  // leaves 3 current.
  currentLine_ = ToInt16(std::min(static_cast<int>(currentLine_), LineCount() - 1));
  LoadLine(currentLine_);
  knownLines_ = ToInt16(LineCount());
}

void MemoViewer::FitWindow() {
  const int oldTop = topLine_;
  int top = topLine_;
  int row = winRow_;
  // Rows beyond an edge turn into scrolling. With 23 text rows, Down from the bottom row gives row
  // 23, which becomes row 22 with the top one line further; row -1 moves the top back by one.
  if (row > textRows_ - 1) {
    top += row - (textRows_ - 1);
    row = textRows_ - 1;
  }
  if (row < 0) {
    top += row;
    row = 0;
  }
  top = std::max(std::min(top, knownLines_ - 1), 0);
  topLine_ = ToInt16(top);
  winColumn_ = ToInt16(std::max(std::min(static_cast<int>(winColumn_), windowWidth_ - 1), 0));
  LoadLine(top + row);
  // LoadLine may have stopped at the last line, so the row is worked out again: with 5 lines from
  // top 0, row 5 becomes row 4.
  winRow_ = ToInt16(std::max(currentLine_ - topLine_, 0));
  textColumn_ = winColumn_;
  // Once the top has moved, every row shows a different line and redrawing one is not enough.
  redrawLineOnly_ = redrawLineOnly_ && topLine_ == oldTop;
}

void MemoViewer::Draw() {
  FitWindow();
  const int count = LineCount();
  for (int i = 0; i < textRows_; ++i) {
    if (redrawLineOnly_) {
      // This row comes from the working copy and the full redraw from the collection, so an edited
      // line must be put back before a full redraw.
      if (i == winRow_) WriteRow(i + 1, currentText_);
      continue;
    }
    const int index = topLine_ + i;
    const engine::TextLine* line = index < count ? textLines_->Items()[index] : nullptr;
    // Rows past the last line are written blank to erase what stood there.
    WriteRow(i + 1, line != nullptr ? line->Text : std::string());
  }
  redrawLineOnly_ = false;
  WriteAt(kLineColumn, StatusRow(),
          std::string(texts::kLineLabel) + std::to_string(currentLine_ + 1) + "    ");
  platform::GoToXY(1, winRow_ + 1);
}

void MemoViewer::HandleKey(uint16_t& key) {
  const int16_t oldTop = topLine_;
  const int length = static_cast<int>(currentText_.size());
  switch (key) {
    case platform::key::kUp:
      --winRow_;
      break;
    case platform::key::kDown:
      ++winRow_;
      break;
    case platform::key::kPgUp:
      topLine_ = ToInt16(topLine_ - textRows_ - 1);
      break;
    case platform::key::kPgDn:
      topLine_ = ToInt16(topLine_ + (textRows_ - 1));
      break;
    case platform::key::kHome:
      winColumn_ = 0;
      break;
    case platform::key::kEnd:
      // May pass the window's right edge; FitWindow brings it back to the last column.
      winColumn_ = ToInt16(length);
      break;
    case platform::key::kLeft:
      if (winColumn_ > 0) --winColumn_;
      break;
    case platform::key::kRight:
      if (winColumn_ < length) ++winColumn_;
      break;
    case platform::key::kCtrlHome:
      winRow_ = 0;
      break;
    case platform::key::kCtrlEnd:
      winRow_ = ToInt16(textRows_ - 1);
      break;
    case platform::key::kCtrlPgUp:
      topLine_ = 0;
      break;
    case platform::key::kCtrlPgDn:
      // One past the last line on purpose: FitWindow lowers it by one, which puts the last line on
      // the top row.
      topLine_ = knownLines_;
      break;
    case platform::key::kEsc:
    case platform::key::kF10:
      break;
    default:
      // The key stays nonzero, which tells the editor that it may take it.
      return;
  }
  redrawLineOnly_ = topLine_ == oldTop;
  if (LineCount() > 0) {
    // A virtual call: in the editor its own Draw runs and stores the edited line before another is
    // loaded.
    Draw();
  } else {
    // Nothing to show: the moves must not pile up until the window has lines to fit.
    winRow_ = 0;
    topLine_ = 0;
  }
  key = 0;
}

bool MemoViewer::Run() {
  uint16_t last = 0;
  do {
    uint16_t key = ReadBiosKey();
    // HandleKey sets a handled key to 0, F10 and Esc included, so the loop tests a copy.
    last = key;
    HandleKey(key);
  } while (last != platform::key::kF10 && last != platform::key::kEsc);
  return last != platform::key::kEsc;
}

// Clips to the window: rows outside it are skipped, columns left of 1 are passed over, and writing
// stops at the right edge. It moves the cursor, so callers place it afterwards.
void MemoViewer::WriteAt(int col, int row, std::string_view text) {
  const platform::TextWindow window = platform::CurrentWindow();
  if (row < 1 || row > window.Height()) return;
  const uint8_t attr = platform::TextAttribute();
  for (char ch : text) {
    if (col > window.Width()) break;
    if (col >= 1) {
      platform::GoToXY(col, row);
      platform::WriteCellAtCursor(static_cast<uint8_t>(ch), attr);
    }
    ++col;
  }
}

void MemoViewer::WriteRow(int row, const std::string& text) const {
  std::string shown = text.substr(0, static_cast<std::size_t>(windowWidth_));
  // Padding to the full width erases the rest of a longer old line: in 80 columns, 30 characters
  // get 50 blanks.
  shown.resize(static_cast<std::size_t>(windowWidth_), ' ');
  WriteAt(1, row, shown);
}

}  // namespace screen
