// What a dBASE 7 table's header (version 04h, 8Ch) holds beyond the header of every table:
//
//    0  32  the header of every table (version, date, count, header and record length, the
//           production index flag at 28, the language driver id at 29)
//   32  32  the language driver name, zero-padded ("DBWINUS0")
//   64   4  reserved
//   68  48  per field: name (32 bytes, zero-padded), type (32), width (33), decimals (34),
//           2 reserved, production index flag (37), 2 reserved, the next value of an
//           autoincrement field (40-43, little-endian), 4 reserved
//    .   1  the terminator 0Dh
//    .   .  the field properties structure, up to the header length (which may pad it with
//           zeros): 16 bytes of counts and offsets, the property descriptor arrays, their data
//      0  2  standard properties (15-byte descriptors)     2  2  their array's offset
//      4  2  custom properties (14-byte descriptors)       6  2  their array's offset
//      8  2  referential integrity properties (22 bytes)  10  2  their array's offset
//     12  2  the offset of the data                        14  2  the structure's size, data
//                                                                 included
//    offsets from the structure's first byte. The records start at the header length, past it.
// The structure is read past, never into: what a property says (required, minimum, maximum,
// default) is not applied to the values read or written.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace engine::dbase7 {

constexpr std::size_t kLanguageDriverNameAt = 32;
constexpr std::size_t kLanguageDriverNameSize = 32;
constexpr std::size_t kDescriptorsAt = 68;
constexpr std::size_t kDescriptorSize = 48;
constexpr std::size_t kNextAutoincrementAt = 40;  // in a descriptor
constexpr std::size_t kPropertiesHeaderSize = 16;
constexpr std::size_t kStandardPropertySize = 15;
constexpr std::size_t kCustomPropertySize = 14;
constexpr std::size_t kReferentialPropertySize = 22;

// The language driver name of `header` (at least 64 bytes; "" for fewer): its bytes up to the
// first zero, printable ASCII only (any other byte shown as '?').
std::string LanguageDriverName(std::span<const uint8_t> header);

// The next value that an autoincrement field hands out, from its 48-byte descriptor (0 for a
// shorter one), and the same written back.
uint32_t NextAutoincrement(std::span<const uint8_t> descriptor);
void PutNextAutoincrement(std::span<uint8_t> descriptor, uint32_t next);

// The field properties structure after the terminator.
struct FieldProperties {
  bool Present = false;  // bytes after the terminator that are not all zero
  uint16_t Standard = 0;
  uint16_t Custom = 0;
  uint16_t Referential = 0;
  uint16_t Size = 0;   // the structure's own size, data included
  std::string Damage;  // what does not fit the header; empty when all of it does
};
// Reads the structure that starts at `at` (the byte after the terminator) in `header`, the file's
// first bytes up to the header length (fewer when the file is shorter: what lies past them is
// damage too). Nothing outside `header` is read.
FieldProperties ReadFieldProperties(std::span<const uint8_t> header, std::size_t at,
                                    uint16_t headerLength);

}  // namespace engine::dbase7
