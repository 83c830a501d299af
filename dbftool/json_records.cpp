#include "dbftool/json_records.h"

#include "dbftool/memo_text.h"
#include "engine/convert/numbers.h"
#include "engine/convert/strings.h"
#include "engine/memo/memo_file.h"
#include "engine/table/dbf_table.h"
#include "platform/cp437.h"

namespace dbftool {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kMemoType = 'M';

// The field's name as the lookup by name compares it: the whole name area up to its first zero
// byte (11 characters when there is none).
std::string FullFieldName(const engine::FieldDescriptor& field) {
  return engine::BufferToText(field.Bytes.data(), engine::FieldDescriptor::kNameSize);
}

const Json& MemberObject(const Json& record, const char* key) {
  const Json& member = record.at(key);
  if (!member.is_object()) throw InputError(std::string("\"") + key + "\" is not an object");
  return member;
}

std::string StringValue(const Json& value, const char* member, const std::string& name) {
  if (!value.is_string()) {
    throw InputError(std::string("the value of \"") + name + "\" in \"" + member +
                     "\" is not a string");
  }
  return platform::Utf8ToCp437(value.get<std::string>());
}

}  // namespace

Json RecordToJson(engine::DbfTable& table) {
  Json fields = Json::object();
  Json memos = Json::object();
  for (int16_t n = 1; n <= table.NumFields(); ++n) {
    const std::string name = FullFieldName(*table.Field(n));
    const std::string raw = table.GetTextByNumber(n);
    const std::string key = platform::Cp437ToUtf8(name);
    fields[key] = platform::Cp437ToUtf8(raw);
    if (table.FieldType(n) == kMemoType && table.Memo() != nullptr &&
        engine::MemoBlockOf(raw) != 0) {
      memos[key] = platform::Cp437ToUtf8(ReadMemoText(table, name));
    }
  }
  Json record = Json::object();
  record["recno"] = table.RecordNumber();
  record["deleted"] = table.IsDeleted();
  record["fields"] = std::move(fields);
  record["memos"] = std::move(memos);
  return record;
}

RecordInput ParseRecordLine(const std::string& line, engine::DbfTable& table) {
  Json record;
  try {
    record = Json::parse(line);
  } catch (const Json::parse_error& e) {
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 3: ..." without its tag.
    std::size_t tagEnd = what.find("] ");
    if (tagEnd != std::string::npos) what.erase(0, tagEnd + 2);
    throw InputError("not valid JSON: " + what);
  }
  if (!record.is_object()) throw InputError("not a JSON object");

  RecordInput input;
  for (const auto& [key, value] : record.items()) {
    if (key == "recno" || key == "fields" || key == "memos") continue;
    if (key == "deleted") {
      if (!value.is_boolean()) throw InputError("\"deleted\" is not true or false");
      input.Deleted = value.get<bool>();
      continue;
    }
    throw InputError("unknown member \"" + key + "\"");
  }
  if (record.contains("fields")) {
    for (const auto& [key, value] : MemberObject(record, "fields").items()) {
      std::string text = StringValue(value, "fields", key);
      std::string name = platform::Utf8ToCp437(key);
      const engine::FieldDescriptor* field = table.FindField(name);
      if (field == nullptr) throw InputError("the table has no field \"" + key + "\"");
      if (field->Type() == kMemoType) continue;
      input.Fields.emplace_back(std::move(name), std::move(text));
    }
  }
  if (record.contains("memos")) {
    for (const auto& [key, value] : MemberObject(record, "memos").items()) {
      std::string text = StringValue(value, "memos", key);
      std::string name = platform::Utf8ToCp437(key);
      const engine::FieldDescriptor* field = table.FindField(name);
      if (field == nullptr || field->Type() != kMemoType) {
        throw InputError("the table has no memo field \"" + key + "\"");
      }
      if (table.Memo() == nullptr) throw InputError("the table has no memo file");
      std::string problem = MemoTextProblem(text);
      if (!problem.empty()) throw InputError("the memo \"" + key + "\" holds " + problem);
      input.Memos.emplace_back(std::move(name), std::move(text));
    }
  }
  return input;
}

void AppendRecordInput(const RecordInput& input, engine::DbfTable& table) {
  table.BlankRecord();
  for (const auto& [name, text] : input.Fields) table.PutTextByName(name, text);
  for (const auto& [name, text] : input.Memos) StoreMemoText(table, name, text);
  table.RecordBuffer()[0] = input.Deleted ? '*' : ' ';
  table.AppendRecord();
}

}  // namespace dbftool
