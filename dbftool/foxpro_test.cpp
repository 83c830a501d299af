// dbftool on FoxPro 2 and Visual FoxPro tables that python3-dbf writes: info, dump (JSON and
// CSV) against python3-dbfread's and python3-dbf's reading, check on sound and damaged .FPTs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "dbftool/dbftool_fixture.h"
#include "testsupport/peers.h"
#include "testsupport/running_process.h"
#include "testsupport/test_support.h"

namespace dbftool_test {
namespace {

// Makes table `t` with python3-dbf: argv kind, field definitions, rows (a Python expression; 'NULL'
// stands for dbf.Null).
const char* const kMake = R"(
import sys, datetime, dbf
from decimal import Decimal
t = dbf.Table('t', sys.argv[2], dbf_type=sys.argv[1])
t.open(dbf.READ_WRITE)
for row in eval(sys.argv[3]):
    t.append(tuple(dbf.Null if v == 'NULL' else v for v in row))
t.close()
)";

// Compares dbftool's dump of `t` (JSON in dump.json, CSV in dump.csv) with python3-dbfread's
// reading of every field and memo, and python3-dbf's reading of nulls; prints each difference
// and "compared N" at the end.
const char* const kCompare = R"(
import sys, json, csv, base64, datetime, dbf, dbfread
from decimal import Decimal
t = dbf.Table('t')
t.open()
nulls = {(i, f.upper()) for i, r in enumerate(t) for f in t.field_names if r[f] is dbf.Null}
t.close()
peer = dbfread.DBF('t.dbf', encoding='cp437', load=True)
records = peer.records
dumped = [json.loads(line) for line in open('dump.json', encoding='utf-8')]
rows = list(csv.DictReader(open('dump.csv', encoding='utf-8', newline='')))
types = {f.name: f.type for f in peer.fields}
binary = {f.name for f in peer.fields if f.type in 'GP'}
compared = 0
def fail(*what):
    print('DIFF', *what)
if len(dumped) != len(records) or len(rows) != len(records):
    fail('record counts', len(dumped), len(rows), len(records))
for i, (r, d, row) in enumerate(zip(records, dumped, rows)):
    for k, v in r.items():
        if k.upper() == '_NULLFLAGS':
            if k in d['fields']: fail(i, k, 'shown')
            continue
        text, cell, kind = d['fields'][k], row[k], types[k]
        compared += 1
        if (i, k.upper()) in nulls:
            if text is not None or cell != '': fail(i, k, 'null', text, cell)
            continue
        if kind in 'MGP':
            memo = d['memos'].get(k)
            if v is None or v == '' or v == b'':
                if memo not in (None, '', {'base64': ''}): fail(i, k, 'memo', memo)
                continue
            if isinstance(memo, dict):
                got = base64.b64decode(memo['base64'])
                want = v if isinstance(v, bytes) else v.encode('cp437')
                if got != want or base64.b64decode(cell) != want: fail(i, k, got, cell, want)
            else:
                want = v.replace('\r\n', '\n')
                if memo != want or cell != want: fail(i, k, memo, cell, want)
            continue
        if kind == 'C':
            if text.rstrip(' ') != v or cell != v: fail(i, k, repr(text), repr(cell), repr(v))
        elif kind in 'NF':
            got = text.strip()
            if (v is None) != (got == '') or (v is not None and (float(got) != v or float(cell) != v)):
                fail(i, k, text, cell, v)
        elif kind == 'I':
            if int(text) != v or int(cell) != v: fail(i, k, text, cell, v)
        elif kind == 'B':
            if text != repr(v) or cell != repr(v): fail(i, k, text, cell, repr(v))
        elif kind == 'Y':
            if Decimal(text) != v or Decimal(cell) != v or len(text.split('.')[1]) != 4:
                fail(i, k, text, cell, v)
        elif kind == 'T':
            want = '' if v is None else v.isoformat(timespec='milliseconds')
            if text != want or cell != want: fail(i, k, text, cell, want)
        elif kind == 'D':
            want = '' if v is None else v.strftime('%Y%m%d')
            if text.strip() != want: fail(i, k, text, want)
            if cell != ('' if v is None else v.isoformat()): fail(i, k, cell, v)
        elif kind == 'L':
            want = {True: 'T', False: 'F', None: '?'}[v]
            if text.strip() not in ([want] if v is not None else ['?', '']): fail(i, k, text, v)
        else:
            fail(i, k, 'type', kind)
print('compared', compared)
)";

// Each test makes table `t` in the temporary directory with python3-dbf, runs dbftool on it there,
// and checks the result against a Python reader, against literal text or against the bytes of the
// files. The one table name ties the steps together, since both Python scripts above have it built
// in.
class FoxProDbftool : public DbftoolFixture {
 protected:
  // A skip in SetUp keeps the test body from running, so Make and the comparisons may take both
  // Python modules for granted.
  void SetUp() override {
    if (!testsupport::HavePythonDbf() || !testsupport::HaveDbfread()) {
      GTEST_SKIP() << "python3-dbf or python3-dbfread not installed";
    }
  }

  // The rows are source text that Python evaluates, so they can use the names the script imports
  // (datetime, Decimal), and a backslash meant for Python is doubled in C++. A failed assertion
  // here leaves only this helper: the failure is recorded, but the calling test runs on.
  void Make(const std::string& kind, const std::string& fields, const std::string& rows) {
    testsupport::ProcessResult r = testsupport::RunPython(kMake, {kind, fields, rows}, dir_.Path());
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  }

  // dump in both forms, compared by the peers; the number of field values compared.
  void ExpectPeersAgree(std::size_t values) {
    // The file names are those that kCompare opens, and the script runs in the same directory.
    testsupport::WriteText(dir_ / "dump.json", Ok({"dump", "t"}));
    testsupport::WriteText(dir_ / "dump.csv", Ok({"dump", "t", "--format", "csv"}));
    testsupport::ProcessResult r = testsupport::RunPython(kCompare, {}, dir_.Path());
    // The script exits with 0 even when it has found differences; another status means that it
    // broke off, for example on a dump line that is no JSON or lacks a field. The differences
    // themselves come out in the next check.
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    // The output must be this one line, so a DIFF line before it fails the test. The count guards
    // against a comparison that passes because it looked at too little: the script walks the
    // records with zip, which stops at the shortest list.
    EXPECT_EQ(r.Out, "compared " + std::to_string(values) + "\n");
  }

  std::vector<uint8_t> Bytes(const std::string& name) {
    return testsupport::ReadBytes(dir_ / name);
  }
  // Overwrites bytes in place at an offset from the start of the file, to make tables that
  // python3-dbf does not write. The file keeps its length.
  void Put(const std::string& name, std::size_t at, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> file = Bytes(name);
    // The patch has to lie wholly inside the file, or the copy below would write past the end of
    // the vector.
    ASSERT_LE(at + bytes.size(), file.size());
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    testsupport::WriteText(dir_ / name, std::string(file.begin(), file.end()));
  }
};

// Thirteen fields, one of each type that the comparison script handles, with M both as text and as
// binary. The two nullable ones come first, where python3-dbf's null bits agree with dbftool's.
const char* const kVisualFields =
    "name C(10) null; d D null; i I; b B; y Y; t T; ok L; n N(8,2); f F(10,3); notes M; "
    "bin M binary; pic P; gen G";
// The first row has plain values, with a memo whose comma, quotes and line break need CSV quoting.
// The second has nulls, empty memos, and -0.1, whose shortest decimal form must come out. The
// third goes to the limits: the currency amount is the largest signed 64-bit integer,
// 9223372036854775807, divided by 10000, the datetime is the earliest Python has, and one memo is
// longer than a block.
const char* const kVisualRows =
    "[('abc', datetime.date(2024,2,29), -5, 3.25, Decimal('12.3456'),"
    "  datetime.datetime(2024,2,29,13,45,6,789000), True, 12.5, 1.25, 'hello\\r\\nworld, \"q\"',"
    "  b'\\x00\\x01\\xff', b'PIC', b'OLE'),"
    " ('NULL', 'NULL', 2147483646, -0.1, Decimal('-0.0001'), None, False, -3, None, '', b'',"
    "  b'', b''),"
    " ('x', None, -2147483647, 1e300, Decimal('922337203685477.5807'),"
    "  datetime.datetime(1,1,1), None, None, None, 'm' * 3000, b'\\x1a' * 70, b'', b'')]";

TEST_F(FoxProDbftool, DumpsVisualFoxProAsThePeersReadIt) {
  Make("vfp", kVisualFields, kVisualRows);
  // 3 records of 13 fields give 39 values. The _NullFlags column that the nullable fields bring
  // along is skipped before the script counts.
  ExpectPeersAgree(3 * 13);
}

TEST_F(FoxProDbftool, DumpsFoxPro2AsThePeersReadIt) {
  // No field is nullable here, so a None is stored as a blank and has to come out as empty text,
  // not as a JSON null. The memo of 600 characters is there for a text longer than one block.
  Make("fp", "name C(10); n N(8,2); f F(10,3); d D; ok L; notes M; pic P; gen G",
       "[('abc', 12.5, 1.25, datetime.date(2024,2,29), True, 'hello', b'\\x00\\x01', b'OLE'),"
       " ('', None, None, None, None, '', b'', b''),"
       " ('zz', -1, 0, datetime.date(1900,1,1), False, 'x' * 600, b'', b'')]");
  // 3 records of 8 fields, 24 values.
  ExpectPeersAgree(3 * 8);
}

// Clipper's character fields wider than 255 (python3-dbf's clp kind): read whole, as the peers
// read them, checked clean, appended to.
TEST_F(FoxProDbftool, AClipperCharacterFieldWiderThan255IsReadWhole) {
  // Clipper keeps the high byte of such a width in the descriptor's decimals byte: 300 is 1 * 256
  // + 44. A reader that took only the length byte would stop after 44 characters and place N
  // wrongly; the y in the last position shows that the text was read to its end.
  Make("clp", "long C(300); n N(5,2)", "[('x' * 299 + 'y', 1.5), ('short', None)]");
  const std::vector<std::string> info = testsupport::SplitLines(Ok({"info", "t"}));
  ASSERT_GE(info.size(), 9u);
  // The width appears as 300 and the decimals as 0: the high byte of the width must not show up as
  // a decimal count.
  EXPECT_EQ(info[7], "    1  LONG        C  300   0");
  EXPECT_NE(Ok({"check", "t"}).find("t.dbf: clean"), std::string::npos);
  // 280 characters also exceed 255, so the append has to work with the full width as well. N is
  // left out and stays blank, which both the typed dump and dbfread give as no value.
  Ok({"append", "t"}, "{\"fields\":{\"LONG\":\"" + std::string(280, 'z') + "\"}}\n");
  testsupport::WriteText(dir_ / "dump.json", Ok({"dump", "t", "--typed"}));
  testsupport::WriteText(dir_ / "dump.csv", Ok({"dump", "t", "--format", "csv"}));
  const char* const compare = R"(
import csv, json, dbfread
records = list(dbfread.DBF('t.dbf'))
typed = [json.loads(line)['fields'] for line in open('dump.json', encoding='utf-8')]
rows = list(csv.DictReader(open('dump.csv', encoding='utf-8', newline='')))
for r, d, row in zip(records, typed, rows):
    long_text = r['LONG'].rstrip(' ')
    print(len(long_text), d['LONG'] == long_text, row['LONG'] == long_text, d['N'] == r['N'])
)";
  testsupport::ProcessResult r = testsupport::RunPython(compare, {}, dir_.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // One line for each record: the two that python3-dbf wrote, of 300 and 5 characters, then the
  // appended one of 280.
  EXPECT_EQ(r.Out, "300 True True True\n5 True True True\n280 True True True\n");
}

TEST_F(FoxProDbftool, InfoShowsTheKindAndTheFlagsOfEachField) {
  Make("vfp", "name C(10) null; i I; bin M binary; notes M", "[('a', 1, b'', '')]");
  std::vector<std::string> lines = testsupport::SplitLines(Ok({"info", "t"}));
  // Seven lines come before the fields, so four fields need 11 lines; the assertion keeps the
  // indexes below inside the vector.
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[0], "version:       30h (Visual FoxPro)");
  EXPECT_EQ(lines[6], "fields:        4");  // _NullFlags is no field
  EXPECT_EQ(lines[7], "    1  NAME        C   10   0  nullable");
  EXPECT_EQ(lines[8], "    2  I           I    4   0");
  EXPECT_EQ(lines[9], "    3  BIN         M    4   0  binary");
  EXPECT_EQ(lines[10], "    4  NOTES       M    4   0");
}

// Descriptor bytes that python3-dbf does not write: an autoincrement field, a database
// container backlink.
TEST_F(FoxProDbftool, InfoShowsAutoincrementAndTheDatabase) {
  Make("vfp", "id I; name C(5)", "[(1, 'a')]");
  // The first descriptor follows the 32-byte file header. Its byte 18 holds the flags, bytes 19 to
  // 22 the next value with the low byte first (0x2A is 42), and byte 23 the step. The flag value
  // 0x0C is shown by info as both binary and autoincrement.
  Put("t.dbf", 32 + 18, {0x0C, 0x2A, 0x00, 0x00, 0x00, 0x05});  // next 42, step 5
  const std::string dbc = "..\\data\\sales.dbc";
  // The backlink starts after the file header, the two descriptors and the one byte that ends
  // them, at 32 + 64 + 1 = 97. This holds only while no field is nullable: a _NullFlags column
  // would add a third descriptor and move it.
  Put("t.dbf", 32 + 2 * 32 + 1, std::vector<uint8_t>(dbc.begin(), dbc.end()));
  std::vector<std::string> lines = testsupport::SplitLines(Ok({"info", "t"}));
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[1], "database:      " + dbc);
  EXPECT_EQ(lines[8], "    1  ID          I    4   0  binary autoincrement (next 42, step 5)");
}

TEST_F(FoxProDbftool, CheckFindsThePeersTablesClean) {
  Make("vfp", kVisualFields, kVisualRows);
  testsupport::ProcessResult r = Run({"check", "t"});
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_NE(r.Out.find("t.dbf: clean"), std::string::npos) << r.Out;
}

// A damaged .FPT: check names the damage, dump ends with one error line and never reads past
// the file.
TEST_F(FoxProDbftool, ADamagedMemoFileIsReportedNotRead) {
  // One kind of damage: the bytes to put at an offset of the file, and the text that check must
  // print for it.
  struct Case {
    const char* Name;
    std::string File;
    std::size_t At;
    std::vector<uint8_t> Bytes;
    std::string Found;
  };
  // The table: one record, its memo at block 4 (512 / 128), 10 bytes.
  const std::size_t record = 32 + 32 * 2 + 1 + 263;  // two fields' descriptors
  // The records start at 32 + 64 + 1 + 263 = 360. In the first case, the deletion mark and the 3
  // characters of K come before the memo link, a number with its low byte first, so FF 00 00 00 is
  // block 255. The .FPT has the high byte first: the length, 4 bytes into the memo's block at 4 *
  // 128 + 4 = 516, becomes 00 01 00 00, or 65536, and the next free block at offset 0 becomes 4,
  // the very block the memo is in.
  const std::vector<Case> cases = {
      {"a block past the end",
       "t.dbf",
       record + 1 + 3,
       {0xFF, 0x00, 0x00, 0x00},
       "t.dbf: record 1, field NOTES: block 255 lies past the end of the memo file"},
      {"a length past the end",
       "t.fpt",
       4 * 128 + 4,
       {0x00, 0x01, 0x00, 0x00},
       "t.dbf: record 1, field NOTES: block 4 holds a memo of 65536 bytes that runs past the end"},
      {"the next free block inside the memo",
       "t.fpt",
       0,
       {0x00, 0x00, 0x00, 0x04},
       "t.dbf: record 1, field NOTES: its memo at block 4 reaches the memo file's next free "
       "block 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from a newly made table, so that its message comes from its own damage and
    // not from that of the case before.
    for (const char* f : {"t.dbf", "t.fpt"}) std::remove((dir_ / f).c_str());
    Make("vfp", "k C(3); notes M", "[('a', '0123456789')]");
    Put(c.File, c.At, c.Bytes);
    testsupport::ProcessResult check = Run({"check", "t"});
    EXPECT_EQ(check.ExitCode, 1);
    EXPECT_NE(check.Out.find(c.Found), std::string::npos) << check.Out;
    testsupport::ProcessResult dump = Run({"dump", "t"});
    // Only the header's next free block is wrong in this case. The link and the length still lead
    // to the memo, so check reports the table while dump succeeds.
    if (std::string(c.Name) == "the next free block inside the memo") {
      EXPECT_EQ(dump.ExitCode, 0) << dump.Err;  // the memo itself reads whole
      continue;
    }
    // A process's exit status keeps only the low 8 bits, so run-time error 1005 arrives as 1005 -
    // 3 * 256 = 237. The full number is in the message.
    EXPECT_EQ(dump.ExitCode, 1005 & 0xFF);
    EXPECT_EQ(dump.Err, "dbftool: t.fpt: run-time error 1005 (damaged memo file)\n");
  }
}

// pack keeps the records and leaves the .FPT as it is: the kept records link their memos still.
TEST_F(FoxProDbftool, PackKeepsTheMemoFileAsItIs) {
  Make("vfp", "k C(3); i I; notes M", "[('a', 1, 'one'), ('b', 2, 'two'), ('c', 3, 'three')]");
  // dbf.delete only marks the record; t[1] counts from 0, so it is the one with 'two'. Removing it
  // is left to pack.
  testsupport::ProcessResult del = testsupport::RunPython(
      "import dbf\nt = dbf.Table('t')\nt.open(dbf.READ_WRITE)\ndbf.delete(t[1])\nt.close()\n", {},
      dir_.Path());
  ASSERT_EQ(del.ExitCode, 0) << del.Err;
  // Taken after the deletion and before pack, so that the comparison below covers pack alone.
  const std::vector<uint8_t> fpt = Bytes("t.fpt");
  EXPECT_EQ(Ok({"pack", "t"}), "t.dbf: packed: 2 records kept, 1 deleted ones removed\n");
  EXPECT_EQ(Bytes("t.fpt"), fpt);
  testsupport::ProcessResult r = testsupport::RunPython(
      "import dbfread\nprint([(r['K'], r['I'], r['NOTES']) for r in dbfread.DBF('t.dbf')])\n", {},
      dir_.Path());
  EXPECT_EQ(r.Out, "[('a', 1, 'one'), ('c', 3, 'three')]\n") << r.Err;
  // The memo 'two' still lies in the .FPT with no record linking to it, and check must accept
  // that.
  EXPECT_EQ(Run({"check", "t"}).ExitCode, 0);
}

// Records appended to a Visual FoxPro table of python3-dbf, read back by python3-dbfread (values
// and memos) and python3-dbf (nulls; its null bits agree while the nullable fields come first).
TEST_F(FoxProDbftool, AppendedRecordsReadBackInThePeers) {
  Make("vfp", "name C(10) null; d D null; i I; b B; y Y; t T; ok L; notes M", "[]");
  // Values come as JSON numbers and as texts, and both forms must be stored alike. The second
  // record leaves out OK and the memo, and its T is an empty text: all three read back as None.
  const std::string lines =
      "{\"fields\":{\"NAME\":\"zz\",\"D\":\"2024-02-29\",\"I\":-42,\"B\":2.5,\"Y\":\"-1.5\","
      "\"T\":\"2020-01-01T10:00:00.250\",\"OK\":true},\"memos\":{\"NOTES\":\"one\\ntwo\"}}\n"
      "{\"fields\":{\"NAME\":null,\"D\":null,\"I\":\"7\",\"B\":\"1e300\",\"Y\":3,\"T\":\"\"}}\n";
  Ok({"append", "t"}, lines);
  // The empty D cell becomes a blank date and not a null: dbfread reads None for it, but the
  // record's null flags stay 0 and python3-dbf sees no null.
  Ok({"append", "t", "--format", "csv"},
     "NAME,D,I,B,Y,T,OK,NOTES\r\nc,,1,0.5,0.0001,2000-01-01T00:00:00.000,F,\"a,\nb\"\r\n");
  testsupport::ProcessResult r = testsupport::RunPython(
      "import dbf, dbfread\n"
      "for r in dbfread.DBF('t.dbf', load=True).records:\n"
      "    print(sorted(r.items()))\n"
      "t = dbf.Table('t')\n"
      "t.open()\n"
      "print([(r.name is dbf.Null, r.d is dbf.Null) for r in t])\n"
      "t.close()\n",
      {}, dir_.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // The null flags of the second record are 3, bit 0 for NAME plus bit 1 for D. Line breaks given
  // as \n are stored as \r\n in the memos, from JSON and from CSV alike.
  EXPECT_EQ(r.Out,
            "[('B', 2.5), ('D', datetime.date(2024, 2, 29)), ('I', -42), ('NAME', 'zz'), "
            "('NOTES', 'one\\r\\ntwo'), ('OK', True), ('T', datetime.datetime(2020, 1, 1, 10, 0, "
            "0, 250000)), ('Y', Decimal('-1.5')), ('_NULLFLAGS', b'\\x00')]\n"
            "[('B', 1e+300), ('D', None), ('I', 7), ('NAME', ''), ('NOTES', None), ('OK', None), "
            "('T', None), ('Y', Decimal('3')), ('_NULLFLAGS', b'\\x03')]\n"
            "[('B', 0.5), ('D', None), ('I', 1), ('NAME', 'c'), ('NOTES', 'a,\\r\\nb'), ('OK', "
            "False), ('T', datetime.datetime(2000, 1, 1, 0, 0)), ('Y', Decimal('0.0001')), "
            "('_NULLFLAGS', b'\\x00')]\n"
            "[(False, False), (True, True), (False, False)]\n");
  EXPECT_EQ(Run({"check", "t"}).ExitCode, 0);
}

// A FoxPro 2 table takes its memos into its .FPT, their blocks as 10 digits.
TEST_F(FoxProDbftool, AppendToFoxPro2WritesTheMemoIntoTheFpt) {
  Make("fp", "name C(10); n N(6,2); notes M; gen G", "[('a', 1, 'first', b'OLE')]");
  Ok({"append", "t"},
     "{\"fields\":{\"NAME\":\"b\",\"N\":\"2.5\"},\"memos\":{\"NOTES\":\"x\\ny\"}}\n");
  testsupport::ProcessResult r = testsupport::RunPython(
      "import dbfread\n"
      "print([(r['NAME'], r['N'], r['NOTES'], r['GEN']) for r in dbfread.DBF('t.dbf')])\n",
      {}, dir_.Path());
  // The memo that was there before must still read the same after the append. GEN was not given
  // for the new record, so it links no memo and reads as None.
  EXPECT_EQ(r.Out, "[('a', 1.0, 'first', b'OLE'), ('b', 2.5, 'x\\r\\ny', None)]\n") << r.Err;
  EXPECT_EQ(Run({"check", "t"}).ExitCode, 0);
}

// create --kind makes FoxPro 2 and Visual FoxPro tables that both peers read, appended to.
TEST_F(FoxProDbftool, CreatedTablesAreThePeersKinds) {
  Ok({"create", "v", "--kind", "vfp", "NAME:C:10", "I:I", "B:B", "Y:Y", "T:T", "NOTES:M"});
  Ok({"create", "f", "--kind", "FoxPro", "NAME:C:10", "N:N:6:2", "NOTES:M"});
  Ok({"create", "p", "--kind", "foxpro", "NAME:C:10"});
  // T is given as a date alone and is stored as midnight of that day, as the peers' reading below
  // shows.
  Ok({"append", "v"},
     "{\"fields\":{\"NAME\":\"a\",\"I\":5,\"B\":1.5,\"Y\":\"2.5\",\"T\":\"2024-01-01\"},"
     "\"memos\":{\"NOTES\":\"hello\"}}\n");
  Ok({"append", "f"}, "{\"fields\":{\"NAME\":\"b\",\"N\":1.5},\"memos\":{\"NOTES\":\"fp\"}}\n");
  testsupport::ProcessResult r = testsupport::RunPython(
      "import dbf, dbfread\n"
      "for n in ['v', 'f', 'p']:\n"
      "    d = dbfread.DBF(n + '.dbf')\n"
      "    print(n, hex(d.header.dbversion), [sorted(r.items()) for r in d])\n"
      "    t = dbf.Table(n)\n"
      "    t.open()\n"
      "    print([tuple(r) for r in t])\n"
      "    t.close()\n",
      {}, dir_.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // The version byte depends on the fields as well as on the kind: both f and p are FoxPro 2
  // tables, but f has a memo field and gets 0xf5, while p has none and gets 0x3.
  EXPECT_EQ(r.Out,
            "v 0x30 [[('B', 1.5), ('I', 5), ('NAME', 'a'), ('NOTES', 'hello'), ('T', "
            "datetime.datetime(2024, 1, 1, 0, 0)), ('Y', Decimal('2.5'))]]\n"
            "[('a         ', 5, 1.5, Decimal('2.5000'), datetime.datetime(2024, 1, 1, 0, 0), "
            "'hello')]\n"
            "f 0xf5 [[('N', 1.5), ('NAME', 'b'), ('NOTES', 'fp')]]\n"
            "[('b         ', 1.5, 'fp')]\n"
            "p 0x3 []\n"
            "[]\n");
  for (const char* t : {"v", "f", "p"}) EXPECT_EQ(Run({"check", t}).ExitCode, 0) << t;
  // The memo 'hello' needs 8 bytes of block header and 5 of text, 13 in all, which fit in one
  // block.
  EXPECT_EQ(Bytes("v.fpt").size(), 512u + 64u);  // the header, then one block of 64
  // What a kind does not have.
  EXPECT_EQ(Run({"create", "x", "--kind", "foxpro", "I:I"}).ExitCode, 105);
  // --memo83 is refused beside --kind vfp, and an unknown kind below ends with the same status,
  // 105.
  EXPECT_EQ(Run({"create", "x", "--kind", "vfp", "--memo83", "A:C:1"}).ExitCode, 105);
  EXPECT_EQ(Run({"create", "x", "--kind", "dbase4x", "A:C:1"}).ExitCode, 105);
}

// dump --typed gives each FoxPro field its JSON type (numbers, datetimes, null, text memos as
// text, other memos in base64), and append --typed stores it again: the second table dumps the
// same, and the peers read it so.
TEST_F(FoxProDbftool, TypedDumpAndAppendRoundTrip) {
  // The same definitions make both `t` and `u`; the dumps can be equal only if the fields agree in
  // name, type and order.
  const char* fields = "name C(10) null; d D null; i I; b B; y Y; t T; ok L; n N(8,2); notes M";
  Make("vfp", fields,
       "[('abc', datetime.date(2024,2,29), -5, 3.25, Decimal('12.3456'),"
       "  datetime.datetime(2024,2,29,13,45,6,789000), True, 12.5, 'hello\\r\\nworld'),"
       " ('NULL', 'NULL', 7, -0.1, Decimal('-0.0001'), None, False, None, 'x')]");
  const std::string typed = Ok({"dump", "t", "--typed"});
  const std::vector<std::string> lines = testsupport::SplitLines(typed);
  ASSERT_EQ(lines.size(), 2u);
  // The dumps are compared as text, so the form of a number counts: N has two decimals and comes
  // out as 12.50, not 12.5.
  EXPECT_EQ(lines[0],
            "{\"recno\":1,\"deleted\":false,\"fields\":{\"NAME\":\"abc\",\"D\":\"2024-02-29\","
            "\"I\":-5,\"B\":3.25,\"Y\":12.3456,\"T\":\"2024-02-29T13:45:06.789\",\"OK\":true,"
            "\"N\":12.50,\"NOTES\":\"hello\\nworld\"}}");
  // NAME and D are true nulls, while T and N are blank fields that cannot be null; the typed form
  // shows null for all four.
  EXPECT_EQ(lines[1],
            "{\"recno\":2,\"deleted\":false,\"fields\":{\"NAME\":null,\"D\":null,\"I\":7,"
            "\"B\":-0.1,\"Y\":-0.0001,\"T\":null,\"OK\":false,\"N\":null,\"NOTES\":\"x\"}}");
  testsupport::ProcessResult made = testsupport::RunPython(
      "import sys, dbf\nt = dbf.Table('u', sys.argv[1], dbf_type='vfp')\n"
      "t.open(dbf.READ_WRITE)\nt.close()\n",
      {fields}, dir_.Path());
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  // The dump goes in as it is, with the recno and deleted members that append does not need from
  // its input.
  Ok({"append", "u", "--typed"}, typed);
  EXPECT_EQ(Ok({"dump", "u", "--typed"}), typed);
  // The plain form tells a null from a blank, which the typed form does not. This comparison shows
  // that T and N of the second record came back as blanks, and NAME and D as nulls.
  EXPECT_EQ(Ok({"dump", "u"}), Ok({"dump", "t"}));
  // A G field's memo, given as a value of the typed form, is not written.
  Make("vfp", "k C(1); gen G", "[]");
  testsupport::ProcessResult r =
      Run({"append", "t", "--typed"}, "{\"fields\":{\"GEN\":{\"base64\":\"AAE=\"}}}\n");
  EXPECT_EQ(r.ExitCode, 65);
  EXPECT_NE(r.Err.find("the field GEN (G 4) holds OLE objects"), std::string::npos) << r.Err;
}

// What append does not write, or takes as no value of the field: one error line naming the
// field and its kind, nothing appended.
TEST_F(FoxProDbftool, AppendRefusesWhatItDoesNotWrite) {
  Make("vfp", "i I; t T; y Y; pic P; gen G", "[]");
  // All cases below run on this one empty table. That works because a refused append leaves the
  // file as it was, which is checked after each case.
  const std::vector<uint8_t> before = Bytes("t.dbf");
  // Each value lies just outside what its field takes: 2147483648 is one more than the largest
  // 32-bit integer, 2023 has no 29 February, and 1.23456 has a fifth decimal. A fraction is not
  // rounded to an integer, nor is true taken as 1.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{\"fields\":{\"I\":1.5}}", "the value of I (I 4), 1.5, is no integer"},
      {"{\"fields\":{\"I\":\"2147483648\"}}", "is no integer (-2147483648 to 2147483647)"},
      {"{\"fields\":{\"T\":\"2023-02-29\"}}", "is no datetime"},
      {"{\"fields\":{\"Y\":\"1.23456\"}}", "is no currency amount (at most 4 decimals)"},
      {"{\"fields\":{\"I\":true}}", "is not a number or a text"},
      {"{\"memos\":{\"PIC\":\"x\"}}", "the field PIC (P 4) holds pictures"},
      {"{\"memos\":{\"GEN\":\"x\"}}", "the field GEN (G 4) holds OLE objects"},
  };
  for (const auto& [line, says] : cases) {
    testsupport::ProcessResult r = Run({"append", "t"}, line + "\n");
    EXPECT_EQ(r.ExitCode, 65) << line;
    EXPECT_NE(r.Err.find(says), std::string::npos) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    // The whole file is compared, so the header with its record count must be unchanged too.
    EXPECT_EQ(Bytes("t.dbf"), before);
  }
}

// An autoincrement field (its descriptor made so: python3-dbf writes none) takes the
// descriptor's next value, which moves on by its step; two stations appending at once never get
// one value twice.
TEST_F(FoxProDbftool, AutoincrementValuesAreNeverGivenTwice) {
  Make("vfp", "id I; k C(3)", "[]");
  // 0x64 is 100; the layout of the descriptor bytes is the one used in the info test above.
  Put("t.dbf", 32 + 18, {0x0C, 0x64, 0x00, 0x00, 0x00, 0x03});  // next 100, step 3
  std::string lines;
  // The records leave out ID, so that its value has to come from the descriptor.
  for (int i = 0; i < 150; ++i) lines += "{\"fields\":{\"K\":\"x\"}}\n";
  // Both processes are started before either gets input, so that their appends can overlap.
  // Closing each input tells its process that no more records follow.
  testsupport::RunningProcess a(DBFTOOL_EXE, {"append", "t"}, dir_.Path());
  testsupport::RunningProcess b(DBFTOOL_EXE, {"append", "t"}, dir_.Path());
  for (testsupport::RunningProcess* p : {&a, &b}) {
    p->WriteInput(lines);
    p->CloseInput();
  }
  for (testsupport::RunningProcess* p : {&a, &b}) {
    // The time limit turns two processes that block each other into a failed test instead of one
    // that hangs.
    std::optional<testsupport::ProcessResult> done = p->Wait(std::chrono::minutes(2));
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->ExitCode, 0) << done->Err;
  }
  testsupport::ProcessResult r = testsupport::RunPython(
      "import dbfread\n"
      "ids = [r['ID'] for r in dbfread.DBF('t.dbf')]\n"
      "print(len(ids), len(set(ids)), min(ids), max(ids))\n",
      {}, dir_.Path());
  // 300 records with 300 different values from 100 to 100 + 299 * 3 = 997: with a step of 3 that
  // leaves no gap, so no value was lost between the two processes either.
  EXPECT_EQ(r.Out, "300 300 100 997\n") << r.Err;
  std::vector<std::string> info = testsupport::SplitLines(Ok({"info", "t"}));
  ASSERT_GE(info.size(), 8u);
  // The descriptor has moved on by one step past the last value given, 997 + 3.
  EXPECT_EQ(info[7], "    1  ID          I    4   0  binary autoincrement (next 1000, step 3)");
}

TEST_F(FoxProDbftool, AMissingMemoFileIsSaid) {
  Make("vfp", "k C(3); notes M", "[('a', 'x')]");
  std::remove((dir_ / "t.fpt").c_str());
  testsupport::ProcessResult dump = Run({"dump", "t"});
  // The missing file is run-time error 2, and that number is also the exit status.
  EXPECT_EQ(dump.ExitCode, 2);
  EXPECT_NE(dump.Err.find("t.fpt: run-time error 2"), std::string::npos) << dump.Err;
  // Without the memos the dump has no need of the .FPT, so the records can still be had when it is
  // gone.
  EXPECT_EQ(Run({"dump", "t", "--no-memos"}).ExitCode, 0);
  testsupport::ProcessResult check = Run({"check", "t"});
  // For check the missing file is a finding like other damage: it is reported on the standard
  // output with status 1, not as the run-time error that ends dump.
  EXPECT_EQ(check.ExitCode, 1);
  EXPECT_NE(check.Out.find("t.fpt: memo file: the memo file is missing"), std::string::npos)
      << check.Out;
}

}  // namespace
}  // namespace dbftool_test
