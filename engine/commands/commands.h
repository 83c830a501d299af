// The record and field commands: one-line commands on the current table of the work areas. Every
// command that acts on the table first requires one (run-time error 1008 when none is current).
// Field numbers are 1-based; out-of-range numbers give empty or zero results.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/table_numbers.h"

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
void Go(CommandRecordNo n);
// Record numbers are 32-bit signed here (CommandRecordNo): a table of the work areas holds at most
// 2,147,483,647 records. Use refuses a longer one (1001, 1204), and an append beyond it is refused
// (1002, 1206).
CommandRecordNo RecNo();     // the current record number, 0 before the first positioning
CommandRecordNo RecCount();  // the number of records, from the file size
// A record number of `table` in the command layer's width: the one place where the table's
// numbers are narrowed. The record limit of the work areas' tables keeps every number they hold
// within it; a number outside 0 to INT32_MAX is reported as table.Error(1002, info) and answers 0.
CommandRecordNo NarrowRecordNo(DbfTable& table, RecordNo n, int info);
FieldNo FieldCount();
std::string FieldNameAt(FieldNo n);
char FieldTypeAt(FieldNo n);
uint16_t FieldWidthAt(FieldNo n);
uint8_t FieldDecimalsAt(FieldNo n);
// The number of the field called `name` (upper-cased, trailing blanks removed), 0 when none.
FieldNo FieldIndex(const std::string& name);
// Go, FieldCount and FieldIndex on `table`, current or not: for the screens, which are given the
// table they show. Field numbers are the table's own, 1 to NumFields() (up to 2,046).
void Go(DbfTable& table, CommandRecordNo n);
FieldNo FieldCount(const DbfTable& table);
FieldNo FieldIndex(const DbfTable& table, const std::string& name);
std::string FieldGet(const std::string& name);  // the raw field text
void FieldPutAt(FieldNo n, const std::string& text);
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
