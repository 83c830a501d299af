/*
 * Checks, byte for byte, the table and memo files that a creator leaves on disk, the spelling of
 * their names, and the tables it refuses. The expected images are put together here from plain
 * byte vectors, so a mistake in the writer cannot hide itself; opening a result with DbfTable is
 * the separate check that the engine accepts it. A typical test adds its fields, calls Done, which
 * also releases the descriptors, and then reads the file back from a scratch directory. Errors
 * that would end the program are met either in a death test's child process or by a creator that
 * records them.
 */
#include "engine/table/dbf_creator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/dbf_table.h"
#include "engine/table/table_errors.h"
#include "platform/clock.h"
#include "platform/dos_errors.h"
#include "testsupport/recording_errors.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using testsupport::ReadBytes;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

// The name takes at most bytes 0 to 10 and is zero-padded when shorter; an 11-character name has
// no zero after it, since the type letter follows at byte 11. Bytes not set here are expected to
// be zero.
Bytes Descriptor(const std::string& name, char type, uint8_t width, uint8_t decimals) {
  Bytes d(32, 0);
  for (std::size_t i = 0; i < name.size() && i < 11; ++i) d[i] = static_cast<uint8_t>(name[i]);
  d[11] = static_cast<uint8_t>(type);
  d[16] = width;
  d[17] = decimals;
  return d;
}

// Bytes 4 to 7, the record count, stay zero because a new table holds no record. Both lengths are
// stored low byte first: 129 gives 81h, 00h.
Bytes Header(uint8_t version, uint16_t headerLength, uint16_t recordLength) {
  platform::CalendarDate today = platform::Today();
  Bytes h(32, 0);
  h[0] = version;
  h[1] = static_cast<uint8_t>(today.Year - 1900);
  h[2] = static_cast<uint8_t>(today.Month);
  h[3] = static_cast<uint8_t>(today.Day);
  h[8] = static_cast<uint8_t>(headerLength & 0xFF);
  h[9] = static_cast<uint8_t>(headerLength >> 8);
  h[10] = static_cast<uint8_t>(recordLength & 0xFF);
  h[11] = static_cast<uint8_t>(recordLength >> 8);
  h[29] = 0x01;  // the language driver of code page 437
  return h;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(DbfCreator, WritesTheCatalogueTable) {
  TempDir dir;
  // The new table is 130 bytes, so any of these 5000 left behind would show that the old file was
  // overwritten without being emptied.
  testsupport::WriteText(dir / "tempo.dbf", std::string(5000, 'x'));  // an old, longer table
  DbfCreator creator(InitMemo8B, dir / "tempo");
  creator.AddField("NOM", 'C', 12, 0);
  creator.AddField("ATTR", 'C', 4, 0);
  creator.AddField("CHEMIN", 'C', 79, 0);
  // 1 for the deleted flag, then 12 + 4 + 79.
  EXPECT_EQ(creator.RecordLength(), 96);
  creator.Done();
  EXPECT_EQ(creator.Count(), 0);

  // The version is 03h although the creator was made with InitMemo8B, because no memo field was
  // added. The header length is 32 * 3 + 33 = 129, and the end mark makes the file one byte
  // longer.
  Bytes expected =
      Concat({Header(0x03, 129, 96), Descriptor("NOM", 'C', 12, 0), Descriptor("ATTR", 'C', 4, 0),
              Descriptor("CHEMIN", 'C', 79, 0), Bytes{0x0D, 0x1A}});
  ASSERT_EQ(expected.size(), 130u);
  EXPECT_EQ(ReadBytes(dir / "tempo.dbf"), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "TEMPO.DBT"));
  EXPECT_FALSE(std::filesystem::exists(dir / "TEMPO.DBF"));  // the same file, whatever the case
}

// 32 header bytes, 0Dh and 1Ah. The header length of 33 leaves out the end mark, and the record
// length of 1 is the deleted flag alone.
TEST(DbfCreator, ATableWithoutFieldsIs34Bytes) {
  TempDir dir;
  DbfCreator creator(dir / "empty");
  creator.Done();
  EXPECT_EQ(ReadBytes(dir / "EMPTY.DBF"), Concat({Header(0x03, 33, 1), Bytes{0x0D, 0x1A}}));
}

TEST(DbfCreator, ByteTwentyNineIsTheLanguageDriverSet) {
  // 00h is among the values because it must be stored as given, not taken for "unset" and replaced
  // by the default 01h.
  for (uint8_t driver : {uint8_t{0x00}, uint8_t{0x03}, uint8_t{0xC9}}) {
    TempDir dir;
    DbfCreator creator(dir / "marked");
    creator.SetLanguageDriver(driver);
    creator.Done();
    Bytes header = Header(0x03, 33, 1);
    header[29] = driver;
    EXPECT_EQ(ReadBytes(dir / "MARKED.DBF"), Concat({header, Bytes{0x0D, 0x1A}})) << int{driver};
  }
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
    // One header, one descriptor and the two closing marks: 32 + 32 + 2.
    ASSERT_EQ(file.size(), 66u);
    EXPECT_EQ(Bytes(file.begin() + 32, file.begin() + 64), c.stored) << c.name;
    uint16_t recordLength = static_cast<uint16_t>(file[10] | (file[11] << 8));
    // The width is taken from the stored descriptor, so a D field passed as 3 counts as 8. The
    // field of width 255 gives 256, which needs the high byte: 00h, 01h.
    EXPECT_EQ(recordLength, 1 + c.stored[16]) << c.name;
  }
}

TEST(DbfCreator, AMemoFieldChoosesTheVersionAndWritesTheMemoHeader) {
  for (bool second : {false, true}) {
    TempDir dir;
    testsupport::MakeDirs(dir / "Data");
    std::string name = dir / "Data/tempo";
    // The two constructors differ only in the version they choose, so both creators go through the
    // same steps.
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
    // The low byte is enough here, as 23 fits in it.
    EXPECT_EQ(table[10], 1 + 10 + 12);
    Bytes memo = ReadBytes(dir / "Data/TEMPO.DBT");
    // Both versions expect the same 24 bytes. The base name stands at offset 8 without its
    // directory, filled up with zeros to 8 bytes.
    Bytes expected = {1,   0, 0, 0, 0, 0, 0, 0, 'T', 'E', 'M', 'P',
                      'O', 0, 0, 0, 0, 0, 2, 1, 0,   2,   0,   0};
    EXPECT_EQ(memo, expected);
  }
}

// A tool's tables keep the name the user typed: no upper-casing, the memo file's extension in
// the case of the table file's, and the memo header's name as typed.
TEST(DbfCreator, NamesAsTypedKeepTheirSpellingAndTheMemoFileFollowsTheTable) {
  struct Case {
    const char* name;
    const char* extension;
    const char* tableFile;
    const char* memoFile;
    const char* base;
  } cases[] = {
      {"people", ".dbf", "people.dbf", "people.dbt", "people"},
      {"People", ".DBF", "People.DBF", "People.DBT", "People"},
      {"Sub/mixed", ".Dbf", "Sub/mixed.Dbf", "Sub/mixed.Dbt", "mixed"},
  };
  for (bool second : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.tableFile);
      TempDir dir;
      testsupport::MakeDirs(dir / "Sub");
      auto run = [&](DbfCreator& creator) {
        // The names are settled by the constructor, so they can be asked for before Done has
        // written anything.
        EXPECT_EQ(creator.TableFileName(), dir / c.tableFile);
        EXPECT_EQ(creator.MemoFileName(), dir / c.memoFile);
        EXPECT_EQ(creator.BaseName(), c.base);
        creator.AddField("NOTE", 'M', 0, 0);
        creator.Done();
      };
      if (second) {
        DbfCreator creator(InitMemo8B, dir / c.name, NameAsTyped{c.extension});
        run(creator);
      } else {
        DbfCreator creator(dir / c.name, NameAsTyped{c.extension});
        run(creator);
      }
      std::vector<std::string> names;
      // The directory is listed rather than asked whether a name exists, because a listing shows
      // the spelling on disk even where the file system ignores case. The test for regular files
      // leaves out Sub itself.
      for (const auto& entry : std::filesystem::directory_iterator(dir / "Sub/..")) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename());
      }
      for (const auto& entry : std::filesystem::directory_iterator(dir / "Sub")) {
        names.push_back("Sub/" + entry.path().filename().string());
      }
      // A directory iterator promises no order, so both lists are sorted before they are compared.
      std::sort(names.begin(), names.end());
      std::vector<std::string> expected = {c.tableFile, c.memoFile};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(names, expected);
      Bytes table = ReadBytes(dir / c.tableFile);
      ASSERT_FALSE(table.empty());
      EXPECT_EQ(table[0], second ? 0x8B : 0x83);
      Bytes memo = ReadBytes(dir / c.memoFile);
      ASSERT_EQ(memo.size(), 24u);
      EXPECT_EQ(std::string(memo.begin() + 8, memo.begin() + 8 + std::string(c.base).size()),
                c.base);
      DbfTable reopened(dir / (std::string(c.name)));  // the engine finds both, whatever the case
      reopened.OpenTable();
      EXPECT_NE(reopened.Memo(), nullptr);
      reopened.Close();
    }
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
    // Done is not called, so these absolute paths are never created. Only dots in the last
    // component count: "/data/arch.old/x.y" gives X, and a longer name is cut to 8 characters.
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
  // The header image can still be read after Done, although the descriptors are gone.
  EXPECT_EQ(creator.HeaderImage()[0], 0x03);
}

TEST(DbfCreatorDeathTest, AFileThatCannotBeCreatedIsARunTimeError) {
  TempDir dir;
  // The statement runs in a child process, so the error texts are registered inside it. The
  // creator does not make missing directories; the exit code is the error's own number.
  EXPECT_EXIT(
      {
        platform::RegisterPlatformErrorTexts();
        DbfCreator creator(dir / "missing/dir/t");
        creator.Done();
      },
      testing::ExitedWithCode(3), "run-time error 3 \\(path not found\\)");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(DbfCreator, OnlyTheFileNameIsUpperCasedTheDirectoriesKeepTheirSpelling) {
  const std::string deep(200, 'x');  // with the table's name, the path passes 255 characters
  struct Case {
    const char* label;
    std::vector<std::string> dirs;  // made below the scratch directory
    std::string name;               // the table, relative to it
    std::string written;            // the file that must hold the new table
  } cases[] = {
      {"beside one in another case", {"D", "d"}, "d/t", "d/T.DBF"},
      {"the other one", {"D", "d"}, "D/t", "D/T.DBF"},
      {"mixed case, nested", {"Data/Sub", "DATA/SUB"}, "Data/Sub/cat", "Data/Sub/CAT.DBF"},
      {"a directory that exists only in another case", {"Data"}, "data/t", "Data/T.DBF"},
      {"a path longer than 255 characters",
       {deep + "/Deep"},
       deep + "/Deep/t",
       deep + "/Deep/T.DBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::vector<std::string> others;  // an older table in every other directory
    for (const std::string& d : c.dirs) {
      testsupport::MakeDirs(dir / d);
      std::string other = d + "/T.DBF";
      // In the first case d/T.DBF is the table to be written, so only D/T.DBF gets old contents.
      // Those must survive, which shows that the creator did not pick the directory in the other
      // case.
      if (other != c.written) {
        testsupport::WriteText(dir / other, "an older table");
        others.push_back(other);
      }
    }
    DbfCreator creator(dir / c.name);
    creator.AddField("NEW", 'C', 3, 0);
    creator.Done();
    Bytes table = ReadBytes(dir / c.written);
    ASSERT_EQ(table.size(), 66u);
    EXPECT_EQ(table[32], 'N');
    for (const std::string& other : others) {
      EXPECT_EQ(testsupport::ReadText(dir / other), "an older table") << other;
    }
  }
}

// A creator whose errors are recorded instead of ending the program.
using RecordingCreator = testsupport::RecordingErrors<DbfCreator>;

// The limits are tried on both sides. 2046 fields give a header length of 65505; 2047 would give
// 65537, and 2048 would give 65569, which cut to 16 bits is 33, the length for no fields at all.
TEST(DbfCreator, ATableTheEngineCouldNotOpenIsRefusedBeforeAnyFileIsWritten) {
  struct Case {
    const char* label;
    int fields;
    int16_t width;      // of each field but the last
    int16_t lastWidth;  // of the last field
    bool refused;
  } cases[] = {
      // the first field is a memo field (10 wide)
      {"2046 fields, the most a header length counts", 2046, 1, 1, false},
      {"2047 fields", 2047, 1, 1, true},
      {"2048 fields", 2048, 1, 1, true},
      {"a record of 65534 bytes", 258, 255, 243, false},  // 1 + 10 + 256 * 255 + 243
      {"a record of 65535 bytes", 258, 255, 244, true},
      {"a record past 16 bits", 300, 255, 255, true},
      {"a negative width", 2, 5, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // Old contents in both files show that a refusal comes before either file is emptied.
    testsupport::WriteText(dir / "T.DBF", "last run's table");
    testsupport::WriteText(dir / "T.DBT", "last run's memos");
    RecordingCreator creator(dir / "t");
    creator.AddField("NOTE", 'M', 0, 0);
    // Starts at 2 because NOTE is field 1. With 300 fields the record takes 1 + 10 + 299 * 255 =
    // 76256 bytes, which cut to 16 bits would pass for 10720, so the check needs the uncut sum.
    for (int i = 2; i <= c.fields; ++i) {
      creator.AddField("F" + std::to_string(i), 'C', i == c.fields ? c.lastWidth : c.width, 0);
    }
    creator.Done();
    EXPECT_EQ(creator.Count(), 0);  // the descriptors are released either way
    if (c.refused) {
      // Comparing the whole list also proves that the refusal is reported exactly once.
      EXPECT_EQ(creator.Errors, (std::vector<std::pair<int, int>>{{1001, creator_info::kDone}}));
      EXPECT_EQ(testsupport::ReadText(dir / "T.DBF"), "last run's table");
      EXPECT_EQ(testsupport::ReadText(dir / "T.DBT"), "last run's memos");
      continue;
    }
    EXPECT_TRUE(creator.Errors.empty());
    // The constructor alone reads and checks the structure, so OpenTable is not needed before
    // asking for the field count and record length.
    DbfTable table(dir / "t");  // opens, with every field
    EXPECT_EQ(table.NumFields(), c.fields);
    EXPECT_EQ(table.RecordLength(), creator.RecordLength());
  }
}

TEST(DbfCreatorDeathTest, ARefusedTableIsRunTimeError1001) {
  TempDir dir;
  // A process hands back only the low 8 bits of its exit code, so 1001 arrives as 233; the message
  // carries the full number.
  EXPECT_EXIT(
      {
        RegisterTableErrorTexts();
        DbfCreator creator(dir / "t");
        for (int i = 1; i <= 2048; ++i) creator.AddField("F" + std::to_string(i), 'C', 1, 0);
        creator.Done();
      },
      testing::ExitedWithCode(1001 & 0xFF), "run-time error 1001 \\(not a valid table file\\)");
  // The scratch directory belongs to the parent process, so it is still there to be looked at
  // after the child has ended.
  EXPECT_FALSE(std::filesystem::exists(dir / "T.DBF"));
}

}  // namespace
}  // namespace engine
