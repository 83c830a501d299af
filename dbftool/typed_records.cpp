/*
 * Converts field values between a table and JSON in both directions, with the field's value kind
 * choosing the JSON form. On the way out, a writer prepares its list of members once, then for the
 * table's current record reads each field as a typed value, swaps in the memo's content where
 * there is one, and appends the JSON text. On the way in, a JSON value is checked against the
 * field's kind, turned into a typed value and then into the text to store. The date, time and
 * base64 forms written on the way out are those accepted on the way in.
 */
#include "dbftool/typed_records.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <span>

#include "dbftool/base64.h"
#include "dbftool/json_writer.h"
#include "engine/convert/dates.h"
#include "engine/memo/memo_bytes.h"
#include "engine/table/dbf_table.h"

namespace dbftool {
namespace {

using Json = nlohmann::ordered_json;
using Kind = engine::FieldValue::Kind;

// Empty text is refused, and so are signs and spaces; Digits relies on this check having been made
// first.
bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Checks nothing itself: its callers pass two to four characters that IsDigits has accepted, so
// the int cannot overflow. Leading zeros are harmless: "0450" gives 450.
int Digits(std::string_view text) {
  int n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return n;
}

// "YYYY-MM-DD" of the day number `day`.
void AppendDate(std::string& out, int32_t day) {
  uint16_t month = 0, dayOfMonth = 0, year = 0;
  engine::DayToDate(day, month, dayOfMonth, year);
  char text[16];
  // The zero padding keeps the fixed positions that DateOf expects: the year 450 is written as
  // 0450.
  const int n = std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(year),
                              static_cast<unsigned>(month), static_cast<unsigned>(dayOfMonth));
  out.append(text, static_cast<std::size_t>(n));
}

// The day number of a real date written YYYY-MM-DD (year 0 from 1 March to 9999); `form` false
// when the text is not of that form, -1 when it is but names no day.
int32_t DateOf(std::string_view text, bool& form) {
  // The length is tested first, so the fixed positions after it exist when they are read.
  form = text.size() == 10 && text[4] == '-' && text[7] == '-' && IsDigits(text.substr(0, 4)) &&
         IsDigits(text.substr(5, 2)) && IsDigits(text.substr(8, 2));
  if (!form) return -1;
  const auto year = static_cast<uint16_t>(Digits(text.substr(0, 4)));
  const auto month = static_cast<uint16_t>(Digits(text.substr(5, 2)));
  const auto day = static_cast<uint16_t>(Digits(text.substr(8, 2)));
  // 2023-02-30 gets this far with `form` true and returns -1, which lets the caller tell an
  // impossible date from a malformed one.
  if (!engine::IsValidDate(month, day, year)) return -1;
  return engine::DayNumber(month, day, year);
}

// The milliseconds since midnight of HH:MM:SS or HH:MM:SS.mmm; -1 when it is no time of day.
int32_t TimeOf(std::string_view text) {
  // Only these two lengths pass, so a fraction has exactly three digits or is absent: 10:20:30.5
  // is refused. The test also makes the indexing below valid.
  if (text.size() != 8 && text.size() != 12) return -1;
  if (text[2] != ':' || text[5] != ':' || !IsDigits(text.substr(0, 2)) ||
      !IsDigits(text.substr(3, 2)) || !IsDigits(text.substr(6, 2))) {
    return -1;
  }
  int milliseconds = 0;
  if (text.size() == 12) {
    if (text[8] != '.' || !IsDigits(text.substr(9, 3))) return -1;
    milliseconds = Digits(text.substr(9, 3));
  }
  const int hours = Digits(text.substr(0, 2));
  const int minutes = Digits(text.substr(3, 2));
  const int seconds = Digits(text.substr(6, 2));
  // 24:00:00 and a leap second such as 23:59:60 are refused.
  if (hours > 23 || minutes > 59 || seconds > 59) return -1;
  // 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004. The largest result, 86399999,
  // fits easily in 32 bits.
  return ((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
}

// Each phrase completes the sentence that TypedFieldText begins with the field and the value
// shown, so it starts with a verb and has no full stop.
const char* Expected(Kind kind) {
  switch (kind) {
    case Kind::Boolean:
      return "is not true, false or null";
    case Kind::Integer:
      return "is not a whole number or null";
    case Kind::Decimal:
    case Kind::Double:
      return "is not a number or null";
    case Kind::Date:
      return "is not a date text (YYYY-MM-DD) or null";
    case Kind::DateTime:
      return "is not a date and time text (YYYY-MM-DDTHH:MM:SS.mmm) or null";
    case Kind::Bytes:
      return "is not {\"base64\": text} or null";
    case Kind::Text:
    case Kind::Null:
      break;
  }
  return "is not a text or null";
}

// The JSON value as the message that refuses it shows it.
std::string Shown(const InputValue& json) {
  // Shortening comes before quoting, so the closing quote is never cut off. Bytes that are not
  // valid UTF-8 are replaced; with the library's default handler the dump would throw while the
  // message is being built.
  if (json.Type == InputValue::Kind::Text) {
    return Json(Shortened(json.Text)).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return Shortened(json.Text);
}

// The bytes of {"base64": "..."} given as JSON text; false when it is not that object.
bool Base64Object(const std::string& jsonText, std::string& bytes) {
  // With exceptions turned off, bad JSON gives a discarded value, which is no object and so fails
  // the next test.
  const Json object = Json::parse(jsonText, nullptr, false);
  // `contains` has to come before the lookup, because operator[] on a const object must not be
  // given a missing key. An object with further members is refused, not read in part.
  if (!object.is_object() || object.size() != 1 || !object.contains("base64") ||
      !object["base64"].is_string()) {
    return false;
  }
  return DecodeBase64(object["base64"].get_ref<const std::string&>(), bytes);
}

}  // namespace

// Appends exactly one JSON value, with no separator, so the caller places commas and keys.
void AppendTypedValue(std::string& out, const engine::FieldValue& value) {
  char number[32];
  switch (value.Type) {
    case Kind::Null:
      out += "null";
      return;
    case Kind::Boolean:
      out += value.Boolean ? "true" : "false";
      return;
    case Kind::Integer:
      out.append(number, std::to_chars(number, number + sizeof number, value.Integer).ptr);
      return;
    case Kind::Decimal:
      // Copied without quotes or checks, so the text must already be a valid JSON number.
      out += value.Text;
      return;
    case Kind::Double:
      // JSON has no way to write infinity or NaN.
      if (!std::isfinite(value.Double)) {
        out += "null";
        return;
      }
      // Without a format, to_chars gives the shortest digits that read back as the same double; it
      // writes no terminating zero, hence the append up to the returned end.
      out.append(number, std::to_chars(number, number + sizeof number, value.Double).ptr);
      return;
    case Kind::Date:
      out += '"';
      AppendDate(out, value.Day);
      out += '"';
      return;
    case Kind::DateTime: {
      out += '"';
      AppendDate(out, value.Day);
      const int32_t ms = value.Millisecond;
      // 3723004 ms gives T01:02:03.004. The hours wrap at 24, so 86400000 ms would show as
      // T00:00:00.000 without moving the date on.
      const int n = std::snprintf(number, sizeof number, "T%02d:%02d:%02d.%03d", ms / 3600000 % 24,
                                  ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
      out.append(number, static_cast<std::size_t>(n));
      out += '"';
      return;
    }
    case Kind::Text:
      AppendJsonString(out, value.Text);
      return;
    case Kind::Bytes:
      out += "{\"base64\":\"";
      out += EncodeBase64(value.Text);
      out += "\"}";
      return;
  }
}

// `problem` is the only sign of failure: empty means the returned value counts, otherwise the
// value is a mere placeholder. Callers must test it before using the result.
engine::FieldValue TypedJsonValue(Kind kind, const InputValue& json, std::string& problem) {
  using JsonKind = InputValue::Kind;
  problem.clear();
  // Null is accepted for every kind, before the kind is looked at.
  if (json.Type == JsonKind::Null) return engine::FieldValue::Null();
  // The general refusal is set in advance, so a branch can simply return on a mismatch; each
  // successful path must clear it.
  problem = Expected(kind);
  switch (kind) {
    case Kind::Boolean:
      if (json.Type != JsonKind::Boolean) return {};
      problem.clear();
      return engine::FieldValue::OfBoolean(json.Boolean);
    case Kind::Integer: {
      if (json.Type != JsonKind::Number) return {};
      int64_t n = 0;
      const char* end = json.Text.data() + json.Text.size();
      auto [at, ec] = std::from_chars(json.Text.data(), end, n);
      if (ec == std::errc::result_out_of_range) {
        problem = "is beyond the whole numbers of 64 bits";
        return {};
      }
      // Parsing must use up the whole text: 1.0 and 1e3 stop after the first digit and are
      // refused, although their values are whole.
      if (ec != std::errc() || at != end) return {};
      problem.clear();
      return engine::FieldValue::OfInteger(n);
    }
    case Kind::Decimal:
      if (json.Type != JsonKind::Number) return {};
      problem.clear();
      // The number keeps its digits as written; passing it through a double here could change
      // them.
      return engine::FieldValue::OfDecimal(json.Text);
    case Kind::Double: {
      if (json.Type != JsonKind::Number) return {};
      double d = 0;
      const char* end = json.Text.data() + json.Text.size();
      auto [at, ec] = std::from_chars(json.Text.data(), end, d);
      if (ec != std::errc() || at != end) {
        problem = "is beyond the numbers of a double";
        return {};
      }
      problem.clear();
      return engine::FieldValue::OfDouble(d);
    }
    case Kind::Date:
    case Kind::DateTime: {
      if (json.Type != JsonKind::Text) return {};
      const std::string_view text = json.Text;
      bool form = false;
      // A shorter text is simply taken whole by substr and then fails the form test in DateOf.
      const int32_t day = DateOf(text.substr(0, 10), form);
      int32_t ms = 0;
      if (kind == Kind::DateTime) {
        // The length test guards the substr(11) below, which would throw on a text shorter than 11
        // characters.
        form = form && text.size() > 11 && text[10] == 'T';
        ms = form ? TimeOf(text.substr(11)) : -1;
        form = form && ms >= 0;
      } else {
        form = form && text.size() == 10;
      }
      // The form is judged before the day, since DateOf returns -1 for both failures. A time such
      // as 25:00:00 also counts as bad form.
      if (!form) {
        problem = kind == Kind::Date ? "is no date (YYYY-MM-DD)"
                                     : "is no date and time (YYYY-MM-DDTHH:MM:SS.mmm)";
        return {};
      }
      if (day < 0) {
        problem = "is no real date";
        return {};
      }
      problem.clear();
      return kind == Kind::Date ? engine::FieldValue::OfDate(day)
                                : engine::FieldValue::OfDateTime(day, ms);
    }
    case Kind::Bytes: {
      std::string bytes;
      // An object arrives as JSON text of the kind Other and is parsed only here.
      if (json.Type != JsonKind::Other || !Base64Object(json.Text, bytes)) return {};
      problem.clear();
      return engine::FieldValue::OfBytes(std::move(bytes));
    }
    case Kind::Text:
    case Kind::Null:
      break;
  }
  if (json.Type != JsonKind::Text) return {};
  problem.clear();
  return engine::FieldValue::OfText(json.Text);
}

std::string TypedFieldText(const engine::FieldDescriptor& field, const InputValue& json,
                           const InputOptions& options, int32_t& changed) {
  const Kind kind = engine::ValueKindOf(field);
  const auto refused = [&](const std::string& reason) {
    return InputError("the value of " + FieldLabel(field) + ", " + Shown(json) + ", " + reason);
  };
  std::string problem;
  const engine::FieldValue value = TypedJsonValue(kind, json, problem);
  if (!problem.empty()) throw refused(problem);
  // Null becomes an empty text, without going through StoredFieldText.
  if (value.Type == Kind::Null) return "";
  // A text takes the raw form's way into the table's code page, and its checks.
  if (kind == Kind::Text) return FieldValueText(field, json, options, changed);
  const engine::StoredText stored = engine::StoredFieldText(field, value);
  if (stored.Problem.empty()) return stored.Text;
  // --lenient fits what is too wide; a date that the field cannot hold stays refused.
  if (!options.Lenient || stored.Text.empty()) throw refused(stored.Problem);
  ++changed;
  return stored.Text;
}

// Settles once what is the same for all records: the order of members, their escaped keys and
// whether a memo has to be loaded. The descriptor pointers taken from the table are used again by
// each Append, so they must stay valid as long as the writer is used.
TypedRecordWriter::TypedRecordWriter(engine::DbfTable& table,
                                     const std::vector<engine::FieldNo>& fields)
    : table_(table) {
  std::map<std::string, std::size_t, std::less<>> places;
  for (engine::FieldNo n : fields) {
    const engine::FieldDescriptor* field = table.Field(n);
    Member member;
    member.Field = field;
    const char type = field->Type();
    // True only when the matching memo file is open; otherwise Append writes the value read from
    // the record itself.
    member.Memo =
        table.FoxPro() != nullptr
            ? (type == 'M' || type == 'G' || type == 'P' || type == 'W') && table.Fpt() != nullptr
            : type == 'M' && table.Memo() != nullptr;
    // A repeated name would give the object the same key twice. The first occurrence keeps its
    // place and the last supplies the value: fields A, B, A give two members, A read from the
    // third field, then B.
    auto [at, added] = places.emplace(std::string(field->Name()), members_.size());
    if (!added) {
      members_[at->second].Field = member.Field;
      members_[at->second].Memo = member.Memo;
      continue;
    }
    AppendJsonString(member.Key, field->Name());
    member.Key += ':';
    members_.push_back(std::move(member));
  }
}

// Writes the record the table currently stands on, so the caller moves the table before each call.
void TypedRecordWriter::Append(std::string& out) {
  const uint8_t* record = table_.RecordBuffer();
  AppendRecordStart(out, table_.RecordNumber(), table_.IsDeleted());
  bool first = true;
  for (const Member& member : members_) {
    if (!first) out += ',';
    first = false;
    out += member.Key;
    const engine::FoxProRecord* foxPro = table_.FoxPro();
    // Field numbers start at 1, the FoxPro field list at 0.
    const auto index = static_cast<std::size_t>(member.Field->Number() - 1);
    engine::FieldValue value =
        foxPro != nullptr && index < foxPro->Fields().size()
            ? foxPro->TypedValue(std::span<const uint8_t>(record, table_.RecordLength()), index,
                                 *member.Field)
            : engine::ReadFieldValue(*member.Field, record);
    // For a memo field the value read from the record serves only to tell whether it is null; if
    // not, the loaded memo replaces it, and a null one is never looked up.
    if (member.Memo && value.Type != Kind::Null && foxPro != nullptr) {
      // A text memo of an M field as its text, every other memo as its bytes.
      const engine::FptMemo memo = table_.LoadTypedMemo(std::string(member.Field->Name()));
      const bool text = member.Field->Type() == 'M' &&
                        !table_.FieldFacts(member.Field->Number()).Binary() &&
                        memo.Type == engine::fpt_type::kText;
      value = text ? engine::FieldValue::OfText(engine::MemoBytesToText(memo.Bytes))
                   : engine::FieldValue::OfBytes(memo.Bytes);
    } else if (member.Memo && value.Type != Kind::Null) {
      value = engine::FieldValue::OfText(LoadMemoText(table_, member.Field->Number()));
    }
    AppendTypedValue(out, value);
  }
  // Closes the objects that AppendRecordStart left open.
  out += "}}";
}

}  // namespace dbftool
