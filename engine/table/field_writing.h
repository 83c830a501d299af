// Which fields a program may write from text: those whose kind stores its value as the text that
// a user types (a character, numeric, float, date, logical or memo field in its text form). The
// other kinds (binary numbers, currencies, timestamps, autoincrements, a Visual FoxPro memo's
// four-byte block number, general, picture, varchar and blob fields) are shown through the text
// field access and left as their bytes are: nothing in this system writes them from text.
#pragma once

#include "engine/base/table_numbers.h"
#include "engine/table/table_format.h"

namespace engine {

class DbfTable;

// Whether a field of type `letter` in a table that the family `writer` writes takes its value
// from text: true for C, N, F, D, L and M where the family stores them as text, false for every
// other letter and for M in Visual FoxPro (a binary block number).
bool TypeWritableFromText(char letter, table_format::Family writer);

// Whether field `n` of `table` takes its value from text, by its type and the family of the
// table's version (dBASE III for a version that no kind has); false for no such field.
bool FieldWritableFromText(const DbfTable& table, FieldNo n);

}  // namespace engine
