/*
 * Decodes the parts of a dBASE 7 header that sit outside the common one: a name at a fixed offset,
 * a counter inside one field's descriptor and the structure after the terminator. The structure's
 * reader works from the outside in: the bytes present, the 16 bytes of counts, the size, the
 * arrays, then the data offset, each step relying on the ones before. It stops at the first
 * mismatch and describes it in Damage.
 */
#include "engine/table/dbase7_header.h"

#include <algorithm>

#include "engine/base/byte_coding.h"

namespace engine::dbase7 {

std::string LanguageDriverName(std::span<const uint8_t> header) {
  std::string name;
  if (header.size() < kLanguageDriverNameAt + kLanguageDriverNameSize) return name;
  for (std::size_t i = 0; i < kLanguageDriverNameSize; ++i) {
    uint8_t c = header[kLanguageDriverNameAt + i];
    // A name that fills all 32 bytes has no zero; the loop's bound ends it then.
    if (c == 0) break;
    name.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return name;
}

uint32_t NextAutoincrement(std::span<const uint8_t> descriptor) {
  if (descriptor.size() < kDescriptorSize) return 0;
  return U32At(descriptor.data() + kNextAutoincrementAt);
}

void PutNextAutoincrement(std::span<uint8_t> descriptor, uint32_t next) {
  if (descriptor.size() < kDescriptorSize) return;
  PutU32(descriptor.data() + kNextAutoincrementAt, next);
}

FieldProperties ReadFieldProperties(std::span<const uint8_t> header, std::size_t at,
                                    uint16_t headerLength) {
  FieldProperties p;
  // The file may end before the stated header length, so the smaller of the two bounds the reads
  // below.
  const std::size_t end = std::min<std::size_t>(header.size(), headerLength);
  if (at >= end) {
    // A header that ends right at its terminator has at == headerLength: nothing present, no
    // damage.
    if (at < headerLength) {
      p.Present = true;
      p.Damage = "the header's " + std::to_string(headerLength - at) +
                 " bytes after the terminator reach past the end of the file";
    }
    return p;
  }
  std::span<const uint8_t> area = header.subspan(at, end - at);
  if (std::all_of(area.begin(), area.end(), [](uint8_t b) { return b == 0; })) {
    if (end < headerLength) {
      p.Present = true;
      p.Damage = "the header reaches past the end of the file";
    }
    return p;  // zeros: padding, no structure
  }
  p.Present = true;
  const std::size_t room = headerLength - at;  // what the header gives the structure
  // room is what the header promises, area what is at hand, so area is never the larger. Testing
  // both tells a short header from a short file.
  if (room < kPropertiesHeaderSize || area.size() < kPropertiesHeaderSize) {
    p.Damage = "the field properties structure needs " + std::to_string(kPropertiesHeaderSize) +
               " bytes, " +
               (room < kPropertiesHeaderSize ? "the header has " + std::to_string(room)
                                             : "the file holds " + std::to_string(area.size())) +
               " after the terminator";
    return p;
  }
  const uint8_t* h = area.data();
  // Stored before the size is checked, so a result damaged further on still carries its counts.
  p.Standard = U16At(h);
  p.Custom = U16At(h + 4);
  p.Referential = U16At(h + 8);
  p.Size = U16At(h + 14);
  const std::size_t dataAt = U16At(h + 12);
  if (p.Size < kPropertiesHeaderSize || p.Size > room) {
    p.Damage = "the field properties structure's size " + std::to_string(p.Size) +
               (p.Size < kPropertiesHeaderSize
                    ? " is below its own " + std::to_string(kPropertiesHeaderSize) + " bytes"
                    : " reaches past the header (" + std::to_string(room) +
                          " bytes after the terminator)");
    return p;
  }
  if (p.Size > area.size()) {
    p.Damage = "the field properties structure (" + std::to_string(p.Size) +
               " bytes) reaches past the end of the file";
    return p;
  }
  struct Array {
    const char* What;
    uint16_t Count;
    std::size_t At;
    std::size_t Entry;
  };
  const Array arrays[] = {
      {"standard", p.Standard, U16At(h + 2), kStandardPropertySize},
      {"custom", p.Custom, U16At(h + 6), kCustomPropertySize},
      {"referential integrity", p.Referential, U16At(h + 10), kReferentialPropertySize},
  };
  for (const Array& a : arrays) {
    // The offset of an empty array is not checked.
    if (a.Count == 0) continue;
    // Computed in size_t, so 65,535 entries of 22 bytes do not wrap. Nine standard descriptors at
    // 16 end at 16 + 9 * 15 = 151.
    std::size_t arrayEnd = a.At + a.Count * a.Entry;
    if (a.At < kPropertiesHeaderSize || arrayEnd > p.Size) {
      p.Damage = std::string("the ") + a.What + " property descriptors (" +
                 std::to_string(a.Count) + " at offset " + std::to_string(a.At) +
                 ") lie outside the field properties structure (" + std::to_string(p.Size) +
                 " bytes)";
      return p;
    }
  }
  // Equality is allowed: one standard descriptor without data gives offset 31 and size 31.
  if (dataAt > p.Size) {
    p.Damage = "the field properties data at offset " + std::to_string(dataAt) +
               " lies past the structure's " + std::to_string(p.Size) + " bytes";
  }
  return p;
}

}  // namespace engine::dbase7
