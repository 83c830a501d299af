#include "engine/table/dbf_creator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using testsupport::ReadBytes;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

Bytes Descriptor(const std::string& name, char type, uint8_t width, uint8_t decimals) {
  Bytes d(32, 0);
  for (std::size_t i = 0; i < name.size() && i < 11; ++i) d[i] = static_cast<uint8_t>(name[i]);
  d[11] = static_cast<uint8_t>(type);
  d[16] = width;
  d[17] = decimals;
  return d;
}

Bytes Header(uint8_t version, uint16_t headerLength, uint16_t recordLength) {
  platform::CalendarDate today = platform::Today();
  Bytes h(32, 0);
  h[0] = version;
  h[1] = static_cast<uint8_t>(today.Year - 1900);
  h[2] = static_cast<uint8_t>(today.Month);
  h[3] = static_cast<uint8_t>(today.Day);
  h[8] = headerLength & 0xFF;
  h[9] = headerLength >> 8;
  h[10] = recordLength & 0xFF;
  h[11] = recordLength >> 8;
  return h;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(DbfCreator, WritesTheCatalogueTable) {
  TempDir dir;
  testsupport::WriteText(dir / "tempo.dbf", std::string(5000, 'x'));  // an old, longer table
  DbfCreator creator(InitMemo8B, dir / "tempo");
  creator.AddField("NOM", 'C', 12, 0);
  creator.AddField("ATTR", 'C', 4, 0);
  creator.AddField("CHEMIN", 'C', 79, 0);
  EXPECT_EQ(creator.RecordLength(), 96);
  creator.Done();
  EXPECT_EQ(creator.Count(), 0);

  Bytes expected =
      Concat({Header(0x03, 129, 96), Descriptor("NOM", 'C', 12, 0), Descriptor("ATTR", 'C', 4, 0),
              Descriptor("CHEMIN", 'C', 79, 0), Bytes{0x0D, 0x1A}});
  ASSERT_EQ(expected.size(), 130u);
  EXPECT_EQ(ReadBytes(dir / "tempo.dbf"), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "TEMPO.DBT"));
  EXPECT_FALSE(std::filesystem::exists(dir / "TEMPO.DBF"));  // the same file, whatever the case
}

TEST(DbfCreator, ATableWithoutFieldsIs34Bytes) {
  TempDir dir;
  DbfCreator creator(dir / "empty");
  creator.Done();
  EXPECT_EQ(ReadBytes(dir / "EMPTY.DBF"), Concat({Header(0x03, 33, 1), Bytes{0x0D, 0x1A}}));
}

TEST(DbfCreator, FieldDefinitionsAreStoredAsGivenExceptFixedWidthTypes) {
  struct Case {
    std::string name;
    char type;
    int16_t width, decimals;
    Bytes stored;
  } cases[] = {
      {"price", 'n', 10, 2, Descriptor("PRICE", 'N', 10, 2)},
      {"born", 'd', 3, 1, Descriptor("BORN", 'D', 8, 0)},
      {"ok", 'l', 5, 5, Descriptor("OK", 'L', 1, 0)},
      {"odd", 'x', 7, 3, Descriptor("ODD", 'X', 7, 3)},
      {"abcdefghijklm", 'c', 1, 0, Descriptor("ABCDEFGHIJK", 'C', 1, 0)},  // cut to 11
      {"ABCDEFGHIJK", 'C', 255, 0, Descriptor("ABCDEFGHIJK", 'C', 255, 0)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    DbfCreator creator(dir / "t");
    creator.AddField(c.name, c.type, c.width, c.decimals);
    creator.Done();
    Bytes file = ReadBytes(dir / "T.DBF");
    ASSERT_EQ(file.size(), 66u);
    EXPECT_EQ(Bytes(file.begin() + 32, file.begin() + 64), c.stored) << c.name;
    uint16_t recordLength = static_cast<uint16_t>(file[10] | (file[11] << 8));
    EXPECT_EQ(recordLength, 1 + c.stored[16]) << c.name;
  }
}

TEST(DbfCreator, AMemoFieldChoosesTheVersionAndWritesTheMemoHeader) {
  for (bool second : {false, true}) {
    TempDir dir;
    testsupport::MakeDirs(dir / "Data");
    std::string name = dir / "Data/tempo";
    auto run = [&](DbfCreator& creator) {
      creator.AddField("TEXTE", 'm', 0, 0);
      creator.AddField("NOM", 'C', 12, 0);
      EXPECT_TRUE(creator.HasMemo());
      creator.Done();
    };
    if (second) {
      DbfCreator creator(InitMemo8B, name);
      run(creator);
    } else {
      DbfCreator creator(name);
      run(creator);
    }
    Bytes table = ReadBytes(dir / "Data/TEMPO.DBF");
    EXPECT_EQ(table[0], second ? 0x8B : 0x83);
    EXPECT_EQ(table[32 + 16], 10);  // a memo field is 10 wide
    EXPECT_EQ(table[10], 1 + 10 + 12);
    Bytes memo = ReadBytes(dir / "Data/TEMPO.DBT");
    Bytes expected = {1,   0, 0, 0, 0, 0, 0, 0, 'T', 'E', 'M', 'P',
                      'O', 0, 0, 0, 0, 0, 2, 1, 0,   2,   0,   0};
    EXPECT_EQ(memo, expected);
  }
}

TEST(DbfCreator, BaseNameIsTheLastComponentUpToItsFirstDot) {
  struct Case {
    const char* name;
    const char* base;
  } cases[] = {{"/data/cat", "CAT"},
               {"tempo", "TEMPO"},
               {"/data/verylongname", "VERYLONG"},
               {"/data/arch.old/x.y", "X"},
               {"/data.old/cat", "CAT"}};
  for (const Case& c : cases) {
    DbfCreator creator(c.name);
    EXPECT_EQ(creator.BaseName(), c.base) << c.name;
    EXPECT_EQ(creator.PlainVersion(), 0x03);
    EXPECT_EQ(creator.MemoVersion(), 0x83);
  }
  DbfCreator second(InitMemo8B, "x");
  EXPECT_EQ(second.MemoVersion(), 0x8B);
}

TEST(DbfCreator, TheDateBytesAreYearMinus1900MonthDay) {
  TempDir dir;
  DbfCreator creator(dir / "d");
  creator.Done();
  Bytes file = ReadBytes(dir / "D.DBF");
  platform::CalendarDate today = platform::Today();
  EXPECT_EQ(file[1] + 1900, today.Year);  // 2005 would be 105, 2026 is 126
  EXPECT_GE(file[2], 1);
  EXPECT_LE(file[2], 12);
  EXPECT_GE(file[3], 1);
  EXPECT_LE(file[3], 31);
  EXPECT_EQ(creator.HeaderImage()[0], 0x03);
}

TEST(DbfCreatorDeathTest, AFileThatCannotBeCreatedIsARunTimeError) {
  TempDir dir;
  EXPECT_EXIT(
      {
        DbfCreator creator(dir / "missing/dir/t");
        creator.Done();
      },
      testing::ExitedWithCode(3), "run-time error 3 \\(path not found\\)");
}

}  // namespace
}  // namespace engine
