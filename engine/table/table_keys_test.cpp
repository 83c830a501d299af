/*
 * Checks how a key expression is parsed into a KeyDescriptor and how the descriptor is turned back
 * into key text. The first test appends one row and runs a table of expressions against it,
 * comparing type, decimals, length, field numbers, key text and reported errors. The second fixes
 * the limit on the number of terms. Errors are recorded rather than ending the run, so parsing
 * goes on after a bad term and its result can be compared too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/table/dbf_table.h"
#include "engine/table/table_test_support.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using testsupport::AppendRows;
using testsupport::CreateTable;
using testsupport::ErrorList;
using testsupport::RecordingTable;
using testsupport::TempDir;

// Only trailing zeros are dropped; a zero between two numbers stays, so {1, 0, 2} shows the slot
// of an empty term.
std::vector<uint16_t> Entries(const KeyDescriptor& key) {
  std::vector<uint16_t> out;
  for (uint16_t n : key.FieldNumbers) out.push_back(n);
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

TEST(KeyExpressions, ParseAndBuild) {
  TempDir dir;
  CreateTable(dir / "k",
              {{"NOM", 'C', 12}, {"ATTR", 'C', 4}, {"PRICE", 'N', 8, 2}, {"BORN", 'D', 8}});
  RecordingTable t(dir / "k");
  t.OpenTable();
  AppendRows(t, {{"README", "ATTR", "    9.50", "20000101"}});
  t.GoTo(1);

  struct Case {
    std::string expression;
    char type;
    int decimals;
    // Sum of the widths of the fields found, not the length of the built key: NOM++ATTR gives 12 +
    // 4 = 16, though its key text has 12 characters.
    int length;
    std::vector<uint16_t> entries;
    std::string key;
    int errors;
  } cases[] = {
      {"NOM+ATTR", 'C', 0, 16, {1, 2}, "README      ATTR", 0},
      {"nom + attr", 'C', 0, 16, {1, 2}, "README      ATTR", 0},
      {"PRICE+NOM", 'N', 2, 8, {3}, "    9.50", 0},
      {"STR(PRICE)+NOM", 'C', 0, 20, {3, 1}, "    9.50README      ", 0},
      {"DTOS(BORN)+DTOC(BORN)", 'C', 0, 16, {4, 4}, "2000010120000101", 0},
      {"BORN", 'D', 0, 8, {4}, "20000101", 0},
      {"NOM+BORN", 'C', 0, 20, {1, 4}, "README      20000101", 0},
      {"STR(PRICE,10,2)", 'C', 0, 0, {}, "", 1},
      {"STR(NOM+ATTR)", 'C', 0, 12, {1}, "README      ", 1},    // "ATTR)" is no field
      {"NOM++ATTR", 'C', 0, 16, {1, 0, 2}, "README      ", 0},  // the builder stops at the gap
      {"", 'C', 0, 0, {}, "", 0},
  };
  for (const Case& c : cases) {
    t.Errors.clear();
    KeyDescriptor key;
    key.TotalLength = 999;  // parsing starts afresh
    t.ParseKey(c.expression, key);
    EXPECT_EQ(key.KeyType, c.type) << c.expression;
    EXPECT_EQ(key.Decimals, c.decimals) << c.expression;
    EXPECT_EQ(key.TotalLength, c.length) << c.expression;
    EXPECT_EQ(Entries(key), c.entries) << c.expression;
    EXPECT_EQ(t.BuildKey(key), c.key) << c.expression;
    EXPECT_EQ(static_cast<int>(t.Errors.size()), c.errors) << c.expression;
    for (auto e : t.Errors) EXPECT_EQ(e, (std::pair<int, int>{1006, 2101}));
  }
}

TEST(KeyExpressions, OnlyTheFirst32TermsAreParsed) {
  TempDir dir;
  CreateTable(dir / "k", {{"A", 'C', 1}});
  RecordingTable t(dir / "k");
  t.OpenTable();
  std::string expression = "A";
  // Makes 41 terms, nine more than are kept.
  for (int i = 0; i < 40; ++i) expression += "+A";
  KeyDescriptor key;
  t.ParseKey(expression, key);
  EXPECT_EQ(key.TotalLength, 32);
  EXPECT_EQ(Entries(key).size(), 32u);
  EXPECT_EQ(key.FieldNumbers[32], 0);
  t.BlankRecord();
  t.PutTextByName("A", "z");
  EXPECT_EQ(t.BuildKey(key), std::string(32, 'z'));
}

}  // namespace
}  // namespace engine
