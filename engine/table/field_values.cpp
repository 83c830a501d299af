#include "engine/table/field_values.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "engine/convert/dates.h"
#include "engine/table/dbase7_fields.h"
#include "engine/table/dbf_table.h"

namespace engine {
namespace {

using Kind = FieldValue::Kind;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool AllBlank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Asterisks, with blanks around them: how shapelib and GDAL leave a number that has no value
// (and how dBASE shows one too wide for its field).
bool AsterisksOnly(std::string_view text) {
  return text.find('*') != std::string_view::npos &&
         text.find_first_not_of(" *") == std::string_view::npos;
}

// The parts of a number text [sign] digits [. digits] [e|E [sign] digits] with at least one digit
// before the exponent; false when `text` is no such number.
struct NumberParts {
  bool Negative = false;
  std::string_view Whole, Fraction, Exponent;  // the exponent with its sign, without the E
  bool HasExponent = false;
};

bool SplitNumber(std::string_view text, NumberParts& parts) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) parts.Negative = text[i++] == '-';
  const std::size_t wholeStart = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  parts.Whole = text.substr(wholeStart, i - wholeStart);
  if (i < text.size() && text[i] == '.') {
    const std::size_t fractionStart = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    parts.Fraction = text.substr(fractionStart, i - fractionStart);
  }
  if (parts.Whole.empty() && parts.Fraction.empty()) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    const std::size_t exponentStart = ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t digitsStart = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == digitsStart) return false;
    parts.Exponent = text.substr(exponentStart, i - exponentStart);
    parts.HasExponent = true;
  }
  return i == text.size();
}

// The number of a stored N or F field as a JSON number: its digits as stored, without a plus sign
// and leading zeros, with a 0 before a point that starts it and no point that ends it. Empty when
// the text is no number, or one whose exponent puts it beyond the range of a double (which JSON
// readers refuse or take as infinite).
std::string StoredNumber(std::string_view text) {
  NumberParts parts;
  if (!SplitNumber(text, parts)) return "";
  if (parts.HasExponent) {
    const std::size_t start = text[0] == '+' ? 1 : 0;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return "";
  }
  std::string_view whole = parts.Whole;
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  std::string number = parts.Negative ? "-" : "";
  number += whole.empty() ? std::string_view("0") : whole;
  if (!parts.Fraction.empty()) {
    number += '.';
    number += parts.Fraction;
  }
  if (parts.HasExponent) {
    number += 'e';
    number += parts.Exponent;
  }
  return number;
}

// Beyond this power of ten a number is wider than any field, below its negative it rounds to
// zero at any count of decimals a field can have.
constexpr long kExponentReach = 300;

// A number text with an optional exponent as [sign] digits [. digits] without one. Empty when it
// is no number; `huge` when it is one too large for any field.
std::string PlainDecimal(const std::string& text, bool& huge) {
  huge = false;
  NumberParts parts;
  if (!SplitNumber(text, parts)) return "";
  if (!parts.HasExponent) return text;
  long exponent = 0;
  std::string_view digitsOfExponent = parts.Exponent;
  const bool negativeExponent = !digitsOfExponent.empty() && digitsOfExponent[0] == '-';
  if (!digitsOfExponent.empty() && !IsDigit(digitsOfExponent[0])) digitsOfExponent.remove_prefix(1);
  for (char c : digitsOfExponent) {
    exponent = std::min(exponent * 10 + (c - '0'), 10 * kExponentReach);
  }
  if (negativeExponent) exponent = -exponent;
  std::string digits = std::string(parts.Whole) + std::string(parts.Fraction);
  const std::size_t firstDigit = std::min(digits.find_first_not_of('0'), digits.size());
  // The point's place in `digits`, counted from its start.
  long point = static_cast<long>(parts.Whole.size()) + exponent;
  const std::string sign = parts.Negative ? "-" : "";
  if (firstDigit == digits.size()) return sign + "0";
  if (point - static_cast<long>(firstDigit) > kExponentReach) {
    huge = true;
    return sign + "1";
  }
  if (point < -kExponentReach) return sign + "0";
  if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  const auto at = static_cast<std::size_t>(point);
  if (at >= digits.size()) return sign + digits + std::string(at - digits.size(), '0');
  return sign + digits.substr(0, at) + "." + digits.substr(at);
}

// [sign] digits [. digits] rounded half away from zero to `decimals` digits after the point,
// without leading zeros (one 0 before the point of a number below 1). Empty when `text` is no such
// number.
std::string RoundedDecimal(const std::string& text, int decimals) {
  NumberParts parts;
  if (!SplitNumber(text, parts) || parts.HasExponent) return "";
  bool negative = parts.Negative;
  std::string fraction(parts.Fraction);
  const auto places = static_cast<std::size_t>(decimals);
  const bool roundUp = fraction.size() > places && fraction[places] >= '5';
  fraction.resize(places, '0');
  std::string digits = "0" + std::string(parts.Whole) + fraction;  // one more place for the carry
  if (roundUp) {
    std::size_t k = digits.size();
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    if (k > 0) ++digits[k - 1];
  }
  std::string whole = digits.substr(0, digits.size() - fraction.size());
  fraction = digits.substr(whole.size());
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  if (digits.find_first_not_of('0') == std::string::npos) negative = false;
  return (negative ? "-" : "") + whole + (decimals > 0 ? "." + fraction : "");
}

StoredText Refused(std::string text, std::string problem) {
  return {std::move(text), std::move(problem)};
}

// dBASE 7's I, + (Integer), O (Double) and @ (DateTime). A @ that is no whole number of
// milliseconds on a day of the calendar reads as the Text of its canonical text.
FieldValue ReadBinaryValue(const FieldDescriptor& field, std::string_view stored) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(stored.data()),
                                       stored.size());
  const char type = field.Type();
  if (type == 'I' || type == '+') {
    std::optional<int32_t> v = dbase7::DecodeLong(bytes);
    return v ? FieldValue::OfInteger(*v) : FieldValue::Null();
  }
  std::optional<double> d = dbase7::DecodeDouble(bytes);
  if (!d) return FieldValue::Null();
  if (type == 'O') return FieldValue::OfDouble(*d);
  std::optional<dbase7::Timestamp> t = dbase7::TimestampOf(*d);
  if (t) return FieldValue::OfDateTime(t->Day, t->Millisecond);
  return FieldValue::OfText(dbase7::FieldText(type, bytes));
}

// The canonical text (engine/table/dbase7_fields.h) that DbfTable::PutText turns into the
// binary field's bytes.
StoredText StoredBinaryText(const FieldDescriptor& field, const FieldValue& value) {
  std::vector<uint8_t> bytes(dbase7::BinaryWidth(field.Type()));
  bool stored = false;
  switch (value.Type) {
    case Kind::Integer:
      stored = value.Integer > INT32_MIN && value.Integer <= INT32_MAX &&
               dbase7::EncodeLong(static_cast<int32_t>(value.Integer), bytes);
      if (!stored) return Refused("", "is no whole number from -2147483647 to 2147483647");
      break;
    case Kind::Double:
      stored = dbase7::EncodeDouble(value.Double, bytes);
      break;
    case Kind::DateTime:
      stored = dbase7::EncodeDouble(
          dbase7::MillisecondsOf(dbase7::Timestamp{value.Day, value.Millisecond}), bytes);
      break;
    default:
      break;
  }
  if (!stored) return Refused("", std::string("is not ") + KindName(ValueKindOf(field)));
  return {dbase7::FieldText(field.Type(), bytes), ""};
}

}  // namespace

FieldValue::Kind ValueKindOf(const FieldDescriptor& field) {
  if (field.Binary) {  // dBASE 7's binary fields
    switch (field.Type()) {
      case 'I':
      case '+':
        return Kind::Integer;
      case 'O':
        return Kind::Double;
      default:  // @
        return Kind::DateTime;
    }
  }
  switch (field.Type()) {
    case 'N':
    case 'F':
      return Kind::Decimal;
    case 'D':
      return Kind::Date;
    case 'L':
      return Kind::Boolean;
    default:  // C, M (the memo's text) and the types the engine does not know
      return Kind::Text;
  }
}

const char* KindName(FieldValue::Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return "a logical";
    case Kind::Integer:
      return "a whole number";
    case Kind::Decimal:
    case Kind::Double:
      return "a number";
    case Kind::Date:
      return "a date";
    case Kind::DateTime:
      return "a date and time";
    case Kind::Text:
      return "a text";
    case Kind::Bytes:
      return "binary data";
  }
  return "a value";
}

FieldValue ReadFieldValue(const FieldDescriptor& field, const uint8_t* record) {
  return ReadFieldValue(
      field,
      std::string_view(reinterpret_cast<const char*>(record) + field.Offset(), field.Width()));
}

FieldValue ReadFieldValue(const FieldDescriptor& field, std::string_view stored) {
  if (field.Binary) return ReadBinaryValue(field, stored);
  switch (field.Type()) {
    case 'C': {
      const std::size_t end = stored.find_last_not_of(' ');
      return FieldValue::OfText(
          std::string(stored.substr(0, end == std::string_view::npos ? 0 : end + 1)));
    }
    case 'N':
    case 'F': {
      if (AllBlank(stored) || AsterisksOnly(stored)) return FieldValue::Null();
      const std::size_t start = stored.find_first_not_of(' ');
      const std::size_t end = stored.find_last_not_of(' ');
      std::string number = StoredNumber(stored.substr(start, end + 1 - start));
      if (!number.empty()) return FieldValue::OfDecimal(std::move(number));
      break;
    }
    case 'D': {
      if (AllBlank(stored) || stored == "00000000") return FieldValue::Null();
      const std::string date(stored);
      if (IsRecordDate(date)) {
        const auto part = [&date](std::size_t at, std::size_t length) {
          return static_cast<uint16_t>(std::stoi(date.substr(at, length)));
        };
        return FieldValue::OfDate(DayNumber(part(4, 2), part(6, 2), part(0, 4)));
      }
      break;
    }
    case 'L':
      if (stored.size() == 1) {
        switch (stored[0]) {
          case ' ':
          case '?':
            return FieldValue::Null();
          case 'T':
          case 't':
          case 'Y':
          case 'y':
            return FieldValue::OfBoolean(true);
          case 'F':
          case 'f':
          case 'N':
          case 'n':
            return FieldValue::OfBoolean(false);
          default:
            break;
        }
      }
      break;
    case 'M': {
      const BlockNo block = MemoBlockOf(std::string(stored));
      if (block == 0) return FieldValue::Null();
      return FieldValue::OfInteger(static_cast<int64_t>(block));
    }
    default:
      break;
  }
  return FieldValue::OfText(std::string(stored));
}

StoredText StoredFieldText(const FieldDescriptor& field, const FieldValue& value) {
  if (value.Type == Kind::Null) return {};
  const Kind kind = ValueKindOf(field);
  if (field.Type() == 'M') return Refused("", "is stored through the memo file");
  if (value.Type != kind) return Refused("", std::string("is not ") + KindName(kind));
  if (field.Binary) return StoredBinaryText(field, value);
  const int width = field.Width();
  switch (kind) {
    case Kind::Decimal: {
      bool huge = false;
      const std::string plain = PlainDecimal(value.Text, huge);
      if (plain.empty()) return Refused("", "is no number");
      bool tooWide = huge;
      std::string number = huge ? plain : DecimalFieldText(plain, width, field.Decimals(), tooWide);
      if (tooWide) {
        return Refused(huge ? value.Text : number,
                       "does not fit in " + std::to_string(width) + " characters");
      }
      return {number, ""};
    }
    case Kind::Date: {
      uint16_t month = 0, day = 0, year = 0;
      DayToDate(value.Day, month, day, year);
      // A day the record text YYYYMMDD can hold (year 0 from 1 March to 9999).
      if (month == 0 || year > 9999) return Refused("", "is no date of the years 0 to 9999");
      return {DayToRecordText(value.Day), ""};
    }
    case Kind::Boolean:
      return {value.Boolean ? "T" : "F", ""};
    default: {
      // Blanks past the width are the field's own padding.
      const auto fieldWidth = static_cast<std::size_t>(width);
      const std::string& text = value.Text;
      if (text.size() > fieldWidth &&
          text.find_first_not_of(' ', fieldWidth) != std::string::npos) {
        return Refused(text, "has " + std::to_string(text.size()) + " characters, more than " +
                                 std::to_string(width));
      }
      return {text.substr(0, std::min(text.size(), fieldWidth)), ""};
    }
  }
}

std::string DecimalFieldText(const std::string& text, int width, int decimals, bool& tooWide) {
  tooWide = false;
  std::string number = RoundedDecimal(text, decimals);
  if (number.empty()) return "";
  if (number.size() > static_cast<std::size_t>(width)) {
    // "0.50" is stored as ".50" where the width leaves no place for the 0.
    const std::size_t zero = number[0] == '-' ? 1 : 0;
    if (decimals > 0 && number.compare(zero, 2, "0.") == 0) number.erase(zero, 1);
  }
  tooWide = number.size() > static_cast<std::size_t>(width);
  return number;
}

}  // namespace engine
