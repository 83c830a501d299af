/*
 * Checks the table of .DBF kinds and the header decoding against written-out cases, random bytes
 * and, when it is installed, the version list of python3-dbfread. Small helpers build headers and
 * descriptors byte by byte, so the walk is tested without a file on disk. The last test goes
 * through the table class instead: it writes a real table, changes its version byte and opens it
 * for both sets of kinds, comparing the errors and the refusal's text. Expected offsets and
 * lengths in the cases are worked out by hand from the descriptor sizes, 32 bytes from byte 32 or
 * 48 bytes from byte 68.
 */
#include "engine/table/table_format.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/table/dbf_table.h"
#include "engine/table/table_test_support.h"
#include "testsupport/peers.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using table_format::DescriptorForm;
using table_format::MemoKind;
using table_format::TableKinds;
using testsupport::ErrorList;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

TEST(TableFormat, VersionsNameTheirKindMemoAndDescriptors) {
  // The expectations repeat the facts in full instead of deriving them, so a change to a row of
  // the table has to be made here as well.
  struct Case {
    uint8_t version;
    const char* kind;
    MemoKind memo;
    DescriptorForm form;
    bool container;
    bool dbaseThree;
    // Left out, this takes the value of dbaseThree; the rows give it where the family's open reads
    // more than the narrower one, as for 04h and 30h.
    bool family = dbaseThree;  // read by the whole family's open
  } cases[] = {
      {0x02, "FoxBASE", MemoKind::kNone, DescriptorForm::k32, false, false},
      {0x03, "dBASE III", MemoKind::kNone, DescriptorForm::k32, false, true},
      {0x04, "dBASE 7", MemoKind::kNone, DescriptorForm::k48, false, false, true},
      {0x05, "dBASE 5", MemoKind::kNone, DescriptorForm::k32, false, false},
      {0x30, "Visual FoxPro", MemoKind::kFpt, DescriptorForm::k32, true, false, true},
      {0x31, "Visual FoxPro", MemoKind::kFpt, DescriptorForm::k32, true, false, true},
      {0x32, "Visual FoxPro", MemoKind::kFpt, DescriptorForm::k32, true, false, true},
      {0x43, "dBASE IV SQL", MemoKind::kNone, DescriptorForm::k32, false, false},
      {0x63, "dBASE IV SQL", MemoKind::kNone, DescriptorForm::k32, false, false},
      {0x7B, "dBASE IV with memo", MemoKind::kDbtSecond, DescriptorForm::k32, false, false},
      {0x83, "dBASE III with memo", MemoKind::kDbtFirst, DescriptorForm::k32, false, true},
      {0x84, "dBASE IV with memo", MemoKind::kDbtSecond, DescriptorForm::k32, false, false, true},
      {0x8B, "dBASE IV with memo", MemoKind::kDbtSecond, DescriptorForm::k32, false, true},
      {0x8C, "dBASE 7 with memo", MemoKind::kDbtSecond, DescriptorForm::k48, false, false, true},
      {0xCB, "dBASE IV SQL", MemoKind::kDbtSecond, DescriptorForm::k32, false, false},
      {0xE5, "Clipper SIX", MemoKind::kSmt, DescriptorForm::k32, false, false},
      {0xF5, "FoxPro 2 with memo", MemoKind::kFpt, DescriptorForm::k32, false, true},
      {0xFB, "FoxBASE", MemoKind::kNone, DescriptorForm::k32, false, false},
  };
  // Comparing the sizes first makes a version added to the table without a case here fail the
  // test.
  ASSERT_EQ(table_format::Versions().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(table_format::HexByte(c.version));
    const table_format::VersionFacts* facts = table_format::FindVersion(c.version);
    ASSERT_NE(facts, nullptr);
    EXPECT_STREQ(facts->Kind, c.kind);
    EXPECT_EQ(facts->Memo, c.memo);
    EXPECT_EQ(facts->Descriptors, c.form);
    EXPECT_EQ(facts->ContainerArea, c.container);
    EXPECT_EQ(table_format::Accepts(TableKinds::kDbaseThree, c.version), c.dbaseThree);
    EXPECT_EQ(table_format::Accepts(TableKinds::kFamily, c.version), c.family);
  }
  // These bytes have no row, some of them right beside known ones such as 84h and 8Ch. The lookup
  // has to answer null for them, and Accepts has to refuse them without touching the null facts.
  for (uint8_t unknown : Bytes{0x00, 0x01, 0x85, 0x8D, 0xFF}) {
    EXPECT_EQ(table_format::FindVersion(unknown), nullptr) << int{unknown};
    EXPECT_FALSE(table_format::Accepts(TableKinds::kFamily, unknown));
  }
  // The text is compared to the letter because it goes into the message a refused table gives,
  // which the last test of the file expects with the same lists.
  EXPECT_EQ(table_format::AcceptedVersions(TableKinds::kDbaseThree), "03h, 83h, 8Bh, F5h");
  EXPECT_EQ(table_format::AcceptedVersions(TableKinds::kFamily),
            "03h, 04h, 30h, 31h, 32h, 83h, 84h, 8Bh, 8Ch, F5h");
}

// Every version byte that python3-dbfread names is one of the table's.
TEST(TableFormat, KnowsEveryVersionDbfreadNames) {
  // The peer module is optional, so its absence skips the test instead of failing it.
  if (!testsupport::HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  // The script prints the keys of the module's version table, one decimal number to a line, which
  // the stream below reads back as integers.
  testsupport::ProcessResult r = testsupport::RunProcess(
      "/usr/bin/python3",
      {"-c", "from dbfread.dbversions import DBVERSION_STRINGS as d\nfor v in sorted(d): print(v)"},
      "/");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  std::istringstream lines(r.Out);
  int version = 0;
  int named = 0;
  while (lines >> version) {
    ++named;
    // The check goes one way: the engine may know versions that the module does not name.
    EXPECT_NE(table_format::FindVersion(static_cast<uint8_t>(version)), nullptr) << version;
  }
  // Without this count, a script that printed nothing would pass, as the loop would have checked
  // nothing.
  EXPECT_GT(named, 10);
}

TEST(TableFormat, FieldTypesByFamily) {
  using table_format::Family;
  using table_format::Storage;
  // The rows pair letters with families to show that the meaning depends on both: B is an 8-byte
  // double in Visual FoxPro and an unread 10-character pointer in dBASE 7. A width of 0 stands for
  // types whose descriptor gives the width.
  struct Case {
    char letter;
    Family writer;
    const char* name;  // null: the family has no such type
    int width;
    Storage stored;
    bool read;
  } cases[] = {
      {'C', Family::kDbase3, "character", 0, Storage::kText, true},
      {'N', Family::kVisualFoxPro, "numeric", 0, Storage::kText, true},
      {'D', Family::kDbase4, "date", 8, Storage::kText, true},
      {'L', Family::kDbase7, "logical", 1, Storage::kText, true},
      {'M', Family::kDbase3, "memo", 10, Storage::kText, true},
      {'M', Family::kFoxPro, "memo", 10, Storage::kText, true},
      {'M', Family::kVisualFoxPro, "memo", 4, Storage::kBinary, true},
      {'B', Family::kVisualFoxPro, "double", 8, Storage::kBinary, true},
      {'B', Family::kDbase7, "binary", 10, Storage::kText, false},
      {'I', Family::kVisualFoxPro, "integer", 4, Storage::kBinary, true},
      {'I', Family::kDbase7, "long", 4, Storage::kBinary, true},
      {'T', Family::kVisualFoxPro, "datetime", 8, Storage::kBinary, true},
      {'Y', Family::kVisualFoxPro, "currency", 8, Storage::kBinary, true},
      {'@', Family::kDbase7, "timestamp", 8, Storage::kBinary, true},
      {'V', Family::kVisualFoxPro, "varchar", 0, Storage::kText, true},
      {'T', Family::kDbase3, nullptr, 0, Storage::kText, false},
      {'Y', Family::kDbase4, nullptr, 0, Storage::kText, false},
      {'X', Family::kVisualFoxPro, nullptr, 0, Storage::kText, false},
  };
  for (const Case& c : cases) {
    // The trace shows the family as its bit value, so 64 in a failure message is Visual FoxPro.
    SCOPED_TRACE(std::string(1, c.letter) + " in family " +
                 std::to_string(table_format::Bit(c.writer)));
    const table_format::FieldTypeFacts* t = table_format::FindFieldType(c.letter, c.writer);
    if (c.name == nullptr) {
      EXPECT_EQ(t, nullptr);
      // For a type the family lacks, there are no facts to compare, and the checks below would
      // follow a null pointer.
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->Name, c.name);
    EXPECT_EQ(t->Width, c.width);
    EXPECT_EQ(t->Stored, c.stored);
    EXPECT_EQ(t->Read, c.read);
  }
}

// A header: 32 bytes with the header length, then the given bytes.
Bytes Header(uint16_t headerLength, const Bytes& rest, std::size_t firstAt = 32) {
  // firstAt is where the given bytes begin: 32 for the short descriptors, 68 for those of dBASE 7.
  // One case passes 50 to get a file that ends before its first descriptor.
  Bytes h(firstAt, 0);
  h[0] = 0x03;
  // The length is stored low byte first, as in a file. WalkDescriptors does not read it from here
  // but takes it as an argument, so the cases pass the same number twice.
  h[8] = static_cast<uint8_t>(headerLength & 0xFF);
  h[9] = static_cast<uint8_t>(headerLength >> 8);
  h.insert(h.end(), rest.begin(), rest.end());
  return h;
}

Bytes Descriptor32(const std::string& name, char type, uint8_t width, uint8_t decimals = 0) {
  Bytes d(32, 0);
  // The name has to fit the 11 bytes before the type; a longer one would be partly overwritten by
  // the lines below, and one beyond 32 characters would leave the vector.
  std::copy(name.begin(), name.end(), d.begin());
  d[11] = static_cast<uint8_t>(type);
  d[16] = width;
  d[17] = decimals;
  // A value other than 0, so that a test can tell that the flags were read from this byte.
  d[18] = 0x02;  // a Visual FoxPro field flag
  return d;
}

Bytes Descriptor48(const std::string& name, char type, uint8_t width, uint8_t decimals = 0) {
  Bytes d(48, 0);
  // Up to 32 characters fit before the type byte. The rest of the area stays zero, which ends a
  // shorter name.
  std::copy(name.begin(), name.end(), d.begin());
  d[32] = static_cast<uint8_t>(type);
  d[33] = width;
  d[34] = decimals;
  d[37] = 0x01;  // the production index flag
  return d;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  // Puts the parts behind each other without anything between, so the terminator and any padding
  // have to be given as parts of their own.
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(TableFormat, DescriptorWalkStopsAtTheTerminatorTheHeaderLengthOrTheFilesEnd) {
  const Bytes name = Descriptor32("NAME", 'C', 20);
  const Bytes qty = Descriptor32("QTY", 'N', 8, 2);
  const Bytes full = Descriptor32("ELEVENCHARS", 'D', 8);  // a name without a zero byte
  const Bytes end{0x0D};
  // Filled with terminator bytes on purpose: the walk has to stop at the first one, at 64, and not
  // at a later one.
  const Bytes container(263, 0x0D);
  // Terminator offsets follow from the sizes: two short descriptors end at 32 + 2 x 32 = 96, two
  // long ones at 68 + 2 x 48 = 164, and the header length is one more. A walk without a terminator
  // is Cut only if the file's bytes run out while the header length still has room. With a header
  // length of 64, a descriptor and the terminator would need 65, so that walk ends with no field
  // and is not Cut.
  struct Case {
    const char* what;
    Bytes header;
    uint16_t headerLength;
    DescriptorForm form;
    std::vector<std::string> names;
    int64_t terminator;
    bool cut;
  } cases[] = {
      {"no field", Header(33, end), 33, DescriptorForm::k32, {}, 32, false},
      {"two fields",
       Header(97, Joined({name, qty, end})),
       97,
       DescriptorForm::k32,
       {"NAME", "QTY"},
       96,
       false},
      {"an 11-character name",
       Header(65, Joined({full, end})),
       65,
       DescriptorForm::k32,
       {"ELEVENCHARS"},
       64,
       false},
      {"a container area after the terminator",
       Header(329, Joined({name, end, container})),
       329,
       DescriptorForm::k32,
       {"NAME"},
       64,
       false},
      {"padding past the terminator",
       Header(200, Joined({name, end, Bytes(135, 0x41)})),
       200,
       DescriptorForm::k32,
       {"NAME"},
       64,
       false},
      {"a file cut inside the second descriptor",
       Header(97, Joined({name, Bytes(qty.begin(), qty.begin() + 10)})),
       97,
       DescriptorForm::k32,
       {"NAME"},
       -1,
       true},
      {"a header length past the file",
       Header(60000, Joined({name, qty})),
       60000,
       DescriptorForm::k32,
       {"NAME", "QTY"},
       -1,
       true},
      {"no room for a descriptor and the terminator",
       Header(64, Joined({name, end})),
       64,
       DescriptorForm::k32,
       {},
       -1,
       false},
      {"a header length below 33",
       Header(10, Joined({name, end})),
       10,
       DescriptorForm::k32,
       {},
       -1,
       false},
      {"a file shorter than its header's 32 bytes",
       Bytes(20, 0x20),
       97,
       DescriptorForm::k32,
       {},
       -1,
       true},
      {"no terminator before the header length",
       Header(97, Joined({name, qty, Bytes(1, 0)})),
       97,
       DescriptorForm::k32,
       {"NAME", "QTY"},
       -1,
       false},
      {"dBASE 7: two fields",
       Header(165,
              Joined({Descriptor48("LONG_FIELD_NAME_OF_32_CHARACTERS", 'C', 30),
                      Descriptor48("N", 'I', 4), end}),
              68),
       165,
       DescriptorForm::k48,
       {"LONG_FIELD_NAME_OF_32_CHARACTERS", "N"},
       164,
       false},
      {"dBASE 7: a descriptor that runs off the end",
       Header(165, Joined({Descriptor48("A", 'C', 30), Bytes(20, 0x41)}), 68),
       165,
       DescriptorForm::k48,
       {"A"},
       -1,
       true},
      {"dBASE 7: a header that ends before the first descriptor",
       Header(165, {}, 50),
       165,
       DescriptorForm::k48,
       {},
       -1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table_format::DescriptorWalk walk =
        table_format::WalkDescriptors(c.header, c.headerLength, c.form);
    // Comparing the names as one vector checks the number of fields and their order at the same
    // time.
    std::vector<std::string> names;
    for (const table_format::Descriptor& d : walk.Fields) names.push_back(d.Name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(walk.Terminator, c.terminator);
    EXPECT_EQ(walk.Cut, c.cut);
  }
}

TEST(TableFormat, DescriptorsGiveTypeWidthDecimalsFlagsAndPlaceInTheRecord) {
  const Bytes header = Header(
      97, Joined({Descriptor32("NAME", 'C', 20), Descriptor32("QTY", 'N', 8, 2), Bytes{0x0D}}));
  table_format::DescriptorWalk walk =
      table_format::WalkDescriptors(header, 97, DescriptorForm::k32);
  ASSERT_EQ(walk.Fields.size(), 2u);
  EXPECT_EQ(walk.Fields[1].Type, 'N');
  EXPECT_EQ(walk.Fields[1].Width, 8);
  EXPECT_EQ(walk.Fields[1].Decimals, 2);
  EXPECT_EQ(walk.Fields[1].Flags, 0x02);
  EXPECT_EQ(walk.Fields[0].Offset, 1u);
  // The second field begins after the deletion flag and the 20 bytes of NAME: 1 + 20 = 21.
  EXPECT_EQ(walk.Fields[1].Offset, 21u);

  // One long descriptor from byte 68 ends at 116, where the terminator stands, hence a header
  // length of 117.
  const Bytes seven = Header(117, Joined({Descriptor48("AMOUNT", 'O', 8, 0), Bytes{0x0D}}), 68);
  walk = table_format::WalkDescriptors(seven, 117, DescriptorForm::k48);
  ASSERT_EQ(walk.Fields.size(), 1u);
  EXPECT_EQ(walk.Fields[0].Name, "AMOUNT");
  EXPECT_EQ(walk.Fields[0].Type, 'O');
  EXPECT_EQ(walk.Fields[0].Width, 8);
  EXPECT_EQ(walk.Fields[0].Flags, 0x01);
}

// A character field wider than 255 keeps its width's high byte in the decimals byte: widened only
// when the record length says so, never a field of another type, never when the stored widths
// already add up.
TEST(TableFormat, CharacterFieldsWiderThan255AreWidenedWhenTheRecordLengthSaysSo) {
  // The stored widths give 1 + 44 + 5 = 50 and the widened ones 1 + 300 + 5 = 306. Only 306 calls
  // for widening; 50 already fits, and 400 matches neither, so the fields stay as they were
  // stored.
  struct Case {
    const char* what;
    uint16_t recordLength;
    bool widened;
    uint16_t firstWidth;
    uint32_t secondOffset;
  } cases[] = {
      {"C 300 (44 + 1 x 256) and N 5", 306, true, 300, 301},
      {"the stored widths add up", 50, false, 44, 45},
      {"neither reading adds up", 400, false, 44, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // QTY has a decimals byte of 1 as well, so code that forgot to look at the type would widen it
    // to 261 and fail here.
    const Bytes header = Header(97, Joined({Descriptor32("LONG", 'C', 44, 1),
                                            Descriptor32("QTY", 'N', 5, 1), Bytes{0x0D}}));
    table_format::DescriptorWalk walk =
        table_format::WalkDescriptors(header, 97, DescriptorForm::k32);
    ASSERT_EQ(walk.Fields.size(), 2u);
    EXPECT_EQ(table_format::WidenCharacterFields(walk, c.recordLength), c.widened);
    EXPECT_EQ(walk.Fields[0].Width, c.firstWidth);
    // After widening, the decimals byte has become part of the width and must not be left as
    // decimals too.
    EXPECT_EQ(walk.Fields[0].Decimals, c.widened ? 0 : 1);
    EXPECT_EQ(walk.Fields[1].Width, 5);
    EXPECT_EQ(walk.Fields[1].Decimals, 1);  // an N field's decimals are its own
    // The offset of the field behind shows whether the widening reached the places in the record:
    // 301 after a width of 300, 45 after one of 44.
    EXPECT_EQ(walk.Fields[1].Offset, c.secondOffset);
  }
}

// Whatever the bytes and the header length, the walk reads inside them and every field it gives
// lies whole inside them (the sanitizer build checks the reads).
TEST(TableFormat, DescriptorWalkOfRandomBytesStaysInside) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing round
  // can be repeated.
  std::mt19937 random(19);
  for (int round = 0; round < 2000; ++round) {
    // Sizes run from 0 to 399 and header lengths from 0 to 499, drawn apart from each other, so
    // the length may lie before or beyond the end of the bytes.
    Bytes bytes(random() % 400);
    // About a quarter of the bytes are made terminators. With evenly random bytes, a terminator
    // would seldom stand where a descriptor begins, and that way out of the walk would hardly be
    // tried.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % 4 == 0 ? 0x0D : random());
    const uint16_t headerLength = static_cast<uint16_t>(random() % 500);
    for (DescriptorForm form : {DescriptorForm::k32, DescriptorForm::k48}) {
      const table_format::DescriptorLayout& layout = table_format::LayoutOf(form);
      table_format::DescriptorWalk walk = table_format::WalkDescriptors(bytes, headerLength, form);
      // The offset just behind the last descriptor taken, where the terminator or the next
      // descriptor would stand.
      const std::size_t end = layout.FirstAt + walk.Fields.size() * layout.Size;
      if (!walk.Fields.empty()) {
        EXPECT_LE(end, bytes.size());
        // Strictly below, because a descriptor is accepted only if the terminator after it still
        // fits the header length.
        EXPECT_LT(end, headerLength);
      }
      if (walk.Terminator >= 0) {
        EXPECT_EQ(bytes[static_cast<std::size_t>(walk.Terminator)], 0x0D);
      }
    }
  }
}

TEST(TableFormat, MemoPointers) {
  // Blanks may stand on either side of the digits but not between them. 2147483647 is the largest
  // block accepted, and the next number gives 0, as do a sign, a letter and an eleventh digit.
  struct Case {
    std::string text;
    uint32_t block;
  } cases[] = {
      {"         7", 7}, {"65536     ", 65536}, {"0000000012", 12}, {"          ", 0},
      {"", 0},           {"12a       ", 0},     {"  -5      ", 0},  {"2147483647", 0x7FFFFFFF},
      {"2147483648", 0}, {"99999999999", 0},    {" 1 2      ", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table_format::TextPointerBlock(c.text), c.block) << '"' << c.text << '"';
    // The table's own function has to agree with the format's on the same texts, or two readers of
    // one field would look for different blocks.
    EXPECT_EQ(MemoBlockOf(c.text), static_cast<BlockNo>(c.block)) << '"' << c.text << '"';
  }
  EXPECT_EQ(table_format::BinaryPointerBlock(Bytes{1, 0, 0, 0}), 1u);
  EXPECT_EQ(table_format::BinaryPointerBlock(Bytes{0, 0, 1, 0}), 65536u);
  // The binary form has no upper limit of the kind the text form has, so the highest value comes
  // back unchanged.
  EXPECT_EQ(table_format::BinaryPointerBlock(Bytes{0xFF, 0xFF, 0xFF, 0xFF}), 0xFFFFFFFFu);
  // Three bytes are too few for a pointer and count as no memo.
  EXPECT_EQ(table_format::BinaryPointerBlock(Bytes{1, 0, 0}), 0u);
}

TEST(TableFormat, HeaderYearBelow80IsAfter2000) {
  // The pairs stand on both sides of the change of century: 79 is 2079 and 80 is 1980. From 100
  // on, the byte is a year counted from 1900, so 0 and 100 both mean 2000, and the highest byte
  // gives 2155.
  struct Case {
    uint8_t stored;
    int year;
  } cases[] = {{0, 2000},  {26, 2026},  {79, 2079},  {80, 1980},
               {99, 1999}, {100, 2000}, {126, 2026}, {255, 2155}};
  for (const Case& c : cases) {
    Bytes header(32, 0);
    header[1] = c.stored;
    header[2] = 12;
    header[3] = 31;
    table_format::HeaderDate date = table_format::ReadHeaderDate(header);
    // The cast to int makes the message show the byte as a number; a uint8_t would be printed as a
    // character.
    EXPECT_EQ(date.Year, c.year) << int{c.stored};
    EXPECT_EQ(table_format::DateText(date), std::to_string(c.year) + "-12-31");
  }
  // Written as year - 1900, and read back as the same year.
  for (int year = 1980; year <= 2079; ++year) {
    // The loop begins at 1980 because the year before would be stored as 79 and come back as 2079.
    Bytes header(32, 0);
    table_format::WriteHeaderDate(header, year, 2, 29);
    EXPECT_EQ(header[1], year - 1900);
    EXPECT_EQ(table_format::ReadHeaderDate(header).Year, year);
  }
}

// A table whose structure is read for the kinds given, its refusal's note at hand.
class KindsTable : public testsupport::RecordingErrors<DbfTable> {
 public:
  // The base is built without reading the structure, since the accepted kinds have to be set
  // before the version byte is judged. By the time ReadStructure runs, the recording base is
  // complete and can take its errors.
  KindsTable(const std::string& name, TableKinds kinds) : RecordingErrors(name, DeferStructure{}) {
    AcceptKinds(kinds);
    ReadStructure(name);
  }
  // The note is asked for by the same error and info that a refused structure gives, so it is
  // meaningful after such a refusal.
  std::string Note() const { return ErrorNote(table_error::kBadTable, table_info::kInit); }
};

// What catalog and the command layer open is what they always opened; the whole family's open
// reads Visual FoxPro too and names the kind it does not read yet.
TEST(TableFormat, OnlyTheFamilysOpenSaysItDoesNotReadAKindYet) {
  TempDir dir;
  const std::string name = dir / "kinds";
  testsupport::CreateTable(name, {{"NAME", 'C', 10}});
  // The bytes of a valid table are kept, and the cases start from a copy of them, so that a case
  // differs from the original in its version byte alone.
  Bytes original = testsupport::ReadBytes(dir / "KINDS.DBF");
  const std::string read = " (read here: 03h, 83h, 8Bh, F5h)";
  const std::string family = " (read here: 03h, 04h, 30h, 31h, 32h, 83h, 84h, 8Bh, 8Ch, F5h)";
  // Holds the note expected from each of the two opens. For 04h, the narrower open says dBASE 7
  // although the descriptors are the short ones, while the family's open finds the 32-byte form
  // and reads the table. An E5h table is known but not read, and 85h has no row, so their notes
  // differ.
  struct Case {
    uint8_t version;
    std::string dbaseThree;  // empty: opened
    std::string family;
  } cases[] = {
      {0x03, "", ""},
      {0x30, "version byte 30h: Visual FoxPro, a kind not read here" + read, ""},
      {0xE5, "version byte E5h: Clipper SIX, a kind not read here" + read,
       "version byte E5h: Clipper SIX, a kind this version does not read yet" + family},
      // 32-byte descriptors: a dBASE IV table as Perl's XBase writes it, which the family reads
      {0x04, "version byte 04h: dBASE 7, a kind not read here" + read, ""},
      {0x85, "version byte 85h: no kind of table known here" + read,
       "version byte 85h: no kind of table known here" + family},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(table_format::HexByte(c.version));
    Bytes bytes = original;
    bytes[0] = c.version;
    testsupport::WriteText(dir / "KINDS.DBF", std::string(bytes.begin(), bytes.end()));
    for (TableKinds kinds : {TableKinds::kDbaseThree, TableKinds::kFamily}) {
      // A new table object for each open, so the errors recorded belong to that open alone.
      KindsTable t(name, kinds);
      const std::string& note = kinds == TableKinds::kDbaseThree ? c.dbaseThree : c.family;
      if (note.empty()) {
        EXPECT_TRUE(t.Errors.empty());
        EXPECT_EQ(t.Version(), c.version);
        // For 04h, this also shows that the right descriptor form was chosen, as the field would
        // not be found with 48-byte descriptors from byte 68.
        EXPECT_EQ(t.NumFields(), 1);
      } else {
        // A refusal reports exactly one error, the same for an unknown byte and for a known kind
        // that is not read; the note alone tells them apart.
        EXPECT_EQ(t.Errors, (ErrorList{{1001, 1204}}));
        EXPECT_EQ(t.Note(), note);
      }
    }
  }
}

}  // namespace
}  // namespace engine
