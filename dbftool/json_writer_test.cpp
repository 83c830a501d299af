/*
 * Checks the hand-written JSON output of dbftool against nlohmann's dump(), which serves as the
 * reference. The first test compares single strings: each byte value, chosen edge cases and random
 * texts. The second builds tables on disk with DbfCreator and DbfTable, fills them with random
 * bytes and memos, then reads them back and compares RecordJsonWriter with RecordToJson for
 * several field lists. The expected side goes through Cp437ToUtf8, so bytes are taken as code page
 * 437 and never as UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dbftool/json_records.h"
#include "dbftool/json_writer.h"
#include "dbftool/memo_fields.h"
#include "engine/table/dbf_creator.h"
#include "engine/table/dbf_table.h"
#include "platform/cp437.h"
#include "testsupport/test_support.h"

namespace {

using Json = nlohmann::ordered_json;

// What nlohmann's dump() writes for the UTF-8 form of a code page 437 text.
std::string NlohmannString(const std::string& cp437) {
  return Json(platform::Cp437ToUtf8(cp437)).dump();
}

// Starts from a string that already holds text, so a writer that clears or overwrites its output
// instead of appending fails here; the six letters are cut off again before the comparison.
std::string Written(const std::string& cp437) {
  std::string out = "before";
  dbftool::AppendJsonString(out, cp437);
  EXPECT_EQ(out.compare(0, 6, "before"), 0);
  return out.substr(6);
}

// Draws from the caller's generator, so each call moves it on and the order of calls decides which
// bytes come out.
std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(byte(random));
  return text;
}

TEST(JsonWriterTest, StringsAreWrittenAsNlohmannWritesThem) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Written(one), NlohmannString(one)) << "byte " << b;
    // The doubled byte between two letters checks that plain text before and after an escape is
    // kept, and that two escapes can follow each other directly.
    const std::string among = "a" + one + one + "z";
    EXPECT_EQ(Written(among), NlohmannString(among)) << "byte " << b;
  }
  const std::vector<std::string> cases = {
      "",
      "plain text",
      "            ",
      std::string("\0\0\0", 3),
      "\"quoted\" and \\back\\slashed\\",
      "a/b/c </script>",
      "\b\f\n\r\t\x0b\x1a\x1b\x1f\x7f",
      "\x80\x81\xe1\xfe\xff",
      "\xc3\xa9 (bytes that would be UTF-8 are code page 437 here)",
      "\xed\xa0\x80\xf4\x90\x80\x80",
      std::string(300, '\\'),
      std::string(300, '\x01'),
  };
  for (const std::string& text : cases) EXPECT_EQ(Written(text), NlohmannString(text)) << text;
  // A fixed seed gives the same texts on every run, so the index in a failure message is enough to
  // find the text again.
  std::mt19937 random(20261224);
  std::uniform_int_distribution<std::size_t> size(0, 200);
  for (int i = 0; i < 4000; ++i) {
    const std::string text = RandomBytes(random, size(random));
    ASSERT_EQ(Written(text), NlohmannString(text)) << "random text " << i;
  }
}

// Records with every kind of byte in their fields, deleted or not, with and without memos, as
// the writer writes them and as RecordToJson(...).dump() does, for several field lists.
TEST(JsonWriterTest, RecordsAreWrittenAsRecordToJsonDumpsThem) {
  testsupport::TempDir dir;
  for (bool withMemoFile : {true, false}) {
    const std::string name = dir / (withMemoFile ? "memo" : "nomemo");
    {
      // The inner block destroys the creator before the same table is opened below.
      engine::DbfCreator creator(engine::InitMemo8B, name);
      creator.AddField("NAME", 'C', 20, 0);
      creator.AddField("QTY", 'N', 8, 2);
      creator.AddField("DAY", 'D', 8, 0);
      creator.AddField("OK", 'L', 1, 0);
      creator.AddField("NOTE", 'M', 10, 0);
      creator.AddField("WIDE", 'C', 254, 0);
      creator.Done();
    }
    std::mt19937 random(withMemoFile ? 1 : 2);
    {
      engine::DbfTable table(name);
      table.OpenTable();
      for (int i = 0; i < 300; ++i) {
        table.BlankRecord();
        // Random bytes in every field but the memo field, which names a block or none.
        uint8_t* record = table.RecordBuffer();
        for (int16_t n : {int16_t{1}, int16_t{2}, int16_t{3}, int16_t{4}, int16_t{6}}) {
          const engine::FieldDescriptor& field = *table.Field(n);
          const std::string bytes = RandomBytes(random, field.Width());
          std::copy(bytes.begin(), bytes.end(), record + field.Offset());
        }
        if (i % 3 == 0) {
          std::string memo = RandomBytes(random, random() % 400);
          // 1Ah would end the memo's text early, so it is swapped for a line end, which also
          // brings CR LF conversion into the test.
          for (char& c : memo) c = c == '\x1a' ? '\n' : c;
          // Stored directly before AppendRecord, because the memo file's header lock is held until
          // the record is written. Records with i not divisible by 3 keep the blank memo field.
          dbftool::StoreMemoText(table, "NOTE", memo);
        }
        // Steps of 4 for deletion and 3 for memos give all four combinations: record i = 9 is
        // deleted and has a memo, i = 0 only has one, i = 1 is only deleted, i = 2 is neither.
        record[0] = i % 4 == 1 ? '*' : ' ';
        table.AppendRecord();
      }
    }
    engine::DbfTable table = withMemoFile
                                 ? engine::DbfTable(name)
                                 : engine::DbfTable(name, engine::DbfTable::WithoutMemoFile{});
    table.OpenTable();
    // The lists cover file order, reversed order, the memo alone, no fields at all, and a field
    // named twice, where both sides must treat the repeated key alike.
    const std::vector<std::vector<int16_t>> lists = {{1, 2, 3, 4, 5, 6}, {6, 5, 1}, {5}, {2}, {},
                                                     {1, 5, 1},          {5, 5}};
    for (const std::vector<int16_t>& fields : lists) {
      dbftool::RecordJsonWriter writer(table, fields);
      for (int64_t n = 1; n <= table.RecordCount(); ++n) {
        table.GoTo(n);
        // The leading "x" shows that Append adds to the line and leaves what is there.
        std::string line = "x";
        writer.Append(line);
        ASSERT_EQ(line, "x" + dbftool::RecordToJson(table, fields).dump())
            << name << " record " << n << ", " << fields.size() << " fields";
      }
    }
  }
}

}  // namespace
