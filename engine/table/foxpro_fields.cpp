/*
 * Reads and writes the parts of a table that FoxPro adds to plain dBASE: descriptor facts, null
 * flags, variable-length values and the database backlink. LayOutNullFlags gives fields their bit
 * numbers, which NullFlagBit and SetNullFlagBit then take. A variable-length value needs its bit
 * together with its bytes, since the bit tells whether the last byte is a length.
 */
#include "engine/table/foxpro_fields.h"

#include <algorithm>

#include "engine/base/byte_coding.h"

namespace engine {

FoxProFieldFacts ReadFoxProFacts(std::span<const uint8_t, 32> descriptor) {
  FoxProFieldFacts facts;
  facts.Type = static_cast<char>(descriptor[11]);
  facts.Flags = descriptor[18];
  facts.AutoNext = static_cast<int32_t>(U32At(&descriptor[19]));
  // A stored step of 0 counts as 1, so the counter always advances.
  facts.AutoStep = descriptor[23] == 0 ? 1 : descriptor[23];
  return facts;
}

// Overwrites bytes 19 to 22 only; the step in byte 23 stays.
void PutAutoNext(std::span<uint8_t, 32> descriptor, int32_t next) {
  PutU32(&descriptor[19], static_cast<uint32_t>(next));
}

// Names follow the table's order, separated by one blank. Bits without a name are passed over, and
// no flags give an empty text.
std::string FoxProFlagNames(uint8_t flags) {
  static constexpr std::pair<uint8_t, const char*> kNames[] = {
      {foxpro_flag::kSystem, "system"},
      {foxpro_flag::kNullable, "nullable"},
      {foxpro_flag::kBinary, "binary"},
      {foxpro_flag::kAutoIncrement, "autoincrement"},
  };
  std::string names;
  for (const auto& [bit, name] : kNames) {
    if ((flags & bit) == 0) continue;
    if (!names.empty()) names += ' ';
    names += name;
  }
  return names;
}

// Bits are handed out in field order, the length bit before the null bit. A nullable field
// followed by a nullable variable-length one gets null bit 0, then length bit 1 and null bit 2.
// System fields take no bit but keep their entry, so indexes match the input.
NullFlagLayout LayOutNullFlags(const std::vector<FoxProFieldFacts>& fields) {
  NullFlagLayout layout;
  layout.Fields.resize(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].System()) continue;
    if (fields[i].VarLength()) layout.Fields[i].VarLength = layout.BitCount++;
    if (fields[i].Nullable()) layout.Fields[i].Null = layout.BitCount++;
  }
  return layout;
}

bool NullFlagBit(std::span<const uint8_t> nullFlags, int bit) {
  if (bit < 0 || static_cast<std::size_t>(bit / 8) >= nullFlags.size()) return false;
  // Bits count from the lowest of each byte: bit 10 is bit 2 of byte 1.
  return (nullFlags[static_cast<std::size_t>(bit / 8)] >> (bit % 8) & 1) != 0;
}

void SetNullFlagBit(std::span<uint8_t> nullFlags, int bit, bool on) {
  if (bit < 0 || static_cast<std::size_t>(bit / 8) >= nullFlags.size()) return;
  uint8_t& byte = nullFlags[static_cast<std::size_t>(bit / 8)];
  const auto mask = static_cast<uint8_t>(1u << (bit % 8));
  byte = static_cast<uint8_t>(on ? byte | mask : byte & ~mask);
}

bool VarLengthValue(std::span<const uint8_t> field, bool varLengthBit, std::string& value) {
  value.clear();
  if (field.empty()) return true;
  std::size_t length = field.size();
  if (varLengthBit) {
    length = field.back();
    // The last byte holds the length itself, so at most size - 1 bytes can be value.
    if (length >= field.size()) return false;
  }
  value.assign(reinterpret_cast<const char*>(field.data()), length);
  return true;
}

// In five bytes, "abc" is stored as a, b, c, 0, 3 with the bit set; "abcde" fills the field and
// clears the bit. A value that is too long changes nothing.
bool PutVarLengthValue(std::span<uint8_t> field, std::string_view value, bool& varLengthBit) {
  if (value.size() > field.size()) return false;
  std::fill(field.begin(), field.end(), uint8_t{0});
  std::copy(value.begin(), value.end(), field.begin());
  varLengthBit = value.size() < field.size();
  if (varLengthBit) field.back() = static_cast<uint8_t>(value.size());
  return true;
}

std::string DbcBacklink(std::span<const uint8_t> room) {
  const std::size_t size = std::min(room.size(), kDbcBacklinkSize);
  std::size_t length = 0;
  while (length < size && room[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(room.data()), length);
}

}  // namespace engine
