/*
 * Turns the bytes of a FoxPro record into texts or typed values and puts texts back. The
 * constructor works out once, from the descriptors, where each field lies, how it is coded and
 * which bits of _NullFlags are its own; the other methods go by that layout and work on a record
 * the caller passes in. Typed values and memo block numbers are built on the text reading, so
 * null, width and range are judged there first. Writing encodes into a copy and touches the
 * record's bytes and bits after the value has been accepted.
 */
#include "engine/table/foxpro_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/byte_coding.h"
#include "engine/convert/foxpro_values.h"

namespace engine {
namespace {

constexpr char kNullFlagsType = '0';
constexpr int kVfpMemoWidth = 4;

// The width a binary-coded letter of Visual FoxPro always has; 0 for the others.
int BinaryWidth(char type) {
  // Memo letters are left to the default: whether a memo pointer is binary depends on the field's
  // width, which the constructor looks at.
  switch (type) {
    case 'I':
      return 4;
    case 'B':
    case 'Y':
    case 'T':
      return 8;
    default:
      return 0;
  }
}

bool IsMemoLetter(char type) {
  return type == 'M' || type == 'G' || type == 'P' || type == 'W';
}

// A binary-coded field whose descriptor gives another width than its letter's (the layout's
// Problem): its bytes hold no value that could be read or written.
bool MisSized(const FoxProField& f) {
  return f.BinaryCoded && !f.IsMemo() && f.Width != BinaryWidth(f.Facts.Type);
}

// The letters Put may store as blank-padded text. Letters that are neither here nor handled by a
// branch of their own are refused there.
bool IsTextLike(char type) {
  return type == 'C' || type == 'N' || type == 'F' || type == 'D' || type == 'L' || type == 'V';
}

}  // namespace

bool IsFoxProVersion(uint8_t version) {
  return version == 0xF5 || IsVisualFoxPro(version);
}

bool IsVisualFoxPro(uint8_t version) {
  return version == 0x30 || version == 0x31 || version == 0x32;
}

bool FoxProField::IsMemo() const {
  return IsMemoLetter(Facts.Type);
}

FoxProRecord::FoxProRecord(uint8_t version, const std::vector<std::array<uint8_t, 32>>& descriptors)
    : version_(version) {
  std::vector<FoxProFieldFacts> facts;
  facts.reserve(descriptors.size());
  for (const auto& d : descriptors) facts.push_back(ReadFoxProFacts(d));
  // The layout is made over all descriptors, system fields included, so that entry i of it belongs
  // to descriptor i.
  const NullFlagLayout layout = LayOutNullFlags(facts);
  const bool visual = IsVisualFoxPro(version);
  // Byte 0 of a record is the deletion flag. Fields of 10 and 4 bytes therefore lie at offsets 1
  // and 11.
  int offset = 1;
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    const auto& d = descriptors[i];
    const int width = d[16];
    // The first system field of type 0 is _NullFlags; another one is a field like any other
    // (shown as its bytes), so that the fields here are the table's fields one for one.
    if (facts[i].Type == kNullFlagsType && facts[i].System() && nullFlagsIndex_ < 0) {
      nullFlagsIndex_ = static_cast<int>(i);
      nullFlagsOffset_ = offset;
      nullFlagsWidth_ = width;
      // _NullFlags is left out of the fields but still takes room in the record; without this step
      // the fields behind it would be read from the wrong bytes.
      offset += width;
      continue;
    }
    FoxProField field;
    // A name that fills its 11 bytes has no closing zero, so the count has to stop it before the
    // type letter.
    for (int k = 0; k < 11 && d[static_cast<std::size_t>(k)] != 0; ++k) {
      field.Name.push_back(static_cast<char>(d[static_cast<std::size_t>(k)]));
    }
    field.Facts = facts[i];
    field.Offset = offset;
    field.Width = width;
    field.Decimals = d[17];
    field.DescriptorIndex = static_cast<int>(i);
    field.Bits = layout.Fields[i];
    const int binaryWidth = visual ? BinaryWidth(field.Facts.Type) : 0;
    // A memo pointer 4 wide is a binary number; one of another width, such as FoxPro 2's 10, holds
    // decimal digits.
    field.BinaryCoded = binaryWidth > 0 || (field.IsMemo() && width == kVfpMemoWidth);
    // The first problem found is the one kept, here and for the bits below.
    if (binaryWidth > 0 && width != binaryWidth && problem_.empty()) {
      problem_ = "field " + field.Name + ": type " + field.Facts.Type + " is " +
                 std::to_string(binaryWidth) + " wide, not " + std::to_string(width);
    }
    offset += width;
    fields_.push_back(std::move(field));
  }
  // Nine nullable fields need 9 bits, so a _NullFlags of one byte (8 bits) is too small. With no
  // such field its width is 0 and a single bit is already too many.
  if (layout.BitCount > nullFlagsWidth_ * 8 && problem_.empty()) {
    problem_ = "the fields need " + std::to_string(layout.BitCount) + " bits of _NullFlags, " +
               (nullFlagsIndex_ < 0 ? std::string("and there is none")
                                    : "it holds " + std::to_string(nullFlagsWidth_ * 8));
  }
}

// Gives an empty span when the table has no _NullFlags or the record ends before it. Bits of an
// empty span read as clear, so Get needs no check of its own.
std::span<const uint8_t> FoxProRecord::NullFlags(std::span<const uint8_t> record) const {
  if (nullFlagsIndex_ < 0 ||
      static_cast<std::size_t>(nullFlagsOffset_ + nullFlagsWidth_) > record.size()) {
    return {};
  }
  return record.subspan(static_cast<std::size_t>(nullFlagsOffset_),
                        static_cast<std::size_t>(nullFlagsWidth_));
}

// The same bytes, writable. On an empty span setting a bit does nothing, and Put takes the
// emptiness as a reason to refuse a null.
std::span<uint8_t> FoxProRecord::NullFlags(std::span<uint8_t> record) const {
  if (nullFlagsIndex_ < 0 ||
      static_cast<std::size_t>(nullFlagsOffset_ + nullFlagsWidth_) > record.size()) {
    return {};
  }
  return record.subspan(static_cast<std::size_t>(nullFlagsOffset_),
                        static_cast<std::size_t>(nullFlagsWidth_));
}

FoxProRecord::Value FoxProRecord::Get(std::span<const uint8_t> record, std::size_t index) const {
  Value value;
  if (index >= fields_.size()) {
    value.Is = Value::kInvalid;
    value.Text = "no such field";
    return value;
  }
  const FoxProField& f = fields_[index];
  if (static_cast<std::size_t>(f.Offset + f.Width) > record.size()) {
    value.Is = Value::kInvalid;
    value.Text = "the field lies past the record";
    return value;
  }
  const std::span<const uint8_t> nulls = NullFlags(record);
  // The null bit is asked before the width and the coding, so a null field is null even if its
  // bytes could not be decoded. A field without a null bit has -1 here, which reads as clear.
  if (NullFlagBit(nulls, f.Bits.Null)) {
    value.Is = Value::kNull;
    return value;
  }
  // Past this check a binary I, B, Y or T field is exactly as wide as its letter demands, which
  // the fixed 4 and 8 byte views below rely on.
  if (MisSized(f)) {
    value.Is = Value::kInvalid;
    value.Text = "the field is not as wide as its type";
    return value;
  }
  const std::span<const uint8_t> bytes =
      record.subspan(static_cast<std::size_t>(f.Offset), static_cast<std::size_t>(f.Width));
  const char type = f.Facts.Type;
  bool ok = true;
  if (f.IsMemo() && f.BinaryCoded) {
    const uint32_t block = VfpMemoBlock(bytes.first<4>());
    // Block 0 means no memo and leaves the text empty.
    if (block != 0) value.Text = std::to_string(block);
  } else if (f.BinaryCoded && type == 'I') {
    ok = DecodeVfpInteger(bytes.first<4>(), value.Text);
  } else if (f.BinaryCoded && type == 'B') {
    ok = DecodeVfpDouble(bytes.first<8>(), value.Text);
  } else if (f.BinaryCoded && type == 'Y') {
    ok = DecodeVfpCurrency(bytes.first<8>(), value.Text);
  } else if (f.BinaryCoded && type == 'T') {
    ok = DecodeVfpDateTime(bytes.first<8>(), value.Text);
  } else if (type == 'V' || type == 'Q') {
    ok = VarLengthValue(bytes, NullFlagBit(nulls, f.Bits.VarLength), value.Text);
  } else {
    // Memo digits, text-like fields and unknown letters are handed on byte for byte, padding
    // blanks included.
    value.Text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  if (!ok) {
    value.Is = Value::kInvalid;
    value.Text = type == 'T'   ? "no datetime"
                 : type == 'B' ? "a NaN whose bytes no text keeps"
                               : "a length past the field";
  }
  return value;
}

FieldValue FoxProRecord::TypedValue(std::span<const uint8_t> record, std::size_t index,
                                    const FieldDescriptor& field) const {
  const Value v = Get(record, index);
  if (v.Is == Value::kNull) return FieldValue::Null();
  const FoxProField& f = fields_[index];
  if (v.Is == Value::kInvalid) {
    // A field past the record has no bytes to show and becomes null; the other invalid ones keep
    // their stored bytes as text.
    if (static_cast<std::size_t>(f.Offset + f.Width) > record.size()) return FieldValue::Null();
    return FieldValue::OfText(std::string(reinterpret_cast<const char*>(record.data()) + f.Offset,
                                          static_cast<std::size_t>(f.Width)));
  }
  const char type = f.Facts.Type;
  if (f.IsMemo()) {
    const uint32_t block = MemoBlock(record, index);
    return block == 0 ? FieldValue::Null() : FieldValue::OfInteger(block);
  }
  if (f.BinaryCoded) {
    const std::span<const uint8_t> bytes =
        record.subspan(static_cast<std::size_t>(f.Offset), static_cast<std::size_t>(f.Width));
    switch (type) {
      case 'I':
        // The cast restores the sign: FB FF FF FF is read as FFFFFFFBh and becomes -5.
        return FieldValue::OfInteger(static_cast<int32_t>(U32At(bytes.data())));
      case 'B': {
        const uint64_t bits = U64At(bytes.data());
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        // NaN and the infinities do not become doubles; they go on as the text Get made of them.
        return std::isfinite(d) ? FieldValue::OfDouble(d) : FieldValue::OfText(v.Text);
      }
      case 'Y':
        // The amount is handed over as decimal text and so never passes through a double, which
        // could not hold every amount exactly.
        return FieldValue::OfDecimal(v.Text);
      case 'T': {
        if (v.Text.empty()) return FieldValue::Null();
        return FieldValue::OfDateTime(static_cast<int32_t>(U32At(bytes.data())),
                                      static_cast<int32_t>(U32At(bytes.data() + 4)));
      }
      default:
        break;
    }
  }
  if (type == 'V') return FieldValue::OfText(v.Text);
  if (type == 'Q') return FieldValue::OfBytes(v.Text);
  // The reader gets the start of the record, not of the field, so `field` has to describe this
  // same field.
  return ReadFieldValue(field, record.data());
}

uint32_t FoxProRecord::MemoBlock(std::span<const uint8_t> record, std::size_t index) const {
  if (index >= fields_.size() || !fields_[index].IsMemo()) return 0;
  const Value v = Get(record, index);
  if (v.Is != Value::kText) return 0;
  uint64_t block = 0;
  std::size_t digits = 0;
  for (char c : v.Text) {
    if (c == ' ') continue;
    // Ten digits stay far below the 64-bit limit, so the sum cannot overflow before the range
    // check below. Blanks are skipped and do not count; another character makes the whole pointer
    // 0.
    if (c < '0' || c > '9' || ++digits > 10) return 0;
    block = block * 10 + static_cast<uint64_t>(c - '0');
  }
  return block > 0x7FFFFFFF ? 0 : static_cast<uint32_t>(block);
}

void FoxProRecord::MarkNotNull(std::span<uint8_t> record, std::size_t index) const {
  if (index >= fields_.size()) return;
  SetNullFlagBit(NullFlags(record), fields_[index].Bits.Null, false);
}

void FoxProRecord::PutMemoBlock(std::span<uint8_t> record, std::size_t index,
                                uint32_t block) const {
  if (index >= fields_.size() || !fields_[index].IsMemo()) return;
  const FoxProField& f = fields_[index];
  if (static_cast<std::size_t>(f.Offset + f.Width) > record.size()) return;
  std::span<uint8_t> bytes =
      record.subspan(static_cast<std::size_t>(f.Offset), static_cast<std::size_t>(f.Width));
  // Naming a block, even 0 for none, makes the field not null; a null bit left set would hide the
  // new pointer from Get.
  SetNullFlagBit(NullFlags(record), f.Bits.Null, false);
  if (f.BinaryCoded) {
    PutVfpMemoBlock(block, bytes.first<4>());
    return;
  }
  std::string digits = block == 0 ? std::string() : std::to_string(block);
  std::fill(bytes.begin(), bytes.end(), uint8_t{' '});
  if (digits.size() <= bytes.size()) {
    // The digits are right-aligned: block 70000 in a field 10 wide is five blanks and then 70000.
    // Block 0 leaves the field blank.
    std::copy(digits.begin(), digits.end(),
              bytes.end() - static_cast<std::ptrdiff_t>(digits.size()));
  }
}

std::string FoxProRecord::Put(std::span<uint8_t> record, std::size_t index,
                              std::optional<std::string_view> text) const {
  if (index >= fields_.size()) return "no such field";
  const FoxProField& f = fields_[index];
  if (static_cast<std::size_t>(f.Offset + f.Width) > record.size()) {
    return "the field lies past the record";
  }
  if (MisSized(f)) return "is not as wide as its type";
  std::span<uint8_t> bytes =
      record.subspan(static_cast<std::size_t>(f.Offset), static_cast<std::size_t>(f.Width));
  const std::span<uint8_t> nulls = NullFlags(record);
  const char type = f.Facts.Type;
  if (!text) {
    // A null needs the descriptor's flag, a bit assigned to the field and bytes in this record to
    // hold that bit. This comes before the memo branch, so a nullable memo field can be set to
    // null here although a text for it is refused.
    if (!f.Facts.Nullable() || f.Bits.Null < 0 || nulls.empty()) return "is not nullable";
    std::fill(bytes.begin(), bytes.end(),
              f.BinaryCoded || type == 'Q' || type == 'V' ? uint8_t{0} : uint8_t{' '});
    SetNullFlagBit(nulls, f.Bits.Null, true);
    SetNullFlagBit(nulls, f.Bits.VarLength, false);
    return "";
  }
  // The encoders work on a copy, so a refused text leaves the record as it was.
  std::vector<uint8_t> out(bytes.begin(), bytes.end());
  bool varLength = false;
  bool ok = true;
  const char* what = "";
  if (f.IsMemo()) {
    return "is a memo field (its memo is written to the memo file)";
  } else if (f.BinaryCoded && type == 'I') {
    ok = EncodeVfpInteger(*text, std::span<uint8_t, 4>(out.data(), 4));
    what = "is no integer (-2147483648 to 2147483647)";
  } else if (f.BinaryCoded && type == 'B') {
    ok = EncodeVfpDouble(*text, std::span<uint8_t, 8>(out.data(), 8));
    what = "is no number";
  } else if (f.BinaryCoded && type == 'Y') {
    ok = EncodeVfpCurrency(*text, std::span<uint8_t, 8>(out.data(), 8));
    what = "is no currency amount (at most 4 decimals)";
  } else if (f.BinaryCoded && type == 'T') {
    ok = EncodeVfpDateTime(*text, std::span<uint8_t, 8>(out.data(), 8));
    what = "is no datetime (YYYY-MM-DDTHH:MM:SS.mmm)";
  } else if (type == 'V' || type == 'Q') {
    ok = PutVarLengthValue(out, *text, varLength);
    what = "is longer than the field";
  } else if (IsTextLike(type)) {
    if (text->size() > out.size()) return "is longer than the field";
    // Numbers are right-aligned and the rest left-aligned: "12.5" in an N field 8 wide becomes
    // four blanks and then 12.5.
    std::fill(out.begin(), out.end(), uint8_t{' '});
    const bool right = type == 'N' || type == 'F';
    std::copy(text->begin(), text->end(),
              right ? out.end() - static_cast<std::ptrdiff_t>(text->size()) : out.begin());
  } else {
    return std::string("is of type ") + type + ", which is not written here";
  }
  if (!ok) return what;
  std::copy(out.begin(), out.end(), bytes.begin());
  // The bits follow the bytes just stored. "ab" in a V field 4 wide sets the varlength bit, "abcd"
  // clears it; for a field that has no such bit its index is -1 and nothing happens.
  SetNullFlagBit(nulls, f.Bits.Null, false);
  SetNullFlagBit(nulls, f.Bits.VarLength, varLength);
  return "";
}

}  // namespace engine
