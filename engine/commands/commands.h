// The record and field commands: one-line commands on the current table of the work areas. Every
// command that acts on the table first requires one (run-time error 1008 when none is current).
// Field numbers are 1-based; out-of-range numbers give empty or zero results.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class DbfTable;

void Blank();    // the record buffer is filled with blanks
void Append();   // the buffer is appended as a new last record
void Update();   // the buffer is written back to the current record
void Delete();   // the current record is marked deleted and stored
void Recall();   // the deletion mark is cleared and the record stored
bool Deleted();  // the deletion flag of the record in the buffer
void GoTop();    // to the first visible record
// To record n; a number outside 1 to the table's record count is ignored.
void Go(int32_t n);
// Record numbers are 32-bit signed here: a table of the work areas holds at most 2,147,483,647
// records. Use refuses a longer one (1001, 1204), and an append beyond it is refused (1002, 1206).
int32_t RecNo();     // the current record number, 0 before the first positioning
int32_t RecCount();  // the number of records, from the file size
int16_t FieldCount();
std::string FieldNameAt(int16_t n);
char FieldTypeAt(int16_t n);
uint8_t FieldWidthAt(int16_t n);
uint8_t FieldDecimalsAt(int16_t n);
// The number of the field called `name` (upper-cased, trailing blanks removed), 0 when none.
int16_t FieldIndex(const std::string& name);
// Go, FieldCount and FieldIndex on `table`, current or not: for the screens, which are given the
// table they show. Field numbers are the table's own, 1 to NumFields() (up to 2,046).
void Go(DbfTable& table, int32_t n);
int16_t FieldCount(const DbfTable& table);
int16_t FieldIndex(const DbfTable& table, const std::string& name);
std::string FieldGet(const std::string& name);  // the raw field text
void FieldPutAt(int16_t n, const std::string& text);
// Puts a text as the field's display form: dates are read through the date format.
void Replace(const std::string& name, const std::string& text);
void MemoLoad(const std::string& name);   // the field's memo into the table's memo lines
void MemoStore(const std::string& name);  // the memo lines written, their block into the field
void CacheOff();
void CacheOn();
// The day number of a date text, 0 for an empty or invalid one. Needs no table.
int32_t DateValue(const std::string& text);
// The display text of a day number. Needs no table.
std::string DateText(int32_t days);

}  // namespace engine
