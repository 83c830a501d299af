// MemoEditor: the full-screen editor of a memo's lines, in place. Typing inserts (or, after Ins,
// overwrites) at the cursor and wraps words at WrapWidth: a line that reaches WrapWidth is split
// after its last blank or hyphen within WrapWidth (or cut at WrapWidth when there is none), the
// first part ends soft (141) and the rest goes on at the start of the next line of the paragraph,
// which may overflow in turn; a hard-ended line (13) gets a new hard-ended line after it (a line
// with any Ending other than 141 counts as hard-ended, as the memo file writes it). Enter
// splits a line with a hard end, Backspace at the start of a line and Del at its end join two
// lines, Ctrl-Y deletes a line. F10 ends the editor keeping the changes, Esc reporting that the
// user abandoned them; what becomes of the text is the caller's business.
//
// The record edit form uses it as
//   MemoEditor& editor = MemoEditors().Editor;
//   editor.Init(memo.Lines(), memo.LineWidth());
//   bool kept = editor.Run();        // false: ended with Esc
//   bool changed = editor.Modified();
// After every handled key the lines in the collection are complete (the line worked on is put
// back before each drawing), so after Run they are the text as last drawn. The text always has at
// least one line.
//
// Mended against the plain algorithm, so that no text is ever lost or written out of bounds:
// - Nothing cuts a line at 255 characters while it is being edited: a character typed into a line
//   of 255 and a join of two long lines reach WrapWidth anyway, so the wrap splits them into lines
//   below WrapWidth and every character is kept. Every line put back has at most 255 characters.
// - WrapWidth is at least 1 (a width of 0 would read before the text and never stop wrapping).
// - When the collection is too full for the new lines a wrap, a split or a join might need (fewer
//   than kWrapReserve free slots below the collection's limit), the key that would need them
//   changes nothing (but still marks the text modified) instead of ending the program.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/string_collection.h"
#include "screen/memoedit/memo_viewer.h"

namespace screen {

class MemoEditor : public MemoViewer {
 public:
  // Free line slots that a key which may add lines requires: more than any wrap of lines of at
  // most 255 characters can add.
  static constexpr int kWrapReserve = 512;

  MemoEditor() = default;

  // Sets up an editor on `lines` with the given wrap width (at most the window width, at least 1)
  // in insert mode, unmodified. With lines, the window is drawn ("[Ins]" in the status row); an
  // empty memo gets one empty hard-ended line and is first drawn when a key is handled.
  void Init(engine::StringCollection& lines, int16_t wrapWidth);

  // Puts the current line back into the lines, shows the window, the status row with "[Ins]" or
  // "[OvL]" and "Col: ", and the cursor in its column (never past the end of its line).
  void Draw() override;

  // The viewer's keys first; then Backspace, Del, Enter, Ins, Ctrl-Y (character 19h) and every
  // key with a character code of 20h to FFh, which is typed, except 8Dh, the memo file's soft
  // line end, which is refused with the warning beep. A handled key is set to 0; any other key
  // is left as it is and nothing is drawn.
  void HandleKey(uint16_t& key) override;

  // The state before any Init.
  void Reset();

  int16_t WrapWidth() const { return wrapWidth_; }
  bool InsertOn() const { return insertOn_; }
  // Set by Backspace, Del, Enter, Ctrl-Y and every typed character, even when nothing changed
  // (a refused 8Dh is not typed).
  bool Modified() const { return modified_; }

 private:
  // The editing operations; each sets Modified first.
  void InsertChar(uint8_t ch);
  void BackspaceKey();
  void DeleteKey();
  void EnterKey();
  void DeleteLineKey();

  // Reflows from the current line: splits it while it reaches WrapWidth, carrying each rest into
  // the next line of the paragraph. The line that holds the cursor is current afterwards.
  void Wrap();
  // Splits CurrentText when it reaches WrapWidth: CurrentText keeps the part up to the break and
  // `remainder` receives the rest. Moves `cursorLine` on when the cursor goes with the rest.
  bool FindBreak(int& cursorLine, std::string& remainder);

  // Whether the collection can take the lines a wrap might add.
  bool RoomToWrap() const;
  // Whether joining line `index` to the line before it can go ahead.
  bool CanJoin(int index) const;

  int16_t wrapWidth_ = 0;
  bool insertOn_ = false;
  bool modified_ = false;
};

// Module state of the memo editor: the viewer and the editor, set up again for every memo.
struct MemoEditorState {
  MemoViewer Viewer;
  MemoEditor Editor;
  void Reset() {
    Viewer.Reset();
    Editor.Reset();
  }
};
MemoEditorState& MemoEditors();

}  // namespace screen
