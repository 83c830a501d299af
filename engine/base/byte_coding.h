// Byte coding: the one place where numbers are put into bytes and read back.
//
// Every number the engine stores in bytes is unsigned and little-endian: the lowest byte first,
// whatever the byte order of the machine. That holds for the table file (the record count, header
// length and record length of its header), the memo file (block numbers, run lengths, the text
// offset and memo length of the second block format, the block length of its header), and the
// in-memory blocks that follow the same convention (a field descriptor's offset and number, the
// record number at the head of a browse line). doc/formats.md describes both files byte by byte.
//
// The functions read or write exactly 2, 4 or 8 bytes at `p`, which must hold that many; they
// need no alignment. A signed value is stored as its two's-complement bits: pass
// static_cast<uint32_t>(v) and cast the result back.
//
//   PutU16(&header[8], headerLength);
//   uint32_t next = U32At(block.data());
#pragma once

#include <cstdint>

namespace engine {

// The 2, 4 or 8 bytes at `p` as an unsigned little-endian number.
constexpr uint16_t U16At(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
constexpr uint32_t U32At(const uint8_t* p) {
  return static_cast<uint32_t>(U16At(p)) | static_cast<uint32_t>(U16At(p + 2)) << 16;
}
constexpr uint64_t U64At(const uint8_t* p) {
  return static_cast<uint64_t>(U32At(p)) | static_cast<uint64_t>(U32At(p + 4)) << 32;
}

// Writes `v` as 2, 4 or 8 little-endian bytes at `p`.
constexpr void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, static_cast<uint16_t>(v));
  PutU16(p + 2, static_cast<uint16_t>(v >> 16));
}
constexpr void PutU64(uint8_t* p, uint64_t v) {
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace engine
