#include "engine/base/byte_coding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace engine {
namespace {

// Known patterns: the value and its bytes, lowest first.
struct Coded {
  uint64_t Value;
  std::vector<uint8_t> Bytes;
};

// Writes `value` with the coder of `bytes.size()` bytes at offset 1 of a buffer filled with AAh,
// so that a write outside its bytes or an aligned-only access would show.
std::array<uint8_t, 10> PutAt1(uint64_t value, std::size_t size) {
  std::array<uint8_t, 10> buf;
  buf.fill(0xAA);
  if (size == 2) PutU16(buf.data() + 1, static_cast<uint16_t>(value));
  if (size == 4) PutU32(buf.data() + 1, static_cast<uint32_t>(value));
  if (size == 8) PutU64(buf.data() + 1, value);
  return buf;
}

uint64_t GetAt(const uint8_t* p, std::size_t size) {
  if (size == 2) return U16At(p);
  if (size == 4) return U32At(p);
  return U64At(p);
}

TEST(ByteCoding, KnownPatternsBothWays) {
  const Coded cases[] = {
      {0, {0x00, 0x00}},
      {0x0201, {0x01, 0x02}},
      {33 + 32 * 3, {0x81, 0x00}},  // a header length
      {512, {0x00, 0x02}},          // the memo block length
      {0xFFFF, {0xFF, 0xFF}},
      {0, {0x00, 0x00, 0x00, 0x00}},
      {0x04030201, {0x01, 0x02, 0x03, 0x04}},
      {65536, {0x00, 0x00, 0x01, 0x00}},  // the first block past 16 bits
      {0x80000000, {0x00, 0x00, 0x00, 0x80}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0x0807060504030201, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
      {uint64_t{1} << 48, {0, 0, 0, 0, 0, 0, 0x01, 0x00}},
      {0x100000000, {0, 0, 0, 0, 0x01, 0, 0, 0}},
      {0xFFFFFFFFFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Coded& c : cases) {
    const std::size_t size = c.Bytes.size();
    SCOPED_TRACE(testing::Message() << size << " bytes, value " << c.Value);
    std::array<uint8_t, 10> buf = PutAt1(c.Value, size);
    EXPECT_EQ(buf[0], 0xAA);
    for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(buf[1 + i], c.Bytes[i]) << "byte " << i;
    for (std::size_t i = 1 + size; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xAA) << "byte " << i;
    EXPECT_EQ(GetAt(buf.data() + 1, size), c.Value);
    EXPECT_EQ(GetAt(c.Bytes.data(), size), c.Value);
  }
}

TEST(ByteCoding, RoundTripsEveryByteValueInEveryPlace) {
  // Each byte value in each byte of each width, the other bytes different, so that a byte put in
  // the wrong place or a lost bit of a high byte (a sign extension, a shift too short) shows.
  for (std::size_t size : {std::size_t{2}, std::size_t{4}, std::size_t{8}}) {
    for (std::size_t place = 0; place < size; ++place) {
      for (unsigned b = 0; b < 256; ++b) {
        uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
          uint64_t byte = i == place ? b : (0x11 * (i + 1)) & 0xFF;
          value |= byte << (8 * i);
        }
        std::array<uint8_t, 10> buf = PutAt1(value, size);
        ASSERT_EQ(buf[1 + place], b) << size << " bytes, place " << place;
        ASSERT_EQ(GetAt(buf.data() + 1, size), value) << size << " bytes, place " << place;
      }
    }
  }
}

TEST(ByteCoding, WritesKeepOnlyTheLowBitsOfTheirWidth) {
  // The narrow writers take their own width: a caller that narrows a wider number stores its low
  // bits, as the files' fixed-size fields do.
  std::array<uint8_t, 10> buf = PutAt1(0x12345678, 2);
  EXPECT_EQ(U16At(buf.data() + 1), 0x5678);
  EXPECT_EQ(buf[3], 0xAA);
  buf = PutAt1(0x1122334455667788, 4);
  EXPECT_EQ(U32At(buf.data() + 1), 0x55667788u);
  EXPECT_EQ(buf[5], 0xAA);
  // A signed number goes as its two's-complement bits and comes back by a cast.
  std::array<uint8_t, 4> minus1{};
  PutU32(minus1.data(), static_cast<uint32_t>(int32_t{-1}));
  EXPECT_EQ(minus1, (std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(static_cast<int32_t>(U32At(minus1.data())), -1);
}

constexpr bool CodesAtCompileTime() {
  uint8_t b[8] = {};
  PutU64(b, 0x0102030405060708);
  if (b[0] != 0x08 || b[7] != 0x01) return false;
  PutU16(b, 0xBEEF);
  PutU32(b + 4, 0xCAFEF00D);
  return U16At(b) == 0xBEEF && U32At(b + 4) == 0xCAFEF00D && U64At(b) == 0xCAFEF00D0506BEEF;
}
static_assert(CodesAtCompileTime());

}  // namespace
}  // namespace engine
