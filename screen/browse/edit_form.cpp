#include "screen/browse/edit_form.h"

#include "engine/commands/commands.h"
#include "engine/convert/numbers.h"
#include "engine/convert/strings.h"
#include "engine/memo/memo_file.h"
#include "engine/table/dbf_table.h"
#include "engine/table/field_writing.h"
#include "platform/cp437.h"
#include "platform/module_state.h"
#include "platform/screen.h"
#include "screen/browse/text_on_screen.h"
#include "screen/memoedit/memo_editor.h"
#include "screen/toolkit/keyboard.h"
#include "screen/toolkit/palette.h"
#include "screen/toolkit/screen_texts.h"

namespace screen {
namespace {

using engine::DbfTable;
using namespace keycode;
// F1, F9 and F10 end a field edit besides the editor's own keys.
const std::string kFormExitKeys = {static_cast<char>(kF1), static_cast<char>(kF9),
                                   static_cast<char>(kF10)};

// How the form has every line edit run: ended by its exit keys as well, and by moving past the
// end; `numeric` for the digits of a date.
LineEditOptions FormEditOptions(bool numeric = false) {
  LineEditOptions options;
  options.ExitKeys = kFormExitKeys;
  options.NumericMode = numeric;
  return options;
}

constexpr int kValueColumn = 13;
constexpr int kNameMax = 36;
// The last column of the status line's bar (column 80 is never written).
constexpr int kStatusLastColumn = 79;

// Texts in code page 437.
using texts::kDeletedMark;
using texts::kFormRecord;
using texts::kListRecord;
using texts::kMemo;
using texts::kNoMark;
using texts::kNoMemo;
using texts::kNoMemoFile;
using texts::kNotInCodePage;
using texts::kTooLongInCodePage;

std::string NewLine() {
  return "\r\n";
}

bool IsYes(char c) {
  return c == 'T' || c == 'Y' || c == 't' || c == 'y';
}
bool IsNo(char c) {
  return c == 'F' || c == 'N' || c == 'f' || c == 'n';
}

// A memo field without a memo: blank, or the block number 0 (as storing an empty memo leaves it,
// right-aligned in the field).
bool IsEmptyMemo(const std::string& fieldText) {
  std::string number = engine::TrimLeft(engine::TrimRight(fieldText));
  return number.empty() || number == "0";
}

std::string RecordPart(DbfTable& table, std::string_view label) {
  return std::string(label) + std::to_string(table.RecordNumber()) + "/" +
         std::to_string(table.CountRecords());
}

// Writes a value from the cursor on, cut to what is left of the row: a value wider than that (a
// long text field) stays on its own row, and EditLine shows it through a view that moves along.
// Every character shows as its glyph: a control character in a value never moves the cursor.
void WriteValue(const std::string& text) {
  int room = platform::CurrentWindow().Width() - platform::WhereX() + 1;
  platform::WriteGlyphs(text.substr(0, static_cast<std::size_t>(std::max(room, 0))));
}

void WriteValueAt(int column, int row, const std::string& text) {
  platform::GoToXY(column, row);
  WriteValue(text);
}

// What the form shows for a null value in a field `width` wide: .NULL., also past the end of a
// narrower field.
std::string NullShown(int width) {
  return engine::PadRight(std::string(texts::kNullValue),
                          std::max(width, static_cast<int>(texts::kNullValue.size())));
}

bool IsYesAnswer(const std::string& answer) {
  return !answer.empty() && IsYes(answer[0]);
}

// The question of AskSaveBeforeExit, answered: how its one-letter answer field ended.
LineEdit AskSave() {
  platform::SetWindow(1, 1, platform::kScreenColumns, platform::ScreenRows() - 1);
  UseNormalColours();
  platform::ClearWindow();
  platform::WriteTextAt(27, 11, std::string(texts::kRecordChanged) + NewLine());
  platform::WriteTextAt(27, 12, texts::kSaveQuestion);
  // The answer is a letter, also when the question comes from a date's digits-only edit.
  LineEdit answer = EditLine("Y", 45, 12, 1, FormEditOptions());
  platform::SetWindow(1, 1, platform::kScreenColumns, platform::ScreenRows());
  return answer;
}

FieldEdit Ended(const LineEdit& line) {
  return FieldEdit{line.Text, line.Escaped, line.Key, line.ExtendedKey};
}

// The common edit step of every type: the line editor in the input colours, and the question when
// Esc abandons a changed text; `numeric` for the digits of a date.
FieldEdit EditStep(const std::string& text, int column, int row, bool numeric = false) {
  UseInputColours();
  const LineEdit line = EditLine(text, column, row, Form().EditWidth, FormEditOptions(numeric));
  FieldEdit edit = Ended(line);
  if (line.Escaped && text != line.AbandonedText) {
    if (AskSaveBeforeExit()) {
      edit.Text = line.AbandonedText;
      edit.Key = kF10;
    } else {
      edit.Key = kEsc;
    }
    edit.Escaped = false;
    edit.ExtendedKey = true;  // the answer stands for F10 or Esc, not for a typed character
  }
  UseNormalColours();
  WriteValueAt(column, row, engine::PadRight(edit.Text, Form().EditWidth));
  return edit;
}

// Whether an edit step ended with Esc, abandoned or with its save question answered no: the
// field is left as it is stored, whatever its text.
bool LeftWithEsc(const FieldEdit& edit) {
  return edit.Escaped || (edit.ExtendedKey && edit.Key == kEsc);
}

// A field that is shown as it is and cannot be edited: waits for one key, which acts in the form
// as it would after an edit; nothing is stored. A typed character is refused with a beep and a
// word why at the end of the row, and moves on as Enter does.
FieldEdit ReadOnly(const std::string& stored, int column, int row) {
  platform::GoToXY(column, row);
  const KeyboardState& k = Keyboard();
  GetKey();
  if (!k.ExtendedKey && k.LastKey >= kSpace) {
    WarningBeep();
    UseInputColours();
    platform::WriteTextAt(kStatusLastColumn - static_cast<int>(texts::kReadOnlyField.size()) + 1,
                          row, texts::kReadOnlyField);
    UseNormalColours();
  }
  return FieldEdit{stored, true, k.LastKey, k.ExtendedKey};
}

FieldEdit EditNumber(const DbfTable& table, const std::string& stored, engine::FieldNo number,
                     int column, int row) {
  int width = Form().EditWidth;
  int decimals = table.FieldDecimals(number);
  // A damaged descriptor (no width, or as many decimals as the width) holds no number at all,
  // not even 0: no text could ever be accepted, so the field is not edited.
  if (static_cast<int>(engine::RealToText(0, width, decimals).size()) > width) {
    return ReadOnly(stored, column, row);
  }
  std::string text = stored;
  FieldEdit edit;
  for (bool first = true;; first = false) {
    if (text.empty()) text = engine::RealToText(0, width, decimals);
    const std::string presented = text;
    edit = EditStep(text, column, row);
    // Left with Esc, or as it was shown: the stored bytes stay, also of a number that is not in
    // the field's form (left-aligned, a sign, blanks) or no number at all (a damaged record).
    if (LeftWithEsc(edit) || (first && edit.Text == presented)) {
      WriteValueAt(column, row, engine::RightJustify(stored.empty() ? "0" : stored, width));
      edit.Text = stored;
      edit.Escaped = true;
      return edit;
    }
    text = edit.Text;
    double value = 0;
    if (engine::TryTextToReal(text, value)) {
      std::string shown = engine::RealToText(value, width, decimals);
      if (static_cast<int>(shown.size()) <= width) {
        text = shown;
        break;
      }
    }
    WarningBeep();
    text.clear();
  }
  WriteValueAt(column, row, engine::PadRight(text, width));
  edit.Text = text;
  return edit;
}

// A character field of a table whose text is not code page 437 (text_on_screen.h): edited as its
// cells show it. A text left as it was shown is not stored (the field keeps its bytes, which the
// cells may not show whole); a changed one is stored in the table's code page, and one that the
// page cannot hold, or that does not fit the field in it, is refused with a word why on the
// status line and edited again.
FieldEdit EditTextInCodePage(DbfTable& table, const std::string& stored, int column, int row) {
  const TextOnScreen& page = TableTextOnScreen();
  const std::string shown = engine::TrimRight(page.Shown(stored));
  const auto width = static_cast<std::size_t>(Form().EditWidth);
  std::string text = shown;
  bool said = false;
  while (true) {
    FieldEdit edit = EditStep(text, column, row);
    if (LeftWithEsc(edit) || edit.Text == shown) {
      edit.Text = stored;
      edit.Escaped = true;
    } else {
      std::string bytes;
      std::string problem = page.Stored(edit.Text, bytes);
      if (problem.empty() && bytes.size() > width) problem = std::string(kTooLongInCodePage);
      if (!problem.empty()) {
        WarningBeep();
        UseInputColours();
        platform::WriteTextAt(2, Form().StatusRow, std::string(78, ' '));
        platform::WriteTextAt(3, Form().StatusRow,
                              (std::string(kNotInCodePage) + problem).substr(0, 76));
        UseNormalColours();
        said = true;
        text = edit.Text;
        continue;
      }
      edit.Text = bytes;
    }
    if (said) DrawStatusLine(table, StatusOf::kForm);
    return edit;
  }
}

FieldEdit EditDate(DbfTable& table, engine::FieldNo number, const std::string& stored, int column,
                   int row) {
  int32_t storedDays = engine::DateValue(stored);
  std::string text = engine::DateText(storedDays);
  const std::string shown = text;
  Form().EditWidth = static_cast<int>(text.size());
  while (true) {
    FieldEdit edit = EditStep(text, column, row, true);
    if (LeftWithEsc(edit)) {
      // The stored text stays, also a date that is not one (a damaged record).
      edit.Text = table.GetTextByNumber(number);
      edit.Escaped = true;
      return edit;
    }
    text = edit.Text;
    // A date left as it was shown keeps its stored text (a blank or damaged one as well): shown
    // without its century, it would otherwise come back in the current century, and a damaged
    // one would be blanked. Nothing is stored.
    if (text == shown) {
      edit.Text = table.GetTextByNumber(number);
      edit.Escaped = true;
      return edit;
    }
    int32_t days = engine::DateValue(text);
    if (days > 0) {
      edit.Text = engine::DateText(days);
      return edit;
    }
    WarningBeep();
  }
}

FieldEdit EditLogical(const std::string& stored, int column, int row) {
  std::string text = stored;
  for (bool first = true;; first = false) {
    if (text.empty()) text.assign(1, 'F');  // (assign: GCC 12 misreads the literal at -O3)
    const std::string shown = text;
    FieldEdit edit = EditStep(text, column, row);
    // Left with Esc, or as it was shown: the stored byte stays, also a blank, a small letter or
    // a value that is no answer (a damaged record).
    if (LeftWithEsc(edit) || (first && edit.Text == shown)) {
      WriteValueAt(column, row, engine::PadRight(stored, Form().EditWidth));
      edit.Text = stored;
      edit.Escaped = true;
      return edit;
    }
    text = edit.Text;
    if (!text.empty() && (IsYes(text[0]) || IsNo(text[0]))) {
      edit.Text = IsYes(text[0]) ? "T" : "F";
      return edit;
    }
    WarningBeep();
  }
}

// A memo that the editor cannot hold as it is (more lines than it takes, or lines that it would
// change when stored) is shown in the viewer, read-only, with a word why; nothing is stored.
MemoEditEnd ViewMemoReadOnly(DbfTable& table, engine::MemoFit fit) {
  platform::ClearWindow();
  engine::MemoFile* memo = table.Memo();
  if (memo == nullptr) return MemoEditEnd{};
  MemoViewer& viewer = MemoEditors().Viewer;
  viewer.Init(memo->Lines());
  // Between the key help and the line number of the status row.
  platform::WriteTextAt(31, platform::CurrentWindow().Height(),
                        fit == engine::MemoFit::kTooManyLines ? texts::kReadOnlyTooManyLines
                                                              : texts::kReadOnlyAltered);
  viewer.Run();
  return MemoEditEnd{};  // nothing to store
}

FieldEdit EditMemo(DbfTable& table, engine::FieldNo number, const std::string& stored, int column,
                   int row) {
  const std::string name = table.FieldName(number);
  std::string text = IsEmptyMemo(stored) ? std::string() : stored;
  UseInputColours();
  platform::WriteTextAt(column, row, texts::kEditMemoQuestion);
  LineEdit answer;
  answer.Text = "N";
  while (true) {
    answer = EditLine(answer.Text, column + 9, row, 1, FormEditOptions());
    if (!answer.Text.empty() && (IsYes(answer.Text[0]) || IsNo(answer.Text[0]))) break;
    WarningBeep();
  }
  UseNormalColours();
  platform::WriteTextAt(column, row, text.empty() ? kNoMemo : kMemo);
  // A table without a .DBT memo file (a FoxPro table's memos are in its .FPT, which the editor
  // does not edit) has memo fields whose memos cannot be edited here, and the editor holds code
  // page 437 text only: the editor is refused, with a word why, and the field stays as it was.
  const bool noFile = table.Memo() == nullptr;
  const bool unreadable = IsYes(answer.Text[0]) && (noFile || !TableTextOnScreen().AsIs());
  if (unreadable) {
    WarningBeep();
    UseInputColours();
    platform::WriteTextAt(column + 11, row,
                          noFile ? (table.Fpt() != nullptr ? texts::kReadOnlyFptMemo : kNoMemoFile)
                                 : texts::kReadOnlyCodePage);
    UseNormalColours();
  }
  if (!IsYes(answer.Text[0]) || unreadable) {
    // The memo is not opened: its link stays in the field exactly as stored, also one that is
    // no block number (a damaged record).
    FieldEdit edit = Ended(answer);
    edit.Text = text;
    edit.Escaped = true;
    return edit;
  }

  engine::MemoFit fit = table.LoadMemoChecked(name);
  const MemoEditEnd end =
      fit == engine::MemoFit::kFits ? OpenMemoEditor(table) : ViewMemoReadOnly(table, fit);
  // Nothing of the field is stored after an Esc that kept the text as it was, or whose question
  // was answered with Esc.
  bool escaped = end.Escaped;
  bool dropped = false;
  if (end.Escaped && end.Changed) {
    // The question keeps the editor's status row below it.
    const LineEdit question = AskSave();
    escaped = question.Escaped;
    dropped = !IsYesAnswer(question.Text);
  }
  platform::ClearWindow();
  if (dropped) {
    escaped = false;
    table.LoadMemo(name);  // the changes are dropped
  } else if (end.Changed) {
    table.StoreMemo(name);
    Form().MemoStored = true;
    Form().StoredMemoLinks.emplace_back(number, table.GetTextByNumber(number));
    text = engine::TrimRight(table.GetTextByNumber(number));
  }
  platform::SetWindow(1, 1, platform::kScreenColumns, platform::ScreenRows());
  SetColours(palette::kTableScreens);
  UseNormalColours();
  platform::ClearWindow();
  DrawForm(table);
  platform::WriteTextAt(column, row, IsEmptyMemo(text) ? kNoMemo : kMemo);
  // A blank: the field loop goes on to the next field.
  return FieldEdit{text, escaped, kSpace, false};
}

void ShowHelp() {
  UseNormalColours();
  platform::ClearWindow();
  platform::WriteTextAt(22, 10, std::string(texts::kHelpHeading) + NewLine() + NewLine());
  for (std::string_view line : texts::kFormHelp) {
    platform::WriteText(std::string(25, ' ') + std::string(line) + NewLine());
  }
  WaitKey();
}

// One pass of the field loop: edits fields until a key ends the pass (Done), and answers that key
// (Enter for a typed character).
uint8_t FieldLoop(DbfTable& table) {
  FormState& f = Form();
  int fieldCount = engine::FieldCount(table);
  while (true) {
    int bottom = f.FirstField + f.FieldRows - 1;
    if (f.CurrentField < f.FirstField) f.CurrentField = f.FirstField;
    if (f.CurrentField > bottom) f.CurrentField = bottom;
    f.CurrentRow = f.CurrentField - f.FirstField + 1;
    if (f.CurrentRow < 1 || f.CurrentRow > f.FieldRows) f.CurrentRow = 1;

    const auto number = static_cast<engine::FieldNo>(f.CurrentField);
    const FieldEdit edit = EditField(table, number, "", kValueColumn, f.CurrentRow);
    if (!edit.Escaped) {
      if (table.FieldType(number) == 'D') {
        table.PutDisplayByNumber(number, edit.Text);
      } else {
        table.PutTextByNumber(number, edit.Text);
      }
    }
    uint8_t key = edit.Key;
    if (!edit.ExtendedKey && key >= kSpace) key = kEnter;

    switch (key) {
      case kF1:
        ShowHelp();
        platform::ClearWindow();
        DrawForm(table);
        break;
      case kF9:
        if (table.IsDeleted()) {
          table.RecallRecord();
        } else {
          table.DeleteRecord();
        }
        UseInputColours();
        platform::WriteTextAt(3, f.StatusRow, table.IsDeleted() ? kDeletedMark : kNoMark);
        UseNormalColours();
        break;
      case kPgUp:
        if (f.CurrentRow == 1) {
          f.FirstField = std::max(1, f.FirstField - f.FieldRows);
          return key;
        }
        f.CurrentField = f.FirstField;
        break;
      case kPgDn:
        if (f.CurrentRow == f.FieldRows) {
          f.FirstField =
              std::max(1, std::min(f.FirstField + f.FieldRows, fieldCount - f.FieldRows + 1));
          return key;
        }
        f.CurrentField = f.FirstField + f.FieldRows - 1;
        break;
      case kUp:
        --f.CurrentField;
        if (f.CurrentField < f.FirstField) {
          f.FirstField = std::max(1, f.FirstField - 1);
          return key;
        }
        break;
      case kRight:
      case kTab:
      case kEnter:
      case kDown:
        ++f.CurrentField;
        if (f.CurrentField > f.FirstField + f.FieldRows - 1) {
          if (f.CurrentField > fieldCount) {
            f.CurrentField = fieldCount;
          } else {
            ++f.FirstField;
            return key;
          }
        }
        break;
      case kEsc:
      case kF10:
        return key;
      default:
        break;
    }
  }
}

}  // namespace

FormState& Form() {
  static platform::ModuleState<FormState> state;
  return *state;
}

void StartEditScreens() {
  Form().Reset();
}

StatusTail LayOutStatusTail(int recordEnd) {
  StatusTail tail;
  if (recordEnd < tail.HintColumn) return tail;
  tail.HintColumn = recordEnd + 1;
  tail.NameColumn = tail.HintColumn + static_cast<int>(texts::kHelpHint.size());
  tail.NameMax = std::min(kNameMax, kStatusLastColumn - tail.NameColumn + 1);
  return tail;
}

void DrawStatusTail(DbfTable& table, int recordEnd) {
  const int row = Form().StatusRow;
  const StatusTail tail = LayOutStatusTail(recordEnd);
  platform::WriteTextAt(
      tail.HintColumn, row,
      std::string(static_cast<std::size_t>(kStatusLastColumn - tail.HintColumn + 1), ' '));
  platform::WriteTextAt(tail.HintColumn, row, texts::kHelpHint);
  std::string name = platform::Utf8ToCp437(table.Name());
  const auto most = static_cast<std::size_t>(tail.NameMax);
  if (name.size() > most) name = name.substr(name.size() - most);
  platform::GoToXY(tail.NameColumn, row);
  platform::WriteGlyphs(name);  // a file name may hold any character
}

void DrawStatusLine(DbfTable& table, StatusOf screen) {
  FormState& f = Form();
  UseInputColours();
  platform::WriteTextAt(2, f.StatusRow, std::string(78, ' '));
  const int column = screen == StatusOf::kForm ? 6 : 12;
  const std::string record =
      RecordPart(table, screen == StatusOf::kForm ? kFormRecord : kListRecord);
  platform::WriteTextAt(column, f.StatusRow, record);
  if (table.IsDeleted()) platform::WriteTextAt(3, f.StatusRow, kDeletedMark);
  DrawStatusTail(table, column + static_cast<int>(record.size()) - 1);
  UseNormalColours();
}

void DrawForm(DbfTable& table) {
  FormState& f = Form();
  DrawStatusLine(table, StatusOf::kForm);
  int fieldCount = engine::FieldCount(table);
  if (f.FieldRows > fieldCount) f.FieldRows = fieldCount;
  for (int row = 1; row <= f.FieldRows; ++row) {
    const int number = f.FirstField + row - 1;
    if (number > fieldCount) break;
    const auto field = static_cast<engine::FieldNo>(number);
    std::string name = table.FieldName(field);
    DrawField(table, field, engine::RightJustify(name.substr(0, 10), 10) + ": ", 1, row);
    platform::ClearToEndOfLine();
  }
}

void DrawField(DbfTable& table, engine::FieldNo number, const std::string& label, int column,
               int row) {
  platform::WriteTextAt(column, row, label);
  std::string text = engine::TrimRight(table.GetTextByNumber(number));
  int width = table.FieldWidth(number);
  Form().EditWidth = width;
  if (table.IsNullByNumber(number)) {
    WriteValue(NullShown(width));
    return;
  }
  // A kind that is not written from text shows its text as the table gives it.
  const char shownAs =
      engine::FieldWritableFromText(table, number) ? table.FieldType(number) : '\0';
  switch (shownAs) {
    case 'C':
      WriteValue(engine::PadRight(engine::TrimRight(TableTextOnScreen().ShownOf(text)), width));
      break;
    case 'L':
      WriteValue(engine::PadRight(text, width));
      break;
    case 'N':
    case 'F':
      WriteValue(engine::RightJustify(text.empty() ? "0" : text, width));
      break;
    case 'D':
      WriteValue(engine::DateText(engine::DateValue(text)));
      break;
    case 'M':
      WriteValue(std::string(IsEmptyMemo(text) ? kNoMemo : kMemo));
      break;
    default:
      // A type without an editor (a binary integer, a timestamp, ...): its stored bytes.
      WriteValue(table.GetTextByNumber(number));
      break;
  }
}

FieldEdit EditField(DbfTable& table, engine::FieldNo number, const std::string& label, int column,
                    int row) {
  platform::WriteTextAt(column, row, label);
  int valueColumn = platform::WhereX();
  // A null value is edited from an empty text (.NULL. is no text of the field), and shown as null
  // again when nothing was stored.
  const bool wasNull = table.IsNullByNumber(number);
  if (wasNull) WriteValue(std::string(NullShown(table.FieldWidth(number)).size(), ' '));
  std::string text = engine::TrimRight(table.GetTextByNumber(number));
  Form().EditWidth = table.FieldWidth(number);
  FieldEdit edit;
  // A kind that is not written from text (a binary number, a timestamp, ...) is never edited.
  const char editedAs =
      engine::FieldWritableFromText(table, number) ? table.FieldType(number) : '\0';
  switch (editedAs) {
    case 'C':
      if (TableTextOnScreen().AsIs()) {
        edit = EditStep(text, valueColumn, row);
        // Left as it was shown: its bytes stay (trailing zero bytes, say, that a write would
        // blank).
        if (edit.Text == text) edit.Escaped = true;
      } else {
        edit = EditTextInCodePage(table, text, valueColumn, row);
      }
      break;
    case 'N':
    case 'F':  // a floating number is stored as numeric text too
      edit = EditNumber(table, text, number, valueColumn, row);
      break;
    case 'D':
      edit = EditDate(table, number, text, valueColumn, row);
      break;
    case 'L':
      edit = EditLogical(text, valueColumn, row);
      break;
    case 'M':
      edit = EditMemo(table, number, text, valueColumn, row);
      break;
    default:
      // A field of a type without an editor is shown as it is, and waits for a key.
      edit = ReadOnly(text, valueColumn, row);
      break;
  }
  if (wasNull && edit.Escaped) WriteValueAt(valueColumn, row, NullShown(table.FieldWidth(number)));
  return edit;
}

bool AskSaveBeforeExit() {
  return IsYesAnswer(AskSave().Text);
}

MemoEditEnd OpenMemoEditor(DbfTable& table) {
  platform::ClearWindow();
  engine::MemoFile* memo = table.Memo();
  if (memo == nullptr) return MemoEditEnd{};
  MemoEditor& editor = MemoEditors().Editor;
  editor.Init(memo->Lines(), static_cast<int16_t>(memo->LineWidth()));
  const bool kept = editor.Run();
  return MemoEditEnd{!kept, editor.Modified()};
}

bool EditRecord(DbfTable& table) {
  FormState& f = Form();
  UseNormalColours();
  platform::ClearWindow();
  f.FirstField = 1;
  f.CurrentField = 1;
  f.StatusRow = platform::CurrentWindow().Height();
  f.FieldRows = f.StatusRow - 1;
  uint8_t key = 0;
  while (true) {
    DrawForm(table);
    if (engine::FieldCount(table) == 0) {
      WaitKey();  // nothing to edit: any key leaves
      return false;
    }
    key = FieldLoop(table);
    int fieldCount = engine::FieldCount(table);
    if (key == kEsc || key == kF10 || (key == kPgUp && f.CurrentField == 1) ||
        (key == kPgDn && f.CurrentField == fieldCount)) {
      break;
    }
  }
  return key == kF10 || key == kPgUp || key == kPgDn;
}

}  // namespace screen
