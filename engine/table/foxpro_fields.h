// What FoxPro and Visual FoxPro tables keep about their fields beyond the dBASE descriptor, read
// from the descriptor's bytes as they stand in the file and from the header's room:
//
//   descriptor byte 18       the field's flags: 01h system (the hidden _NullFlags field),
//                            02h nullable, 04h binary (no code page translation), 08h
//                            autoincrement (written as 0Ch, with binary)
//   descriptor bytes 19-22   an autoincrement field's next value (little-endian, signed)
//   descriptor byte 23       its step (1 to 255; 0 read as 1)
//   _NullFlags               a system field (type 0, flag 01h) of one bit per nullable field and
//                            per varlength field (V, Q), in field order: for a field that is
//                            both, its varlength bit comes first. Bit k is bit k % 8 of byte
//                            k / 8. A null bit set: the field is null. A varlength bit set: the
//                            field's value is shorter than its width and its length is in its
//                            last byte; clear: the value fills the field.
//   the header's room        Visual FoxPro: 263 bytes after the terminator, the path of the
//                            table's database container (.DBC), zero-padded; all zeros for a
//                            free table
//
// python3-dbf lays out its null bits by the field's position among all fields instead (bit n for
// field n, nullable or not): the same as this one only while the nullable fields come first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

namespace foxpro_flag {
constexpr uint8_t kSystem = 0x01;
constexpr uint8_t kNullable = 0x02;
constexpr uint8_t kBinary = 0x04;
constexpr uint8_t kAutoIncrement = 0x08;
}  // namespace foxpro_flag

constexpr std::size_t kDbcBacklinkSize = 263;
constexpr const char* kNullFlagsName = "_NullFlags";

// The FoxPro facts of one descriptor, from its 32 bytes as on disk.
struct FoxProFieldFacts {
  char Type = 'C';
  uint8_t Flags = 0;
  int32_t AutoNext = 0;
  uint8_t AutoStep = 1;

  bool System() const { return (Flags & foxpro_flag::kSystem) != 0; }
  bool Nullable() const { return (Flags & foxpro_flag::kNullable) != 0; }
  bool Binary() const { return (Flags & foxpro_flag::kBinary) != 0; }
  bool AutoIncrement() const { return (Flags & foxpro_flag::kAutoIncrement) != 0; }
  bool VarLength() const { return Type == 'V' || Type == 'Q'; }
};
FoxProFieldFacts ReadFoxProFacts(std::span<const uint8_t, 32> descriptor);
// Puts the next value of an autoincrement field into its descriptor's bytes 19-22.
void PutAutoNext(std::span<uint8_t, 32> descriptor, int32_t next);

// The flags as `info` names them, in the order of their bits: "system", "nullable", "binary",
// "autoincrement"; joined by blanks.
std::string FoxProFlagNames(uint8_t flags);

// The bits of _NullFlags that belong to each field (system fields take none): -1 for none.
struct NullFlagBits {
  int Null = -1;
  int VarLength = -1;
};
struct NullFlagLayout {
  std::vector<NullFlagBits> Fields;  // one per field given, in their order
  int BitCount = 0;                  // the bits taken: _NullFlags must be that wide at least
};
NullFlagLayout LayOutNullFlags(const std::vector<FoxProFieldFacts>& fields);

// Bit `bit` of the _NullFlags bytes; a bit beyond them reads as clear (-1: none).
bool NullFlagBit(std::span<const uint8_t> nullFlags, int bit);
// Sets or clears it; nothing for a bit beyond them.
void SetNullFlagBit(std::span<uint8_t> nullFlags, int bit, bool on);

// The value of a varlength field (V, Q) whose bytes are `field`: all of them when its varlength
// bit is clear, else the first n, n its last byte. False when that n does not fit before the
// last byte (the field is damaged); the value is then empty.
bool VarLengthValue(std::span<const uint8_t> field, bool varLengthBit, std::string& value);
// Stores `value` into the varlength field's bytes and sets `varLengthBit` as its bit must be:
// a value shorter than the field is followed by zeros and its length in the last byte (the bit
// set), one as long as the field fills it (the bit clear). False for a longer value: nothing is
// stored.
bool PutVarLengthValue(std::span<uint8_t> field, std::string_view value, bool& varLengthBit);

// The database container a Visual FoxPro table belongs to: the backlink's bytes up to the first
// zero; empty for a free table (or a header without the room).
std::string DbcBacklink(std::span<const uint8_t> room);

}  // namespace engine
