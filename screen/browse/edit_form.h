// The record edit form: one record of a table edited field by field, one row per field,
// with type rules for character, numeric, date, logical and memo fields, a deletion toggle, a help
// screen and the status line that the form and the browse share.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/table_numbers.h"

namespace engine {
class DbfTable;
}

namespace screen {

// Screen state shared by the browse and the form.
struct FormState {
  int StatusRow = 25;       // the window height
  int FieldRows = 24;       // rows for fields: StatusRow - 1, lowered to the number of fields
  int FirstField = 1;       // the field shown on row 1
  int CurrentField = 1;     // the field being edited
  int CurrentRow = 1;       // its row: CurrentField - FirstField + 1
  int EditWidth = 0;        // the line editor's width for the field being edited
  bool MemoStored = false;  // a memo edit was stored into the memo file
  // The memo fields stored while the form ran (by field number), with the field text (the block
  // number) that links each to its memo as stored. A stored memo may have moved to new blocks and
  // given its old ones back, so its link is written even when the form's other edits are dropped.
  std::vector<std::pair<engine::FieldNo, std::string>> StoredMemoLinks;
  void Reset() { *this = FormState{}; }
};
FormState& Form();

// Start-up of the browse and edit screens.
void StartEditScreens();

// Runs the form on the record in the buffer of `table`: true when the record is to be written
// (the form ended with F10, PgUp on the first field or PgDn on the last), false when it is to be
// left (Esc).
bool EditRecord(engine::DbfTable& table);

// Which screen the status line speaks for: the form, or the browse list.
enum class StatusOf { kForm, kList };
// The status line of `table` on StatusRow in the input colours: the table's file name, the record
// part of the form ("Mise à Jour N/M") or of the list ("Affiche N/M"), "Effacé" for a deleted
// record in the buffer and "│F1-Aide│". Ends in the normal colours.
void DrawStatusLine(engine::DbfTable& table, StatusOf screen);
// Where the right half of the status line stands, the help mark "│F1-Aide│" and the table's
// file name, after a record part that ends in column `recordEnd`: in columns 31 and 40, the name
// cut to its last 36 characters, while the record part ends before column 31; past that (a count
// of seven digits or more) the mark follows the record part at once and the name follows the
// mark, cut to its last characters so that it ends by column 79.
struct StatusTail {
  int HintColumn = 31;
  int NameColumn = 40;
  int NameMax = 36;  // the most characters of the name shown: its last ones
  bool operator==(const StatusTail&) const = default;
};
StatusTail LayOutStatusTail(int recordEnd);
// Writes the help mark and the name of `table` on StatusRow after a record part that ends in
// column `recordEnd` (LayOutStatusTail), the row blank from the mark to column 79, in the current
// colours. The browse calls it after its own record part.
void DrawStatusTail(engine::DbfTable& table, int recordEnd);
// The form's status line and the fields of `table` FirstField onwards with their labels.
void DrawForm(engine::DbfTable& table);
// Writes `label` at (column, row) and the value of field `number` of `table` after it, as its
// type shows it.
void DrawField(engine::DbfTable& table, engine::FieldNo number, const std::string& label,
               int column, int row);
// How the edit of one field ended.
struct FieldEdit {
  std::string Text;      // the edited text, as the field is to store it
  bool Escaped = false;  // nothing is to be stored (an Esc, or a type without an editor)
  // The key the form acts on: the one that ended the edit; F10 or Esc (extended) when a save
  // question answered a changed text abandoned with Esc; a blank after a memo edit.
  uint8_t Key = 0;
  bool ExtendedKey = false;  // Key is the scan code of an extended key
};
// Writes `label` at (column, row) and edits the value of field `number` of `table` with its
// type's editor; answers how the edit ended.
FieldEdit EditField(engine::DbfTable& table, engine::FieldNo number, const std::string& label,
                    int column, int row);
// "enregitrement modifié!" / "Sauve avant sortie? " with the default answer Y: true for yes.
bool AskSaveBeforeExit();
// How a memo edit ended: with Esc (else F10), and whether the text was changed.
struct MemoEditEnd {
  bool Escaped = false;
  bool Changed = false;
};
// Runs the memo editor on the memo lines of `table` (nothing without a memo file).
MemoEditEnd OpenMemoEditor(engine::DbfTable& table);

}  // namespace screen
