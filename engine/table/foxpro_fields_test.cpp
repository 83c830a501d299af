/*
 * Checks how the FoxPro facts of a field are read from descriptor bytes, how null and varlength
 * bits are laid out and stored, and how varlength values and the database backlink are taken out
 * of their bytes. The tests before the last work on small byte arrays built in memory, with the
 * expected results spelled out beside them. Values that are written are also read back, so that
 * both directions have to agree. The last test reads a table made by python3-dbf, which holds the
 * descriptor offsets against bytes this engine did not write.
 */
#include "engine/table/foxpro_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "testsupport/peers.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using Descriptor = std::array<uint8_t, 32>;

// Lays the facts into a descriptor by hand, not through the code under test. `next` is unsigned so
// that a case can give the raw bit pattern: 0xFFFFFFFF puts FFh into bytes 19 to 22, which has to
// read back as the signed -1.
Descriptor Field(char type, uint8_t flags, uint32_t next = 0, uint8_t step = 0) {
  Descriptor d{};
  d[0] = 'F';
  d[11] = static_cast<uint8_t>(type);
  d[16] = 4;
  d[18] = flags;
  d[19] = static_cast<uint8_t>(next);
  d[20] = static_cast<uint8_t>(next >> 8);
  d[21] = static_cast<uint8_t>(next >> 16);
  d[22] = static_cast<uint8_t>(next >> 24);
  d[23] = step;
  return d;
}

TEST(FoxProFields, DescriptorFactsAndTheirNames) {
  struct Case {
    Descriptor Bytes;
    uint8_t Flags;
    int32_t Next;
    uint8_t Step;
    const char* Names;
  };
  const std::vector<Case> cases = {
      {Field('C', 0), 0, 0, 1, ""},
      {Field('C', 0x02), 0x02, 0, 1, "nullable"},
      {Field('M', 0x04), 0x04, 0, 1, "binary"},
      {Field('M', 0x06), 0x06, 0, 1, "nullable binary"},
      {Field('0', 0x05), 0x05, 0, 1, "system binary"},
      {Field('I', 0x0C, 17, 5), 0x0C, 17, 5, "binary autoincrement"},
      {Field('I', 0x0C, 0xFFFFFFFF, 0), 0x0C, -1, 1, "binary autoincrement"},  // step 0: 1
  };
  for (const Case& c : cases) {
    FoxProFieldFacts facts = ReadFoxProFacts(c.Bytes);
    EXPECT_EQ(facts.Flags, c.Flags);
    EXPECT_EQ(facts.AutoNext, c.Next);
    EXPECT_EQ(facts.AutoStep, c.Step);
    EXPECT_EQ(FoxProFlagNames(facts.Flags), c.Names);
  }
  // 70000 is 11170h, stored as 70 11 01 00, so a writer that filled just the low two bytes would
  // fail here.
  Descriptor d = Field('I', 0x0C, 1, 1);
  PutAutoNext(d, 70000);
  EXPECT_EQ(ReadFoxProFacts(d).AutoNext, 70000);
  EXPECT_EQ(d[18], 0x0C);  // the flags stay
  EXPECT_EQ(d[23], 1);     // and the step
}

// The bits of _NullFlags: nullable fields and varlength fields take one each, in field order,
// the varlength bit first; the system field takes none.
TEST(FoxProFields, NullFlagLayouts) {
  auto facts = [](char type, uint8_t flags) {
    FoxProFieldFacts f;
    f.Type = type;
    f.Flags = flags;
    return f;
  };
  struct Case {
    const char* Name;
    std::vector<FoxProFieldFacts> Fields;
    std::vector<std::pair<int, int>> Bits;  // (null, varlength)
    int Count;
  };
  // In "nullable varbinary" the Q field takes bit 0 for its length and bit 1 for null, so the V
  // field after it starts at bit 2 and has its null bit at 3. Nine nullable fields reach bit 8,
  // the first bit of a second byte.
  const std::vector<Case> cases = {
      {"none nullable", {facts('C', 0), facts('I', 0)}, {{-1, -1}, {-1, -1}}, 0},
      {"nullable after others",
       {facts('C', 0), facts('N', 0x02), facts('D', 0), facts('T', 0x02)},
       {{-1, -1}, {0, -1}, {-1, -1}, {1, -1}},
       2},
      {"varchar", {facts('V', 0), facts('C', 0x02)}, {{-1, 0}, {1, -1}}, 2},
      {"nullable varbinary", {facts('Q', 0x06), facts('V', 0x02)}, {{1, 0}, {3, 2}}, 4},
      {"the system field", {facts('C', 0x02), facts('0', 0x05)}, {{0, -1}, {-1, -1}}, 1},
      {"nine nullable",
       std::vector<FoxProFieldFacts>(9, facts('C', 0x02)),
       {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}, {6, -1}, {7, -1}, {8, -1}},
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    NullFlagLayout layout = LayOutNullFlags(c.Fields);
    ASSERT_EQ(layout.Fields.size(), c.Bits.size());
    for (std::size_t i = 0; i < c.Bits.size(); ++i) {
      EXPECT_EQ(layout.Fields[i].Null, c.Bits[i].first) << i;
      EXPECT_EQ(layout.Fields[i].VarLength, c.Bits[i].second) << i;
    }
    EXPECT_EQ(layout.BitCount, c.Count);
  }
}

TEST(FoxProFields, NullFlagBitsInTheirBytes) {
  std::array<uint8_t, 2> flags{};
  SetNullFlagBit(flags, 0, true);
  SetNullFlagBit(flags, 9, true);
  SetNullFlagBit(flags, 16, true);  // beyond the bytes: nothing
  SetNullFlagBit(flags, -1, true);
  // Bit 9 is bit 1 of byte 1, hence 0x02 there. Bits 16 and -1 must have left both bytes alone.
  EXPECT_EQ(flags, (std::array<uint8_t, 2>{0x01, 0x02}));
  EXPECT_TRUE(NullFlagBit(flags, 0));
  EXPECT_FALSE(NullFlagBit(flags, 1));
  EXPECT_TRUE(NullFlagBit(flags, 9));
  EXPECT_FALSE(NullFlagBit(flags, 16));
  EXPECT_FALSE(NullFlagBit(flags, -1));
  // Clearing bit 0 must not touch bit 9 in the other byte.
  SetNullFlagBit(flags, 0, false);
  EXPECT_EQ(flags, (std::array<uint8_t, 2>{0x00, 0x02}));
}

TEST(FoxProFields, VarLengthValues) {
  struct Case {
    std::string Value;
    std::vector<uint8_t> Bytes;  // a field of 4
    bool Bit;
  };
  // In a field of 4 the longest value with a length byte has 3 bytes; a fourth takes the place of
  // the length and clears the bit. The last case ends in a zero that belongs to the value, so the
  // length has to come from the last byte and not from trimming zeros.
  const std::vector<Case> cases = {
      {"", {0, 0, 0, 0}, true},
      {"ab", {'a', 'b', 0, 2}, true},
      {"abc", {'a', 'b', 'c', 3}, true},
      {"abcd", {'a', 'b', 'c', 'd'}, false},
      {std::string("a\0", 2), {'a', 0, 0, 2}, true},
  };
  for (const Case& c : cases) {
    // The filler 0xEE shows whether the padding is really written, and the bit starts as the
    // opposite of what is expected, so that leaving it unset fails.
    std::vector<uint8_t> field(4, 0xEE);
    bool bit = !c.Bit;
    ASSERT_TRUE(PutVarLengthValue(field, c.Value, bit));
    EXPECT_EQ(field, c.Bytes);
    EXPECT_EQ(bit, c.Bit);
    std::string value;
    EXPECT_TRUE(VarLengthValue(field, bit, value));
    EXPECT_EQ(value, c.Value);
  }
  std::vector<uint8_t> field{'x', 'y', 'z', 'w'};
  bool bit = false;
  EXPECT_FALSE(PutVarLengthValue(field, "toolong", bit));
  EXPECT_EQ(field, (std::vector<uint8_t>{'x', 'y', 'z', 'w'}));
  // The value starts out filled to show that a failed read empties it.
  std::string value = "left";
  EXPECT_FALSE(VarLengthValue(std::vector<uint8_t>{'a', 'b', 'c', 4}, true, value))
      << "a length that reaches the length byte";
  EXPECT_EQ(value, "");
  EXPECT_FALSE(VarLengthValue(std::vector<uint8_t>{'a', 'b', 'c', 200}, true, value));
}

TEST(FoxProFields, DbcBacklinks) {
  std::vector<uint8_t> room(263, 0);
  EXPECT_EQ(DbcBacklink(room), "");
  const std::string path = "..\\data\\sales.dbc";
  std::copy(path.begin(), path.end(), room.begin());
  EXPECT_EQ(DbcBacklink(room), path);
  // With no zero anywhere the path ends at the room's 263 bytes, although 300 are given.
  std::vector<uint8_t> full(300, 'x');
  EXPECT_EQ(DbcBacklink(full).size(), 263u);  // never past the room
  EXPECT_EQ(DbcBacklink(std::vector<uint8_t>{}), "");
}

// The flags python3-dbf writes into a Visual FoxPro table's descriptors, read back from the file.
TEST(FoxProFields, FlagsOfAPeersTable) {
  if (!testsupport::HavePythonDbf()) GTEST_SKIP() << "python3-dbf not installed";
  testsupport::TempDir dir;
  testsupport::ProcessResult made = testsupport::RunPython(
      "import dbf\n"
      "t = dbf.Table('v', 'name C(10) null; n I; bin M binary; notes M', dbf_type='vfp')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.close()\n",
      {}, dir.Path());
  ASSERT_EQ(made.ExitCode, 0) << made.Out << made.Err;
  std::vector<uint8_t> file = testsupport::ReadBytes(dir / "v.dbf");
  // The file header and five descriptors take 32 bytes each.
  ASSERT_GE(file.size(), 32u * 6);
  std::vector<std::pair<std::string, uint8_t>> seen;
  // The descriptors end at the 0Dh terminator; the size check keeps the 32-byte span inside the
  // file if that byte is not found.
  for (std::size_t at = 32; at + 32 <= file.size() && file[at] != 0x0D; at += 32) {
    std::span<const uint8_t, 32> d(&file[at], 32);
    seen.push_back({std::string(reinterpret_cast<const char*>(&file[at])).substr(0, 11),
                    ReadFoxProFacts(d).Flags});
  }
  // _NULLFLAGS was not among the fields asked for: the peer adds it itself, after the others,
  // flagged as system and binary (01h + 04h).
  EXPECT_EQ(
      seen,
      (std::vector<std::pair<std::string, uint8_t>>{
          {"NAME", 0x02}, {"N", 0x00}, {"BIN", 0x04}, {"NOTES", 0x00}, {"_NULLFLAGS", 0x05}}));
}

}  // namespace
}  // namespace engine
