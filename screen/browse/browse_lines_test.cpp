/*
 * Drives the browse line buffer against real tables created in a temporary directory and opened
 * through the engine's commands. A test usually opens a table, calls InitLines and Refill, and
 * then reads the page back through LineRecNo, LineText and HeaderText. Expected lines are put
 * together from padded texts and the separator character, so they spell out the exact layout. The
 * buffer, the work areas and the date settings are shared by the whole process, which is why the
 * fixture resets them around each test.
 */
#include "screen/browse/browse_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/string_collection.h"
#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "engine/convert/dates.h"
#include "engine/table/table_test_support.h"
#include "testsupport/test_support.h"

namespace screen {
namespace {

using testsupport::FieldSpec;
using testsupport::TempDir;
using enum PageMove;

// A string and not a char, so that it joins with + in the expected lines. The cast is needed
// because 179 does not fit a signed char.
const std::string kBar(1, static_cast<char>(kColumnSeparator));

std::string Spaces(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}
// The text must not be longer than the width: a negative count would turn into a huge size in
// Spaces.
std::string Padded(const std::string& text, int width) {
  return text + Spaces(width - static_cast<int>(text.size()));
}
// The rule under a line text: kRuleCross under each separator, kRuleLine elsewhere.
std::string RuleOf(const std::string& text) {
  std::string rule;
  for (char c : text) rule += static_cast<char>(c == kBar[0] ? kRuleCross : kRuleLine);
  return rule;
}

const std::vector<FieldSpec>& kCatalogue = testsupport::CatalogueFields();
// The columns are 12, 4 and 79 wide, so with three separators the line has 98 characters. ATTR
// fills its column and needs no padding.
const std::string kCatalogueHeader =
    Padded("NOM", 12) + kBar + "ATTR" + kBar + Padded("CHEMIN", 79) + kBar;

class BrowseLinesTest : public testing::Test {
 protected:
  // Resets before the test as well as after it, so that a test does not depend on what ran earlier
  // in the same process.
  void SetUp() override {
    engine::WorkAreas().Reset();
    engine::DateState().Reset();
    BrowseLineBuffer().Reset();
  }
  void TearDown() override {
    BrowseLineBuffer().Reset();
    engine::WorkAreas().Reset();
    engine::DateState().Reset();
  }

  // Creates the table `name` with `fields` and `rows`, current in work area 1.
  void Open(const std::vector<FieldSpec>& fields, const std::vector<std::vector<std::string>>& rows,
            const std::string& name = "tempo") {
    // The table is made current before the rows are added, because AppendRows is given the current
    // table. A row may hold fewer values than there are fields; the blank record in
    // ColumnsByFieldType comes from an empty one.
    testsupport::CreateTable(dir_ / name, fields);
    engine::Select(1);
    engine::Use(dir_ / name);
    testsupport::AppendRows(engine::Current(), rows);
  }
  // A table of one character field whose records 1 to n hold "R1" to "Rn".
  void OpenNumbered(int n) {
    // The text repeats the record number, which lets ExpectLinesMatchRecords tell a line with the
    // wrong content from one with the wrong number. The column of 5 has room for numbers up to
    // 9999.
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= n; ++i) rows.push_back({"R" + std::to_string(i)});
    Open({{"NAME", 'C', 5}}, rows);
  }

  // The table the lines are built from: the current one, which Open made.
  static engine::AreaTable& Table() { return engine::Current(); }

  // The record numbers of the lines, top to bottom.
  static std::vector<int32_t> Page() {
    // Reads the numbers out of the line blocks and leaves the table where it stands, so it can be
    // called between two moves.
    std::vector<int32_t> page;
    for (int row = 1; row <= BrowseLineBuffer().BrowseLines.Count(); ++row) {
      page.push_back(LineRecNo(row));
    }
    return page;
  }
  // Every line shows the record whose number it carries (in a table from OpenNumbered).
  static void ExpectLinesMatchRecords() {
    // Compares the whole line, which takes a visible width of at least 6: the column of 5 and its
    // separator.
    for (int row = 1; row <= BrowseLineBuffer().BrowseLines.Count(); ++row) {
      EXPECT_EQ(LineText(row, 1), Padded("R" + std::to_string(LineRecNo(row)), 5) + kBar) << row;
    }
  }

  TempDir dir_;
};

// The numbers follow from the widths 12, 4 and 79. The row is 12 + 4 + 79 + 3 = 98 characters, the
// block 98 + 4 = 102 bytes, and the largest offset 98 - 79 + 1 = 20. Room for the 22 lines is
// there before the first one is added.
TEST_F(BrowseLinesTest, TheCatalogueTableGivesItsHeaderAndRule) {
  Open(kCatalogue, {});
  InitLines(Table(), 22, 79);
  const BrowseLineList& lines = BrowseLineBuffer().BrowseLines;
  EXPECT_EQ(lines.LineSize, 102);
  EXPECT_EQ(lines.RowWidth(), 98);
  EXPECT_EQ(lines.PageRows, 22);
  EXPECT_EQ(lines.VisibleWidth, 79);
  EXPECT_EQ(MaxOffset(), 20);
  EXPECT_EQ(lines.SeparatorPositions, (std::vector<int>{13, 18, 98}));
  EXPECT_EQ(lines.Count(), 0);
  EXPECT_EQ(lines.Capacity(), 22);
  EXPECT_EQ(lines.GrowBy(), 8);
  EXPECT_EQ(BrowseLineBuffer().ColumnSeparator, 179);
  ASSERT_NE(lines.HeaderLine, nullptr);
  // The header block has no record number, so its first four bytes are blanks.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lines.HeaderLine.get()), 102),
            "    " + kCatalogueHeader);

  // Takes in both ends of the range, 1 and 20, and the two separator positions 13 and 18.
  for (int h : {1, 2, 13, 18, 20}) {
    EXPECT_EQ(HeaderText(h), kCatalogueHeader.substr(static_cast<std::size_t>(h - 1), 79)) << h;
    EXPECT_EQ(RuleText(h), RuleOf(kCatalogueHeader).substr(static_cast<std::size_t>(h - 1), 79))
        << h;
  }
  // The first two columns and their separators take 18 of the 79 visible characters. That leaves
  // 61 for the third: the 6 of CHEMIN and 55 blanks.
  EXPECT_EQ(HeaderText(1), "NOM" + Spaces(9) + kBar + "ATTR" + kBar + "CHEMIN" + Spaces(55));
  const std::string line(1, static_cast<char>(kRuleLine));
  EXPECT_EQ(RuleText(1).substr(0, 20), std::string(12, line[0]) + static_cast<char>(kRuleCross) +
                                           std::string(4, line[0]) + static_cast<char>(kRuleCross) +
                                           line + line);
  // At the largest offset the last visible character is the separator that ends the row.
  EXPECT_EQ(RuleText(20).back(), static_cast<char>(kRuleCross));
  // Offsets on either side of 1 to 20 give empty strings; they are not pulled back into the range.
  for (int h : {0, -1, 21, 200}) {
    EXPECT_EQ(HeaderText(h), "") << h;
    EXPECT_EQ(RuleText(h), "") << h;
  }
}

TEST_F(BrowseLinesTest, OneLinePerRecordOfTheCatalogue) {
  std::string path;
  // The path fills its column of 79, so both the cut at the right edge and the last character
  // before the separator can be checked.
  for (int i = 0; i < 79; ++i) path += static_cast<char>('a' + i % 26);
  Open(kCatalogue, {{"README  .TXT", "A...", path},
                    {"COMMAND .COM", "AR.S", "/DOS"},
                    {"IO      .SYS", "ARHS", "/"}});
  InitLines(Table(), 22, 79);
  Refill(Table(), kFirstPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{1, 2, 3}));
  const std::string first = "README  .TXT" + kBar + "A..." + kBar + path + kBar;
  EXPECT_EQ(LineText(1, 1), first.substr(0, 79));  // the path cut after 61 characters
  EXPECT_EQ(LineText(1, 1).substr(18), path.substr(0, 61));
  EXPECT_EQ(LineText(1, 20), first.substr(19));  // to the last character and the separator
  EXPECT_EQ(LineText(2, 1), "COMMAND .COM" + kBar + "AR.S" + kBar + Padded("/DOS", 61));
  // Offset 13 stands on the first separator. Behind it come 4 characters, another separator and 73
  // of the third column, 79 in all.
  EXPECT_EQ(LineText(3, 13), kBar + "ARHS" + kBar + Padded("/", 73));
  EXPECT_EQ(LineText(1, 21), "");
  EXPECT_EQ(LineText(1, 0), "");

  // The block: the record number, little-endian, then the text.
  const uint8_t* block = BrowseLineBuffer().BrowseLines.Items()[1];
  // Item 1 is the second line, so its number is 2, in the lowest byte.
  EXPECT_EQ(block[0], 2);
  EXPECT_EQ(block[1], 0);
  EXPECT_EQ(block[2], 0);
  EXPECT_EQ(block[3], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 4), 98),
            "COMMAND .COM" + kBar + "AR.S" + kBar + Padded("/DOS", 79) + kBar);
}

TEST_F(BrowseLinesTest, RowsWithoutALine) {
  OpenNumbered(3);
  InitLines(Table(), 5, 79);
  EXPECT_EQ(LineText(1, 1), "");  // nothing before the first Refill
  EXPECT_EQ(LineRecNo(1), 0);
  Refill(Table(), kFirstPage);
  // Rows 4 and 5 are within the page size of 5 but have no record; 6 and 1000 lie beyond the page,
  // and -1 and 0 before it.
  for (int row : {-1, 0, 4, 5, 6, 1000}) {
    EXPECT_EQ(LineText(row, 1), "") << row;
    EXPECT_EQ(LineRecNo(row), 0) << row;
  }
  EXPECT_EQ(LineRecNo(3), 3);
}

// The moves form one chain, each starting from the page the one before it left, so a move added or
// taken out changes the pages expected after it.
TEST_F(BrowseLinesTest, PagingThroughATable) {
  OpenNumbered(10);
  InitLines(Table(), 4, 79);
  struct Move {
    PageMove Code;
    std::vector<int32_t> Page;
  };
  const std::vector<Move> moves = {
      {kFirstPage, {1, 2, 3, 4}},
      {kLineDown, {2, 3, 4, 5}},
      {kLineUp, {1, 2, 3, 4}},
      {kLineUp, {1, 2, 3, 4}},    // at the start: nothing
      {kNextPage, {4, 5, 6, 7}},  // one line of overlap
      {kNextPage, {7, 8, 9, 10}},
      {kLineDown, {7, 8, 9, 10}},  // at the end: nothing
      {kNextPage, {10}},           // only the last record
      {kNextPage, {10}},
      {kLineDown, {10}},
      {kLineUp, {9, 10}},  // a short page grows at the top
      {kPreviousPage, {6, 7, 8, 9}},
      {kPreviousPage, {3, 4, 5, 6}},  // the old first line ends up last
      {kPreviousPage, {1, 2, 3, 4}},  // Skip stops at the first record
      {kPreviousPage, {1, 2, 3, 4}},
      {kLastPage, {7, 8, 9, 10}},
      {kLineUp, {6, 7, 8, 9}},
      {kLineDown, {7, 8, 9, 10}},
      {kPreviousPage, {4, 5, 6, 7}},
      // Values outside the named moves change nothing.
      {static_cast<PageMove>(0), {4, 5, 6, 7}},
      {static_cast<PageMove>(-7), {4, 5, 6, 7}},
      {static_cast<PageMove>(5), {4, 5, 6, 7}},
      {kFirstPage, {1, 2, 3, 4}},
  };
  for (std::size_t i = 0; i < moves.size(); ++i) {
    Refill(Table(), moves[i].Code);
    EXPECT_EQ(Page(), moves[i].Page) << "move " << i << " code " << static_cast<int>(moves[i].Code);
    ExpectLinesMatchRecords();
  }
  // A full page drops a line before it takes a new one. Were the order reversed, the fifth line
  // would make the list grow beyond the 4 slots it was given.
  EXPECT_LE(BrowseLineBuffer().BrowseLines.Capacity(), 4);
}

// The page has 5 rows and the table 3 records. Moving on keeps just the old last line, record 3,
// as nothing follows it. Moving back from there asks for four records before 3, stops at the
// first, and so shows all three again.
TEST_F(BrowseLinesTest, ATableWithFewerRecordsThanThePage) {
  OpenNumbered(3);
  InitLines(Table(), 5, 79);
  Refill(Table(), kFirstPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{1, 2, 3}));
  Refill(Table(), kLineDown);
  EXPECT_EQ(Page(), (std::vector<int32_t>{1, 2, 3}));
  Refill(Table(), kLineUp);
  EXPECT_EQ(Page(), (std::vector<int32_t>{1, 2, 3}));
  Refill(Table(), kLastPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{1, 2, 3}));
  Refill(Table(), kNextPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{3}));
  Refill(Table(), kNextPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{3}));
  Refill(Table(), kPreviousPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{1, 2, 3}));
  ExpectLinesMatchRecords();
}

// The overlap of one line is the whole page here. The next page keeps its only line and adds none,
// and the previous page skips back 0 records, so both stay on record 2. Only the one-line moves
// and the first and last page go anywhere.
TEST_F(BrowseLinesTest, APageOfOneRow) {
  OpenNumbered(3);
  InitLines(Table(), 1, 79);
  Refill(Table(), kFirstPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{1}));
  Refill(Table(), kLineDown);
  EXPECT_EQ(Page(), (std::vector<int32_t>{2}));
  Refill(Table(), kNextPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{2}));
  Refill(Table(), kPreviousPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{2}));
  Refill(Table(), kLastPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{3}));
  Refill(Table(), kLineUp);
  EXPECT_EQ(Page(), (std::vector<int32_t>{2}));
  // A page size below 1 counts as 1.
  InitLines(Table(), 0, 79);
  Refill(Table(), kFirstPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{1}));
  Refill(Table(), kLineDown);
  EXPECT_EQ(Page(), (std::vector<int32_t>{2}));
}

// A deletion mark alone does not hide a record. That takes a filter, and none is set here.
TEST_F(BrowseLinesTest, DeletedRecordsAreShownLikeTheOthers) {
  OpenNumbered(5);
  for (int32_t n : {2, 4}) {
    engine::Go(n);
    engine::Delete();
  }
  InitLines(Table(), 10, 79);
  Refill(Table(), kFirstPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  ExpectLinesMatchRecords();
  Refill(Table(), kLastPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(BrowseLinesTest, RecordsTheTableDoesNotShowNeverEnterThePage) {
  OpenNumbered(7);
  // Leaves records 2, 5, 6 and 7 to be shown, with a gap in the middle and a hidden record at the
  // start.
  for (int32_t n : {1, 3, 4}) {
    engine::Go(n);
    engine::Delete();
  }
  // The hook is asked about the record the table stands on, so it looks up the current table on
  // each call and captures nothing.
  engine::Current().FilterHook = [] { return !engine::Current().IsDeleted(); };
  InitLines(Table(), 3, 79);
  struct Move {
    PageMove Code;
    std::vector<int32_t> Page;
  };
  const std::vector<Move> moves = {
      {kFirstPage, {2, 5, 6}},
      {kLineDown, {5, 6, 7}},
      {kLineUp, {2, 5, 6}},
      {kLineUp, {2, 5, 6}},
      {kLastPage, {5, 6, 7}},
      {kNextPage, {7}},
      {kLineUp, {6, 7}},
      {kLineUp, {5, 6, 7}},
      {kPreviousPage, {2, 5, 6}},  // back two records from 5 is 3, hidden: on to 2
      {kNextPage, {6, 7}},
      {kPreviousPage, {2, 5, 6}},  // back two records from 6 is 4, hidden, and so is 3: on to 2
  };
  for (std::size_t i = 0; i < moves.size(); ++i) {
    Refill(Table(), moves[i].Code);
    EXPECT_EQ(Page(), moves[i].Page) << "move " << i << " code " << static_cast<int>(moves[i].Code);
  }
}

// Covers the visibility check after the skip in the previous page move: without the step to the
// next shown record, the page would begin with the hidden record 1.
TEST_F(BrowseLinesTest, PreviousPageFromTheStartSkipsAHiddenFirstRecord) {
  OpenNumbered(5);
  engine::Go(1);
  engine::Delete();
  engine::Current().FilterHook = [] { return !engine::Current().IsDeleted(); };
  InitLines(Table(), 3, 79);
  Refill(Table(), kFirstPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{2, 3, 4}));
  // Two records back from record 2 runs into the start of the table, on the hidden record 1.
  Refill(Table(), kPreviousPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{2, 3, 4}));
}

// With separators at 13, 18 and 98 and a largest offset of 20, the third move to the right is
// capped at 20. The first move back from there finds 18.
TEST_F(BrowseLinesTest, SidewaysThroughTheCatalogue) {
  Open(kCatalogue, {{"A", "B", "C"}});
  InitLines(Table(), 22, 79);
  int h = 1;
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    NextColumn(h);
    seen.push_back(h);
  }
  EXPECT_EQ(seen, (std::vector<int>{13, 18, 20, 20}));
  seen.clear();
  for (int i = 0; i < 4; ++i) {
    PrevColumn(h);
    seen.push_back(h);
  }
  EXPECT_EQ(seen, (std::vector<int>{18, 13, 1, 1}));

  struct Step {
    void (*Move)(int&);
    int From;
    int To;
  };
  // Each step starts from its own offset, unlike the runs above. The pairs lie on, just before and
  // just after a separator or a limit: NextColumn goes from 12 to 13 but from 13 to 18, and
  // PrevColumn goes from 14 to 13 but from 13 to 1.
  const std::vector<Step> steps = {
      {ScrollRight, 1, 2},  {ScrollRight, 19, 20}, {ScrollRight, 20, 20}, {ScrollLeft, 20, 19},
      {ScrollLeft, 2, 1},   {ScrollLeft, 1, 1},    {NextColumn, 12, 13},  {NextColumn, 13, 18},
      {NextColumn, 14, 18}, {NextColumn, 19, 20},  {PrevColumn, 14, 13},  {PrevColumn, 13, 1},
      {PrevColumn, 19, 18}, {PrevColumn, 18, 13},  {PrevColumn, 2, 1},
  };
  for (const Step& s : steps) {
    int at = s.From;
    s.Move(at);
    EXPECT_EQ(at, s.To) << "from " << s.From;
  }
  // After a column move the separator stands in the first screen column.
  h = 1;
  NextColumn(h);
  EXPECT_EQ(HeaderText(h).substr(0, 5), kBar + "ATTR");
  NextColumn(h);
  EXPECT_EQ(HeaderText(h).substr(0, 7), kBar + "CHEMIN");
}

// The row has 5 + 1 + 3 + 1 = 10 characters and fits into the 79 allowed, so offset 1 is the only
// one and all four moves stay on it.
TEST_F(BrowseLinesTest, ANarrowTableDoesNotScroll) {
  Open({{"NAME", 'C', 5}, {"NUM", 'N', 3}}, {{"abc", "  7"}});
  InitLines(Table(), 22, 79);
  EXPECT_EQ(BrowseLineBuffer().BrowseLines.VisibleWidth, 10);
  EXPECT_EQ(MaxOffset(), 1);
  for (void (*move)(int&) : {ScrollLeft, ScrollRight, NextColumn, PrevColumn}) {
    int h = 1;
    move(h);
    EXPECT_EQ(h, 1);
  }
  Refill(Table(), kFirstPage);
  EXPECT_EQ(HeaderText(1), "NAME " + kBar + "NUM" + kBar);
  EXPECT_EQ(LineText(1, 1), "abc  " + kBar + "  7" + kBar);
  EXPECT_EQ(LineText(1, 2), "");
}

// With 4 of 10 characters visible the largest offset is 10 - 4 + 1 = 7, and the slice there is the
// second column with its separator.
TEST_F(BrowseLinesTest, AMaximumWidthNarrowerThanTheRow) {
  Open({{"NAME", 'C', 5}, {"NUM", 'N', 3}}, {{"abc", "  7"}});
  InitLines(Table(), 22, 4);
  EXPECT_EQ(MaxOffset(), 7);
  Refill(Table(), kFirstPage);
  EXPECT_EQ(LineText(1, 1), "abc ");
  EXPECT_EQ(LineText(1, 7), "  7" + kBar);
  // No width at all shows empty slices and never reads past the line.
  InitLines(Table(), 22, -5);
  // The negative maximum is raised to 0, which puts the largest offset at 10 - 0 + 1 = 11. That is
  // one past the text, and the slice of zero characters is empty there.
  EXPECT_EQ(BrowseLineBuffer().BrowseLines.VisibleWidth, 0);
  EXPECT_EQ(MaxOffset(), 11);
  Refill(Table(), kFirstPage);
  EXPECT_EQ(LineText(1, 11), "");
  EXPECT_EQ(LineRecNo(1), 1);
}

TEST_F(BrowseLinesTest, ColumnsByFieldType) {
  const std::vector<FieldSpec> fields = {{"NAME", 'C', 4},
                                         {"BORN", 'D', 8},
                                         {"ACTIVEFLAG", 'L', 1},
                                         {"AMOUNT", 'N', 6, 2},
                                         {"NOTES", 'M', 10}};
  Open(fields, {{"ab", "19991231", "T", "  3.14"}, {}});
  // The memo is stored for the record the table stands on, so the table goes to record 1 first;
  // record 2 keeps its empty memo and shows the other mark.
  engine::Go(1);
  engine::Current().Memo()->Lines().AddLine(engine::kHardLineEnd, "the memo text");
  engine::MemoStore("NOTES");
  engine::Update();

  InitLines(Table(), 22, 79);
  // The widths 4, 8, 1, 6 and 10 with their separators add up to 5, 14, 16, 23 and 34. ACTIVEFLAG
  // is cut to the one character of its column.
  EXPECT_EQ(BrowseLineBuffer().BrowseLines.SeparatorPositions,
            (std::vector<int>{5, 14, 16, 23, 34}));
  EXPECT_EQ(HeaderText(1),
            "NAME" + kBar + "BORN    " + kBar + "A" + kBar + "AMOUNT" + kBar + "NOTES     " + kBar);
  Refill(Table(), kFirstPage);
  EXPECT_EQ(LineText(1, 1),
            "ab  " + kBar + "12/31/99" + kBar + "T" + kBar + "  3.14" + kBar + "---MEMO---" + kBar);
  // A blank record: an empty date shows the zero date of the display rules, an empty memo the
  // lower-case marker, the other fields their blanks.
  EXPECT_EQ(LineText(2, 1),
            "    " + kBar + "00/00/00" + kBar + " " + kBar + "      " + kBar + "---memo---" + kBar);

  // With four-digit years the date column is 10 wide and every later separator moves right.
  engine::DateState().CenturyOn = true;
  // Columns are measured by InitLines alone, so it has to run again for the new setting to widen
  // the date.
  InitLines(Table(), 22, 79);
  EXPECT_EQ(BrowseLineBuffer().BrowseLines.SeparatorPositions,
            (std::vector<int>{5, 16, 18, 25, 36}));
  EXPECT_EQ(HeaderText(1), "NAME" + kBar + "BORN      " + kBar + "A" + kBar + "AMOUNT" + kBar +
                               "NOTES     " + kBar);
  Refill(Table(), kFirstPage);
  EXPECT_EQ(LineText(1, 1), "ab  " + kBar + "12/31/1999" + kBar + "T" + kBar + "  3.14" + kBar +
                                "---MEMO---" + kBar);
  EXPECT_EQ(LineText(2, 1), "    " + kBar + "00/00/0000" + kBar + " " + kBar + "      " + kBar +
                                "---memo---" + kBar);
}

TEST_F(BrowseLinesTest, SearchingTheTextsTheColumnsShow) {
  const std::vector<FieldSpec> fields = {{"NAME", 'C', 8},
                                         {"BORN", 'D', 8},
                                         {"OK", 'L', 1},
                                         {"AMOUNT", 'N', 6, 2},
                                         {"NOTES", 'M', 10}};
  Open(fields, {{"Caf\x82", "19991231", "T", "  3.14"},
                {"photo", "20240517", "F", "  2.00"},
                {"CAF\x90 au", "", "", ""},
                {"x", "20000101", "T", "  1.00"}});
  // Puts the searched word into a memo of the last record. A search that looked into memos would
  // find record 4 after record 2, where 0 is expected.
  engine::Go(4);
  engine::Current().Memo()->Lines().AddLine(engine::kHardLineEnd, "photo in a memo");
  engine::MemoStore("NOTES");
  engine::Update();
  InitLines(Table(), 22, 79);
  struct Search {
    int32_t After;
    std::string Text;
    int32_t Found;
  };
  const std::vector<Search> searches = {
      {0, "photo", 2},  // from the first record; the memo's text of record 4 is not searched
      {2, "photo", 0},     {0, "PHOTO", 2},
      {0, "caf\x82", 1},                       // é and É are one letter in two cases
      {1, "caf\x82", 3},   {3, "caf\x82", 0},  // no wrapping past the last record
      {0, "memo", 0},                          // nor the memo marks
      {0, "12/31/99", 1},                      // a date as its column shows it
      {0, "19991231", 0},  {0, "3.14", 1},
      {0, "f\x82\xb3", 0},  // each column on its own: nothing across a separator
      {2, "", 3},           // an empty text shows in the next record
      {4, "", 0},
  };
  // FindRecordShowing positions the table from its argument, so the searches do not depend on
  // where the one before ended.
  for (const Search& s : searches) {
    EXPECT_EQ(FindRecordShowing(Table(), s.After, s.Text), s.Found)
        << "after " << s.After << ": " << s.Text;
  }
  // Records the table does not show are not searched.
  engine::Go(3);
  engine::Delete();
  engine::Current().FilterHook = [] { return !engine::Current().IsDeleted(); };
  // Records 1 and 3 both hold the text. With 3 hidden, nothing is left after 1, and the word that
  // only record 3 has is not found at all.
  EXPECT_EQ(FindRecordShowing(Table(), 1, "caf"), 0);
  EXPECT_EQ(FindRecordShowing(Table(), 0, "au"), 0);
}

TEST_F(BrowseLinesTest, APageFromAGivenRecord) {
  OpenNumbered(7);
  engine::Go(4);
  engine::Delete();
  engine::Current().FilterHook = [] { return !engine::Current().IsDeleted(); };
  InitLines(Table(), 3, 79);
  FillPageFrom(Table(), 2);
  // Three lines are filled although record 4 lies between them, because the steps from record to
  // record pass over what the filter hides.
  EXPECT_EQ(Page(), (std::vector<int32_t>{2, 3, 5}));  // 4 is not shown
  ExpectLinesMatchRecords();
  FillPageFrom(Table(), 6);
  EXPECT_EQ(Page(), (std::vector<int32_t>{6, 7}));
  Refill(Table(), kLineUp);  // the page moves on from there as from any other
  // The page held two lines out of three, so record 5 comes in at the top and none drops off the
  // bottom.
  EXPECT_EQ(Page(), (std::vector<int32_t>{5, 6, 7}));
  FillPageFrom(Table(), 4);  // a record not shown
  EXPECT_EQ(Page(), std::vector<int32_t>{});
  FillPageFrom(Table(), 8);  // no such record
  EXPECT_EQ(Page(), std::vector<int32_t>{});
  FillPageFrom(Table(), 0);
  EXPECT_EQ(Page(), std::vector<int32_t>{});
}

TEST_F(BrowseLinesTest, DisplayTextsLongerThanTheirColumnAreCut) {
  // The century switched on after InitLines: the date's picture is longer than its column.
  Open({{"D", 'D', 8}, {"C", 'C', 2}}, {{"20240229", "xy"}});
  // The date column is measured at 8 while the century is off. The 10 characters of the later text
  // are cut to 8, so the separator and the next column stay in place.
  InitLines(Table(), 22, 79);
  engine::DateState().CenturyOn = true;
  Refill(Table(), kFirstPage);
  EXPECT_EQ(LineText(1, 1), "02/29/20" + kBar + "xy" + kBar);
}

TEST_F(BrowseLinesTest, AnEmptyTable) {
  Open(kCatalogue, {});
  InitLines(Table(), 22, 79);
  // The last page move in the middle reads the table again and still finds nothing, so the four
  // moves behind it start from an empty page a second time.
  for (PageMove move : {kFirstPage, kLineDown, kLineUp, kNextPage, kPreviousPage, kLastPage,
                        kNextPage, kPreviousPage, kLineDown, kLineUp}) {
    Refill(Table(), move);
    EXPECT_EQ(BrowseLineBuffer().BrowseLines.Count(), 0) << static_cast<int>(move);
    // Record number 0 shows that no move left the table standing on a record.
    EXPECT_EQ(engine::RecNo(), 0) << static_cast<int>(move);
  }
  EXPECT_EQ(LineText(1, 1), "");
  EXPECT_EQ(LineRecNo(1), 0);
  RefreshLine(Table(), 1);
  EXPECT_EQ(BrowseLineBuffer().BrowseLines.Count(), 0);
  EXPECT_EQ(HeaderText(1), kCatalogueHeader.substr(0, 79));
}

TEST_F(BrowseLinesTest, RefreshLineShowsTheRecordAsWritten) {
  OpenNumbered(3);
  InitLines(Table(), 5, 79);
  Refill(Table(), kFirstPage);
  engine::Go(2);
  engine::FieldPutAt(1, "NEW");
  engine::Update();
  EXPECT_EQ(LineText(2, 1), "R2   " + kBar);  // the page is not read again by itself
  // Moves the table away from record 2, so that RefreshLine has to go back to it by the number
  // kept in the line. It then leaves the table there.
  engine::Go(3);
  RefreshLine(Table(), 2);
  EXPECT_EQ(LineText(2, 1), "NEW  " + kBar);
  EXPECT_EQ(LineRecNo(2), 2);
  EXPECT_EQ(engine::RecNo(), 2);
  EXPECT_EQ(Page(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(LineText(1, 1), "R1   " + kBar);
  EXPECT_EQ(LineText(3, 1), "R3   " + kBar);
  // Rows 0, 4 and -2 have no line, so LineRecNo gives 0 for them and the page stays as it was.
  for (int row : {0, 4, -2}) {
    RefreshLine(Table(), row);
    EXPECT_EQ(Page(), (std::vector<int32_t>{1, 2, 3})) << row;
  }
}

TEST_F(BrowseLinesTest, RecordNumbersBeyondOneByte) {
  OpenNumbered(300);
  InitLines(Table(), 4, 79);
  Refill(Table(), kLastPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{297, 298, 299, 300}));
  const uint8_t* block = BrowseLineBuffer().BrowseLines.Items()[3];
  // 300 is 1 * 256 + 44, so the lowest byte holds 44 and the next one 1. A number kept in a single
  // byte would come back as 44.
  EXPECT_EQ(block[0], 300 & 0xFF);
  EXPECT_EQ(block[1], 300 >> 8);
  EXPECT_EQ(block[2], 0);
  EXPECT_EQ(block[3], 0);
  ExpectLinesMatchRecords();
}

// The column takes its width from the field and not from its name, so a one-byte logical field has
// room for one letter of its heading.
TEST_F(BrowseLinesTest, AFieldNameLongerThanItsColumn) {
  Open({{"ACTIVEFLAG", 'L', 1}, {"X", 'C', 3}}, {{"F", "abc"}});
  InitLines(Table(), 22, 79);
  EXPECT_EQ(HeaderText(1), "A" + kBar + "X  " + kBar);
}

// Each of the 300 columns takes 120 characters and a separator, so the row has 36300, more than a
// signed 16-bit number can hold. The largest offset is 36300 - 79 + 1 = 36222.
TEST_F(BrowseLinesTest, ATableWiderThanSixteenBitsOfColumnsAndMoreThan255Fields) {
  std::vector<FieldSpec> fields;
  std::vector<std::string> row;
  for (int i = 1; i <= 300; ++i) {
    fields.push_back({"F" + std::to_string(i), 'C', 120});
    row.push_back("v" + std::to_string(i));
  }
  Open(fields, {row});
  InitLines(Table(), 22, 79);
  const BrowseLineList& lines = BrowseLineBuffer().BrowseLines;
  ASSERT_EQ(lines.SeparatorPositions.size(), 300u);
  EXPECT_EQ(lines.RowWidth(), 300 * 121);
  EXPECT_EQ(MaxOffset(), 300 * 121 - 79 + 1);
  Refill(Table(), kFirstPage);
  int h = 1;
  for (int i = 0; i < 299; ++i) NextColumn(h);
  // The separator before the last field is number 299, at 299 * 121 = 36179. The next move aims at
  // 36300 and is capped at 36222; moving back from there finds 36179 again.
  EXPECT_EQ(h, 299 * 121);
  EXPECT_EQ(HeaderText(h).substr(0, 5), kBar + "F300");
  EXPECT_EQ(LineText(1, h).substr(0, 5), kBar + "v300");
  NextColumn(h);
  EXPECT_EQ(h, MaxOffset());
  EXPECT_EQ(LineText(1, h).back(), kBar[0]);
  PrevColumn(h);
  EXPECT_EQ(h, 299 * 121);
}

TEST_F(BrowseLinesTest, DoneLinesReleasesEverythingAndInitLinesStartsAfresh) {
  OpenNumbered(5);
  InitLines(Table(), 3, 79);
  Refill(Table(), kFirstPage);
  DoneLines();
  // The reference stays good through the InitLines calls below, because the list object is kept
  // and only its content is replaced.
  const BrowseLineList& lines = BrowseLineBuffer().BrowseLines;
  EXPECT_EQ(lines.Count(), 0);
  EXPECT_EQ(lines.Capacity(), 0);
  EXPECT_EQ(lines.HeaderLine, nullptr);
  EXPECT_EQ(HeaderText(1), "");
  EXPECT_EQ(LineText(1, 1), "");

  InitLines(Table(), 2, 79);
  Refill(Table(), kFirstPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{1, 2}));
  // Again without DoneLines: the old lines are released (the sanitizer build checks for leaks).
  InitLines(Table(), 4, 79);
  // InitLines measures and empties but does not read any records, so the page has no lines until
  // the next Refill.
  EXPECT_EQ(lines.Count(), 0);
  Refill(Table(), kLastPage);
  EXPECT_EQ(Page(), (std::vector<int32_t>{2, 3, 4, 5}));
}

TEST_F(BrowseLinesTest, AnotherTableAfterDoneLines) {
  Open(kCatalogue, {{"A", "B", "C"}});
  InitLines(Table(), 22, 79);
  Refill(Table(), kFirstPage);
  DoneLines();
  // Needs its own name because both tables lie in the same directory. It has one column where the
  // first had three, so measures left over from the first would show in the header.
  Open({{"NAME", 'C', 5}}, {{"R1"}, {"R2"}}, "other");
  InitLines(Table(), 22, 79);
  Refill(Table(), kFirstPage);
  EXPECT_EQ(HeaderText(1), "NAME " + kBar);
  ExpectLinesMatchRecords();
  EXPECT_EQ(Page(), (std::vector<int32_t>{1, 2}));
}

// A line list that goes with its blocks still in it releases them as arrays (the sanitizer build
// reports a scalar delete of a new[] block, and a block that is never released).
TEST(BrowseLineList, ReleasesItsBlocksWhenDestroyed) {
  // Held by pointer so that the destructor runs at the reset below, inside the test.
  auto list = std::make_unique<BrowseLineList>();
  for (int i = 0; i < 3; ++i) list->Add(new uint8_t[16]());
  // A null item counts like any other: three blocks and one null make 4, and 3 are left after one
  // is removed. Deleting a null pointer does nothing, so the destructor can pass over it.
  list->Add(nullptr);
  list->RemoveAndFree(list->ItemAt(0));
  EXPECT_EQ(list->Count(), 3);
  list.reset();
}

}  // namespace
}  // namespace screen
