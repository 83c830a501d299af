/*
 * Turns one-line commands into calls on the table of the selected work area, which Current() looks
 * up afresh each time, so a Select or Use between two commands changes their target. Blank,
 * Replace and FieldPutAt work on the record buffer, and Append or Update must follow to store it.
 * Record numbers leave through NarrowRecordNo, while the date functions touch no table.
 */
#include "engine/commands/commands.h"

#include <limits>

#include "engine/commands/work_areas.h"
#include "engine/convert/dates.h"

namespace engine {

void Blank() {
  Current().BlankRecord();
}
void Append() {
  Current().AppendRecord();
}
void Update() {
  Current().WriteCurrentRecord();
}
void Delete() {
  Current().DeleteRecord();
}
void Recall() {
  Current().RecallRecord();
}
bool Deleted() {
  return Current().IsDeleted();
}
void GoTop() {
  Current().GoTo(DbfTable::kFirst);
}

void Go(CommandRecordNo n) {
  Go(Current(), n);
}
void Go(DbfTable& table, CommandRecordNo n) {
  // The lower bound matters as much as the upper: GoTo takes negative numbers as movement codes,
  // so Go(-1) would move instead of being ignored.
  if (n < 1 || n > table.RecordCount()) return;
  table.GoTo(n);
}

CommandRecordNo NarrowRecordNo(DbfTable& table, RecordNo n, int info) {
  // Tested before the cast, which would turn 2,147,483,648 into -2,147,483,648.
  if (n < 0 || n > std::numeric_limits<CommandRecordNo>::max()) {
    table.Error(table_error::kBadRecordNumber, info);
    // Reached only when Error returns; an error hook may throw past it.
    return 0;
  }
  return static_cast<CommandRecordNo>(n);
}

// A work area's table serves at most INT32_MAX records (its record limit), so its numbers fit.
CommandRecordNo RecNo() {
  AreaTable& table = Current();
  return NarrowRecordNo(table, table.RecordNumber(), table_info::kGoTo);
}
CommandRecordNo RecCount() {
  AreaTable& table = Current();
  // The info code tells a count that does not fit from a position that does not, which RecNo
  // reports with kGoTo.
  return NarrowRecordNo(table, table.CountRecords(), table_info::kInit);
}
FieldNo FieldCount() {
  return FieldCount(Current());
}
FieldNo FieldCount(const DbfTable& table) {
  return table.NumFields();
}
std::string FieldNameAt(FieldNo n) {
  return Current().FieldName(n);
}
char FieldTypeAt(FieldNo n) {
  return Current().FieldType(n);
}
uint16_t FieldWidthAt(FieldNo n) {
  return Current().FieldWidth(n);
}
uint8_t FieldDecimalsAt(FieldNo n) {
  return Current().FieldDecimals(n);
}

FieldNo FieldIndex(const std::string& name) {
  return FieldIndex(Current(), name);
}
FieldNo FieldIndex(const DbfTable& table, const std::string& name) {
  const FieldDescriptor* field = table.FindField(name);
  // Fields count from 1, so 0 cannot be mistaken for a match.
  return field ? field->Number() : FieldNo{0};
}

std::string FieldGet(const std::string& name) {
  return Current().GetTextByName(name);
}
void FieldPutAt(FieldNo n, const std::string& text) {
  Current().PutTextByNumber(n, text);
}
void Replace(const std::string& name, const std::string& text) {
  Current().PutDisplayByName(name, text);
}
void MemoLoad(const std::string& name) {
  Current().LoadMemo(name);
}
void MemoStore(const std::string& name) {
  Current().StoreMemo(name);
}
void CacheOff() {
  Current().SetReadCache(false);
}
// No order is ever attached to a table, so the cache may always be switched on.
void CacheOn() {
  Current().SetReadCache(true);
}

int32_t DateValue(const std::string& text) {
  return TextToDayOrZero(text);
}
std::string DateText(int32_t days) {
  return DayToDisplayText(days);
}

}  // namespace engine
