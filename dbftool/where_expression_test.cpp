#include "dbftool/where_expression.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/table/dbf_creator.h"
#include "engine/table/dbf_table.h"
#include "testsupport/test_support.h"

namespace {

// Four records whose fields hold texts of both cases, a code page 437 letter, numbers of both
// signs, dates across 2000 and logicals of every spelling, with one blank number, one blank date
// and one logical '?'.
class WhereExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = dir_ / "files";
    {
      engine::DbfCreator creator(engine::InitMemo8B, name_);
      creator.AddField("NOM", 'C', 12, 0);
      creator.AddField("CHEMIN", 'C', 20, 0);
      creator.AddField("QTY", 'N', 8, 2);
      creator.AddField("DAY", 'D', 8, 0);
      creator.AddField("OK", 'L', 1, 0);
      creator.AddField("NOTE", 'M', 10, 0);
      creator.Done();
    }
    engine::DbfTable table(name_);
    table.OpenTable();
    const std::vector<std::vector<std::string>> rows = {
        {"photo.jpg", "/home/Photos", "    3.50", "20240517", "T"},
        {"PHOTO.JPG", "/tmp", "  -12.25", "19991231", "F"},
        {"Caf\x82.txt", "/docs/CAF\x90", "        ", "        ", "?"},
        {"notes", "/photos/2000", "12345.67", "20000229", "y"},
    };
    for (const auto& row : rows) {
      table.BlankRecord();
      for (int16_t n = 1; n <= 5; ++n) table.PutTextByNumber(n, row[n - 1]);
      table.AppendRecord();
    }
  }

  // The numbers of the records that meet `text`, joined by commas.
  std::string Matching(const std::string& text) {
    dbftool::WhereExpression where(text);
    engine::DbfTable table(name_);
    table.OpenTable();
    where.Bind(table);
    std::string found;
    for (int64_t n = 1; n <= table.RecordCount(); ++n) {
      table.GoTo(n);
      if (!where.Matches(table)) continue;
      if (!found.empty()) found += ',';
      found += std::to_string(n);
    }
    return found;
  }

  testsupport::TempDir dir_;
  std::string name_;
};

struct MatchCase {
  const char* Expression;
  const char* Records;
};

TEST_F(WhereExpressionTest, FindsTheRecordsThatMeetTheCondition) {
  const MatchCase cases[] = {
      {"NOM $ 'JPG' AND CHEMIN $ 'PHOTOS'", "1"},
      {"NOM $ 'jpg'", "1,2"},
      // = compares without trailing blanks, case counting.
      {"nom = 'photo.jpg'", "1"},
      {"NOM = \"PHOTO.JPG   \"", "2"},
      {"NOM == 'notes'", "4"},
      {"NOM <> 'notes'", "1,2,3"},
      {"NOM # 'notes'", "1,2,3"},
      {"NOM != 'notes'", "1,2,3"},
      {"NOM < 'P'", "3"},
      {"NOM >= 'p'", "1"},
      // é (82h) in the record and É typed are one letter for $.
      {"NOM $ 'CAF\xc3\x89'", "3"},
      {"CHEMIN $ ''", "1,2,3,4"},
      // Numbers compare as numbers, not as their texts; a blank number meets no comparison.
      {"QTY > 3.5", "4"},
      {"QTY >= 3.5", "1,4"},
      {"QTY = 3.5", "1"},
      {"QTY = -12.250", "2"},
      {"QTY < 0", "2"},
      {"QTY > 1000", "4"},
      {"QTY >= +.5", "1,4"},
      {"QTY <> 0", "1,2,4"},
      {"NOT QTY = 0", "1,2,3,4"},
      {"QTY <= 12345.67", "1,2,4"},
      // Dates compare as dates; a blank date meets none.
      {"DAY > {2000-01-01}", "1,4"},
      {"DAY < {2000-01-01}", "2"},
      {"DAY = { 2000-02-29 }", "4"},
      {"DAY = DAY", "1,2,4"},
      // Logicals: a field alone, = and <>; '?' is neither true nor false.
      {"OK", "1,4"},
      {"NOT OK", "2,3"},
      {"OK = .F.", "2"},
      {"OK <> .t.", "2"},
      {"OK = .Y.", "1,4"},
      {"ok .and. qty > 0", "1,4"},
      // AND binds before OR; parentheses and NOT.
      {"NOM $ 'x' OR NOM $ 't' AND OK", "1,3,4"},
      {"(NOM $ 'x' OR NOM $ 't') AND OK", "1,4"},
      {"(NOM $ 'jpg' OR NOM $ 'notes') AND NOT OK", "2"},
      {"not not (ok)", "1,4"},
      {"NOM $ 'a' .OR. CHEMIN $ '2000'", "3,4"},
      // Literals on both sides.
      {"'a' = 'a'", "1,2,3,4"},
      {".T.", "1,2,3,4"},
      {"1 = 2", ""},
      {"{2000-01-01} < {2000-01-02}", "1,2,3,4"},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(Matching(c.Expression), c.Records) << c.Expression;
  }
}

struct ErrorCase {
  const char* Expression;
  int Column;
  const char* Says;
};

// Each wrong expression is refused at the column where it goes wrong, by the parser (without the
// table) or by Bind (against it).
TEST_F(WhereExpressionTest, RefusesAWrongExpressionAtItsColumn) {
  const ErrorCase syntax[] = {
      {"", 1, "a condition was expected"},
      {"   ", 4, "a condition was expected"},
      {"NOM $", 6, "a value was expected at the end"},
      {"NOM $ 'JPG' AND", 16, "a value was expected at the end"},
      {"NOM = 'JPG", 7, "has no closing '"},
      {"NOM = \"JPG'", 7, "has no closing \""},
      {"(NOM = 'a'", 11, "a ) was expected"},
      {"NOM = 'a')", 10, "this ) closes no ("},
      {"NOM = 'a' NOM", 11, "AND, OR or the end was expected"},
      {"AND NOM = 'a'", 1, "a field or a value was expected"},
      {"NOM = = 'a'", 7, "a field or a value was expected"},
      {"DAY > {2024-13-01}", 7, "is no date of the calendar"},
      {"DAY > {2023-02-29}", 7, "is no date of the calendar"},
      {"DAY > {2024/01/01}", 7, "a date is written {YYYY-MM-DD}"},
      {"DAY > {2024-01-01", 7, "has no closing }"},
      {"QTY > 1.2.3", 10, "a number was expected to end here"},
      {"QTY > 12abc", 9, "a number was expected to end here"},
      {"QTY > 1.", 9, "a digit was expected after the decimal point"},
      {"NOM @ 'a'", 5, "unexpected character @"},
      {".X. = .T.", 1, "is neither .T., .F., .AND., .OR. nor .NOT."},
      {"OK = .T", 6, "unexpected character ."},
      // Columns count characters, not bytes: é is one.
      {"NOM = '\xc3\xa9' AND", 14, "a value was expected at the end"},
  };
  // Nesting and length have bounds, so that no expression runs out of stack: the 65th NOT or (
  // inside the others and the 1001st value are refused.
  std::string nots, parens;
  for (int i = 0; i < 65; ++i) nots += "NOT ";
  parens = std::string(65, '(') + "OK" + std::string(65, ')');
  for (const auto& [deep, column] : {std::pair{nots + "OK", 257}, std::pair{parens, 65}}) {
    try {
      dbftool::WhereExpression where(deep);
      ADD_FAILURE() << deep << ": parsed";
    } catch (const dbftool::WhereError& e) {
      EXPECT_EQ(e.Column(), column) << deep;
      EXPECT_NE(std::string(e.what()).find("more than 64 NOT and ( inside each other"),
                std::string::npos);
    }
  }
  EXPECT_NO_THROW(dbftool::WhereExpression{nots.substr(4) + "OK"});
  std::string thousand = "OK";
  for (int i = 1; i < 1000; ++i) thousand += " AND OK";
  EXPECT_NO_THROW(dbftool::WhereExpression{thousand});
  try {
    dbftool::WhereExpression where(thousand + " OR OK");
    ADD_FAILURE() << "1001 values parsed";
  } catch (const dbftool::WhereError& e) {
    EXPECT_EQ(e.Column(), static_cast<int>(thousand.size()) + 5);
    EXPECT_NE(std::string(e.what()).find("more than 1000 fields and values"), std::string::npos);
  }
  for (const ErrorCase& c : syntax) {
    try {
      dbftool::WhereExpression where(c.Expression);
      ADD_FAILURE() << c.Expression << ": parsed";
    } catch (const dbftool::WhereError& e) {
      EXPECT_EQ(e.Column(), c.Column) << c.Expression << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos)
          << c.Expression << ": " << e.what();
    }
  }

  const ErrorCase binding[] = {
      {"SIZE > 3", 1, "the table has no field SIZE"},
      {"NOM = 'a' AND size > 3", 15, "the table has no field size"},
      {"NOM = 3", 5, "a text cannot be compared with a number"},
      {"DAY > 20240101", 5, "a date cannot be compared with a number"},
      {"OK = 'T'", 4, "a logical value cannot be compared with a text"},
      {"QTY $ '3'", 5, "$ looks for a text in a text, not in a number"},
      {"OK < .T.", 4, "logical values compare with = and <> only"},
      {"NOM", 1, "a text is no condition"},
      {"OK AND QTY", 8, "a number is no condition"},
      {"NOTE = 'x'", 1, "NOTE is a memo field"},
  };
  engine::DbfTable table(name_);
  table.OpenTable();
  for (const ErrorCase& c : binding) {
    dbftool::WhereExpression where(c.Expression);
    try {
      where.Bind(table);
      ADD_FAILURE() << c.Expression << ": bound";
    } catch (const dbftool::WhereError& e) {
      EXPECT_EQ(e.Column(), c.Column) << c.Expression << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos)
          << c.Expression << ": " << e.what();
    }
    // An expression that failed to bind matches nothing.
    table.GoTo(1);
    EXPECT_FALSE(where.Matches(table)) << c.Expression;
  }
}

// Expressions of random pieces, well formed or not: each parses and binds, or is refused with a
// column inside it or one past its end; none reads out of bounds (the sanitizer build checks).
TEST_F(WhereExpressionTest, RandomExpressionsParseOrAreRefusedAtAColumnInsideThem) {
  const std::vector<std::string> pieces = {"NOM", "qty",   "DAY", "OK",       "NOTE",
                                           "X",   "(",     ")",   "AND",      "OR",
                                           "NOT", ".AND.", ".T.", ".f",       "=",
                                           "<>",  "<",     ">=",  "$",        "#",
                                           "!",   "'a",    "'a'", "\"",       "{2024-01-01}",
                                           "{",   "}",     "12",  "-3.5",     ".",
                                           "1.",  "+",     " ",   "\xc3\xa9", "\xff",
                                           "\t"};
  std::mt19937 random(18);
  engine::DbfTable table(name_);
  table.OpenTable();
  table.GoTo(1);
  int parsed = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const int count = static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
    try {
      dbftool::WhereExpression where(text);
      where.Bind(table);
      where.Matches(table);
      ++parsed;
    } catch (const dbftool::WhereError& e) {
      EXPECT_GE(e.Column(), 1) << text;
      EXPECT_LE(e.Column(), static_cast<int>(text.size()) + 1) << text;
    }
  }
  EXPECT_GT(parsed, 0);
}

TEST(WhereErrorTest, PointsUnderTheColumn) {
  EXPECT_EQ(dbftool::WhereError::Pointer("NOM $ 'JPG' AND", 16),
            "  NOM $ 'JPG' AND\n                 ^");
  EXPECT_EQ(dbftool::WhereError::Pointer("X", 1), "  X\n  ^");
}

}  // namespace
