/*
 * Checks how a table's fields are read and written through its record buffer: lookup by name or
 * number, raw text, typed values, display texts and memos. The fixture builds a table of eight
 * fields before a test and leaves a blank record in the buffer, so a test puts a value and reads
 * back what the buffer holds. The recording table collects errors as pairs of numbers, and the
 * tests compare that list to tell silent operations from reporting ones. Date settings are state
 * outside the table, so the fixture resets them around a test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/convert/dates.h"
#include "engine/table/dbf_table.h"
#include "engine/table/table_test_support.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using testsupport::CreateTable;
using testsupport::ErrorList;
using testsupport::MemoFormat;
using testsupport::RecordingTable;
using testsupport::TempDir;

// Members are built in declaration order and destroyed in reverse: name_ needs dir_ to exist, and
// table_ goes before the directory its files are in. Field numbers count from 1 in the order of
// the list in SetUp, so PRICE is 2, BORN is 4, OK is 5 and NOTES is 6; tests that work by number
// depend on that order.
class FieldTest : public testing::Test {
 protected:
  void SetUp() override {
    // The date settings outlive a test, so they are reset here as well as in TearDown; a test that
    // turns CenturyOn on would otherwise change the date texts of the next one.
    DateState().Reset();
    DateState().CurrentCentury = "20";
    CreateTable(name_, {{"NOM", 'C', 12},
                        {"PRICE", 'N', 8, 2},
                        {"QTY", 'N', 5},
                        {"BORN", 'D', 8},
                        {"OK", 'L', 1},
                        {"NOTES", 'M', 10},
                        {"ABCDEFGHIJK", 'C', 3},
                        {"RATE", 'F', 6, 1}});
    table_ = std::make_unique<RecordingTable>(name_);
    table_->OpenTable();
    table_->BlankRecord();
  }
  void TearDown() override { DateState().Reset(); }
  RecordingTable& t() { return *table_; }
  TempDir dir_;
  std::string name_ = dir_ / "fields";
  std::unique_ptr<RecordingTable> table_;
};

TEST_F(FieldTest, LookupAndStructure) {
  // Case and trailing blanks do not count in a lookup, but a leading blank makes another name.
  EXPECT_EQ(t().FindField("nom  "), t().FindField("NOM"));
  EXPECT_NE(t().FindField("NOM"), nullptr);
  EXPECT_EQ(t().FindField(" NOM"), nullptr);
  EXPECT_EQ(t().FindField("ABCDEFGHIJK")->Number(), 7);  // 11 characters, no NUL
  EXPECT_EQ(t().FieldName(7), "ABCDEFGHIJK");  // the name as stored, as FindField finds it
  EXPECT_EQ(t().FieldName(1), "NOM");
  // Numbers outside 1 to NumFields() answer '\0', 0 or an empty name and report no error, as the
  // last line of the test confirms.
  EXPECT_EQ(t().FieldType(0), '\0');
  EXPECT_EQ(t().FieldType(t().NumFields() + 1), '\0');
  EXPECT_EQ(t().FieldWidth(-1), 0);
  EXPECT_EQ(t().FieldWidth(2), 8);
  EXPECT_EQ(t().FieldDecimals(2), 2);
  EXPECT_EQ(t().FieldType(6), 'M');
  EXPECT_EQ(t().FieldName(99), "");
  EXPECT_TRUE(t().Errors.empty());
}

// Every field is found by the name the table gives for it, 11 characters without a NUL too, and
// the name is the stored bytes up to the first NUL.
TEST_F(FieldTest, EveryFieldIsFoundByTheNameTheTableGivesForIt) {
  for (int16_t n = 1; n <= t().NumFields(); ++n) {
    const std::string name = t().FieldName(n);
    SCOPED_TRACE(name);
    ASSERT_NE(t().FindField(name), nullptr);
    EXPECT_EQ(t().FindField(name)->Number(), n);
    EXPECT_EQ(t().Field(n)->Name(), name);
    const auto* stored = reinterpret_cast<const char*>(t().Field(n)->Bytes.data());
    // The length is bounded by the size of the name area because an 11-character name has no NUL
    // in it; a plain strlen would run on into the type byte.
    EXPECT_EQ(name, std::string(stored, strnlen(stored, FieldDescriptor::kNameSize)));
  }
  EXPECT_TRUE(t().Errors.empty());
}

// The structure and the record in the buffer can be read through a const table: a reader that
// only looks needs no table it could change.
TEST_F(FieldTest, TheStructureIsReadThroughAConstTable) {
  t().PutTextByName("NOM", "A.B");
  // The const reference is itself part of the test: the calls below compile only while these
  // methods are const.
  const DbfTable& c = t();
  ASSERT_NE(c.FindField("price"), nullptr);
  EXPECT_EQ(c.FindField("price")->Number(), 2);
  EXPECT_EQ(c.FindField("NOSUCH"), nullptr);
  EXPECT_EQ(c.FieldName(1), "NOM");
  EXPECT_EQ(c.FieldType(4), 'D');
  EXPECT_EQ(c.FieldWidth(2), 8);
  EXPECT_EQ(c.FieldDecimals(8), 1);
  EXPECT_TRUE(c.IsVisible());
  // Byte 0 of the record is the deletion flag, so NOM, the first field, begins at byte 1.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.RecordBuffer()) + 1, 3), "A.B");
  EXPECT_NE(c.Memo(), nullptr);
  EXPECT_TRUE(t().Errors.empty());
}

TEST_F(FieldTest, TextIsFittedToTheFieldByType) {
  // The field's type decides the side that is padded or cut. Character text stands left and loses
  // its end, while numeric text stands right and keeps its end: 1234567 in the 5 characters of QTY
  // becomes 34567, and 12 becomes three blanks and 12. A memo pointer stands right too.
  struct Case {
    const char* field;
    std::string put;
    std::string raw;
  } cases[] = {
      {"NOM", "AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"NOM", "A.B", "A.B         "},
      {"NOM", "FIFTEEN-LETTERS", "FIFTEEN-LETT"},
      {"QTY", "1234567", "34567"},
      {"QTY", "12", "   12"},
      {"OK", "", " "},
      {"BORN", "2000", "2000    "},
      {"NOTES", "5", "         5"},
  };
  for (const Case& c : cases) {
    t().PutTextByName(c.field, c.put);
    EXPECT_EQ(t().GetTextByName(c.field), c.raw) << c.field << " " << c.put;
  }
  t().PutTextByName("NOSUCH", "x");
  EXPECT_EQ(t().GetTextByName("NOSUCH"), "");
  // A lookup that fails leaves no last field, rather than the one found before it.
  EXPECT_EQ(t().LastField(), nullptr);
  t().PutTextByNumber(0, "x");
  EXPECT_EQ(t().GetTextByNumber(99), "");
  EXPECT_TRUE(t().Errors.empty());  // untyped operations report nothing
}

TEST_F(FieldTest, TypedValues) {
  // PRICE has width 8 and 2 decimals, so the text is four blanks and 3.14; the digits dropped here
  // are gone when the number is read back.
  t().PutNumberByNumber(2, 3.14159);
  EXPECT_EQ(t().GetTextByNumber(2), "    3.14");
  EXPECT_DOUBLE_EQ(t().GetNumberByNumber(2), 3.14);
  t().PutNumberByName("QTY", 1234567);  // too wide: its last 5 characters
  EXPECT_EQ(t().GetTextByName("QTY"), "34567");
  t().PutDateByName("BORN", DayNumber(1, 1, 2000));
  EXPECT_EQ(t().GetTextByName("BORN"), "20000101");
  EXPECT_EQ(t().GetDateByName("BORN"), 2451545);
  // A negative day number stores a blank date and 0 stores eight zeros, so the two differ in the
  // record although the blank one also reads as 0.
  t().PutDateByNumber(4, -1);
  EXPECT_EQ(t().GetTextByNumber(4), "        ");
  EXPECT_EQ(t().GetDateByNumber(4), 0);
  t().PutDateByNumber(4, 0);
  EXPECT_EQ(t().GetTextByNumber(4), "00000000");
  t().PutLogicalByName("OK", true);
  EXPECT_EQ(t().GetTextByName("OK"), "T");
  EXPECT_TRUE(t().GetLogicalByName("OK"));
  t().PutLogicalByNumber(5, false);
  EXPECT_FALSE(t().GetLogicalByNumber(5));
  t().PutTextByName("OK", "y");
  EXPECT_TRUE(t().GetLogicalByName("OK"));
  // F holds numeric text as N does: by name too, with its decimals, and exponents read.
  t().PutNumberByName("RATE", -2.25);
  // -2.25 is exact in binary, so the expected -2.3 fixes that a tie is rounded away from zero and
  // not to the even digit.
  EXPECT_EQ(t().GetTextByName("RATE"), "  -2.3");
  EXPECT_DOUBLE_EQ(t().GetNumberByName("RATE"), -2.3);
  t().PutTextByName("RATE", "1.5E+2");
  EXPECT_DOUBLE_EQ(t().GetNumberByName("RATE"), 150.0);
  EXPECT_TRUE(t().Errors.empty());
}

TEST_F(FieldTest, TypedByNameOperationsCheckTheNameAndTheType) {
  t().PutTextByName("NOM", "01/01/2000");
  EXPECT_EQ(t().GetDateByName("NOM"), 2451545);  // wrong type: reported, then read anyway
  // The first number tells the cause: 1004 for a field of another type, 1003 below for a name the
  // table does not have.
  EXPECT_EQ(t().Errors, (ErrorList{{1004, 1299}}));
  EXPECT_EQ(t().GetDateByNumber(1), 2451545);  // by number: no test
  EXPECT_EQ(t().Errors.size(), 1u);
  EXPECT_EQ(t().GetNumberByName("MISSING"), 0.0);
  EXPECT_FALSE(t().GetLogicalByName("MISSING"));
  t().PutNumberByName("MISSING", 1);
  EXPECT_EQ(t().Errors, (ErrorList{{1004, 1299}, {1003, 1299}, {1003, 1299}, {1003, 1299}}));
  EXPECT_EQ(t().LastField(), nullptr);
  // Writing by name to a field of the wrong type also reports 1004 and still stores the value.
  t().PutNumberByName("NOM", 5);
  EXPECT_EQ(t().Errors.back(), (std::pair<int, int>{1004, 1299}));
  EXPECT_EQ(t().GetTextByName("NOM"), "           5");  // the number's text, as wide as the field
}

TEST_F(FieldTest, DisplayTexts) {
  // A date that does not exist, such as month 13 and day 99, is shown as zeros like a blank one. A
  // memo pointer that is blank or 0 gives the lower-case mark, any other block number here the
  // upper-case one.
  struct Case {
    const char* field;
    std::string raw;
    std::string shown;
  } cases[] = {
      {"BORN", "20000101", "01/01/00"},
      {"BORN", "        ", "00/00/00"},
      {"BORN", "20001399", "00/00/00"},
      {"OK", "Y", "T"},
      {"OK", " ", "F"},
      {"OK", "N", "F"},
      {"NOTES", "          ", "---memo---"},
      {"NOTES", "         0", "---memo---"},
      {"NOTES", "         5", "---MEMO---"},
      {"QTY", "   12", "12"},
      {"RATE", "  -1.5", "-1.5"},
      {"NOM", "A.B         ", "A.B"},
  };
  for (const Case& c : cases) {
    t().PutTextByName(c.field, c.raw);
    EXPECT_EQ(t().GetDisplayByName(c.field), c.shown) << c.field << " " << c.raw;
  }
  // With the century on, the year is shown in four digits, and a blank date gets four zeros for it
  // as well.
  DateState().CenturyOn = true;
  t().PutTextByName("BORN", "");
  EXPECT_EQ(t().GetDisplayByName("BORN"), "00/00/0000");
  t().PutTextByName("BORN", "19991231");
  EXPECT_EQ(t().GetDisplayByNumber(4), "12/31/1999");
  EXPECT_EQ(t().GetDisplayByName("NOSUCH"), "");
}

TEST_F(FieldTest, PutDisplayStoresTheRecordFormOfDates) {
  t().PutDisplayByName("BORN", "12/31/1999");
  EXPECT_EQ(t().GetTextByName("BORN"), "19991231");
  // Month 13 and day 45 make no date, so the field is blanked and does not keep its former value.
  t().PutDisplayByName("BORN", "13/45/1999");
  EXPECT_EQ(t().GetTextByName("BORN"), "        ");
  // Eight digits in the record's own form are accepted as they are.
  t().PutDisplayByNumber(4, "20240229");
  EXPECT_EQ(t().GetTextByNumber(4), "20240229");
  t().PutDisplayByName("NOM", "as typed");
  EXPECT_EQ(t().GetTextByName("NOM"), "as typed    ");
}

TEST_F(FieldTest, MemosThroughTheFields) {
  for (MemoFormat format : {MemoFormat::First, MemoFormat::Second}) {
    // A new directory for each format makes the block numbers start afresh, so the first memo
    // stored is block 1 both times.
    TempDir dir;
    CreateTable(dir / "m", {{"NOM", 'C', 5}, {"NOTES", 'M', 10}}, format);
    RecordingTable m(dir / "m");
    m.OpenTable();
    ASSERT_NE(m.Memo(), nullptr);
    m.BlankRecord();
    m.Memo()->Lines().AddLine(kHardLineEnd, "first line");
    m.Memo()->Lines().AddLine(kHardLineEnd, "second");
    m.StoreMemo("notes");
    EXPECT_EQ(m.GetTextByName("NOTES"), "         1");
    EXPECT_EQ(m.GetDisplayByName("NOTES"), "---MEMO---");
    m.AppendRecord();
    // The inserted line is in the memo's line buffer and is not stored, so LoadMemo replaces three
    // lines with the two from the file.
    m.InsertMemoLine(1, "inserted");
    EXPECT_EQ(m.Memo()->LineCount(), 3);
    m.LoadMemo("NOTES");
    ASSERT_EQ(m.Memo()->LineCount(), 2);
    EXPECT_EQ(m.Memo()->GetLine(0), "first line");
    EXPECT_EQ(m.Memo()->GetLine(1), "second");
    std::string before = m.GetTextByName("NOTES");
    m.StoreMemo("NOTES");  // the first format rewrites in place; the second into new blocks
    EXPECT_EQ(m.GetTextByName("NOTES"),
              format == MemoFormat::First ? before : std::string("         2"));
    m.LoadMemo("NOTES");
    EXPECT_EQ(m.Memo()->LineCount(), 2);
    m.Memo()->ClearLines();
    m.StoreMemo("NOTES");  // nothing to store
    EXPECT_EQ(m.GetTextByName("NOTES"), "         0");
    EXPECT_EQ(m.GetDisplayByName("NOTES"), "---memo---");
    m.LoadMemo("NOM");
    m.StoreMemo("MISSING");
    // Here a wrong type and an unknown name both give 1004, unlike the typed field operations;
    // 2102 comes from the load and 2104 from the store.
    EXPECT_EQ(m.Errors, (ErrorList{{1004, 2102}, {1004, 2104}}));
  }
}

TEST_F(FieldTest, MemoOperationsOnATableWithoutMemoFileAreRefused) {
  TempDir dir;
  CreateTable(dir / "f5", {{"NOTES", 'M', 10}});
  std::vector<uint8_t> file = testsupport::ReadBytes(dir / "F5.DBF");
  // Replacing the version byte alone makes a table that has a memo field by its structure but
  // whose memo file is not read: HasMemo() is true while Memo() is null, so callers have to test
  // the pointer.
  file[0] = 0xF5;
  testsupport::WriteText(dir / "F5.DBF", std::string(file.begin(), file.end()));
  RecordingTable m(dir / "f5");
  m.OpenTable();
  EXPECT_TRUE(m.HasMemo());
  EXPECT_EQ(m.Memo(), nullptr);
  // Refused as memos that cannot be read (1009), never as a fault of the program (1004).
  m.LoadMemo("NOTES");
  m.StoreMemo("NOTES");
  m.InsertMemoLine(1, "x");
  (void)m.LoadMemoChecked("NOTES");
  (void)m.LoadMemoBytes("NOTES");
  m.StoreMemoBytes("NOTES", "text");
  // The two stores give 2104. Of the three calls between them, two report 2102 and one adds
  // nothing to the list.
  EXPECT_EQ(m.Errors,
            (ErrorList{{1009, 2102}, {1009, 2104}, {1009, 2102}, {1009, 2102}, {1009, 2104}}));
}

}  // namespace
}  // namespace engine
