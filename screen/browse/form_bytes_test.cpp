// What the record form writes of a record: the fields the user changed, and every other byte of
// the record as it was read, also bytes that the form shows otherwise than they are stored (a
// character field padded with zero bytes, numbers not in their field's form, a small logical
// letter, blank numbers, logicals and dates). Fields of kinds that are not written from text are
// shown and refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "engine/convert/dates.h"
#include "engine/convert/strings.h"
#include "engine/table/dbf_table.h"
#include "engine/table/field_writing.h"
#include "engine/table/table_test_support.h"
#include "platform/screen.h"
#include "screen/browse/browse.h"
#include "screen/browse/edit_form.h"
#include "screen/toolkit/keyboard.h"
#include "screen/toolkit/screen_texts.h"
#include "testsupport/scripted_keyboard.h"
#include "testsupport/test_support.h"

namespace screen {
namespace {

using platform::TheConsole;
namespace key = platform::key;
using testsupport::JoinKeys;
using testsupport::KeysFor;

// The fields of the table and the bytes its record holds, each one that the form, writing it
// again, would store otherwise; NOTE last, the field that the tests edit.
struct StoredField {
  testsupport::FieldSpec Spec;
  std::string Bytes;  // exactly the field's width
};
const std::vector<StoredField>& Fields() {
  static const std::vector<StoredField> fields = {
      {{"NAME", 'C', 10}, std::string("Ann\0\0\0\0\0\0\0", 10)},  // a C writer's zero padding
      {{"LEFT", 'N', 6, 2}, "4.5   "},                            // left-aligned, one decimal
      {{"SIGNED", 'N', 5}, "  +42"},                              // with its sign
      {{"NOTHING", 'N', 4}, "    "},                              // blank: shown as 0
      {{"RATE", 'F', 8, 3}, "1.5     "},
      {{"DONE", 'L', 1}, "t"},     // a small letter: written again as T
      {{"UNKNOWN", 'L', 1}, " "},  // blank: shown as F
      {{"BORN", 'D', 8}, "        "},
      {{"NOTE", 'C', 8}, "old     "},
  };
  return fields;
}
constexpr int kNote = 9;

class FormBytesTest : public testing::Test {
 protected:
  void SetUp() override {
    TheConsole().Reset();
    engine::WorkAreas().Reset();
    engine::DateState().Reset();
    engine::DateState().CurrentCentury = "20";
    StartKeyboard();
    SetColours(14, 11, 1, 1, 7);
    StartEditScreens();
  }
  void TearDown() override {
    engine::WorkAreas().Reset();
    TheConsole().Reset();
  }
  // The table of Fields(), one record holding their bytes, opened and on its record.
  void OpenTable() {
    std::vector<testsupport::FieldSpec> specs;
    for (const StoredField& f : Fields()) specs.push_back(f.Spec);
    testsupport::CreateTable(dir_ / "bytes", specs);
    engine::Use(dir_ / "bytes");
    engine::Blank();
    for (std::size_t i = 0; i < Fields().size(); ++i) {
      engine::FieldPutAt(static_cast<int16_t>(i + 1), Fields()[i].Bytes);
    }
    engine::Append();
    engine::Go(1);
  }
  // The record's bytes in the file, its deletion flag first.
  std::string RecordOnDisk() {
    const std::string bytes = testsupport::ReadText(dir_ / "BYTES.DBF");
    return bytes.substr(engine::Current().HeaderLength(), engine::Current().RecordLength());
  }
  // The record as it was made, NOTE holding `note` (padded to its width).
  static std::string RecordWith(const std::string& note) {
    std::string record = " ";
    for (int i = 0; i + 1 < kNote; ++i) record += Fields()[static_cast<std::size_t>(i)].Bytes;
    return record + engine::PadRight(note, 8);
  }
  testsupport::TempDir dir_;
};

TEST_F(FormBytesTest, TheRecordAsMadeHoldsTheBytesThatTheFormWouldStoreOtherwise) {
  OpenTable();
  EXPECT_EQ(RecordOnDisk(), RecordWith("old"));
}

// The cursor passes over every field to NOTE with each key that leaves a field, and NOTE is typed
// into; or the form is left with F10 on any field, nothing typed. The record written has the bytes
// it had but those of NOTE where it was typed into.
TEST_F(FormBytesTest, TheFormWritesOnlyTheFieldThatWasTyped) {
  struct Case {
    std::string what;
    std::vector<uint16_t> keys;
    std::string note;  // NOTE afterwards
  };
  std::vector<Case> cases;
  for (uint16_t past : {key::kDown, key::kEnter, key::kTab}) {
    cases.push_back(
        {"past every field with key " + std::to_string(past) + ", NOTE typed",
         JoinKeys({std::vector<uint16_t>(kNote - 1, past), KeysFor("new"), {key::kF10}}), "new"});
  }
  for (int field = 1; field <= kNote; ++field) {
    cases.push_back(
        {"F10 on field " + std::to_string(field),
         JoinKeys(
             {std::vector<uint16_t>(static_cast<std::size_t>(field - 1), key::kDown), {key::kF10}}),
         "old"});
  }
  cases.push_back({"PgDn on the last field",
                   JoinKeys({std::vector<uint16_t>(kNote - 1, key::kDown), {key::kPgDn}}), "old"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    OpenTable();
    testsupport::ScriptKeys(c.keys);
    ASSERT_TRUE(EditRecord(engine::Current()));
    engine::Current().WriteCurrentRecord();
    EXPECT_EQ(RecordOnDisk(), RecordWith(c.note));
    EXPECT_EQ(TheConsole().BeepCount, 0);
  }
}

// Through the browse: the form entered, gone through field by field and left with F10 changes
// nothing, so the browse says the table is unchanged; NOTE typed into changes that alone.
TEST_F(FormBytesTest, TheBrowseCountsATableChangedOnlyWhenAFieldWasTyped) {
  struct Case {
    const char* what;
    std::vector<uint16_t> typed;  // on NOTE
    bool changed;
    std::string note;
  } cases[] = {
      {"nothing typed", {}, false, "old"},
      {"NOTE typed", KeysFor("new"), true, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    OpenTable();
    testsupport::ScriptKeys(JoinKeys({{key::kF2},
                                      std::vector<uint16_t>(kNote - 1, key::kDown),
                                      c.typed,
                                      {key::kF10, key::kF10}}));
    Browse(engine::Current());
    EXPECT_EQ(BrowseScreen().TableChanged, c.changed);
    EXPECT_EQ(RecordOnDisk(), RecordWith(c.note));
  }
}

// A field of a kind that is not written from text (a binary integer) is shown; a character typed
// on it is refused with a beep and a word at the end of its row, and moves on to the next field;
// its bytes stay.
TEST_F(FormBytesTest, AFieldOfAKindNotWrittenFromTextRefusesWhatIsTyped) {
  const std::string integer("\xe8\x03\x00\x00", 4);
  testsupport::CreateTable(dir_ / "bytes", {{"COUNT", 'I', 4}, {"NOTE", 'C', 4}});
  engine::Use(dir_ / "bytes");
  ASSERT_FALSE(engine::FieldWritableFromText(engine::Current(), 1));
  engine::Blank();
  engine::FieldPutAt(1, integer);
  engine::FieldPutAt(2, "old");
  engine::Append();
  engine::Go(1);
  const int markColumn = 80 - static_cast<int>(texts::kReadOnlyField.size());
  std::vector<std::string> seen;  // at each key read: the field, and the end of row 1
  testsupport::ScriptKeys(
      JoinKeys({KeysFor("x"), KeysFor("new"), {key::kF10}}),
      [&seen, markColumn](const platform::Console& c) {
        seen.push_back(std::to_string(Form().CurrentField) + "|" + c.Text(markColumn, 1, 9));
      });
  ASSERT_TRUE(EditRecord(engine::Current()));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], "1|         ");
  EXPECT_EQ(seen[1], "2|Read only");
  EXPECT_EQ(TheConsole().BeepCount, 1);
  engine::Current().WriteCurrentRecord();
  EXPECT_EQ(engine::Current().GetTextByNumber(1), integer);
  EXPECT_EQ(engine::Current().GetTextByNumber(2), "new ");
}

}  // namespace
}  // namespace screen
