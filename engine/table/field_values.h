// Field values as typed values: what a field's bytes in a record mean, and the bytes that store a
// typed value in a field. Every typed reader and writer of records (dbftool's typed dump and
// append) goes through here, so that a field type is read and written by one rule.
//
//   type  kind it takes  read from the record                      stored as
//   C     Text           the bytes without their trailing blanks    the text, padded with blanks
//   N, F  Decimal        the number's digits as stored              rounded to the decimals,
//                        (blank: Null)                              right-justified
//   D     Date           YYYYMMDD of a real date                    YYYYMMDD
//                        (blank, 00000000: Null)
//   L     Boolean        T t Y y true, F f N n false                T, F
//                        (blank, ?: Null)
//   M     Text           the block number as an Integer             (through the memo file,
//                        (blank, 0: Null); the memo's text is the   never here)
//                        caller's to load
//   I, +  Integer        dBASE 7 (FieldDescriptor::Binary): the     the canonical text that
//   O     Double         value of the bytes (engine/table/          DbfTable::PutText turns
//   @     DateTime       dbase7_fields.h; all 00h: Null)            into the bytes
//   other Text           the bytes as stored                        the text, at most the width
//
// Bytes that hold no value of their field's kind (a number "1 2" or beyond a double, a date
// 20231345, a logical X) read as a Text of the bytes as stored, so that nothing is lost; storing
// a Text in a field of another kind is refused.
//
// Adding a field type: give it a case in ValueKindOf, ReadFieldValue and StoredFieldText (and in
// KindName when it takes a new kind). The kinds Integer, Double, DateTime and Bytes are there for
// such types (whole numbers, binary doubles, date and time with milliseconds, binary memos); the
// text that stores a value of a binary type is its Width() bytes, which PutText stores as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/table/field_descriptor.h"

namespace engine {

// One typed value. Texts are the table's bytes (code page 437), as the record stores them.
struct FieldValue {
  enum class Kind : uint8_t {
    Null,
    Boolean,
    Integer,
    Decimal,
    Double,
    Date,
    DateTime,
    Text,
    Bytes
  };

  Kind Type = Kind::Null;
  bool Boolean = false;
  int64_t Integer = 0;
  double Double = 0;
  // Date and DateTime: the day number (engine/convert/dates.h); DateTime also the milliseconds
  // since midnight, 0 to 86399999.
  int32_t Day = 0;
  int32_t Millisecond = 0;
  // Decimal: a decimal number as JSON writes one, [-] digits [. digits] [e|E [sign] digits], its
  // digits as given (no leading zeros before the point but one 0 before a point that starts it).
  // Text: the text. Bytes: the bytes.
  std::string Text;

  static FieldValue Null() { return {}; }
  static FieldValue OfBoolean(bool b) {
    FieldValue v;
    v.Type = Kind::Boolean;
    v.Boolean = b;
    return v;
  }
  static FieldValue OfInteger(int64_t n) {
    FieldValue v;
    v.Type = Kind::Integer;
    v.Integer = n;
    return v;
  }
  static FieldValue OfDouble(double d) {
    FieldValue v;
    v.Type = Kind::Double;
    v.Double = d;
    return v;
  }
  static FieldValue OfDate(int32_t day) {
    FieldValue v;
    v.Type = Kind::Date;
    v.Day = day;
    return v;
  }
  static FieldValue OfDateTime(int32_t day, int32_t millisecond) {
    FieldValue v = OfDate(day);
    v.Type = Kind::DateTime;
    v.Millisecond = millisecond;
    return v;
  }
  static FieldValue OfText(Kind kind, std::string text) {
    FieldValue v;
    v.Type = kind;
    v.Text = std::move(text);
    return v;
  }
  static FieldValue OfDecimal(std::string text) { return OfText(Kind::Decimal, std::move(text)); }
  static FieldValue OfText(std::string text) { return OfText(Kind::Text, std::move(text)); }
  static FieldValue OfBytes(std::string bytes) { return OfText(Kind::Bytes, std::move(bytes)); }

  bool operator==(const FieldValue&) const = default;
};

// The kind of value a field of this type takes (besides Null, which every field takes).
FieldValue::Kind ValueKindOf(const FieldDescriptor& field);

// "a number", "a date", ...: the kind as messages name it.
const char* KindName(FieldValue::Kind kind);

// The value of `field` in `record`, a record buffer of the field's table (byte 0 its deletion
// flag): its Width() bytes at its Offset().
FieldValue ReadFieldValue(const FieldDescriptor& field, const uint8_t* record);
// The same, of the field's bytes alone.
FieldValue ReadFieldValue(const FieldDescriptor& field, std::string_view stored);

// What StoredFieldText makes of a value.
struct StoredText {
  // The text that stores the value, for DbfTable::PutText (which pads it, or right-justifies
  // it, to the width). When the value does not fit, the text the engine's fitting takes instead
  // (cut to the width by PutText), or empty when there is none (a value of another kind, a date
  // that the field cannot hold).
  std::string Text;
  // Empty when the value fits; else why not ("does not fit in 8 characters", "is no real
  // date", "is not a number").
  std::string Problem;
};

// The text that stores `value` in `field`, a field of any type but M: Null gives a blank field,
// a value of another kind than ValueKindOf(field) is refused (Problem "is not " + KindName), a
// Decimal is rounded half away from zero to the field's decimals and must then fit the width, a
// Text must fit the width (blanks past it are padding), a Date must be a day of year 1 to 9999.
StoredText StoredFieldText(const FieldDescriptor& field, const FieldValue& value);

// A decimal number, [sign] digits [. digits] with at least one digit, rounded half away from zero
// to `decimals` digits after the point and written without leading zeros (one 0 before the point
// of a number below 1), as a field stores it before it is right-justified: a number that needs
// more than `width` characters is stored without the 0 before its point where that makes it fit
// ("0.50" in 3 characters is ".50"). Empty when `text` is no such number; `tooWide` when it is one
// that needs more than the width even so.
std::string DecimalFieldText(const std::string& text, int width, int decimals, bool& tooWide);

}  // namespace engine
