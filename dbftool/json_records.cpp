#include "dbftool/json_records.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <set>
#include <string_view>
#include <unordered_map>

#include "dbftool/base64.h"
#include "dbftool/json_writer.h"
#include "dbftool/memo_fields.h"
#include "dbftool/table_encoding.h"
#include "dbftool/typed_records.h"
#include "engine/convert/dates.h"
#include "engine/convert/numbers.h"
#include "engine/convert/strings.h"
#include "engine/memo/memo_bytes.h"
#include "engine/memo/memo_file.h"
#include "engine/table/dbase7_fields.h"
#include "engine/table/dbf_table.h"
#include "engine/table/field_values.h"
#include "platform/ascii.h"
#include "platform/cp437.h"

namespace dbftool {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kMemoType = 'M';
constexpr std::size_t kShownBytes = 40;  // of a value or a name in a message

// Where a text longer than kShownBytes is cut for a message: after at most that many bytes, at
// the start of a UTF-8 character.
std::size_t CutPoint(std::string_view text) {
  std::size_t end = kShownBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// A text value as messages quote it: as given (UTF-8, or the table's bytes when raw), in its
// JSON form (control characters escaped, invalid UTF-8 as U+FFFD), cut after 40 bytes. Only the
// start of the text is converted: a value of any length costs as little as a short one.
std::string Quoted(const std::string& given, bool raw) {
  const std::string start = given.substr(0, kShownBytes + 8);
  std::string text = raw ? CurrentTableText().ForMessage(start) : start;
  const bool cut = text.size() > kShownBytes;
  if (cut) text.resize(CutPoint(text));
  std::string shown = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  if (cut) shown.insert(shown.size() - 1, "...");
  return shown;
}

// Builds the error without throwing it; callers write `throw Refused(...)`. A text abc for a
// numeric field QTY of width 5 reads: the value of QTY (N 5), "abc", is no number.
InputError Refused(const engine::FieldDescriptor& field, const std::string& shown,
                   const std::string& reason) {
  return InputError("the value of " + FieldLabel(field) + ", " + shown + ", " + reason);
}

// The text in the table's code page: raw texts are that already; UTF-8 must be valid and each
// of its characters must have a form in the page. Empty when it converts, else what is wrong;
// `bytes` then holds the replacing conversion (a '?' for each character the page lacks).
std::string ToTableBytes(const std::string& text, bool raw, std::string& bytes) {
  if (raw) {
    bytes = text;
    return "";
  }
  return CurrentTableText().FromUtf8(text, bytes);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// YYYYMMDD of a real date (or of eight zeros, an empty date) given as YYYYMMDD or YYYY-MM-DD;
// empty when the text has neither form,
// `notReal` when it has one but names no day of the engine's calendar (engine::IsRecordDate).
std::string DateText(const std::string& text, bool& notReal) {
  notReal = false;
  std::string digits;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    digits = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  } else if (text.size() == 8) {
    digits = text;
  } else {
    return "";
  }
  for (char c : digits) {
    if (!IsDigit(c)) return "";
  }
  // Eight zeros: how several writers (GDAL among them) leave a date empty; kept as they are.
  if (digits == "00000000") return digits;
  notReal = !engine::IsRecordDate(digits);
  return digits;
}

// T, F, Y, N (stored in upper case), ? (not set), true and false in any case; empty otherwise.
std::string LogicalText(const std::string& text) {
  if (text.size() == 1) {
    const char c = platform::AsciiUpper(text[0]);
    if (c == 'T' || c == 'F' || c == 'Y' || c == 'N' || c == '?') return std::string(1, c);
    return "";
  }
  const std::string upper = engine::UpperCase(text);
  if (upper == "TRUE") return "T";
  if (upper == "FALSE") return "F";
  return "";
}

const char* const kNoLogical = "is no logical (T, F, Y or N in either case, true or false)";

}  // namespace

std::string FieldLabel(const engine::FieldDescriptor& field) {
  std::string label = CurrentTableText().ForMessage(engine::TrimRight(std::string(field.Name()))) +
                      " (" + std::string(1, field.Type());
  switch (field.Type()) {
    case 'D':
    case 'L':
    case 'M':
      break;
    case 'N':
    case 'F':
      label += " " + std::to_string(field.Width());
      if (field.Decimals() > 0) label += "." + std::to_string(field.Decimals());
      break;
    default:
      label += " " + std::to_string(field.Width());
  }
  return label + ")";
}

std::string Shortened(const std::string& text) {
  if (text.size() <= kShownBytes) return text;
  return text.substr(0, CutPoint(text)) + "...";
}

namespace {

// The value of a dBASE 7 binary field (I, +, O, @) as its canonical text: the one that the
// engine's put turns into the field's bytes.
std::string BinaryValueText(const engine::FieldDescriptor& field, const InputValue& value,
                            const InputOptions& options) {
  using Kind = InputValue::Kind;
  const char type = field.Type();
  if (value.Type != Kind::Text && value.Type != Kind::Number) {
    throw Refused(field, value.Text, "is not a number or a text");
  }
  const std::string shown =
      value.Type == Kind::Text ? Quoted(value.Text, options.Raw) : Shortened(value.Text);
  const std::string text = engine::TrimRight(engine::TrimLeft(value.Text));
  std::vector<uint8_t> bytes(engine::dbase7::BinaryWidth(type));
  if (text.empty()) return "";
  if (!engine::dbase7::ParseFieldText(type, text, bytes)) {
    throw Refused(field, shown,
                  type == '@'   ? "is no timestamp (YYYY-MM-DDTHH:MM:SS.mmm or milliseconds)"
                  : type == 'O' ? "is no number"
                                : "is no whole number from -2147483647 to 2147483647");
  }
  return engine::dbase7::FieldText(type, bytes);
}

InputValue NumberValue(double number) {
  InputValue v;
  v.Type = InputValue::Kind::Number;
  char text[400];
  auto [end, ec] = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed);
  v.Text = ec == std::errc() ? std::string(text, end) : Json(number).dump();
  return v;
}

}  // namespace

InputValue JsonValue(const Json& value) {
  InputValue v;
  if (value.is_string()) {
    v.Text = value.get<std::string>();
  } else if (value.is_boolean()) {
    v.Type = InputValue::Kind::Boolean;
    v.Boolean = value.get<bool>();
    v.Text = v.Boolean ? "true" : "false";
  } else if (value.is_number_unsigned()) {
    v.Type = InputValue::Kind::Number;
    v.Text = std::to_string(value.get<uint64_t>());
  } else if (value.is_number_integer()) {
    v.Type = InputValue::Kind::Number;
    v.Text = std::to_string(value.get<int64_t>());
  } else if (value.is_number_float()) {
    v = NumberValue(value.get<double>());
  } else if (value.is_null()) {
    v.Type = InputValue::Kind::Null;
  } else {
    v.Type = InputValue::Kind::Other;
    v.Text = Shortened(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  return v;
}

std::string FieldValueText(const engine::FieldDescriptor& field, const InputValue& value,
                           const InputOptions& options, int32_t& changed) {
  using Kind = InputValue::Kind;
  const char type = field.Type();
  const int width = field.Width();
  if (value.Type == Kind::Null) return "";
  if (field.Binary) return BinaryValueText(field, value, options);
  const bool numeric = type == 'N' || type == 'F';
  const bool isText = value.Type == Kind::Text;
  if (value.Type == Kind::Other || (value.Type == Kind::Number && !numeric) ||
      (value.Type == Kind::Boolean && type != 'L')) {
    throw Refused(field, value.Text,
                  numeric       ? "is not a number or a text"
                  : type == 'L' ? "is not a Boolean or a text"
                                : "is not a text");
  }
  std::string text;
  std::string problem = isText ? ToTableBytes(value.Text, options.Raw, text) : "";
  if (!isText) text = value.Text;
  const std::string shown = isText ? Quoted(value.Text, options.Raw) : Shortened(value.Text);
  std::string stored;
  if (problem.empty() && (numeric || type == 'D' || type == 'L')) {
    const std::string trimmed = engine::TrimRight(engine::TrimLeft(text));
    if (numeric) {
      bool tooWide = false;
      stored = trimmed.empty()
                   ? ""
                   : engine::DecimalFieldText(trimmed, width, field.Decimals(), tooWide);
      if (!trimmed.empty() && stored.empty()) problem = "is no number";
      if (tooWide) problem = "does not fit in " + std::to_string(width) + " characters";
    } else if (type == 'D') {
      bool notReal = false;
      stored = trimmed.empty() ? "" : DateText(trimmed, notReal);
      if (!trimmed.empty() && stored.empty()) problem = "is no date (YYYYMMDD or YYYY-MM-DD)";
      if (notReal) problem = "is no real date";
    } else {
      stored = value.Type == Kind::Boolean ? (value.Boolean ? "T" : "F") : LogicalText(trimmed);
      if (!trimmed.empty() && stored.empty()) problem = kNoLogical;
    }
  } else if (problem.empty()) {
    // Blanks past the width are the field's own padding.
    const auto fieldWidth = static_cast<std::size_t>(width);
    std::size_t length = text.size();
    if (length > fieldWidth && text.find_first_not_of(' ', fieldWidth) == std::string::npos) {
      length = fieldWidth;
    }
    if (length > fieldWidth) {
      const TableText& page = CurrentTableText();
      problem =
          page.Encoding().SingleByte()
              ? "has " + std::to_string(length) + " characters, more than " + std::to_string(width)
              : "takes " + std::to_string(length) + " bytes in code page " +
                    std::string(page.Page().Name) + ", more than " + std::to_string(width);
    } else {
      text.resize(length);
      return text;
    }
  }
  if (problem.empty()) return stored;
  if (!options.Lenient) throw Refused(field, shown, problem);
  ++changed;
  // The engine's fitting: cut to the width, '?' for what the page lacks; a character of several
  // bytes is not cut in two.
  const TableText& page = CurrentTableText();
  if (page.Encoding().SingleByte()) return text;
  return page.Fitted(std::move(text), static_cast<std::size_t>(width));
}

std::string FoxProValueText(engine::DbfTable& table, const engine::FieldDescriptor& field,
                            const InputValue& value, const InputOptions& options, int32_t& changed,
                            bool& null) {
  using Kind = InputValue::Kind;
  null = false;
  const auto index = static_cast<std::size_t>(field.Number() - 1);
  if (index >= table.FoxPro()->Fields().size())
    return FieldValueText(field, value, options, changed);
  const engine::FoxProField& f = table.FoxPro()->Fields()[index];
  if (value.Type == Kind::Null) {
    null = f.Facts.Nullable();
    return "";  // a null, or the blank of a field that is not nullable
  }
  if (!f.BinaryCoded && !f.Facts.VarLength()) return FieldValueText(field, value, options, changed);
  if (value.Type == Kind::Other || value.Type == Kind::Boolean) {
    throw Refused(field, value.Text, "is not a number or a text");
  }
  const bool isText = value.Type == Kind::Text;
  std::string text;
  const std::string problem = isText ? ToTableBytes(value.Text, options.Raw, text) : "";
  if (!isText) text = value.Text;
  const std::string shown = isText ? Quoted(value.Text, options.Raw) : Shortened(value.Text);
  if (!problem.empty()) throw Refused(field, shown, problem);
  if (!f.Facts.VarLength()) text = engine::TrimRight(engine::TrimLeft(text));
  // Tried on a copy of the record: the field's own check, nothing of the table changed.
  std::vector<uint8_t> scratch(table.RecordBuffer(), table.RecordBuffer() + table.RecordLength());
  const std::string why = table.FoxPro()->Put(scratch, index, text);
  if (!why.empty()) throw Refused(field, shown, why);
  return text;
}

std::string FoxProTypedValueText(engine::DbfTable& table, const engine::FieldDescriptor& field,
                                 const InputValue& value, const InputOptions& options,
                                 int32_t& changed, bool& null) {
  using Kind = InputValue::Kind;
  null = false;
  const auto index = static_cast<std::size_t>(field.Number() - 1);
  if (index >= table.FoxPro()->Fields().size())
    return TypedFieldText(field, value, options, changed);
  const engine::FoxProField& f = table.FoxPro()->Fields()[index];
  if (value.Type == Kind::Null) {
    null = f.Facts.Nullable();
    return "";
  }
  if (!f.BinaryCoded && !f.Facts.VarLength()) return TypedFieldText(field, value, options, changed);
  const char type = f.Facts.Type;
  if (type == 'Q') throw Refused(field, value.Text, "is varbinary, which --typed does not write");
  const bool number = type == 'I' || type == 'B' || type == 'Y';
  if (number ? value.Type != Kind::Number : value.Type != Kind::Text) {
    throw Refused(field, value.Text, number ? "is not a number or null" : "is not a text or null");
  }
  return FoxProValueText(table, field, value, options, changed, null);
}

void RefuseFoxProObjectMemo(const engine::FieldDescriptor& field) {
  const char type = field.Type();
  throw InputError("the field " + FieldLabel(field) + " holds " +
                   (type == 'G'   ? "OLE objects"
                    : type == 'P' ? "pictures"
                                  : "blobs") +
                   ", which this program does not write");
}

std::string MemoValueText(const engine::FieldDescriptor& field, const InputValue& value,
                          const InputOptions& options, int32_t& changed) {
  if (value.Type == InputValue::Kind::Null) return "";
  if (value.Type != InputValue::Kind::Text) throw Refused(field, value.Text, "is not a text");
  std::string text;
  std::string problem = ToTableBytes(value.Text, options.Raw, text);
  if (!problem.empty()) {
    if (!options.Lenient) throw Refused(field, Quoted(value.Text, options.Raw), problem);
    ++changed;
  }
  problem = MemoTextProblem(text);
  if (!problem.empty()) throw Refused(field, Quoted(value.Text, options.Raw), "holds " + problem);
  return text;
}

std::string LoadMemoText(engine::DbfTable& table, engine::FieldNo n) {
  if (table.Memo() == nullptr || engine::MemoBlockOf(table.GetTextByNumber(n)) == 0) return "";
  return ReadMemoText(table, table.FieldName(n));
}

Json RecordToJson(engine::DbfTable& table) {
  std::vector<engine::FieldNo> all;
  for (engine::FieldNo n = 1; n <= table.NumFields(); ++n) all.push_back(n);
  return RecordToJson(table, all);
}

Json RecordToJson(engine::DbfTable& table, const std::vector<engine::FieldNo>& numbers) {
  Json fields = Json::object();
  Json memos = Json::object();
  for (engine::FieldNo n : numbers) {
    const std::string raw = table.GetTextByNumber(n);
    const TableText& text = CurrentTableText();
    const std::string key = text.ToUtf8(table.FieldName(n));
    if (table.IsNullByNumber(n)) {
      fields[key] = nullptr;
      continue;
    }
    fields[key] = text.ToUtf8(raw);
    if (table.FoxPro() != nullptr) {
      const char type = table.FieldType(n);
      const bool memoField = type == 'M' || type == 'G' || type == 'P' || type == 'W';
      if (!memoField || table.Fpt() == nullptr || engine::MemoBlockOf(raw) == 0) continue;
      const engine::FptMemo memo = table.LoadTypedMemo(table.FieldName(n));
      // A text memo of an M field as its text; every other memo (of G, P, W fields, and of M
      // fields that are binary or hold a memo of another type) as its bytes in base64.
      if (type == 'M' && !table.FieldFacts(n).Binary() && memo.Type == engine::fpt_type::kText) {
        memos[key] = text.ToUtf8(engine::MemoBytesToText(memo.Bytes));
      } else {
        memos[key] = Json{{"base64", EncodeBase64(memo.Bytes)}};
      }
      continue;
    }
    if (table.FieldType(n) == kMemoType && table.Memo() != nullptr &&
        engine::MemoBlockOf(raw) != 0) {
      memos[key] = text.ToUtf8(LoadMemoText(table, n));
    }
  }
  Json record = Json::object();
  record["recno"] = table.RecordNumber();
  record["deleted"] = table.IsDeleted();
  record["fields"] = std::move(fields);
  record["memos"] = std::move(memos);
  return record;
}

RecordJsonWriter::RecordJsonWriter(engine::DbfTable& table,
                                   const std::vector<engine::FieldNo>& fields)
    : table_(table), fields_(fields) {
  std::set<std::string> names;
  for (engine::FieldNo n : fields) {
    const engine::FieldDescriptor& field = *table.Field(n);
    Member member;
    const std::string name = std::string(field.Name());
    repeatedName_ = repeatedName_ || !names.insert(name).second;
    AppendJsonString(member.Key, name);
    member.Key += ':';
    member.Number = n;
    member.Offset = field.Offset();
    member.Width = field.Width();
    member.Memo = field.Type() == kMemoType && table.Memo() != nullptr;
    member.Binary = field.Binary;
    hasMemos_ = hasMemos_ || member.Memo;
    members_.push_back(std::move(member));
  }
}

void RecordJsonWriter::Append(std::string& out) {
  // FoxPro fields are texts only by their kind: not straight from the record's bytes.
  if (repeatedName_ || table_.FoxPro() != nullptr) {
    out += RecordToJson(table_, fields_).dump();
    return;
  }
  const char* record = reinterpret_cast<const char*>(table_.RecordBuffer());
  AppendRecordStart(out, table_.RecordNumber(), table_.IsDeleted());
  bool first = true;
  for (const Member& member : members_) {
    if (!first) out += ',';
    first = false;
    out += member.Key;
    if (member.Binary) {
      AppendJsonString(out, table_.GetTextByNumber(member.Number));
    } else {
      AppendJsonString(out, std::string_view(record + member.Offset, member.Width));
    }
  }
  out += "},\"memos\":{";
  if (hasMemos_) {
    first = true;
    for (const Member& member : members_) {
      if (!member.Memo ||
          engine::MemoBlockOf(std::string(record + member.Offset, member.Width)) == 0) {
        continue;
      }
      if (!first) out += ',';
      first = false;
      out += member.Key;
      AppendJsonString(out, LoadMemoText(table_, member.Number));
    }
  }
  out += "}}";
}

RecordInput ParseRecordLine(const std::string& line, engine::DbfTable& table) {
  int32_t changed = 0;
  return ParseRecordLine(line, table, InputOptions{}, changed);
}

namespace {

constexpr int kMaxNesting = 100;  // arrays and objects inside each other

// One input line read as the events of the JSON parser, without building its document: of the
// record object it keeps what append looks at, the kind of each member, the Boolean of "deleted"
// and the values under "fields" and "memos" (a text moved out of the parser, not copied); of an
// array or an object given as a value, the start of its JSON text for the message that refuses
// it. Whatever the line holds costs a small multiple of its length, in one pass.
//
// A member given twice at the top stops the reading in strict input; with --lenient the last one
// counts, at the place of the first, as everywhere else (the same key twice under "fields" or
// "memos" keeps the last value).
class RecordLineReader {
 public:
  struct Member {
    std::string Key;
    InputValue Value;
  };
  struct Section {
    bool Given = false;
    bool IsObject = false;
    std::vector<Member> Members;
    std::unordered_map<std::string, std::size_t> Index;  // lenient input only
  };
  struct TopMember {
    std::string Key;
    InputValue::Kind Type = InputValue::Kind::Other;
    bool Boolean = false;
  };

  // `typed`: numbers as written, and an array or an object given as a value whole.
  RecordLineReader(bool lenient, bool typed) : lenient_(lenient), typed_(typed) {}

  // What was read: whether the line is an object at all, its members in order, its sections.
  bool IsObject() const { return rootObject_; }
  const std::vector<TopMember>& Members() const { return top_; }
  Section& Fields() { return fields_; }
  Section& Memos() { return memos_; }
  // Why the reading stopped (a parse error, a member given twice, too deep a nesting).
  const std::string& Problem() const { return problem_; }

  // The parser's events (nlohmann::json_sax).
  bool null() { return Scalar({InputValue::Kind::Null, "", false}, "null"); }
  bool boolean(bool b) {
    const char* text = b ? "true" : "false";
    return Scalar({InputValue::Kind::Boolean, text, b}, text);
  }
  bool number_integer(Json::number_integer_t n) { return Number(std::to_string(n)); }
  bool number_unsigned(Json::number_unsigned_t n) { return Number(std::to_string(n)); }
  bool number_float(Json::number_float_t n, const std::string& written) {
    if (inner_ != 0) return Scalar({}, typed_ ? written : Json(n).dump());
    if (typed_) return Number(written);
    return Scalar(NumberValue(n), "");
  }
  bool string(std::string& text) {
    if (inner_ != 0) return Scalar({}, JsonText(text));
    return Scalar(InputValue::OfText(std::move(text)), "");
  }
  bool binary(Json::binary_t& /*never in JSON text*/) { return true; }
  bool start_object(std::size_t /*unknown*/) { return Open(true); }
  bool start_array(std::size_t /*unknown*/) { return Open(false); }
  bool end_object() { return Close('}'); }
  bool end_array() { return Close(']'); }
  bool key(std::string& key) {
    if (inner_ != 0) {
      if (capture_ != nullptr) {
        if (needComma_.back()) Capture(",");
        needComma_.back() = true;
        Capture(JsonText(key) + ":");
        afterKey_ = true;
      }
    } else if (depth_ == 1) {
      topKey_ = std::move(key);
    } else {
      sectionKey_ = std::move(key);
    }
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& token,
                   const nlohmann::detail::exception& e) {
    if (e.id == 406) return Stop("the number " + Shortened(token) + " is out of range");
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 3: ..." without its tag,
    // the token it last read cut as values are.
    std::size_t tagEnd = what.find("] ");
    if (tagEnd != std::string::npos) what.erase(0, tagEnd + 2);
    const std::string quoted = "'" + token + "'";
    if (token.size() > kShownBytes && what.size() >= quoted.size() &&
        what.compare(what.size() - quoted.size(), quoted.size(), quoted) == 0) {
      what.replace(what.size() - quoted.size(), quoted.size(), "'" + Shortened(token) + "'");
    }
    return Stop("not valid JSON: " + what);
  }

 private:
  std::string JsonText(const std::string& text) const {
    return Json(typed_ ? text : text.substr(0, kShownBytes + 8))
        .dump(-1, ' ', false, Json::error_handler_t::replace);
  }

  bool Stop(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }

  bool Number(std::string text) {
    if (inner_ != 0) return Scalar({}, text);
    return Scalar({InputValue::Kind::Number, std::move(text), false}, "");
  }

  // A value that is no array or object; `json` is its JSON text where one is being captured.
  bool Scalar(InputValue value, const std::string& json) {
    if (inner_ != 0) {
      if (capture_ != nullptr) {
        BeforeValue();
        Capture(json);
      }
      return true;
    }
    if (depth_ == 0) return true;  // the line is no object
    if (depth_ == 1) return TopValue(value.Type, value.Boolean, false);
    SectionValue(std::move(value));
    return true;
  }

  bool Open(bool object) {
    if (depth_ == kMaxNesting) {
      return Stop("arrays and objects nested more than " + std::to_string(kMaxNesting) + " deep");
    }
    ++depth_;
    if (inner_ != 0) {
      if (capture_ != nullptr) {
        BeforeValue();
        Capture(object ? "{" : "[");
        needComma_.push_back(false);
      }
      return true;
    }
    if (depth_ == 1) {
      rootObject_ = object;
      if (!object) inner_ = depth_;  // skipped: the line is no object
    } else if (depth_ == 2) {
      if (!TopValue(InputValue::Kind::Other, false, object)) return false;
      if (section_ == nullptr) inner_ = depth_;  // skipped: a member that append does not read
    } else {
      // A field's value that is an array or an object: its start, for the message.
      InputValue& value = SectionValue({InputValue::Kind::Other, "", false});
      capture_ = &value.Text;
      capture_->assign(object ? "{" : "[");
      needComma_.assign(1, false);
      inner_ = depth_;
    }
    return true;
  }

  bool Close(char bracket) {
    if (inner_ != 0 && capture_ != nullptr) {
      Capture(std::string(1, bracket));
      needComma_.pop_back();
    }
    if (depth_ == inner_) {
      if (capture_ != nullptr && !typed_) *capture_ = Shortened(*capture_);
      capture_ = nullptr;
      inner_ = 0;
    } else if (inner_ == 0 && depth_ == 2) {
      section_ = nullptr;
    }
    --depth_;
    return true;
  }

  // A member of the record object, under topKey_; an object under "fields" or "memos" becomes
  // the section that the next keys fill.
  bool TopValue(InputValue::Kind type, bool boolean, bool object) {
    Section* section = topKey_ == "fields" ? &fields_ : topKey_ == "memos" ? &memos_ : nullptr;
    auto [at, added] = topIndex_.emplace(topKey_, top_.size());
    if (!added && !lenient_)
      return Stop("the member \"" + Shortened(topKey_) + "\" is named twice");
    if (added) top_.push_back({topKey_, type, boolean});
    top_[at->second].Type = type;
    top_[at->second].Boolean = boolean;
    if (section != nullptr) {
      *section = Section{};
      section->Given = true;
      section->IsObject = object;
      if (object) section_ = section;
    }
    return true;
  }

  // A value under "fields" or "memos", under sectionKey_.
  InputValue& SectionValue(InputValue value) {
    std::vector<Member>& members = section_->Members;
    if (lenient_) {
      auto [at, added] = section_->Index.emplace(sectionKey_, members.size());
      if (!added) return members[at->second].Value = std::move(value);
    }
    members.push_back({std::move(sectionKey_), std::move(value)});
    return members.back().Value;
  }

  void BeforeValue() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (needComma_.back()) Capture(",");
    needComma_.back() = true;
  }

  void Capture(const std::string& json) {
    if (typed_ || capture_->size() <= kShownBytes) *capture_ += json;
  }

  bool lenient_;
  bool typed_;
  int depth_ = 0;  // arrays and objects open
  bool rootObject_ = false;
  std::vector<TopMember> top_;
  std::unordered_map<std::string, std::size_t> topIndex_;
  Section fields_, memos_;
  Section* section_ = nullptr;  // the section whose object is open at depth 2
  std::string topKey_, sectionKey_;
  int inner_ = 0;                   // the depth of an array or object whose content is not read
  std::string* capture_ = nullptr;  // where its JSON text goes (null: skipped)
  std::vector<bool> needComma_;     // per array or object open inside it
  bool afterKey_ = false;
  std::string problem_;
};

}  // namespace

namespace {

RecordInput CheckRecordLine(RecordLineReader& reader, engine::DbfTable& table,
                            const InputOptions& options, int32_t& changed);

void ReadRecordLine(const std::string& line, RecordLineReader& reader) {
  if (!Json::sax_parse(line, &reader, Json::input_format_t::json, true, false)) {
    throw InputError(reader.Problem());
  }
}

}  // namespace

RecordInput ParseRecordLine(const std::string& line, engine::DbfTable& table,
                            const InputOptions& options, int32_t& changed) {
  RecordLineReader reader(options.Lenient, options.Typed);
  ReadRecordLine(line, reader);
  return CheckRecordLine(reader, table, options, changed);
}

RecordInput ParseRecordLine(std::string&& line, engine::DbfTable& table,
                            const InputOptions& options, int32_t& changed) {
  RecordLineReader reader(options.Lenient, options.Typed);
  ReadRecordLine(line, reader);
  // What the record needs is in the reader now: a long line leaves before it is checked.
  constexpr std::size_t kKept = std::size_t{1} << 20;
  if (line.capacity() > kKept) std::string().swap(line);
  return CheckRecordLine(reader, table, options, changed);
}

namespace {

RecordInput CheckRecordLine(RecordLineReader& reader, engine::DbfTable& table,
                            const InputOptions& options, int32_t& changed) {
  if (!reader.IsObject()) throw InputError("not a JSON object");

  RecordInput input;
  for (const RecordLineReader::TopMember& member : reader.Members()) {
    const std::string& key = member.Key;
    if (key == "memos" && options.Typed) {
      throw InputError(
          "\"memos\" is a member of the raw form: in the typed form a memo is the "
          "value of its field");
    }
    if (key == "recno" || key == "fields" || key == "memos") continue;
    if (key == "deleted") {
      if (member.Type != InputValue::Kind::Boolean) {
        throw InputError("\"deleted\" is not true or false");
      }
      input.Deleted = member.Boolean;
      continue;
    }
    throw InputError("unknown member \"" + Shortened(key) + "\"");
  }
  const auto named = [&options](std::set<const engine::FieldDescriptor*>& seen,
                                const engine::FieldDescriptor* field, const std::string& key) {
    if (!seen.insert(field).second && !options.Lenient) {
      throw InputError("the field \"" + Shortened(key) + "\" is named twice");
    }
  };
  RecordLineReader::Section& fields = reader.Fields();
  if (fields.Given) {
    if (!fields.IsObject) throw InputError("\"fields\" is not an object");
    std::set<const engine::FieldDescriptor*> seen;
    for (RecordLineReader::Member& member : fields.Members) {
      std::string name = CurrentTableText().FromUtf8Replacing(member.Key);
      const engine::FieldDescriptor* field = table.FindField(name);
      if (field == nullptr) {
        throw InputError("the table has no field \"" + Shortened(member.Key) + "\"");
      }
      named(seen, field, member.Key);
      if (options.Typed && field->Type() == kMemoType) {
        if (member.Value.Type == InputValue::Kind::Null) continue;
        if (member.Value.Type != InputValue::Kind::Text) {
          throw Refused(*field, Shortened(member.Value.Text), "is not a text or null");
        }
        if (!table.HasMemoFile()) throw InputError("the table has no memo file");
        input.Memos.emplace_back(std::move(name),
                                 MemoValueText(*field, member.Value, options, changed));
        member.Value = {};
        continue;
      }
      if (field->Type() == kMemoType) continue;
      if (table.FoxPro() != nullptr) {
        const char type = field->Type();
        if (type == 'G' || type == 'P' || type == 'W') {
          // Typed, the value is the memo itself: not written; raw, a block number, as for M.
          if (options.Typed && member.Value.Type != InputValue::Kind::Null) {
            RefuseFoxProObjectMemo(*field);
          }
          continue;
        }
        bool null = false;
        std::string text =
            options.Typed
                ? FoxProTypedValueText(table, *field, member.Value, options, changed, null)
                : FoxProValueText(table, *field, member.Value, options, changed, null);
        if (null) {
          input.Nulls.push_back(std::move(name));
        } else {
          input.Fields.emplace_back(std::move(name), std::move(text));
        }
        member.Value = {};
        continue;
      }
      if (options.Typed) {
        input.Fields.emplace_back(std::move(name),
                                  TypedFieldText(*field, member.Value, options, changed));
        member.Value = {};
        continue;
      }
      input.Fields.emplace_back(std::move(name),
                                FieldValueText(*field, member.Value, options, changed));
      member.Value = {};  // what it held is in the record now
    }
  }
  RecordLineReader::Section& memos = reader.Memos();
  if (memos.Given) {
    if (!memos.IsObject) throw InputError("\"memos\" is not an object");
    std::set<const engine::FieldDescriptor*> seen;
    for (RecordLineReader::Member& member : memos.Members) {
      std::string name = CurrentTableText().FromUtf8Replacing(member.Key);
      const engine::FieldDescriptor* field = table.FindField(name);
      const char type = field == nullptr ? '\0' : field->Type();
      if (table.FoxPro() != nullptr && (type == 'G' || type == 'P' || type == 'W')) {
        RefuseFoxProObjectMemo(*field);
      }
      if (field == nullptr || field->Type() != kMemoType) {
        throw InputError("the table has no memo field \"" + Shortened(member.Key) + "\"");
      }
      named(seen, field, member.Key);
      if (!table.HasMemoFile()) throw InputError("the table has no memo file");
      input.Memos.emplace_back(std::move(name),
                               MemoValueText(*field, member.Value, options, changed));
      member.Value = {};
    }
  }
  return input;
}

}  // namespace

void AppendRecordInput(const RecordInput& input, engine::DbfTable& table) {
  table.BlankRecord();
  for (const auto& [name, text] : input.Fields) table.PutTextByName(name, text);
  for (const std::string& name : input.Nulls) {
    (void)table.PutValueByNumber(table.FindField(name)->Number(), std::nullopt);
  }
  for (const auto& [name, text] : input.Memos) StoreMemoText(table, name, text);
  table.RecordBuffer()[0] = input.Deleted ? '*' : ' ';
  table.AppendRecord();
}

}  // namespace dbftool
