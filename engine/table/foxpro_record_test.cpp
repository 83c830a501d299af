#include "engine/table/foxpro_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/byte_coding.h"
#include "engine/memo/fpt_memo_file.h"
#include "testsupport/peers.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using Descriptor = std::array<uint8_t, 32>;
using Bytes = std::vector<uint8_t>;

// The descriptors and records of a table file as they stand in it.
struct TableBytes {
  uint8_t Version = 0;
  std::vector<Descriptor> Descriptors;
  std::vector<Bytes> Records;
};

TableBytes ReadTable(const std::string& path) {
  Bytes file = testsupport::ReadBytes(path);
  TableBytes t;
  t.Version = file.at(0);
  const uint16_t headerLength = U16At(&file[8]);
  const uint16_t recordLength = U16At(&file[10]);
  for (std::size_t at = 32; at + 32 <= headerLength && file[at] != 0x0D; at += 32) {
    Descriptor d{};
    std::copy(file.begin() + static_cast<std::ptrdiff_t>(at),
              file.begin() + static_cast<std::ptrdiff_t>(at + 32), d.begin());
    t.Descriptors.push_back(d);
  }
  for (std::size_t at = headerLength; at + recordLength <= file.size(); at += recordLength) {
    t.Records.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                           file.begin() + static_cast<std::ptrdiff_t>(at + recordLength));
  }
  return t;
}

// Makes the table `name` in `dir` with python3-dbf, then prints python3-dbfread's reading of
// every field of every record, one line "record<TAB>field<TAB>value" each, the value's text in
// hex: numbers as Python prints them, datetimes in ISO 8601 with milliseconds, dates YYYYMMDD,
// logicals T/F, None as the word None, binary memos as "hex:" and their bytes in hex; a field
// that python3-dbf reads as null (python3-dbfread does not read null flags) as NULL.
const char* const kMakeAndRead = R"(
import sys, datetime, dbf, dbfread
from decimal import Decimal
name, kind, fields = sys.argv[1], sys.argv[2], sys.argv[3]
rows = eval(sys.argv[4])
t = dbf.Table(name, fields, dbf_type=kind)
t.open(dbf.READ_WRITE)
for row in rows:
    t.append(tuple(dbf.Null if v == 'NULL' else v for v in row))
t.close()
def text(v):
    if v is None: return 'None'
    if isinstance(v, bool): return 'T' if v else 'F'
    if isinstance(v, datetime.datetime): return v.isoformat(timespec='milliseconds')
    if isinstance(v, datetime.date): return v.strftime('%Y%m%d')
    if isinstance(v, bytes): return 'hex:' + v.hex()
    if isinstance(v, float): return repr(v)
    return str(v)
t = dbf.Table(name)
t.open()
nulls = {(i, f.upper()) for i, r in enumerate(t) for f in t.field_names if r[f] is dbf.Null}
t.close()
for i, r in enumerate(dbfread.DBF(name + '.dbf', encoding='cp437', load=True).records):
    for k, v in r.items():
        if k.upper() == '_NULLFLAGS': continue
        value = 'NULL' if (i, k.upper()) in nulls else text(v)
        print(f'{i}\t{k}\t' + value.encode('cp437').hex())
)";

struct PeerValue {
  std::size_t Record;
  std::string Field;
  std::string Text;
};

std::vector<PeerValue> MakeAndRead(const testsupport::TempDir& dir, const std::string& kind,
                                   const std::string& fields, const std::string& rows) {
  testsupport::ProcessResult r =
      testsupport::RunPython(kMakeAndRead, {"t", kind, fields, rows}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  std::vector<PeerValue> values;
  std::istringstream in(r.Out);
  for (std::string line; std::getline(in, line);) {
    const std::size_t a = line.find('\t');
    const std::size_t b = line.find('\t', a + 1);
    std::string text;
    for (std::size_t i = b + 1; i + 1 < line.size(); i += 2) {
      text.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    }
    values.push_back({std::stoul(line.substr(0, a)), line.substr(a + 1, b - a - 1), text});
  }
  return values;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out = "hex:";
  for (char c : bytes) {
    out += digits[static_cast<uint8_t>(c) >> 4];
    out += digits[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

// The text this engine reads for a field, in the form the peer's reading is printed in.
std::string AsPeerPrints(const FoxProField& field, const FoxProRecord::Value& v, FptMemoFile& memo,
                         uint32_t block) {
  if (v.Is == FoxProRecord::Value::kNull) return "NULL";
  std::string t = v.Text;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  switch (field.Facts.Type) {
    case 'M':
    case 'G':
    case 'P': {
      if (block == 0) return "None";
      FptMemo m = memo.ReadMemo(static_cast<BlockNo>(block));
      // As the peer gives them: M by the memo's type, G and P always as bytes.
      return field.Facts.Type == 'M' && m.Type == fpt_type::kText ? m.Bytes : Hex(m.Bytes);
    }
    case 'T':
      return t.empty() ? "None" : t;
    case 'Y': {  // Decimal prints without the trailing zeros of the division
      return t;
    }
    case 'N':
    case 'F':
    case 'D':
      return t.empty() ? "None" : t;
    case 'L':
      return t == "?" || t.empty() ? "None" : (t == "T" || t == "Y" ? "T" : "F");
    default:
      return t;
  }
}

void ExpectSameReading(const std::string& kind, const std::string& fields, const std::string& rows,
                       std::size_t expectedRecords) {
  if (!testsupport::HavePythonDbf() || !testsupport::HaveDbfread()) {
    GTEST_SKIP() << "python3-dbf or python3-dbfread not installed";
  }
  testsupport::TempDir dir;
  const std::vector<PeerValue> peer = MakeAndRead(dir, kind, fields, rows);
  TableBytes table = ReadTable(dir / "t.dbf");
  FoxProRecord layout(table.Version, table.Descriptors);
  EXPECT_EQ(layout.Problem(), "");
  ASSERT_EQ(table.Records.size(), expectedRecords);
  FptMemoFile memo(dir / "t", ".fpt");
  memo.EnsureOpen();
  std::size_t compared = 0;
  for (const PeerValue& p : peer) {
    SCOPED_TRACE(p.Field + " of record " + std::to_string(p.Record));
    std::size_t index = 0;
    while (index < layout.Fields().size() && layout.Fields()[index].Name != p.Field) ++index;
    ASSERT_LT(index, layout.Fields().size());
    const Bytes& record = table.Records.at(p.Record);
    const FoxProRecord::Value v = layout.Get(record, index);
    ASSERT_NE(v.Is, FoxProRecord::Value::kInvalid) << v.Text;
    std::string ours =
        AsPeerPrints(layout.Fields()[index], v, memo, layout.MemoBlock(record, index));
    const char type = layout.Fields()[index].Facts.Type;
    if ((type == 'N' || type == 'F') && ours != "None" && p.Text != "None") {
      EXPECT_EQ(std::stod(ours), std::stod(p.Text));  // the peer prints the number it read
    } else if (type == 'Y') {
      // Decimal(value) / 10000 prints as many decimals as it needs; the text here always 4
      EXPECT_EQ(std::stod(ours), std::stod(p.Text));
      EXPECT_EQ(ours.substr(ours.find('.') + 1).size(), 4u);
    } else {
      EXPECT_EQ(ours, p.Text);
    }
    // Each text puts back the bytes it came from.
    if (!layout.Fields()[index].IsMemo()) {
      Bytes again = record;
      const auto text = v.Is == FoxProRecord::Value::kNull
                            ? std::optional<std::string_view>()
                            : std::optional<std::string_view>(v.Text);
      EXPECT_EQ(layout.Put(again, index, text), "");
      EXPECT_EQ(again, record);
    }
    ++compared;
  }
  EXPECT_EQ(compared, expectedRecords * layout.Fields().size());
}

TEST(FoxProRecord, VisualFoxProFieldsReadAsPython3DbfreadReadsThem) {
  ExpectSameReading(
      "vfp",
      "name C(10) null; d D null; i I; b B; y Y; t T; ok L; n N(8,2); f F(10,3); notes M; "
      "bin M binary; pic P; gen G",
      "[('abc', datetime.date(2024,2,29), -5, 3.25, Decimal('12.3456'),"
      "  datetime.datetime(2024,2,29,13,45,6,789000), True, 12.5, 1.25, 'hello\\r\\nworld',"
      "  b'\\x00\\x01\\xff', b'PIC', b'OLE'),"
      " ('NULL', 'NULL', 2147483646, -0.1, Decimal('-0.0001'), None, False, -3, None, '', b'',"
      "  b'', b''),"
      " ('x', None, -2147483647, 1e300, Decimal('922337203685477.5807'),"
      "  datetime.datetime(1,1,1), None, None, None, 'm' * 3000, b'\\x1a' * 70, b'', b'')]",
      3);
}

TEST(FoxProRecord, FoxPro2FieldsReadAsPython3DbfreadReadsThem) {
  ExpectSameReading("fp", "name C(10); n N(8,2); f F(10,3); d D; ok L; notes M; pic P; gen G",
                    "[('abc', 12.5, 1.25, datetime.date(2024,2,29), True, 'hello', b'\\x00\\x01',"
                    "  b'OLE'),"
                    " ('', None, None, None, None, '', b'', b''),"
                    " ('zz', -1, 0, datetime.date(1900,1,1), False, 'x' * 600, b'', b'')]",
                    3);
}

// Puts of texts that no value of the field stands for change nothing.
TEST(FoxProRecord, RefusedPutsChangeNothing) {
  auto field = [](const char* name, char type, uint8_t width, uint8_t flags) {
    Descriptor d{};
    std::copy(name, name + std::strlen(name), d.begin());
    d[11] = static_cast<uint8_t>(type);
    d[16] = width;
    d[18] = flags;
    return d;
  };
  FoxProRecord layout(
      0x32, {field("C", 'C', 3, 0), field("I", 'I', 4, 0), field("T", 'T', 8, 0x02),
             field("V", 'V', 4, 0x02), field("M", 'M', 4, 0), field("_NullFlags", '0', 1, 0x05)});
  EXPECT_EQ(layout.Problem(), "");
  ASSERT_EQ(layout.Fields().size(), 5u);
  Bytes record(1 + 3 + 4 + 8 + 4 + 4 + 1, 0x55);
  const Bytes before = record;
  const std::vector<std::pair<std::size_t, std::optional<std::string_view>>> refused = {
      {0, "long"},       {0, std::nullopt}, {1, "1.5"}, {1, std::nullopt},
      {2, "2024-02-30"}, {3, "five!"},      {4, "7"},
  };
  for (const auto& [index, text] : refused) {
    EXPECT_NE(layout.Put(record, index, text), "") << index;
    EXPECT_EQ(record, before);
  }
  // A null and a short varchar set their bits: T's null bit 0, V's varlength 1 and null 2.
  EXPECT_EQ(layout.Put(record, 2, std::nullopt), "");
  EXPECT_EQ(layout.Put(record, 3, "ab"), "");
  EXPECT_EQ(record.back(), (0x55 & ~0x07) | 0x01 | 0x02);
  EXPECT_EQ(layout.Get(record, 2).Is, FoxProRecord::Value::kNull);
  EXPECT_EQ(layout.Get(record, 3).Text, "ab");
  EXPECT_EQ(layout.Put(record, 3, "abcd"), "");
  EXPECT_EQ(layout.Get(record, 3).Text, "abcd");
  EXPECT_EQ(record.back() & 0x02, 0);
  layout.PutMemoBlock(record, 4, 70000);
  EXPECT_EQ(layout.MemoBlock(record, 4), 70000u);
  EXPECT_EQ(layout.Get(record, 4).Text, "70000");
}

TEST(FoxProRecord, LayoutsItCannotDescribe) {
  auto field = [](char type, uint8_t width, uint8_t flags) {
    Descriptor d{};
    d[0] = 'F';
    d[11] = static_cast<uint8_t>(type);
    d[16] = width;
    d[18] = flags;
    return d;
  };
  EXPECT_NE(FoxProRecord(0x30, {field('I', 8, 0)}).Problem(), "");
  EXPECT_NE(FoxProRecord(0x30, {field('C', 3, 0x02)}).Problem(), "") << "no _NullFlags";
  EXPECT_EQ(FoxProRecord(0xF5, {field('I', 8, 0)}).Problem(), "") << "no binary I in FoxPro 2";
  std::vector<Descriptor> nine(9, field('C', 1, 0x02));
  nine.push_back(field('0', 1, 0x05));
  EXPECT_NE(FoxProRecord(0x30, nine).Problem(), "") << "9 bits in 1 byte";
  // Only the first system field of type 0 is _NullFlags: a second one stays a field.
  EXPECT_EQ(FoxProRecord(0x30, {field('0', 1, 0x05), field('C', 1, 0), field('0', 1, 0x05)})
                .Fields()
                .size(),
            2u);
  // A damaged record never reads past itself.
  FoxProRecord layout(0x30, {field('T', 8, 0)});
  Bytes shortRecord(4, 0);
  EXPECT_EQ(layout.Get(shortRecord, 0).Is, FoxProRecord::Value::kInvalid);
  EXPECT_NE(layout.Put(shortRecord, 0, "2024-01-01"), "");
}

// A binary-coded field narrower than its letter's width, in a record that ends with it: no value
// is read from it or written to it (its 4 or 8 bytes would lie past the record).
TEST(FoxProRecord, BinaryFieldsOfAnotherWidth) {
  struct Case {
    char Type;
    uint8_t Width;
    const char* Text;
  };
  const Case cases[] = {{'I', 1, "1"},   {'I', 3, "1"},   {'B', 1, "1.5"},
                        {'B', 7, "1.5"}, {'Y', 2, "1.5"}, {'T', 5, "2024-01-01T00:00:00.000"},
                        {'I', 8, "1"},   {'B', 9, "1.5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.Type) + " " + std::to_string(c.Width));
    Descriptor d{};
    d[0] = 'F';
    d[11] = static_cast<uint8_t>(c.Type);
    d[16] = c.Width;
    const FoxProRecord layout(0x30, {d});
    EXPECT_NE(layout.Problem(), "");
    Bytes record(1u + c.Width, 0x41);
    const Bytes before = record;
    EXPECT_EQ(layout.Get(record, 0).Is, FoxProRecord::Value::kInvalid);
    EXPECT_NE(layout.Put(record, 0, c.Text), "");
    EXPECT_EQ(record, before);
  }
}

}  // namespace
}  // namespace engine
