// FieldDescriptor: the 32-byte description of one field, as it stands in the table file
// (table_format::kLayout32), kept as its bytes.
//
//   0  11  name, upper case, zero-padded (11 characters leave no zero byte)
//  11   1  type letter: C character, N numeric, D date, L logical, M memo (F shown like N)
//  12   4  zeros on disk; in memory the field's offset in the record buffer
//  16   1  width in bytes
//  17   1  decimals
//  18   2  zeros on disk; in memory the field's number
//  20  12  zeros
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/byte_coding.h"
#include "engine/base/table_numbers.h"
#include "engine/table/table_format.h"

namespace engine {

struct FieldDescriptor {
  static constexpr int kSize = table_format::kLayout32.Size;
  static constexpr int kNameSize = table_format::kLayout32.NameSize;

  std::array<uint8_t, kSize> Bytes{};
  // The name of a field of a 48-byte descriptor (dBASE 7), up to 32 characters; empty for the
  // 32-byte form, whose name is in Bytes. Name() gives it when it is set.
  std::string LongName;
  // In memory: the field holds its value in binary (I, +, O and @ of dBASE 7), its text being
  // the value's canonical text (engine/table/dbase7_fields.h).
  bool Binary = false;
  // In memory: the width of a character field wider than 255, whose high byte the descriptor
  // keeps in its decimals byte (table_format::WidenCharacterFields); 0 for every other field.
  uint16_t WideWidth = 0;

  // The name as stored: the name bytes up to the first zero byte, all 11 when there is none
  // (dBASE III writes at most 10 and a zero; other writers may fill all 11). The one name of a
  // field: lookups by name compare with it, and everything that shows a name shows it.
  std::string_view Name() const {
    if (!LongName.empty()) return LongName;
    const char* name = reinterpret_cast<const char*>(Bytes.data());
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(kNameSize) && name[length] != '\0') ++length;
    return std::string_view(name, length);
  }
  char Type() const { return static_cast<char>(Bytes[table_format::kLayout32.TypeAt]); }
  uint16_t Width() const {
    return WideWidth != 0 ? WideWidth : Bytes[table_format::kLayout32.WidthAt];
  }
  uint8_t Decimals() const {
    return WideWidth != 0 ? uint8_t{0} : Bytes[table_format::kLayout32.DecimalsAt];
  }

  // In memory only: the field's first byte in the record buffer, and its number (from 1).
  uint32_t Offset() const { return U32At(&Bytes[12]); }
  void SetOffset(uint32_t offset) { PutU32(&Bytes[12], offset); }
  FieldNo Number() const { return static_cast<FieldNo>(U16At(&Bytes[18])); }
  void SetNumber(FieldNo number) { PutU16(&Bytes[18], static_cast<uint16_t>(number)); }
};

}  // namespace engine
