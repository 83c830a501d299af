/*
 * Edits a memo through a working copy of one line, currentText_ and currentEnding_, while the
 * other lines stay in the collection. A key goes to the viewer's moves first; one left nonzero is
 * tried as an edit, which changes the copy and textColumn_, and Draw then stores the copy and
 * shows the result. Code that turns to another line must call PutBackLine before LoadLine or
 * AddEmptyLine, because both overwrite the copy. Text that reaches the wrap width is pushed on
 * from line to line by Wrap and FindBreak.
 */
#include "screen/memoedit/memo_editor.h"

#include <algorithm>

#include "platform/module_state.h"
#include "platform/screen.h"
#include "screen/toolkit/keyboard.h"
#include "screen/toolkit/screen_texts.h"

namespace screen {
namespace {

constexpr int kModeColumn = 48;
constexpr int kColumnColumn = 55;
constexpr uint8_t kCtrlY = 0x19;

int16_t ToInt16(int value) {
  return static_cast<int16_t>(value);
}

int Length(const std::string& text) {
  return static_cast<int>(text.size());
}

// `value` right-aligned in `width` characters.
std::string RightAligned(int value, int width) {
  std::string digits = std::to_string(value);
  if (Length(digits) < width)
    digits.insert(0, static_cast<std::size_t>(width - Length(digits)), ' ');
  return digits;
}

}  // namespace

MemoEditorState& MemoEditors() {
  static platform::ModuleState<MemoEditorState> state;
  return *state;
}

void MemoEditor::Reset() {
  MemoViewer::Reset();
  wrapWidth_ = 0;
  insertOn_ = false;
  modified_ = false;
}

void MemoEditor::Init(engine::StringCollection& lines, int16_t wrapWidth) {
  SetUp(lines);
  modified_ = false;
  insertOn_ = true;
  // Needs SetUp to have run, which measures windowWidth_: in a window of 80 columns a width of 100
  // becomes 80, and 0 becomes 1.
  wrapWidth_ = ToInt16(std::clamp(static_cast<int>(wrapWidth), 1, static_cast<int>(windowWidth_)));
  if (LineCount() > 0) {
    LoadLine(0);
    Draw();
  } else {
    AddEmptyLine();
  }
}

void MemoEditor::Draw() {
  // The viewer's Draw loads the cursor's line from the collection again, so an edit not stored by
  // now would be lost.
  PutBackLine();
  MemoViewer::Draw();
  // The line moved to may be shorter than the one left: from column 40 to a line of 10 characters,
  // the cursor lands on 10, shown as 11.
  winColumn_ = ToInt16(std::min(static_cast<int>(winColumn_), Length(currentText_)));
  textColumn_ = winColumn_;
  WriteAt(kModeColumn, StatusRow(), insertOn_ ? texts::kInsertMode : texts::kOverwriteMode);
  WriteAt(kColumnColumn, StatusRow(),
          std::string(texts::kColumnLabel) + RightAligned(winColumn_ + 1, 2));
  platform::GoToXY(winColumn_ + 1, winRow_ + 1);
}

void MemoEditor::HandleKey(uint16_t& key) {
  MemoViewer::HandleKey(key);
  if (key == 0 || textLines_ == nullptr) return;
  // The low byte is the character code; Ctrl-Y, 8Dh and typed text are recognised by it alone, the
  // other editing keys by the whole key value.
  const uint8_t ch = static_cast<uint8_t>(key & 0xFF);
  if (key == platform::key::kBackspace) {
    BackspaceKey();
  } else if (key == platform::key::kDel) {
    DeleteKey();
  } else if (key == platform::key::kEnter) {
    EnterKey();
  } else if (key == platform::key::kIns) {
    insertOn_ = !insertOn_;
  } else if (ch == kCtrlY) {
    DeleteLineKey();
  } else if (ch == engine::kSoftLineEnd) {
    // "ì" in code page 437 is the byte that ends a soft-ended line in the memo file: kept in a
    // line, it would be read back as a line end and the character lost. Refused like any input
    // that cannot be taken: the text and Modified stay as they are.
    WarningBeep();
    redrawLineOnly_ = true;
  } else if (ch >= 0x20) {
    InsertChar(ch);
  } else {
    return;
  }
  key = 0;
  // The row may lie outside the window here: Enter on the bottom row gives textRows_, and the
  // viewer's FitWindow scrolls down by one to bring it back.
  winRow_ = ToInt16(currentLine_ - topLine_);
  winColumn_ = textColumn_;
  Draw();
}

bool MemoEditor::RoomToWrap() const {
  return LineCount() <= engine::StringCollection::kMaxCapacity - kWrapReserve;
}

bool MemoEditor::CanJoin(int index) const {
  if (index <= 0 || index >= LineCount()) return false;
  int joined = 0;
  for (int i : {index - 1, index}) {
    const engine::TextLine* line = textLines_->Items()[i];
    // The collection's version of the current line may be out of date, so its length is taken from
    // the working copy.
    joined += i == currentLine_ ? Length(currentText_) : line != nullptr ? Length(line->Text) : 0;
  }
  // A join that stays below the wrap width adds no line and needs no free slots. At width 60,
  // lines of 20 and 30 characters join even in a full collection; 40 and 30 need the reserve.
  return joined < wrapWidth_ || RoomToWrap();
}

void MemoEditor::InsertChar(uint8_t ch) {
  modified_ = true;
  const int column = std::clamp(static_cast<int>(textColumn_), 0, Length(currentText_));
  // Overwriting at the end of the line has no character to replace, so it appends.
  const bool appends = insertOn_ || column == Length(currentText_);
  const int newLength = Length(currentText_) + (appends ? 1 : 0);
  // Tested before the text is touched, so a refused character leaves the line as it was.
  if (newLength >= wrapWidth_ && !RoomToWrap()) return;
  if (appends) {
    currentText_.insert(static_cast<std::size_t>(column), 1, static_cast<char>(ch));
  } else {
    currentText_[static_cast<std::size_t>(column)] = static_cast<char>(ch);
  }
  textColumn_ = ToInt16(column + 1);
  if (Length(currentText_) >= wrapWidth_) {
    Wrap();
  } else {
    redrawLineOnly_ = true;
  }
}

void MemoEditor::BackspaceKey() {
  modified_ = true;
  if (textColumn_ > 0) {
    const int column = std::min(static_cast<int>(textColumn_), Length(currentText_));
    if (column > 0) currentText_.erase(static_cast<std::size_t>(column - 1), 1);
    textColumn_ = ToInt16(std::max(column - 1, 0));
    redrawLineOnly_ = true;
    return;
  }
  const int line = currentLine_;
  if (!CanJoin(line)) return;
  // RemoveLine drops the working copy and loads another line, so text and ending are saved first.
  const std::string tail = currentText_;
  const uint8_t ending = currentEnding_;
  RemoveLine();
  LoadLine(line - 1);
  // Taken before the tail is added: the cursor belongs at the seam.
  textColumn_ = ToInt16(Length(currentText_));
  currentText_ += tail;
  // The joined line ends as its second half did, so a paragraph's hard end survives the join.
  currentEnding_ = ending;
  Wrap();
  // Wrap asks for a one-line redraw when nothing was split, but the join has moved up the lines
  // below, so the whole window must be drawn.
  redrawLineOnly_ = false;
}

void MemoEditor::DeleteKey() {
  modified_ = true;
  if (textColumn_ < Length(currentText_)) {
    currentText_.erase(static_cast<std::size_t>(std::max(static_cast<int>(textColumn_), 0)), 1);
    redrawLineOnly_ = true;
    return;
  }
  // Asked before moving, so a refused join leaves the cursor on its line.
  if (!CanJoin(currentLine_ + 1)) return;
  PutBackLine();
  // Del at a line's end is done as Backspace at the start of the next line.
  LoadLine(currentLine_ + 1);
  textColumn_ = 0;
  BackspaceKey();
}

void MemoEditor::EnterKey() {
  modified_ = true;
  if (insertOn_) {
    if (LineCount() >= engine::StringCollection::kMaxCapacity) return;
    const std::size_t column = static_cast<std::size_t>(
        std::clamp(static_cast<int>(textColumn_), 0, Length(currentText_)));
    const std::string head = currentText_.substr(0, column);
    // The tail stays in the current slot with its old ending, and the head goes into a new line
    // inserted above it. Splitting "one two" at column 4 leaves "one " hard-ended and "two" ending
    // as the whole line did.
    currentText_.erase(0, column);
    PutBackLine();
    AddEmptyLine();
    currentEnding_ = engine::kHardLineEnd;
    currentText_ = head;
  }
  PutBackLine();
  // In overwrite mode this move is all Enter does; on the last line LoadLine's clamp keeps the
  // cursor there, at column 0.
  LoadLine(currentLine_ + 1);
  textColumn_ = 0;
}

void MemoEditor::DeleteLineKey() {
  modified_ = true;
  if (LineCount() <= 1) {
    // The only line is emptied instead of removed, since the text must keep at least one.
    currentText_.clear();
  } else {
    RemoveLine();
  }
}

// Each pass stores the shortened line and puts the rest in front of the next, which may then be
// too long itself. The rest may be empty: a blank typed as the last character of the width opens
// an empty line for the cursor.
void MemoEditor::Wrap() {
  bool wrapped = false;
  int cursorLine = currentLine_;
  std::string remainder;
  while (FindBreak(cursorLine, remainder)) {
    wrapped = true;
    if (currentEnding_ != engine::kSoftLineEnd) {
      // The end of the paragraph: the rest starts a new line that carries the hard end.
      currentEnding_ = engine::kSoftLineEnd;
      PutBackLine();
      ++currentLine_;
      AddEmptyLine();
      currentEnding_ = engine::kHardLineEnd;
    } else {
      PutBackLine();
      ++currentLine_;
      if (currentLine_ < LineCount()) {
        LoadLine(currentLine_);
      } else {
        AddEmptyLine();
      }
    }
    currentText_.insert(0, remainder);
  }
  if (!wrapped) {
    redrawLineOnly_ = true;
  } else {
    // The last line reached exists only in the working copy until this call.
    PutBackLine();
    LoadLine(cursorLine);
  }
}

// At width 10, "hello worl" breaks after the blank at position 6: "hello " stays, "worl" is the
// remainder, and a cursor at column 10 moves to column 4 of the next line.
bool MemoEditor::FindBreak(int& cursorLine, std::string& remainder) {
  if (Length(currentText_) < wrapWidth_) return false;
  int pos = wrapWidth_;  // 1-based: the break follows character pos
  auto at = [this](int p) { return currentText_[static_cast<std::size_t>(p - 1)]; };
  if (at(pos) != ' ') {
    --pos;
    while (pos > 0 && at(pos) != ' ' && at(pos) != '-') --pos;
  }
  // No break was found, so the word is cut at the full width. The position is thus at least 1, and
  // each split keeps some text on its line.
  if (pos == 0) pos = wrapWidth_;
  remainder = currentText_.substr(static_cast<std::size_t>(pos));
  currentText_.resize(static_cast<std::size_t>(pos));
  // The cursor goes on with the remainder only when it stands in it: one standing just before the
  // break character (or before the last character of a cut word) stays on this line, so that the
  // next character typed lands where the cursor was and not behind the characters that moved.
  if (currentLine_ == cursorLine && textColumn_ >= pos) {
    textColumn_ = ToInt16(textColumn_ - pos);
    ++cursorLine;
  }
  return true;
}

}  // namespace screen
