#include "engine/commands/commands.h"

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

void Go(int32_t n) {
  Go(Current(), n);
}
void Go(DbfTable& table, int32_t n) {
  if (n < 1 || n > table.RecordCount()) return;
  table.GoTo(n);
}

// A work area's table serves at most INT32_MAX records (its record limit), so its numbers fit.
int32_t RecNo() {
  return static_cast<int32_t>(Current().RecordNumber());
}
int32_t RecCount() {
  return static_cast<int32_t>(Current().CountRecords());
}
int16_t FieldCount() {
  return FieldCount(Current());
}
int16_t FieldCount(const DbfTable& table) {
  return table.NumFields();
}
std::string FieldNameAt(int16_t n) {
  return Current().FieldName(n);
}
char FieldTypeAt(int16_t n) {
  return Current().FieldType(n);
}
uint8_t FieldWidthAt(int16_t n) {
  return Current().FieldWidth(n);
}
uint8_t FieldDecimalsAt(int16_t n) {
  return Current().FieldDecimals(n);
}

int16_t FieldIndex(const std::string& name) {
  return FieldIndex(Current(), name);
}
int16_t FieldIndex(const DbfTable& table, const std::string& name) {
  const FieldDescriptor* field = table.FindField(name);
  return field ? field->Number() : int16_t{0};
}

std::string FieldGet(const std::string& name) {
  return Current().GetTextByName(name);
}
void FieldPutAt(int16_t n, const std::string& text) {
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
