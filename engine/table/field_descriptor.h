// FieldDescriptor: the 32-byte description of one field, as it stands in the table file.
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

namespace engine {

struct FieldDescriptor {
  static constexpr int kSize = 32;
  static constexpr int kNameSize = 11;

  std::array<uint8_t, kSize> Bytes{};

  char Type() const { return static_cast<char>(Bytes[11]); }
  uint8_t Width() const { return Bytes[16]; }
  uint8_t Decimals() const { return Bytes[17]; }
};

}  // namespace engine
