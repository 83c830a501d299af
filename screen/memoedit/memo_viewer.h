// MemoViewer: shows the lines of a memo in the current text window and moves the cursor and the
// window over them. MemoEditor (memo_editor.h) derives from it and changes the text.
//
// Layout in a window of W columns and H rows, TextRows = H - 2 (on the whole screen 80, 25, 23):
//   rows 1 to TextRows  the lines from TopLine on, each padded with blanks or cut to exactly W
//                       characters; rows past the last line are blank
//   row TextRows + 1    W times the character 205 (double rule)
//   row TextRows + 2    " F10 to Quit    ESC to Abort" at column 1; "Line: ", CurrentLine + 1
//                       and four blanks at column 65 (the editor adds "[Ins]" or "[OvL]" at
//                       column 48 and "Col: " with the cursor column right-aligned in 2 at 55)
// Everything is written in the text attribute in force: the viewer sets no colours. Text goes
// cell by cell into the window and is cut at its right edge, so nothing is ever written outside
// the window, a row never wraps, the window never scrolls, and control characters in a line show
// as their CP437 glyphs.
//
// Keys are BIOS codes (scan code x 256 + character code). The lines are the caller's (the memo
// file's Lines); the viewer never frees the collection. A null item reads as an empty line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/base_object.h"
#include "engine/base/string_collection.h"

namespace screen {

// Waits for a key through the keyboard service and answers its BIOS code, scan code x 256 +
// character code (an extended key has character code 0).
uint16_t ReadBiosKey();

class MemoViewer : public engine::BaseObject {
 public:
  MemoViewer() = default;

  // Sets up a viewer on `lines` in the current window: the cursor on the first line at the top
  // left, the rule and " F10 to Quit    ESC to Abort" written, and, when there are lines, the
  // window drawn. Nothing about an earlier use is assumed. The caller clears the screen first.
  void Init(engine::StringCollection& lines);

  // Reads keys and hands each to HandleKey until F10 (4400h) or Esc (011Bh) has been handled.
  // True for F10, false for Esc. Any other key, Shift-F10 among them, goes on.
  bool Run();

  // Shows the window over the text, the status row and the cursor (column 1 of its row).
  virtual void Draw();

  // Acts on one movement key and sets `key` to 0; any other key is left as it is and nothing is
  // drawn. Up and Down move a row (the window scrolls at its edges; Down stops at the last
  // line), PgUp moves the window back TextRows + 1 lines and PgDn forward TextRows - 1, Home, End,
  // Left and Right move within the line, Ctrl-Home and Ctrl-End go to the top and bottom row of
  // the window, Ctrl-PgUp shows the first line at the top (the cursor keeps its row), Ctrl-PgDn
  // the last line alone at the top. Esc and F10 only redraw. Nothing is drawn without lines.
  virtual void HandleKey(uint16_t& key);

  // The state before any Init: no lines, everything 0.
  void Reset();

  engine::StringCollection* TextLines() const { return textLines_; }
  uint8_t CurrentEnding() const { return currentEnding_; }
  // The text of the current line, on which editing acts.
  const std::string& CurrentText() const { return currentText_; }
  bool RedrawLineOnly() const { return redrawLineOnly_; }
  int16_t WinColumn() const { return winColumn_; }  // cursor column in the window, from 0
  int16_t WinRow() const { return winRow_; }        // cursor row in the window, from 0
  int16_t TopLine() const { return topLine_; }      // the line on the window's first row
  int16_t WindowWidth() const { return windowWidth_; }
  int16_t TextRows() const { return textRows_; }
  int16_t KnownLines() const { return knownLines_; }  // the Count of TextLines
  int16_t TextColumn() const { return textColumn_; }  // characters before the cursor
  int16_t CurrentLine() const { return currentLine_; }

 protected:
  // Steps shared with the editor's Init: the state of a fresh viewer on `lines` and the rule and
  // key help of the status rows. The window is at least one text row high.
  void SetUp(engine::StringCollection& lines);

  // The number of lines; 0 without a collection.
  int LineCount() const;

  // Makes line `index` (brought into 0 to LineCount() - 1) the current line: CurrentText,
  // CurrentEnding, CurrentLine. Nothing without lines.
  void LoadLine(int index);
  // Replaces the item at CurrentLine by a new line with CurrentEnding and CurrentText.
  void PutBackLine();
  // Inserts an empty hard-ended line at CurrentLine, in front of the line there, and makes it the
  // line worked on.
  void AddEmptyLine();
  // Removes and frees the line at CurrentLine, then loads the line now there (or the last line).
  // The first line is never removed.
  void RemoveLine();
  // Brings the cursor row into the window, scrolling it, and loads the line under the cursor.
  void FitWindow();

  // Writes `text` from column `col` of row `row` of the window, cell by cell in the text
  // attribute, cut at the window's right edge; a row outside the window is not written.
  static void WriteAt(int col, int row, std::string_view text);
  // The status row, TextRows + 2.
  int StatusRow() const { return textRows_ + 2; }

  engine::StringCollection* textLines_ = nullptr;
  uint8_t currentEnding_ = 0;
  std::string currentText_;
  bool redrawLineOnly_ = false;
  int16_t winColumn_ = 0;
  int16_t winRow_ = 0;
  int16_t topLine_ = 0;
  int16_t windowWidth_ = 0;
  int16_t textRows_ = 0;
  int16_t knownLines_ = 0;
  int16_t textColumn_ = 0;
  int16_t currentLine_ = 0;

 private:
  // Row `row` (from 1) as `text` padded with blanks or cut to WindowWidth characters.
  void WriteRow(int row, const std::string& text) const;
};

}  // namespace screen
