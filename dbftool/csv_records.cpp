/*
 * Turns table records into CSV rows and CSV rows back into record input. On the way out, CsvValue
 * renders one field of the table's current record and CsvRow quotes and joins such values. On the
 * way in, CsvReader::Next splits lines into values, a CsvColumns built from the header row ties
 * each position to a field descriptor, and its Record checks the values of a later row against
 * those descriptors. Bad input of either kind ends in InputError, and nothing here writes to the
 * table.
 */
#include "dbftool/csv_records.h"

#include <algorithm>
#include <set>

#include "dbftool/base64.h"
#include "dbftool/table_encoding.h"
#include "engine/convert/strings.h"
#include "engine/memo/memo_bytes.h"
#include "engine/table/dbf_table.h"

namespace dbftool {
namespace {

bool NeedsQuotes(const std::string& value) {
  return value.find_first_of(",\"\r\n") != std::string::npos;
}

// True for an empty text as well, so the caller checks the length first.
bool AllDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The deletion column checked as a logical field of that name.
engine::FieldDescriptor DeletionField() {
  engine::FieldDescriptor field;
  engine::TextToBuffer(kDeletedColumn, field.Bytes.data(), engine::FieldDescriptor::kNameSize);
  // In a DBF field descriptor byte 11 is the type and byte 16 the width: a logical field one
  // character wide.
  field.Bytes[11] = 'L';
  field.Bytes[16] = 1;
  return field;
}

}  // namespace

std::string CsvRow(const std::vector<std::string>& values) {
  if (values.size() == 1 && values[0].empty()) return "\"\"\r\n";
  std::string row;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) row += ',';
    const std::string& value = values[i];
    if (!NeedsQuotes(value)) {
      row += value;
      continue;
    }
    row += '"';
    for (char c : value) {
      if (c == '"') row += '"';
      row += c;
    }
    row += '"';
  }
  return row + "\r\n";
}

std::string CsvValue(engine::DbfTable& table, engine::FieldNo n) {
  const std::string raw = table.GetTextByNumber(n);
  if (table.FoxPro() != nullptr) {
    // A null and a blank both come out as an empty value, so the difference is lost in CSV.
    if (table.IsNullByNumber(n)) return "";
    switch (table.FieldType(n)) {
      case 'I':
      case 'B':
      case 'Y':
      case 'T':
      case 'V':
      case 'Q':
        return raw;  // their texts are exact
      case 'M':
      case 'G':
      case 'P':
      case 'W': {
        // Block 0 means that the record has no memo; testing it here keeps LoadTypedMemo for
        // records that link to one.
        if (table.Fpt() == nullptr || engine::MemoBlockOf(raw) == 0) return "";
        const engine::FptMemo memo = table.LoadTypedMemo(table.FieldName(n));
        // Only a text memo in a non-binary M field is shown as text. Whatever else the memo file
        // holds may be arbitrary bytes, which base64 carries through CSV unharmed.
        if (table.FieldType(n) == 'M' && !table.FieldFacts(n).Binary() &&
            memo.Type == engine::fpt_type::kText) {
          return engine::MemoBytesToText(memo.Bytes);
        }
        return EncodeBase64(memo.Bytes);
      }
      // The remaining types are rendered by the switch below, the same way as in a table that is
      // not FoxPro.
      default:
        break;
    }
  }
  switch (table.FieldType(n)) {
    case 'N':
    case 'F':
    case 'L':
      return engine::TrimRight(engine::TrimLeft(raw));
    case 'D': {
      const std::string date = engine::TrimRight(engine::TrimLeft(raw));
      // 20240517 becomes 2024-05-17. Only the shape is tested, not whether the month and day
      // exist.
      if (date.size() == 8 && AllDigits(date)) {
        return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
      }
      return date;
    }
    case 'M':
      return LoadMemoText(table, n);
    default: {
      // Without its trailing blanks, whole: a character field may be wider than 255.
      const std::size_t last = raw.find_last_not_of(' ');
      return last == std::string::npos ? std::string() : raw.substr(0, last + 1);
    }
  }
}

// A state machine over the current line, which is replaced by the next one when a quoted value
// runs past its end. For "a""b",c the doubled quote adds one quote to the value, the quote before
// the comma closes it, and the values are a"b and c.
bool CsvReader::Next(std::vector<std::string>& values) {
  values.clear();
  std::string line;
  do {
    if (!next_(line)) return false;
    ++lineNumber_;
  } while (line.empty() || line == "\r");
  // Set before parsing, so a record refused on a later line is still reported at the line where it
  // begins.
  recordLine_ = lineNumber_;

  std::string value;
  bool inQuotes = false;    // inside a quoted value
  bool quoted = false;      // the value began with a quote
  bool afterQuote = false;  // its closing quote has been read
  std::size_t i = 0;
  while (true) {
    if (i == line.size()) {
      if (!inQuotes) break;
      // A line end inside quotes belongs to the value.
      if (!next_(line)) throw InputError("a quoted value is not closed at the end of the input");
      ++lineNumber_;
      value += '\n';
      i = 0;
      continue;
    }
    if (inQuotes && line[i] != '"') {
      // The run up to the next quote, at once.
      const std::size_t end = std::min(line.find('"', i), line.size());
      // The current character is no quote, so the run is at least one character long and the loop
      // advances; min turns "not found" into the end of the line.
      value.append(line, i, end - i);
      i = end;
      continue;
    }
    if (!inQuotes && !afterQuote && line[i] != ',' && line[i] != '"' && line[i] != '\r') {
      const std::size_t end = std::min(line.find_first_of(",\"\r", i), line.size());
      value.append(line, i, end - i);
      i = end;
      continue;
    }
    // Outside quotes, only a comma, a quote, a CR or text after a closing quote gets this far.
    const char c = line[i++];
    if (inQuotes) {
      if (c != '"') {
        value += c;
      } else if (i < line.size() && line[i] == '"') {
        value += '"';
        ++i;
      } else {
        inQuotes = false;
        afterQuote = true;
      }
    } else if (c == ',') {
      values.push_back(std::move(value));
      value.clear();
      quoted = afterQuote = false;
    } else if (c == '\r' && i == line.size()) {
      // the CR of a CR LF line end
    } else if (afterQuote) {
      throw InputError("text after the closing quote of value " +
                       std::to_string(values.size() + 1));
    } else if (c == '"') {
      if (quoted || !value.empty()) {
        throw InputError("a quote inside the unquoted value " + std::to_string(values.size() + 1));
      }
      inQuotes = quoted = true;
    } else {
      value += c;
    }
  }
  // The last value has no comma after it and is stored here, so a line "a," gives two values, the
  // second empty.
  values.push_back(std::move(value));
  return true;
}

// Keeps a reference to the table, which must outlive this object. fields_ gets one entry per
// header name in header order, and Record relies on that to match values by position.
CsvColumns::CsvColumns(const std::vector<std::string>& header, engine::DbfTable& table,
                       const InputOptions& options)
    : table_(table) {
  std::set<const engine::FieldDescriptor*> named;
  bool deletion = false;
  for (const std::string& column : header) {
    if (column == kDeletedColumn) {
      if (deletion)
        throw InputError(std::string("the column ") + kDeletedColumn + " is named twice");
      deletion = true;
      fields_.push_back(nullptr);
      continue;
    }
    const TableText& text = CurrentTableText();
    const std::string name = options.Raw ? column : text.FromUtf8Replacing(column);
    const std::string shown =
        Shortened(options.Raw ? text.ForMessage(column.substr(0, 48)) : column);
    const engine::FieldDescriptor* field = table.FindField(name);
    if (field == nullptr) throw InputError("the table has no field \"" + shown + "\"");
    // Compares the descriptors found, not the spellings, so two spellings that lead to the same
    // field count as a duplicate.
    if (!named.insert(field).second) {
      throw InputError("the field \"" + shown + "\" is named twice");
    }
    fields_.push_back(field);
  }
}

RecordInput CsvColumns::Record(const std::vector<std::string>& values, const InputOptions& options,
                               int32_t& changed) const {
  // Must come first: the loop below indexes fields_ by the position of the value.
  if (values.size() != fields_.size()) {
    throw InputError("a row of " + std::to_string(values.size()) + " values under a header of " +
                     std::to_string(fields_.size()) + " names");
  }
  static const engine::FieldDescriptor deletion = DeletionField();
  RecordInput input;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const engine::FieldDescriptor* field = fields_[i];
    const InputValue value = InputValue::OfText(values[i]);
    if (field == nullptr) {
      // Lenient or not, a deletion flag is never guessed.
      int32_t unused = 0;
      // Checked with its own options and counter, so a flag never adds to the caller's count of
      // changed values.
      const std::string flag =
          FieldValueText(deletion, value, InputOptions{false, options.Raw}, unused);
      input.Deleted = flag == "T" || flag == "Y";
      if (flag == "?") {
        throw InputError("the value of " + FieldLabel(deletion) +
                         ", \"?\", is neither true nor false");
      }
      continue;
    }
    const std::string name(field->Name());
    if (table_.FoxPro() != nullptr) {
      const char type = field->Type();
      if (type == 'G' || type == 'P' || type == 'W') {
        // An empty value in such a column is accepted and leaves the field out of the input, so
        // rows can still be taken when the header names it.
        if (!values[i].empty()) RefuseFoxProObjectMemo(*field);
        continue;
      }
      // M fields go on to the memo handling below, which both kinds of table share.
      if (type != 'M') {
        // An empty CSV value is the field's blank: CSV has no null.
        bool null = false;
        input.Fields.emplace_back(name,
                                  FoxProValueText(table_, *field, value, options, changed, null));
        continue;
      }
    }
    if (field->Type() != 'M') {
      input.Fields.emplace_back(name, FieldValueText(*field, value, options, changed));
      continue;
    }
    std::string text = MemoValueText(*field, value, options, changed);
    // Tested before the memo file is asked for, so a table without one still accepts rows whose
    // memo column is empty.
    if (text.empty()) continue;
    if (!table_.HasMemoFile()) throw InputError("the table has no memo file");
    input.Memos.emplace_back(name, std::move(text));
  }
  return input;
}

}  // namespace dbftool
