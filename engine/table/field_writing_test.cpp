/*
 * Checks the rule for text-writable fields at two levels. The first test asks about bare letters
 * and families, with no table involved. The second creates a real table on disk, opens it and asks
 * by field number, so that the step from the table's version to its family is covered as well.
 */
#include "engine/table/field_writing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/table/dbf_table.h"
#include "engine/table/table_test_support.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using table_format::Family;

// The same letter appears under several families because the answer depends on both: M is writable
// in FoxPro but not in Visual FoxPro. Lowercase c and the zero character must be refused, so
// letters match exactly.
TEST(FieldWriting, TheTextKindsOfEachFamilyAreWritableAndNoOtherKind) {
  struct Case {
    char letter;
    Family writer;
    bool writable;
  } cases[] = {
      {'C', Family::kDbase3, true},        {'N', Family::kDbase4, true},
      {'F', Family::kDbase4, true},        {'D', Family::kFoxPro, true},
      {'L', Family::kDbase7, true},        {'M', Family::kDbase3, true},
      {'M', Family::kDbase4, true},        {'M', Family::kFoxPro, true},
      {'C', Family::kVisualFoxPro, true},  {'N', Family::kVisualFoxPro, true},
      {'M', Family::kVisualFoxPro, false},  // a four-byte block number
      {'I', Family::kVisualFoxPro, false}, {'B', Family::kVisualFoxPro, false},
      {'Y', Family::kVisualFoxPro, false}, {'T', Family::kVisualFoxPro, false},
      {'G', Family::kVisualFoxPro, false}, {'V', Family::kVisualFoxPro, false},
      {'0', Family::kVisualFoxPro, false}, {'I', Family::kDbase7, false},
      {'+', Family::kDbase7, false},       {'O', Family::kDbase7, false},
      {'@', Family::kDbase7, false},       {'B', Family::kDbase7, false},
      {'G', Family::kFoxPro, false},       {'P', Family::kFoxPro, false},
      {'I', Family::kDbase3, false},  // a letter that the family has not
      {'c', Family::kDbase3, false},       {'\0', Family::kDbase3, false},
  };
  for (const Case& c : cases) {
    // The count-and-character constructor keeps even the zero letter as one character.
    SCOPED_TRACE(std::string(1, c.letter) + " of family bit " +
                 std::to_string(table_format::Bit(c.writer)));
    EXPECT_EQ(TypeWritableFromText(c.letter, c.writer), c.writable);
  }
}

// A dBASE IV table with memo: its text kinds are writable, a binary field that another tool put in
// it is not, and a number past the last field names no field.
TEST(FieldWriting, TheFieldsOfATableAnswerByTheirTypeAndTheTablesFamily) {
  testsupport::TempDir dir;
  testsupport::CreateTable(dir / "kinds", {{"NAME", 'C', 10},
                                           {"AMOUNT", 'N', 8, 2},
                                           {"RATE", 'F', 8, 3},
                                           {"BORN", 'D', 8},
                                           {"DONE", 'L', 1},
                                           {"NOTE", 'M', 10},
                                           {"COUNT", 'I', 4}});
  // Declared after dir, so the table is destroyed before its temporary directory.
  DbfTable table(dir / "kinds");
  // The expected answers hold only for this version's family, so a table created as another
  // version must stop the test here.
  ASSERT_EQ(table.Version(), table_format::kMemo8B);
  // Indexed by field number. Fields count from 1, so entries 0 and 8 name no field, and entry 7 is
  // the binary COUNT.
  const std::vector<bool> expected = {false, true, true, true, true, true, true, false, false};
  for (FieldNo n = 0; n <= 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(FieldWritableFromText(table, n), expected[static_cast<std::size_t>(n)]);
  }
}

}  // namespace
}  // namespace engine
