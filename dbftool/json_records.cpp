#include "dbftool/json_records.h"

#include <string_view>

#include "engine/convert/numbers.h"
#include "engine/convert/strings.h"
#include "engine/memo/memo_file.h"
#include "engine/table/dbf_table.h"
#include "platform/cp437.h"

namespace dbftool {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kMemoType = 'M';
constexpr char kCarriageReturn = '\x0D';
constexpr char kEndOfText = '\x1A';
constexpr char kSoftEndByte = static_cast<char>(engine::kSoftLineEnd);

// The field's name as the lookup by name compares it: the whole name area up to its first zero
// byte (11 characters when there is none).
std::string FullFieldName(const engine::FieldDescriptor& field) {
  return engine::BufferToText(field.Bytes.data(), engine::FieldDescriptor::kNameSize);
}

// Appends the pieces of one line that has no '\n'. A reader joins a soft-ended piece to the
// next one as it is when the piece ends with a blank or a hyphen, and with a blank otherwise.
void AddLinePieces(std::string_view line, std::vector<engine::TextLine>& lines) {
  while (line.size() > kMemoLineLimit) {
    std::size_t breakAt = line.substr(0, kMemoLineLimit).find_last_of(" -");
    std::size_t cut = kMemoLineLimit;
    std::size_t skip = 0;
    if (breakAt != std::string_view::npos) {
      cut = breakAt + 1;  // the piece ends with the blank or hyphen
    } else if (line[kMemoLineLimit] == ' ') {
      skip = 1;  // the blank right after a full piece is the one the reader puts back
    }
    lines.push_back({engine::kSoftLineEnd, std::string(line.substr(0, cut))});
    line.remove_prefix(cut + skip);
  }
  lines.push_back({engine::kHardLineEnd, std::string(line)});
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

std::string MemoText(const engine::StringCollection& lines) {
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) {
    const engine::TextLine* line = lines.Items()[i];
    if (line == nullptr) continue;
    text += line->Text;
    if (line->Ending != engine::kSoftLineEnd) text += '\n';
  }
  return text;
}

std::vector<engine::TextLine> MemoLines(const std::string& text) {
  std::vector<engine::TextLine> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    AddLinePieces(rest.substr(0, end), lines);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

std::string MemoTextProblem(const std::string& text) {
  for (char c : text) {
    if (c == kCarriageReturn) return "a carriage return, which a memo reads as a line end";
    if (c == kEndOfText) return "the character 1Ah, which a memo reads as the end of its text";
    if (c == kSoftEndByte) {
      return "the character " + platform::Cp437ToUtf8(std::string(1, c)) +
             " (8Dh), which a memo reads as a soft line end";
    }
  }
  return "";
}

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
      table.LoadMemo(name);
      memos[key] = platform::Cp437ToUtf8(MemoText(table.Memo()->Lines()));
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
  for (const auto& [name, text] : input.Memos) {
    engine::StringCollection& lines = table.Memo()->Lines();
    lines.FreeAll();
    for (const engine::TextLine& line : MemoLines(text)) lines.AddLine(line.Ending, line.Text);
    table.StoreMemo(name);
  }
  table.RecordBuffer()[0] = input.Deleted ? '*' : ' ';
  table.AppendRecord();
}

}  // namespace dbftool
