/*
 * Checks the header functions against tables built in memory, whose bytes after the terminator
 * each test chooses. Properties lays out a consistent structure, single bytes of it are then
 * changed to break one rule at a time, and TableWith puts the result behind two field descriptors.
 * The table of cases compares counts and damage text, with the file's end or the stated header
 * length shifted where a case asks for it. A last test feeds random areas straight to the reader,
 * without a table around them.
 */
#include "engine/table/dbase7_header.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testsupport/dbase7_tables.h"

namespace engine::dbase7 {
namespace {

using Bytes = std::vector<uint8_t>;

// A properties structure of `standard` and `custom` descriptors, laid out one after the other
// after its 16 bytes, then `data` bytes, its size field giving the whole.
Bytes Properties(uint16_t standard, uint16_t custom, uint16_t referential, std::size_t data) {
  // Three standard and two custom descriptors with 12 bytes of data give 16 + 45 + 28 + 12 = 101
  // bytes. The offsets written below follow the same sum, so the arrays touch without gaps.
  std::size_t arraysEnd = 16 + standard * kStandardPropertySize + custom * kCustomPropertySize +
                          referential * kReferentialPropertySize;
  Bytes p(arraysEnd + data, 0);
  // Low byte first, the order in which the reader takes its 16-bit values.
  auto put16 = [&p](std::size_t at, std::size_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(0, standard);
  put16(2, 16);
  put16(4, custom);
  put16(6, 16 + standard * kStandardPropertySize);
  put16(8, referential);
  put16(10, 16 + standard * kStandardPropertySize + custom * kCustomPropertySize);
  put16(12, arraysEnd);
  put16(14, p.size());
  // Letters stand in for descriptors and data, since the reader checks only where these lie and
  // not what they say.
  for (std::size_t i = 16; i < p.size(); ++i) p[i] = static_cast<uint8_t>(0x41 + i % 26);
  return p;
}

// The tests count on these two fields in this order: the second descriptor holds the next value
// 17, and the structure starts after exactly two descriptors.
testsupport::Dbase7Table TableWith(const Bytes& properties) {
  testsupport::Dbase7Table t;
  t.Fields = {{"CUSTOMER_NAME_THAT_IS_LONG", 'C', 20}, {"ID", '+', 4, 0, 17}};
  t.Properties = properties;
  return t;
}

TEST(Dbase7HeaderTest, TheLanguageDriverNameAndTheNextAutoincrementValue) {
  testsupport::Dbase7Table t = TableWith({});
  Bytes file = t.TableBytes();
  EXPECT_EQ(LanguageDriverName(file), "DBWINUS0");
  t.LanguageDriverName = std::string(32, 'X');  // no zero byte: all 32
  EXPECT_EQ(LanguageDriverName(t.TableBytes()), std::string(32, 'X'));
  t.LanguageDriverName = "DB\x01\xC8";
  EXPECT_EQ(LanguageDriverName(t.TableBytes()), "DB??");
  EXPECT_EQ(LanguageDriverName(Bytes(63, 'A')), "") << "a header too short for the name";

  // A view into `file`, not a copy, so the write below shows up in the file's own bytes. The
  // descriptor starts at 68 + 48 = 116, its counter at 156.
  std::span<uint8_t> second(file.data() + kDescriptorsAt + kDescriptorSize, kDescriptorSize);
  EXPECT_EQ(NextAutoincrement(second), 17u);
  PutNextAutoincrement(second, 0x01020304);
  EXPECT_EQ(NextAutoincrement(second), 0x01020304u);
  EXPECT_EQ(file[kDescriptorsAt + kDescriptorSize + 40], 0x04) << "little-endian at 40";
  // One byte less than a descriptor is refused, although the counter's bytes 40 to 43 are there.
  EXPECT_EQ(NextAutoincrement(std::span<const uint8_t>(file.data(), 47)), 0u);
}

// One area with its distortions and the expected result. The expected counts are 0 where the
// reader stops before reading them, and the counts as stored, even impossible ones, where it stops
// later.
struct PropertiesCase {
  const char* Label;
  Bytes Area;           // the bytes after the terminator
  std::size_t FileCut;  // bytes of the file's header that are missing at its end (0: none)
  int16_t HeaderExtra;  // added to the header length the file states
  bool Present;
  uint16_t Standard, Custom, Referential;
  const char* Damage;  // a part of the damage text; "" for none
};

TEST(Dbase7HeaderTest, ThePropertiesStructureIsReadPastAndItsBoundsChecked) {
  Bytes bigSize = Properties(1, 0, 0, 0);
  // Turns the size 31 into 255, more than the header has left.
  bigSize[14] = 0xFF;
  Bytes smallSize = Properties(0, 0, 0, 0);
  smallSize[14] = 15;
  smallSize[0] = 0;
  smallSize[2] = 1;  // not all zero
  Bytes arrayOut = Properties(2, 1, 0, 4);
  arrayOut[0] = 9;  // nine standard descriptors do not fit
  Bytes arrayBefore = Properties(0, 1, 0, 0);
  arrayBefore[6] = 4;  // inside the 16 bytes of counts
  Bytes dataOut = Properties(1, 0, 0, 3);
  // The structure is 16 + 15 + 3 = 34 bytes long, so a data offset of 200 lies past it.
  dataOut[12] = 200;
  Bytes padded = Properties(1, 2, 1, 7);
  padded.resize(padded.size() + 40, 0);  // zeros up to the header length
  const PropertiesCase cases[] = {
      {"none", {}, 0, 0, false, 0, 0, 0, ""},
      {"zero padding", Bytes(30, 0), 0, 0, false, 0, 0, 0, ""},
      {"standard and custom", Properties(3, 2, 0, 12), 0, 0, true, 3, 2, 0, ""},
      {"all three", Properties(1, 1, 1, 0), 0, 0, true, 1, 1, 1, ""},
      {"padded with zeros", padded, 0, 0, true, 1, 2, 1, ""},
      {"shorter than its counts", {1, 0, 16, 0, 0}, 0, 0, true, 0, 0, 0, "needs 16 bytes"},
      {"size past the header", bigSize, 0, 0, true, 1, 0, 0, "reaches past the header"},
      {"size below its counts", smallSize, 0, 0, true, 0, 0, 0, "is below its own 16"},
      {"descriptors past the size", arrayOut, 0, 0, true, 9, 1, 0,
       "standard property descriptors (9 at offset 16) lie outside"},
      {"descriptors inside the counts", arrayBefore, 0, 0, true, 0, 1, 0,
       "custom property descriptors (1 at offset 4)"},
      {"data past the size", dataOut, 0, 0, true, 1, 0, 0, "data at offset 200"},
      {"file cut inside the structure", Properties(2, 0, 0, 20), 30, 0, true, 2, 0, 0,
       "reaches past the end of the file"},
      {"file cut inside the counts", Properties(2, 0, 0, 20), 60, 0, true, 0, 0, 0,
       "the file holds"},
      {"header length past the file, the structure inside it", Properties(1, 0, 0, 0), 0, 100, true,
       1, 0, 0, ""},
  };
  for (const PropertiesCase& c : cases) {
    SCOPED_TRACE(c.Label);
    testsupport::Dbase7Table t = TableWith(c.Area);
    Bytes file = t.TableBytes();
    // 68 + 2 * 48 + 1 = 165, the byte after the terminator; the assertion below confirms the
    // terminator at 164.
    const std::size_t at = kDescriptorsAt + 2 * kDescriptorSize + 1;
    ASSERT_EQ(file[at - 1], 0x0D);
    // Only the length passed to the reader changes; the bytes of the file stay as built.
    auto headerLength = static_cast<uint16_t>(t.HeaderLength() + c.HeaderExtra);
    Bytes header(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                  file.size(), headerLength)));
    // The inner minimum keeps the unsigned subtraction from wrapping when a cut is longer than the
    // header. Cutting 30 bytes from a structure of 66 leaves 36: the counts are readable, the
    // whole is not.
    header.resize(header.size() - std::min(header.size(), c.FileCut));
    FieldProperties p = ReadFieldProperties(header, at, headerLength);
    EXPECT_EQ(p.Present, c.Present);
    EXPECT_EQ(p.Standard, c.Standard);
    EXPECT_EQ(p.Custom, c.Custom);
    EXPECT_EQ(p.Referential, c.Referential);
    // An empty text needs its own branch, because searching for "" succeeds in any string and
    // would let unexpected damage pass.
    if (*c.Damage == '\0') {
      EXPECT_EQ(p.Damage, "");
    } else {
      EXPECT_NE(p.Damage.find(c.Damage), std::string::npos) << p.Damage;
    }
  }
}

// Whatever the bytes after the terminator, the reading stays inside what it is given.
TEST(Dbase7HeaderTest, RandomPropertyAreasAreReadWithinTheirBytes) {
  // The fixed seed repeats the same areas in each run, so a failure can be reproduced.
  std::mt19937 rng(3);
  for (int i = 0; i < 5000; ++i) {
    Bytes area(rng() % 80);
    // About a third of the bytes are drawn below 40, which makes small counts and offsets, and so
    // structures that get past the first checks, more frequent.
    for (uint8_t& b : area) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 40 : rng());
    // Up to 39 bytes longer than the area, so files that end before their header are covered too.
    auto headerLength = static_cast<uint16_t>(area.size() + rng() % 40);
    // exactly the bytes given, so that the sanitizer build catches any read past them
    std::vector<uint8_t> owned(area.begin(), area.end());
    FieldProperties p = ReadFieldProperties(owned, 0, headerLength);
    // Without damage, the size must cover the 16 bytes of counts and stay within the bytes really
    // given, not just within the stated header length.
    if (p.Present && p.Damage.empty()) {
      EXPECT_GE(p.Size, kPropertiesHeaderSize);
      EXPECT_LE(p.Size, owned.size());
    }
  }
}

}  // namespace
}  // namespace engine::dbase7
