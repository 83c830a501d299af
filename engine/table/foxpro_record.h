// FoxProRecord: the fields of a FoxPro 2 (F5h) or Visual FoxPro (30h, 31h, 32h) record as their
// texts, and texts put back into a record, by the kind of table and the field's letter (the same
// letter means other bytes in other kinds: B is a double here and a memo in dBASE, I a 4-byte
// integer here and something else in dBASE 7).
//
// Each field's text is the one its bytes stand for, which puts back the same bytes:
//   C N F D L   the bytes as they stand (text-like, as in every dBASE table)
//   I B Y T     Visual FoxPro's binary values (engine/convert/foxpro_values.h)
//   M G P W     the memo's first block as decimal digits, blank for none: FoxPro 2 stores the
//               digits (10 wide), Visual FoxPro a 4-byte number
//   V Q         the value, its length from _NullFlags (engine/table/foxpro_fields.h)
// A nullable field whose null bit is set is null (Value::kNull, the text empty), whatever its
// bytes. The system field _NullFlags is no field of the record: Fields() leaves it out, and
// Put keeps its bits as the values put need them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/field_values.h"
#include "engine/table/foxpro_fields.h"

namespace engine {

// The kinds of FoxPro table by their version byte.
bool IsFoxProVersion(uint8_t version);  // F5h, 30h, 31h, 32h
bool IsVisualFoxPro(uint8_t version);   // 30h, 31h, 32h

// A field of the record (not _NullFlags).
struct FoxProField {
  std::string Name;
  FoxProFieldFacts Facts;
  int Offset = 0;  // in the record, the deletion flag being byte 0
  int Width = 0;
  int Decimals = 0;
  int DescriptorIndex = 0;  // among the descriptors as the file holds them, _NullFlags included
  NullFlagBits Bits;
  // Its bytes have their own coding (I B Y T, and memo pointers in Visual FoxPro).
  bool BinaryCoded = false;
  // It is a memo field (M G P W) and where its memo is: `MemoBlock`.
  bool IsMemo() const;
};

class FoxProRecord {
 public:
  // From the table's version byte and its descriptors (32 bytes each, as on disk, in order).
  FoxProRecord(uint8_t version, const std::vector<std::array<uint8_t, 32>>& descriptors);

  const std::vector<FoxProField>& Fields() const { return fields_; }
  // The descriptor index (from 0) of _NullFlags, -1 when the table has none.
  int NullFlagsIndex() const { return nullFlagsIndex_; }
  // What the field layout cannot describe (a field wider than its letter allows, a null or
  // varlength bit that _NullFlags does not hold); empty when it is sound.
  const std::string& Problem() const { return problem_; }

  struct Value {
    enum Kind : uint8_t { kText, kNull, kInvalid };
    Kind Is = kText;
    std::string Text;  // kInvalid: why
  };
  // Field `index` (into Fields()) of `record` (RecordLength bytes).
  Value Get(std::span<const uint8_t> record, std::size_t index) const;
  // Field `index` as a typed value (engine/table/field_values.h): null Null; I Integer; B Double
  // (a NaN or an infinity: the Text of Get); Y Decimal (its 4 decimals); T DateTime (the Julian
  // day, as Day counts days, and the milliseconds), Null for none; V Text; Q Bytes; a memo field
  // its block number as an Integer, Null for none (the memo is the caller's to load); the
  // text-like fields as ReadFieldValue reads them (`field` their descriptor in the table). Bytes
  // that stand for no value read as a Text of the bytes as stored.
  FieldValue TypedValue(std::span<const uint8_t> record, std::size_t index,
                        const FieldDescriptor& field) const;
  // The memo block the memo field `index` names (0 for none or for no memo field).
  uint32_t MemoBlock(std::span<const uint8_t> record, std::size_t index) const;
  // Puts `text` into field `index` of `record` (nullopt: null); the null and varlength bits
  // follow. "" when done, else why not (nothing changed then): a text that is no value of the
  // field, a null for a field that is not nullable, a value too long.
  std::string Put(std::span<uint8_t> record, std::size_t index,
                  std::optional<std::string_view> text) const;
  // Clears the null bit of field `index`: the value its bytes hold is its value (a text written
  // into the field's bytes by the caller).
  void MarkNotNull(std::span<uint8_t> record, std::size_t index) const;
  // Puts the memo block into memo field `index` (0: none).
  void PutMemoBlock(std::span<uint8_t> record, std::size_t index, uint32_t block) const;

 private:
  std::span<const uint8_t> NullFlags(std::span<const uint8_t> record) const;
  std::span<uint8_t> NullFlags(std::span<uint8_t> record) const;

  uint8_t version_;
  std::vector<FoxProField> fields_;
  int nullFlagsIndex_ = -1;
  int nullFlagsOffset_ = 0;
  int nullFlagsWidth_ = 0;
  std::string problem_;
};

}  // namespace engine
