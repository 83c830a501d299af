// dbftool check [--repair] and dbftool pack, on real files damaged byte by byte, read back by a
// peer (python3-dbfread), and pack killed with SIGKILL at each of its steps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbftool/check_command.h"
#include "dbftool/pack_command.h"
#include "dbftool/table_scan.h"
#include "engine/table/table_test_support.h"
#include "platform/files.h"
#include "testsupport/child_process.h"
#include "testsupport/running_process.h"
#include "testsupport/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using Bytes = std::vector<uint8_t>;

// The fixture: NAME:C:10 QTY:N:5 NOTE:M, four records; record 2's memo takes two blocks, record 3
// is deleted, record 4 has no memo. Memo blocks: record 1 at 1, record 2 at 2-3, record 3 at 4.
constexpr int kHeaderLength = 32 * 3 + 33;
// The deletion flag byte, then the field widths of NAME, QTY and NOTE: 26 bytes a record.
constexpr int kRecordLength = 1 + 10 + 5 + 10;
// NOTE starts 16 bytes into a record, after the flag, NAME and QTY. The damage cases overwrite its
// ten bytes as a whole.
constexpr int kNoteOffset = 1 + 10 + 5;
constexpr int kQtyOffset = 1 + 10;
// The header block plus memo blocks 1 to 4. Block 5 is therefore the first one past the end, the
// place where the damage cases append.
constexpr int kFileBlocks = 5;
const std::string kLongMemo = std::string(700, 'x') + "\n";
const char* const kInput =
    "{\"fields\":{\"NAME\":\"alpha\",\"QTY\":\"1\"},\"memos\":{\"NOTE\":\"first memo\\n\"}}\n"
    "{\"fields\":{\"NAME\":\"beta\",\"QTY\":\"2\"},\"memos\":{\"NOTE\":\"LONG\"}}\n"
    "{\"fields\":{\"NAME\":\"gamma\",\"QTY\":\"3\"},\"deleted\":true,"
    "\"memos\":{\"NOTE\":\"deleted memo\\n\"}}\n"
    "{\"fields\":{\"NAME\":\"delta\",\"QTY\":\"4\"}}\n";

// Swaps the LONG placeholder for 700 x's and a newline. The newline goes in as the two characters
// backslash and n, a JSON escape: a real line break would split the record's input line in two.
std::string FixtureInput() {
  std::string input = kInput;
  std::string::size_type at = input.find("LONG");
  input.replace(at, 4, std::string(700, 'x') + "\\n");
  return input;
}

// Drops the line ends but keeps empty lines, so comparing the result with a whole vector also
// proves that nothing else was printed.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Writes v low byte first and grows the buffer with zeros if it is too short. For example,
// PutU32(f, 4, 9) puts 09 00 00 00 into bytes 4 to 7, the record count.
void PutU32(Bytes& b, std::size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Overwrites in place and never grows the buffer, so the text has to fit behind `at`. Callers pass
// text of the field's full width, blanks included, or bytes of the old value would stay.
void PutText(Bytes& b, std::size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// Records count from 1: RecordAt(2) is 129 + 26 = 155. RecordAt(5) is 233, the byte just behind
// the four records, where the end mark stands.
std::size_t RecordAt(int n) {
  return kHeaderLength + static_cast<std::size_t>(n - 1) * kRecordLength;
}

// A free run of the second format appended as block `block` of the memo file.
void AddBlock(Bytes& dbt, int block, uint32_t link, uint32_t length) {
  // Sizes the file to end right after this block, so several runs must be added in ascending
  // order: a lower block added later would cut off the higher ones.
  dbt.resize(static_cast<std::size_t>(block + 1) * 512, 0);
  // The link to the next run comes first, then the run's length, counted in blocks and not in
  // bytes.
  PutU32(dbt, static_cast<std::size_t>(block) * 512, link);
  PutU32(dbt, static_cast<std::size_t>(block) * 512 + 4, length);
}

class CheckPackTest : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args) {
    return testsupport::RunProcess(DBFTOOL_EXE, args, dir_.Path());
  }

  // Creates and fills the table through the tool itself. It returns void because ASSERT_EQ leaves
  // the enclosing function with a plain return. Dbf() and Dbt() look only for a table called t in
  // either case, so another name would fail the size checks.
  void MakeFixture(bool memo83, const std::string& name = "T") {
    std::vector<std::string> args = {"create", name, "NAME:C:10", "QTY:N:5", "NOTE:M"};
    if (memo83) args.push_back("--memo83");
    ASSERT_EQ(Run(args).ExitCode, 0);
    ProcessResult r =
        testsupport::RunProcess(DBFTOOL_EXE, {"append", name}, dir_.Path(), FixtureInput());
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // 129 + 4 * 26 + 1 = 234 bytes, the last one being the end mark. The two size checks pin the
    // layout that the fixed offsets in the damage cases rely on.
    ASSERT_EQ(fs::file_size(Dbf()), static_cast<uintmax_t>(RecordAt(5) + 1));
    ASSERT_EQ(fs::file_size(Dbt()), static_cast<uintmax_t>(kFileBlocks * 512));
  }

  // T.DBF without memos: a deleted record "a" and a kept one "b".
  void MakePlainFixture() {
    ASSERT_EQ(Run({"create", "T", "NAME:C:10"}).ExitCode, 0);
    ASSERT_EQ(testsupport::RunProcess(DBFTOOL_EXE, {"append", "t"}, dir_.Path(),
                                      "{\"fields\":{\"NAME\":\"a\"},\"deleted\":true}\n"
                                      "{\"fields\":{\"NAME\":\"b\"}}\n")
                  .ExitCode,
              0);
  }

  std::string Dbf() const { return FindFile(".dbf"); }
  std::string Dbt() const { return FindFile(".dbt"); }
  // Compares names without regard to case, because the tests spell the table "t" while the files
  // on disk are T.DBF and T.DBT.
  std::string FindFile(const std::string& ext) const {
    for (const auto& e : fs::directory_iterator(dir_.Path())) {
      std::string n = e.path().filename().string();
      std::string lower = n;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      if (lower == "t" + ext) return e.path().string();
    }
    // With no match, the lower-case path is returned although no such file exists; opening it or
    // asking its size then fails in the caller.
    return dir_ / ("t" + ext);
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.Path())) {
      names.push_back(e.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before tests compare them with a
    // fixed list. Such a comparison also catches temporary files left behind.
    std::sort(names.begin(), names.end());
    return names;
  }

  static void WriteBytes(const std::string& path, const Bytes& bytes) {
    testsupport::WriteText(path, std::string(bytes.begin(), bytes.end()));
  }

  // The live records as python3-dbfread reads them: NAME and NOTE, one line each.
  std::string PeerRead() {
    // Iterating a dbfread table skips deleted records. The strict decoding turns an undecodable
    // byte into an error exit, and repr keeps a memo with line breaks on one output line.
    const std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp437', char_decode_errors='strict')\n"
        "for r in t: print(r['NAME'], repr(r['NOTE']))\n";
    ProcessResult r =
        testsupport::RunProcess("/usr/bin/python3", {"-c", script, Dbf()}, dir_.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return r.Out;
  }

  testsupport::TempDir dir_;
};

// Tries the import in a real interpreter. When it fails, the tests leave out the peer comparisons
// and still run the rest.
bool HaveDbfread() {
  return testsupport::RunProcess("/usr/bin/python3", {"-c", "import dbfread"}, "/").ExitCode == 0;
}

// ------------------------------------------------------------------------ check: clean

TEST_F(CheckPackTest, FreshTablesAndPeerWrittenTablesCheckClean) {
  for (bool memo83 : {false, true}) {
    SCOPED_TRACE(memo83 ? "83h" : "8Bh");
    // Empties the directory first, so that the files of the previous format can neither get in the
    // way of create nor be picked up by FindFile.
    for (const std::string& e : Entries()) fs::remove(dir_ / e);
    MakeFixture(memo83);
    ProcessResult r = Run({"check", "t"});
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    // The whole output is compared, so a warning fails this test too, even though warnings leave
    // the exit status at 0.
    EXPECT_EQ(LinesOf(r.Out), std::vector<std::string>{"T.DBF: clean"}) << r.Out;
  }
  // An empty table as the creator leaves it (a 24-byte memo file), and tables of Perl's XBase in
  // both memo formats, a deleted record and a memo of three blocks among them.
  ASSERT_EQ(Run({"create", "e", "NAME:C:10", "NOTE:M"}).ExitCode, 0);
  ProcessResult r = Run({"check", "e"});
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  for (const char* version : {"0x83", "0x8B"}) {
    SCOPED_TRACE(std::string("XBase version ") + version);
    // version + 2 skips the "0x", so "0x83" makes the table p83.dbf, and the same expression names
    // it again for check below.
    const std::string perl =
        std::string("use XBase; my $t = XBase->create(name => 'p") + (version + 2) +
        ".dbf', version => " + version +
        ", field_names => ['N', 'M'], field_types => ['C', 'M'], field_lengths => [10, 10], "
        "field_decimals => [0, 0]) or die XBase->errstr; $t->set_record(0, 'one', 'memo one'); "
        "$t->set_record(1, 'two', 'x' x 1500); $t->delete_record(1); $t->set_record(2, "
        "'three', 'y' x 600); $t->close;";
    ProcessResult made = testsupport::RunProcess("/usr/bin/perl", {"-e", perl}, dir_.Path());
    // A failure of the Perl script only skips this format, so the test passes on machines without
    // the module.
    if (made.ExitCode != 0) {
      std::cerr << "Perl's XBase is not installed: no peer-written table is checked\n";
      continue;
    }
    r = Run({"check", std::string("p") + (version + 2)});
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  }
}

// ------------------------------------------------------------------------ check: damage

struct DamageCase {
  const char* Label;
  int Formats;  // 1 second block format, 2 first, 3 both
  // Edits the bytes of both files in memory; the test then writes both back, also when only one
  // was changed.
  std::function<void(Bytes& dbf, Bytes& dbt)> Damage;
  const char* File;  // the file the line names
  const char* Line;  // what the line says after "FILE: "
  // True: --repair exits 0, the next check is clean and the peer reads the same records as before.
  // False: the same line is still reported after the repair.
  bool Repairable;
};

std::vector<DamageCase> DamageCases() {
  return {
      {"count", 3, [](Bytes& f, Bytes&) { PutU32(f, 4, 9); }, "T.DBF",
       "header: the header counts 9 records, the file holds 4", true},
      {"missing end mark", 3, [](Bytes& f, Bytes&) { f.pop_back(); }, "T.DBF",
       "byte 233: no end mark 1Ah after the last record", true},
      {"wrong byte for the end mark", 3, [](Bytes& f, Bytes&) { f.back() = 'x'; }, "T.DBF",
       "byte 233: 78h after the last record, not the end mark 1Ah", true},
      {"torn last record", 3,
       [](Bytes& f, Bytes&) {
         f.pop_back();
         for (char c : std::string(" torn", 5)) f.push_back(static_cast<uint8_t>(c));
       },
       "T.DBF", "byte 233: torn record 5: 5 of 26 bytes, no end mark", true},
      {"torn last record with an end mark", 3,
       [](Bytes& f, Bytes&) {
         f.pop_back();
         for (char c : std::string(" to\x1A", 4)) f.push_back(static_cast<uint8_t>(c));
       },
       "T.DBF", "byte 233: torn record 5: 3 of 26 bytes, then the end mark", true},
      {"misplaced end mark", 3, [](Bytes& f, Bytes&) { f[RecordAt(2)] = 0x1A; }, "T.DBF",
       "record 2: the end mark 1Ah stands in place of the deletion flag (byte 155)", false},
      {"bad deletion flag", 3, [](Bytes& f, Bytes&) { f[RecordAt(1)] = 'X'; }, "T.DBF",
       "record 1: deletion flag 58h is neither blank nor *", false},
      {"memo past the end", 3,
       [](Bytes& f, Bytes&) { PutText(f, RecordAt(4) + kNoteOffset, "        99"); }, "T.DBF",
       "record 4, field \"NOTE\": block 99 lies past the end of the memo file (5 blocks)", false},
      {"no block number", 3,
       [](Bytes& f, Bytes&) { PutText(f, RecordAt(4) + kNoteOffset, "     1x   "); }, "T.DBF",
       "record 4, field \"NOTE\": \"     1x   \" is no block number", false},
      {"two records share a memo", 3,
       [](Bytes& f, Bytes&) { PutText(f, RecordAt(4) + kNoteOffset, "         2"); }, "T.DBF",
       "record 4, field \"NOTE\": its memo at block 2 shares blocks with the memo of record 2",
       false},
      {"version byte", 3, [](Bytes& f, Bytes&) { f[0] = 0x45; }, "T.DBF",
       "byte 0: version 45h is none of 03h, 04h, 30h, 31h, 32h, 83h, 84h, 8Bh, 8Ch, F5h", false},
      {"record length against the fields", 3, [](Bytes& f, Bytes&) { f[10] = 27; }, "T.DBF",
       "header: record length 27, the fields need 26 (1 + their widths)", false},
      {"header length short of the terminator", 3, [](Bytes& f, Bytes&) { f[8] -= 32; }, "T.DBF",
       "header: no descriptor terminator 0Dh before the end of the header (byte 97)", false},
      {"memo field width", 3, [](Bytes& f, Bytes&) { f[32 * 3 + 16] = 12; }, "T.DBF",
       "field 3 (\"NOTE\"): a field of type M is 10 wide, not 12", false},
      {"descriptors past the end of the file", 3, [](Bytes& f, Bytes&) { f.resize(100); }, "T.DBF",
       "header: header length 129 reaches past the end of the file (100 bytes)", false},
      {"no header", 3, [](Bytes& f, Bytes&) { f.resize(10); }, "T.DBF",
       "header: a file of 10 bytes is too short for a header (32)", false},
      // The second block format.
      {"memo block without its mark", 1, [](Bytes&, Bytes& m) { m[512] = 0; }, "T.DBF",
       "record 1, field \"NOTE\": block 1 does not start a memo (no FFh FFh)", false},
      {"memo longer than the file", 1, [](Bytes&, Bytes& m) { PutU32(m, 4 * 512 + 4, 5000); },
       "T.DBT",
       "block 4: the memo of record 3, field \"NOTE\" (5000 bytes) runs past the end of "
       "the file",
       false},
      {"block length", 1,
       [](Bytes&, Bytes& m) {
         m[20] = 0x00;
         m[21] = 0x01;
       },
       "T.DBT",
       "header: block length 256 is no multiple of 512 up to 32768: the memos cannot be found",
       false},
      {"looping free list", 1,
       [](Bytes&, Bytes& m) {
         AddBlock(m, 5, 5, 1);
         PutU32(m, 0, 5);
       },
       "T.DBT", "free run at block 5: the free list loops back to the run at block 5", true},
      {"free list past the end", 1,
       [](Bytes&, Bytes& m) {
         AddBlock(m, 5, 99, 1);
         PutU32(m, 0, 5);
       },
       "T.DBT",
       "free run at block 5: the free list links to block 99, past the end of the file "
       "(6 blocks)",
       true},
      {"overlapping free runs", 1,
       [](Bytes&, Bytes& m) {
         AddBlock(m, 5, 6, 2);
         AddBlock(m, 6, 7, 1);
         PutU32(m, 0, 5);
       },
       "T.DBT", "free run at block 6: the run overlaps the free run at block 5", true},
      {"free run of no blocks", 1,
       [](Bytes&, Bytes& m) {
         AddBlock(m, 5, 6, 0);
         PutU32(m, 0, 5);
       },
       "T.DBT", "free run at block 5: a free run of 0 blocks", true},
      {"memo inside a free run", 1,
       [](Bytes& f, Bytes& m) {
         AddBlock(m, 5, 7, 2);
         m.resize(7 * 512, 0);
         std::copy(m.begin() + 512, m.begin() + 1024, m.begin() + 6 * 512);  // record 1's memo
         PutU32(m, 0, 5);
         PutText(f, RecordAt(1) + kNoteOffset, "         6");
       },
       "T.DBF", "record 1, field \"NOTE\": its memo at block 6 lies in the free run at block 5",
       true},
      {"blocks neither used nor free", 1,
       [](Bytes&, Bytes& m) {
         m.resize(7 * 512, 0);
         PutU32(m, 0, 7);
       },
       "T.DBT", "blocks 5 to 6: neither used by a record nor in the free list", true},
      // The first block format.
      {"next free block inside the file", 2, [](Bytes&, Bytes& m) { PutU32(m, 0, 3); }, "T.DBT",
       "header: the next free block is 3, the file ends at block 5", true},
      {"memo without its end", 2,
       [](Bytes&, Bytes& m) {
         std::replace(m.begin() + 4 * 512, m.end(), uint8_t{0x1A}, uint8_t{0});
       },
       "T.DBT",
       "block 4: the memo of record 3, field \"NOTE\" has no end mark 1Ah before the end "
       "of the file",
       false},
  };
}

// Runs each case on a fresh fixture in each format it applies to: damage, check, repair, check
// again. The second check is a new process, so it judges what is on disk and not what the repair
// claims.
TEST_F(CheckPackTest, EachDamageIsItsOwnLineAndRepairMendsWhatItCan) {
  const bool peer = HaveDbfread();
  if (!peer) std::cerr << "python3-dbfread is not installed: the peer reads are skipped\n";
  for (const DamageCase& c : DamageCases()) {
    for (bool memo83 : {false, true}) {
      // Formats is a bit mask: 83h tests bit 2 and 8Bh tests bit 1, so a value of 3 runs in both.
      if (!(c.Formats & (memo83 ? 2 : 1))) continue;
      SCOPED_TRACE(std::string(c.Label) + (memo83 ? " (83h)" : " (8Bh)"));
      for (const std::string& e : Entries()) fs::remove(dir_ / e);
      MakeFixture(memo83);
      // Read before the damage, as the reference for what a successful repair has to give back.
      const std::string peerBefore = peer ? PeerRead() : "";
      Bytes dbf = testsupport::ReadBytes(Dbf()), dbt = testsupport::ReadBytes(Dbt());
      c.Damage(dbf, dbt);
      WriteBytes(Dbf(), dbf);
      WriteBytes(Dbt(), dbt);

      ProcessResult r = Run({"check", "t"});
      EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
      std::vector<std::string> lines = LinesOf(r.Out);
      std::string wanted = std::string(c.File) + ": " + c.Line;
      // The expected line must appear exactly once, but other lines may stand beside it, since one
      // damaged byte can upset more than one check.
      EXPECT_EQ(std::count(lines.begin(), lines.end(), wanted), 1) << r.Out;

      r = Run({"check", "t", "--repair"});
      ProcessResult again = Run({"check", "t"});
      if (c.Repairable) {
        EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
        // The leading line break demands that "repaired" starts a line and that something was
        // printed before it, such as the report of the first check.
        EXPECT_NE(r.Out.find("\nrepaired "), std::string::npos) << r.Out;
        EXPECT_EQ(again.ExitCode, 0) << again.Out;
        EXPECT_EQ(LinesOf(again.Out), std::vector<std::string>{"T.DBF: clean"}) << again.Out;
        if (peer) {
          EXPECT_EQ(PeerRead(), peerBefore);
        }
      } else {
        EXPECT_EQ(r.ExitCode, 1) << r.Out << r.Err;
        EXPECT_EQ(again.ExitCode, 1);
        lines = LinesOf(again.Out);
        // An unrepairable problem has to survive unchanged; a repair that hid it or altered its
        // wording would fail here.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), wanted), 1) << again.Out;
      }
    }
  }
}

// A memo that a record links but whose own block header (8Bh) or end mark (83h) is damaged:
// check --repair reports it and keeps all its blocks out of the free space it mends (the free
// list built anew, the next free block), so new memos appended afterwards never land on them
// and the damaged memo's bytes stay as they are on disk.
TEST_F(CheckPackTest, RepairKeepsTheBlocksOfADamagedMemoThatARecordLinks) {
  for (bool memo83 : {false, true}) {
    SCOPED_TRACE(memo83 ? "83h" : "8Bh");
    for (const auto& e : fs::directory_iterator(dir_.Path())) fs::remove(e.path());
    MakeFixture(memo83);
    Bytes dbt = testsupport::ReadBytes(Dbt());
    if (memo83) {
      // Record 2's memo (blocks 2 and 3) loses its end mark, and the next free block points
      // into it.
      std::replace(dbt.begin() + 2 * 512, dbt.begin() + 4 * 512, uint8_t{0x1A}, uint8_t{'x'});
      PutU32(dbt, 0, 2);
    } else {
      // Record 2's memo start without FFh FFh, and the free list's head in its second block.
      dbt[2 * 512] = 'z';
      dbt[2 * 512 + 1] = 'z';
      PutU32(dbt, 0, 3);
    }
    WriteBytes(Dbt(), dbt);
    const Bytes damaged(dbt.begin() + 2 * 512, dbt.begin() + 4 * 512);

    ProcessResult r = Run({"check", "--repair", "t"});
    EXPECT_NE(r.Out.find(memo83 ? "record 2, field \"NOTE\"" : "does not start a memo"),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("repaired"), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("lost blocks"), std::string::npos) << r.Out;

    std::string more;
    for (int n = 0; n < 4; ++n) {
      more += "{\"fields\":{\"NAME\":\"new " + std::to_string(n) +
              "\"},\"memos\":{\"NOTE\":\"a new memo\\n\"}}\n";
    }
    more +=
        "{\"fields\":{\"NAME\":\"long\"},\"memos\":{\"NOTE\":\"" + std::string(900, 'y') + "\"}}\n";
    ProcessResult appended =
        testsupport::RunProcess(DBFTOOL_EXE, {"append", "t"}, dir_.Path(), more);
    ASSERT_EQ(appended.ExitCode, 0) << appended.Err;
    Bytes after = testsupport::ReadBytes(Dbt());
    ASSERT_GE(after.size(), 4u * 512);
    EXPECT_EQ(Bytes(after.begin() + 2 * 512, after.begin() + 4 * 512), damaged)
        << "the damaged memo's blocks are untouched";
    ProcessResult dump = Run({"dump", "--no-memos", "t"});  // the damaged memo is not read
    EXPECT_NE(dump.Out.find("\"NAME\":\"long"), std::string::npos) << dump.Out;
  }
}

TEST_F(CheckPackTest, ContentThatIsReadAnywayGivesWarningsAndExitZero) {
  MakeFixture(false);
  Bytes dbf = testsupport::ReadBytes(Dbf());
  // Five characters, exactly the width of QTY, so the neighbouring fields stay intact.
  PutText(dbf, RecordAt(1) + kQtyOffset, "  abc");
  WriteBytes(Dbf(), dbf);
  ProcessResult r = Run({"check", "t"});
  EXPECT_EQ(r.ExitCode, 0) << r.Out;
  EXPECT_EQ(LinesOf(r.Out), (std::vector<std::string>{
                                "T.DBF: record 1, field \"QTY\": warning: \"  abc\" is no number",
                                "T.DBF: clean, 1 warning"}));
}

TEST_F(CheckPackTest, AMissingMemoFileIsReportedAndATableThatCannotBeReadIsARunTimeError) {
  MakeFixture(false);
  fs::remove(Dbt());
  ProcessResult r = Run({"check", "t"});  // the memo file named beside T.DBF as on disk
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Out.find("T.DBT: memo file: the memo file is missing\n"), std::string::npos) << r.Out;
  r = Run({"check", "nothing"});  // a missing table is named as typed
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.Err.find("nothing.dbf: run-time error 2"), std::string::npos) << r.Err;
}

TEST_F(CheckPackTest, RepairAndPackAreRefusedWhileAnotherStationHasTheTableOpen) {
  MakeFixture(false);
  Bytes before = testsupport::ReadBytes(Dbf());
  Bytes damaged = before;
  // A wrong record count is something --repair would mend, so finding the bytes unchanged
  // afterwards proves that the refusal came before any write.
  PutU32(damaged, 4, 9);
  WriteBytes(Dbf(), damaged);
  const std::string dbf = Dbf();
  // A second process opens the table with deny none and holds it. Its "open" message tells the
  // test that the handle exists, and Hear() then blocks until "done" arrives, so the refused
  // commands can't run too early or too late.
  testsupport::Child station([&dbf](testsupport::Child& self) {
    platform::FileHandle h = 0;
    if (platform::OpenFile(dbf, platform::open_mode::kReadWrite | platform::open_mode::kDenyNone,
                           h) != 0) {
      return 1;
    }
    self.Tell("open");
    self.Hear();
    return 0;
  });
  ASSERT_EQ(station.Await(), "open");
  ProcessResult r = Run({"check", "t", "--repair"});
  // Repair and pack need the table deny all, which fails with error 32, a sharing violation, as
  // long as another process has it open.
  EXPECT_EQ(r.ExitCode, 32) << r.Out << r.Err;
  r = Run({"pack", "t"});
  EXPECT_EQ(r.ExitCode, 32) << r.Out << r.Err;
  EXPECT_EQ(testsupport::ReadBytes(Dbf()), damaged);
  // A plain check reads beside the station.
  r = Run({"check", "t"});
  // Status 1 and not 32: the check could open the table and found the count that is still wrong.
  EXPECT_EQ(r.ExitCode, 1);
  // Must come before Wait(), because the child ends only after it has heard this.
  station.Send("done");
  EXPECT_EQ(station.Wait(), 0);
}

// Random damage: a few hundred byte changes of the fixture, each checked and repaired in this
// process; nothing may crash or hang, and after a repair nothing repairable is left.
TEST_F(CheckPackTest, RandomDamageNeverCrashesAndRepairLeavesNothingRepairable) {
  // The fixed seed makes every run produce the same damage, so a failing round can be repeated.
  std::mt19937 random(20240517);
  for (bool memo83 : {false, true}) {
    for (const std::string& e : Entries()) fs::remove(dir_ / e);
    MakeFixture(memo83);
    const Bytes dbf0 = testsupport::ReadBytes(Dbf()), dbt0 = testsupport::ReadBytes(Dbt());
    const std::string table = dir_ / "t";
    for (int round = 0; round < 200; ++round) {
      // Each round starts from the intact bytes, so damage does not pile up from round to round.
      Bytes dbf = dbf0, dbt = dbt0;
      int changes = 1 + static_cast<int>(random() % 4);
      for (int k = 0; k < changes; ++k) {
        // About one change in three hits the memo file, the others the table.
        Bytes& target = random() % 3 == 0 ? dbt : dbf;
        std::size_t at = random() % target.size();
        // Half of the changes write a random byte, which may equal the old one; the other half
        // flip the top bit and so always change the byte.
        target[at] = random() % 2 == 0 ? static_cast<uint8_t>(random()) : target[at] ^ 0x80;
      }
      // One round in eight also cuts the table short, to anything from 0 bytes to one less than
      // its size.
      if (random() % 8 == 0) dbf.resize(random() % dbf.size());
      WriteBytes(Dbf(), dbf);
      WriteBytes(Dbt(), dbt);
      SCOPED_TRACE("round " + std::to_string(round));
      std::ostringstream sink;
      int status = dbftool::Check(table, false, sink);
      EXPECT_TRUE(status == 0 || status == 1) << sink.str();
      status = dbftool::Check(table, true, sink);
      EXPECT_TRUE(status == 0 || status == 1) << sink.str();
      dbftool::TableFiles files;
      dbftool::OpenTableFiles(table, platform::open_mode::kRead | platform::open_mode::kDenyNone,
                              files);
      dbftool::TableScan scan;
      dbftool::ScanTable(files, scan);
      dbftool::CloseTableFiles(files);
      // Asks the scan itself, since the status of the repair can rightly be 1 when unrepairable
      // damage is left.
      EXPECT_EQ(scan.RepairableProblems(), 0) << sink.str();
    }
  }
}

// ------------------------------------------------------------------------ pack

TEST_F(CheckPackTest, PackRemovesDeletedRecordsAndKeepsTheOtherMemosInBothFormats) {
  for (bool memo83 : {false, true}) {
    SCOPED_TRACE(memo83 ? "83h" : "8Bh");
    for (const std::string& e : Entries()) fs::remove(dir_ / e);
    MakeFixture(memo83);
    const bool peer = HaveDbfread();
    const std::string peerBefore = peer ? PeerRead() : "";
    ProcessResult before = Run({"dump", "t"});
    ProcessResult r = Run({"pack", "t"});
    ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    // Five blocks were the header, 1, 2-3 and 4. Block 4 held the memo of the deleted record 3, so
    // four remain.
    EXPECT_EQ(r.Out,
              "T.DBF: packed: 3 records kept, 1 deleted ones removed; T.DBT: 5 blocks before, 4 "
              "now\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"T.DBF", "T.DBT"}));
    // The kept memos need blocks 1 (record 1) and 2-3 (record 2): header + 3 blocks.
    EXPECT_EQ(fs::file_size(Dbt()), 4u * 512);
    EXPECT_EQ(fs::file_size(Dbf()), static_cast<uintmax_t>(RecordAt(4) + 1));
    std::vector<std::string> old = LinesOf(before.Out), now = LinesOf(Run({"dump", "t"}).Out);
    ASSERT_EQ(now.size(), 3u);
    // Compares only from "memos" to the end of the line, leaving out whatever the dump prints
    // before it.
    auto memos = [](const std::string& line) { return line.substr(line.find("\"memos\"")); };
    EXPECT_EQ(memos(now[0]), memos(old[0]));
    EXPECT_EQ(memos(now[1]), memos(old[1]));
    // The dump lists deleted records too, so the old record 4 is old[3]; with record 3 gone it has
    // moved up to now[2].
    EXPECT_EQ(memos(now[2]), memos(old[3]));
    EXPECT_NE(now[2].find("\"NAME\":\"delta     \""), std::string::npos);
    EXPECT_EQ(Run({"check", "t"}).ExitCode, 0);
    if (peer) {
      // The peer skips deleted records, so pack must not change what it reads.
      EXPECT_EQ(PeerRead(), peerBefore);
    }
  }
}

// A memo file whose header says blocks of 2048 bytes (dBASE IV's SET BLOCKSIZE TO 4): append
// writes its memos in such blocks, check finds them whole, pack copies the kept ones block for
// block and the memos read the same afterwards.
TEST_F(CheckPackTest, PackKeepsTheMemosOfAFileOfLargerBlocks) {
  ASSERT_EQ(Run({"create", "T", "NAME:C:10", "NOTE:M"}).ExitCode, 0);
  Bytes header = testsupport::ReadBytes(Dbt());
  header[20] = 0x00;
  header[21] = 0x08;  // 2048
  WriteBytes(Dbt(), header);
  const std::string input =
      "{\"fields\":{\"NAME\":\"a\"},\"memos\":{\"NOTE\":\"" + std::string(3000, 'a') +
      "\"}}\n"
      "{\"fields\":{\"NAME\":\"b\"},\"memos\":{\"NOTE\":\"bee\"},\"deleted\":true}\n"
      "{\"fields\":{\"NAME\":\"c\"},\"memos\":{\"NOTE\":\"" +
      std::string(5000, 'c') + "\"}}\n";
  ASSERT_EQ(testsupport::RunProcess(DBFTOOL_EXE, {"append", "t"}, dir_.Path(), input).ExitCode, 0);
  // header, 2 blocks for a, 1 for b, 3 for c
  EXPECT_EQ(fs::file_size(Dbt()), 7u * 2048);
  EXPECT_EQ(LinesOf(Run({"check", "t"}).Out), std::vector<std::string>{"T.DBF: clean"});
  std::vector<std::string> before = LinesOf(Run({"dump", "t"}).Out);
  ProcessResult r = Run({"pack", "t"});
  ASSERT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(r.Out,
            "T.DBF: packed: 2 records kept, 1 deleted ones removed; T.DBT: 7 blocks before, 6 "
            "now\n");
  EXPECT_EQ(fs::file_size(Dbt()), 6u * 2048);
  Bytes packed = testsupport::ReadBytes(Dbt());
  EXPECT_EQ(packed[20], 0x00);
  EXPECT_EQ(packed[21], 0x08);
  std::vector<std::string> after = LinesOf(Run({"dump", "t"}).Out);
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), 2u);
  auto memos = [](const std::string& line) { return line.substr(line.find("\"memos\"")); };
  EXPECT_EQ(memos(after[0]), memos(before[0]));
  EXPECT_EQ(memos(after[1]), memos(before[2]));
  EXPECT_EQ(LinesOf(Run({"check", "t"}).Out), std::vector<std::string>{"T.DBF: clean"});
}

// Names longer than a short string's inline room are held on the heap: check and pack of such a
// table give every byte back (the sanitizer build's leak check runs on each program) and exit 0.
TEST_F(CheckPackTest, CheckAndPackOfATableWithALongNameEndCleanly) {
  const std::string name = "a_table_with_a_rather_long_name";
  ASSERT_EQ(Run({"create", name, "NAME:C:10", "NOTE:M"}).ExitCode, 0);
  ASSERT_EQ(testsupport::RunProcess(DBFTOOL_EXE, {"append", name}, dir_.Path(),
                                    "{\"fields\":{\"NAME\":\"a\"},\"memos\":{\"NOTE\":\"m\"},"
                                    "\"deleted\":true}\n{\"fields\":{\"NAME\":\"b\"}}\n")
                .ExitCode,
            0);
  for (const char* command : {"check", "pack", "check"}) {
    SCOPED_TRACE(command);
    ProcessResult r = Run({command, name});
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    EXPECT_EQ(r.Err, "");
  }
  EXPECT_EQ(Run({"dump", name, "--format", "csv"}).Out, "NAME,NOTE\r\nb,\r\n");
}

TEST_F(CheckPackTest, PackRefusesADamagedTableAndChangesNothing) {
  MakeFixture(false);
  Bytes dbf = testsupport::ReadBytes(Dbf());
  // Record 4 now claims block 2, which belongs to record 2. Check calls this unrepairable, and
  // pack has to refuse it as well.
  PutText(dbf, RecordAt(4) + kNoteOffset, "         2");
  WriteBytes(Dbf(), dbf);
  Bytes dbt = testsupport::ReadBytes(Dbt());
  ProcessResult r = Run({"pack", "t"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Out.find("T.DBF: damaged, not packed"), std::string::npos) << r.Out;
  EXPECT_EQ(testsupport::ReadBytes(Dbf()), dbf);
  EXPECT_EQ(testsupport::ReadBytes(Dbt()), dbt);
  // The exact list also shows that the refused pack left no work files behind.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"T.DBF", "T.DBT"}));
}

// `dbftool pack t --pause-at STEP`, started and held at that step: the constructor returns once
// the pack has said it has reached it (the handshake is its line on standard error); Kill ends it
// there with SIGKILL, Resume lets it go on and collects how it ended.
class PausedPack {
 public:
  PausedPack(const std::string& dir, const std::string& step) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execl(DBFTOOL_EXE, DBFTOOL_EXE, "pack", "t", "--pause-at", step.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    out_ = out[0];
    err_ = err[0];
    std::string said;
    char c = 0;
    while (said.find('\n') == std::string::npos && read(err_, &c, 1) == 1) said.push_back(c);
    EXPECT_EQ(said, "dbftool: pack paused at " + step + "\n");
  }
  ~PausedPack() {
    if (pid_ > 0) Kill();
  }
  PausedPack(const PausedPack&) = delete;
  PausedPack& operator=(const PausedPack&) = delete;

  void Kill() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    pid_ = -1;
    for (int fd : {input_, out_, err_}) close(fd);
  }

  ProcessResult Resume() {
    close(input_);
    ProcessResult r;
    r.Out = ReadAll(out_);
    r.Err = ReadAll(err_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(out_);
    close(err_);
    return r;
  }

 private:
  static std::string ReadAll(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }
  pid_t pid_ = -1;
  int input_ = -1, out_ = -1, err_ = -1;
};

void KillPackAt(const std::string& dir, const std::string& step) {
  PausedPack(dir, step).Kill();
}

TEST_F(CheckPackTest, ASigkillAtEachStepOfPackLeavesTheOldTableOrTheNewOneWhole) {
  struct Step {
    const char* Name;
    bool NewTable;  // the pack had passed its commit point
  };
  const std::vector<Step> steps = {{"memo-written", false},
                                   {"written", false},
                                   {"table-moved", true},
                                   {"memo-replaced", true},
                                   {"table-replaced", true}};
  for (bool memo83 : {false, true}) {
    // The new table, for comparison: a pack that was not interrupted.
    for (const std::string& e : Entries()) fs::remove(dir_ / e);
    MakeFixture(memo83);
    const std::string oldDump = Run({"dump", "t"}).Out;
    ASSERT_EQ(Run({"pack", "t"}).ExitCode, 0);
    const std::string newDump = Run({"dump", "t"}).Out;
    ASSERT_NE(oldDump, newDump);
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.Name) + (memo83 ? " (83h)" : " (8Bh)"));
      for (const std::string& e : Entries()) fs::remove(dir_ / e);
      MakeFixture(memo83);
      KillPackAt(dir_.Path(), step.Name);
      ProcessResult check = Run({"check", "t"});
      EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
      EXPECT_EQ(LinesOf(check.Out), std::vector<std::string>{"T.DBF: clean"}) << check.Out;
      EXPECT_NE(check.Err.find("interrupted pack"), std::string::npos) << check.Err;
      EXPECT_EQ(Run({"dump", "t"}).Out, step.NewTable ? newDump : oldDump);
      EXPECT_EQ(Entries(), (std::vector<std::string>{"T.DBF", "T.DBT"}));
    }
  }
  // A table without a memo file has one step.
  for (const std::string& e : Entries()) fs::remove(dir_ / e);
  MakePlainFixture();
  const std::string oldDump = Run({"dump", "t"}).Out;
  KillPackAt(dir_.Path(), "written");
  EXPECT_EQ(Run({"check", "t"}).ExitCode, 0);
  EXPECT_EQ(Run({"dump", "t"}).Out, oldDump);
  EXPECT_EQ(Entries(), std::vector<std::string>{"T.DBF"});
}

// Starts dbftool with `args` in `dir`, its standard input a pipe kept in `input`, its standard
// error a pipe kept in `errors`, its standard output thrown away; answers its process id.
pid_t StartDbftool(const std::string& dir, const std::vector<std::string>& args, int& input,
                   int& errors) {
  int in[2], err[2];
  if (pipe(in) != 0 || pipe(err) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(err[1], 2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    for (int fd : {in[0], in[1], err[0], err[1], null}) close(fd);
    testsupport::ExecInChild(DBFTOOL_EXE, args, dir);
  }
  close(in[0]);
  close(err[1]);
  input = in[1];
  errors = err[0];
  return pid;
}

// Reads `fd` to its end.
std::string ReadAll(int fd) {
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  return text;
}

int ExitStatusOf(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// check --repair started while a pack holds the table, and let through as the pack puts its new
// files in place: the repair may be refused while the pack holds the table, and must otherwise work
// on the table and the memo file that the names give once it gets them (the packed ones), never on
// the old table file renamed away, whose memo links would make it take the new memo file's live
// memos for free blocks. The pack stops after writing its new files until the repair has reached
// the table (inotify reports its first open).
TEST_F(CheckPackTest, ARepairStartedDuringAPackLeavesThePackedMemosWhole) {
  for (bool memo83 : {false, true}) {
    for (const std::string& e : Entries()) fs::remove(dir_ / e);
    MakeFixture(memo83);
    ASSERT_EQ(Run({"pack", "t"}).ExitCode, 0);
    const std::string packed = Run({"dump", "t"}).Out;
    int granted = 0;
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE("round " + std::to_string(round) + (memo83 ? " (83h)" : " (8Bh)"));
      for (const std::string& e : Entries()) fs::remove(dir_ / e);
      MakeFixture(memo83);
      int packIn = -1, packErr = -1;
      pid_t pack =
          StartDbftool(dir_.Path(), {"pack", "t", "--pause-at", "written"}, packIn, packErr);
      ASSERT_GT(pack, 0);
      std::string said;
      char buf[256];
      for (ssize_t n;
           said.find('\n') == std::string::npos && (n = read(packErr, buf, sizeof buf)) > 0;) {
        said.append(buf, static_cast<std::size_t>(n));
      }
      ASSERT_EQ(said, "dbftool: pack paused at written\n");
      int watch = inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(inotify_add_watch(watch, Dbf().c_str(), IN_OPEN), 0);
      int repairIn = -1, repairErr = -1;
      pid_t repair = StartDbftool(dir_.Path(), {"check", "t", "--repair"}, repairIn, repairErr);
      ASSERT_GT(repair, 0);
      alignas(inotify_event) char event[sizeof(inotify_event) + 256];
      EXPECT_GT(read(watch, event, sizeof event), 0);
      close(watch);
      close(packIn);  // the pack goes on
      EXPECT_EQ(ExitStatusOf(pack), 0) << ReadAll(packErr);
      close(packErr);
      close(repairIn);
      std::string repairSaid = ReadAll(repairErr);
      close(repairErr);
      // The repair got the packed table, or was refused while the pack held it (one line).
      int repaired = ExitStatusOf(repair);
      if (repaired == 32) {
        EXPECT_EQ(repairSaid,
                  "dbftool: T.DBF: run-time error 32 (sharing violation): another program has the "
                  "table open (this open wants it for reading and writing, alone)\n");
      } else {
        EXPECT_EQ(repaired, 0) << repairSaid;
        ++granted;
      }
      ProcessResult dump = Run({"dump", "t"});
      EXPECT_EQ(dump.ExitCode, 0) << dump.Err;
      EXPECT_EQ(dump.Out, packed);
      ProcessResult check = Run({"check", "t"});
      EXPECT_EQ(check.ExitCode, 0) << check.Out << check.Err;
      EXPECT_EQ(LinesOf(check.Out), std::vector<std::string>{"T.DBF: clean"}) << check.Out;
      if (HasFailure()) return;
    }
    std::printf("%s: the repair got the table in %d of 20 rounds\n", memo83 ? "83h" : "8Bh",
                granted);
  }
}

}  // namespace

namespace {

// ------------------------------------------------------------------------ pack: failures

TEST(PackFailureTest, EachStageSaysWhatStateTheTableIsIn) {
  const struct {
    dbftool::PackStage Stage;
    int Status;
    const char* Says;  // empty: nothing is said
  } cases[] = {
      {dbftool::PackStage::kIdle, 0, ""},
      {dbftool::PackStage::kWriting, 101, "T.DBF: not packed: the table is as it was"},
      {dbftool::PackStage::kForward, 101,
       "T.DBF: the pack stopped past its commit point: the old table is T.DBF.pack-old, the "
       "packed one T.DBF.pack-new; the next open of the table (by any program) finishes the "
       "pack"},
      {dbftool::PackStage::kFinal, dbftool::kPackedNotCommitted,
       "T.DBF: packed, but its last step failed: the packed table is in place and whole, its "
       "directory entry may not be on disk yet"},
      {dbftool::PackStage::kDone, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Stage));
    dbftool::PackFailure failure = dbftool::DescribePackFailure(c.Stage, "T.DBF");
    EXPECT_EQ(failure.Status, c.Status);
    if (*c.Says == 0) {
      EXPECT_EQ(failure.Message, "");
    } else {
      EXPECT_EQ(failure.Message.rfind(c.Says, 0), 0u) << failure.Message;
    }
  }
}

// Real faults at the steps of a pack, made while it is held at a step: a rename refused before
// the commit point, after it, and the removal of the old table file refused once the packed one
// is in place. Each says in one line what it failed at and what state the table is in, with the
// status of a failed write or, for the last, of a pack done but not confirmed on disk; the next
// open then finds the old table or the packed one whole.
TEST_F(CheckPackTest, AFailedStepOfPackSaysTheStateOfTheTableAndTheNextOpenMendsIt) {
  struct Case {
    const char* Label;
    bool Memo;
    const char* Step;
    const char* Fault;  // a file made read-only, or created in the pack's way
    bool Create;
    int Status;
    const char* Cause;
    const char* State;
    bool Packed;  // what the next open finds
  };
  const Case cases[] = {
      {"the commit point's rename", true, "written", "T.DBF.pack-old", true, 101,
       "T.DBF: renaming to T.DBF.pack-old failed (5 file access denied)",
       "T.DBF: not packed: the table is as it was", false},
      {"the memo file's rename", true, "written", "T.DBT", false, 101,
       "T.DBT.pack-new: renaming to T.DBT failed (5 file access denied)",
       "T.DBF: the pack stopped past its commit point", true},
      {"the removal of the old table file", true, "table-replaced", "T.DBF.pack-old", false,
       dbftool::kPackedNotCommitted,
       "T.DBF.pack-old: removing the old table file failed (5 file access denied)",
       "T.DBF: packed, but its last step failed", true},
      {"the one rename of a table without memos", false, "written", "T.DBF", false, 101,
       "T.DBF.pack-new: renaming to T.DBF failed (5 file access denied)",
       "T.DBF: not packed: the table is as it was", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    for (const std::string& e : Entries()) fs::remove(dir_ / e);
    if (c.Memo) {
      MakeFixture(false);
    } else {
      MakePlainFixture();
    }
    const std::vector<std::string> files = Entries();
    const std::string oldDump = Run({"dump", "t"}).Out;
    ProcessResult r;
    {
      PausedPack pack(dir_.Path(), c.Step);
      const std::string fault = dir_ / c.Fault;
      if (c.Create) testsupport::WriteText(fault, "");
      fs::permissions(fault, fs::perms::owner_write, fs::perm_options::remove);
      r = pack.Resume();
      fs::permissions(fault, fs::perms::owner_write, fs::perm_options::add);
    }
    EXPECT_EQ(r.ExitCode, c.Status) << r.Out << r.Err;
    // One line: the file, the run-time error of a failed write (none when the pack is done),
    // what failed, then the state of the table.
    std::string cause = c.Cause;
    const std::size_t afterName = cause.find(": ") + 2;
    if (c.Status == 101) cause.insert(afterName, "run-time error 101 (disk write error): ");
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_EQ(r.Err.rfind(std::string("dbftool: ") + cause + "; " + c.State, 0), 0u) << r.Err;
    EXPECT_EQ(r.Out.find(": packed: ") != std::string::npos,
              c.Status == dbftool::kPackedNotCommitted)
        << r.Out;
    if (c.Status == 101) {
      EXPECT_NE(r.Err.find("run-time error 101 (disk write error)"), std::string::npos) << r.Err;
    } else {
      EXPECT_EQ(r.Err.find("run-time error"), std::string::npos) << r.Err;
    }
    ProcessResult next = Run({"dump", "t"});
    EXPECT_EQ(next.ExitCode, 0) << next.Err;
    EXPECT_NE(next.Err.find("interrupted pack"), std::string::npos) << next.Err;
    EXPECT_EQ(next.Out == oldDump, !c.Packed) << next.Out;
    EXPECT_EQ(Entries(), files);
  }
}

// ------------------------------------------------------------------------ pack: recovery

// A pack killed at each of its steps is finished or undone by the engine's own open, before any
// dbftool command has run: a program of the engine (catalog, any other) finds the table whole,
// with its memos.
TEST_F(CheckPackTest, TheEnginesOpenFinishesOrUndoesAnInterruptedPack) {
  const struct {
    const char* Step;
    bool Packed;
  } steps[] = {{"memo-written", false},
               {"written", false},
               {"table-moved", true},
               {"memo-replaced", true},
               {"table-replaced", true}};
  for (bool memo83 : {false, true}) {
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string(step.Step) + (memo83 ? " (83h)" : " (8Bh)"));
      for (const std::string& e : Entries()) fs::remove(dir_ / e);
      MakeFixture(memo83);
      KillPackAt(dir_.Path(), step.Step);
      testsupport::RecordingTable t(dir_ / "t");
      EXPECT_TRUE(t.Errors.empty());
      EXPECT_EQ(Entries(), (std::vector<std::string>{"T.DBF", "T.DBT"}));
      ASSERT_NE(t.Memo(), nullptr);
      t.OpenTable();
      EXPECT_EQ(t.RecordCount(), step.Packed ? 3 : 4);
      t.GoTo(1);
      EXPECT_EQ(t.GetTextByName("NAME"), "alpha     ");
      EXPECT_EQ(t.LoadMemoBytes("NOTE").substr(0, 10), "first memo");
      t.GoTo(2);
      EXPECT_EQ(t.LoadMemoBytes("NOTE").substr(0, 700), std::string(700, 'x'));
      t.GoTo(step.Packed ? 3 : 4);
      EXPECT_EQ(t.GetTextByName("NAME"), "delta     ");
      EXPECT_TRUE(t.Errors.empty());
    }
  }
}

// While a pack is past its commit point, an open through the engine finds the table held (32),
// not missing; a second pack is refused the same way; the first then ends with one packed
// table. Two packs started at once end with one packed table and no file lost or left over.
TEST_F(CheckPackTest, TwoPacksAtOnceEndWithOnePackedTable) {
  MakeFixture(false);
  ASSERT_EQ(Run({"pack", "t"}).ExitCode, 0);
  const std::string packed = Run({"dump", "t"}).Out;
  for (const std::string& e : Entries()) fs::remove(dir_ / e);
  MakeFixture(false);
  {
    PausedPack first(dir_.Path(), "table-moved");
    {
      testsupport::RecordingTable t(dir_ / "t");
      EXPECT_EQ(t.Errors, (testsupport::ErrorList{{32, 1204}}));
    }
    ProcessResult second = Run({"pack", "t"});
    EXPECT_EQ(second.ExitCode, 32) << second.Out << second.Err;
    EXPECT_NE(second.Err.find("run-time error 32 (sharing violation)"), std::string::npos)
        << second.Err;
    ProcessResult r = first.Resume();
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
  }
  EXPECT_EQ(Run({"dump", "t"}).Out, packed);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"T.DBF", "T.DBT"}));

  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    for (const std::string& e : Entries()) fs::remove(dir_ / e);
    MakeFixture(false);
    testsupport::RunningProcess a(DBFTOOL_EXE, {"pack", "t"}, dir_.Path());
    testsupport::RunningProcess b(DBFTOOL_EXE, {"pack", "t"}, dir_.Path());
    a.CloseInput();
    b.CloseInput();
    std::optional<ProcessResult> ra = a.Wait(std::chrono::seconds(60));
    std::optional<ProcessResult> rb = b.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(ra && rb);
    for (const ProcessResult* r : {&*ra, &*rb}) {
      EXPECT_TRUE(r->ExitCode == 0 || r->ExitCode == 32) << r->ExitCode << r->Out << r->Err;
    }
    EXPECT_TRUE(ra->ExitCode == 0 || rb->ExitCode == 0);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"T.DBF", "T.DBT"}));
    EXPECT_EQ(Run({"dump", "t"}).Out, packed);
  }
}

}  // namespace

namespace {

// Leftovers of a pack that cannot be removed beside a whole table (here a read-only file, which
// is not deleted) are said, and the command goes on with the table; a later open removes them.
TEST_F(CheckPackTest, LeftoversThatCannotBeRemovedBesideAWholeTableDoNotStopACommand) {
  MakeFixture(false);
  const std::string oldDump = Run({"dump", "t"}).Out;
  KillPackAt(dir_.Path(), "written");
  const std::string leftover = dir_ / "T.DBF.pack-new";
  fs::permissions(leftover, fs::perms::owner_write, fs::perm_options::remove);
  ProcessResult r = Run({"dump", "t"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, oldDump);
  EXPECT_NE(r.Err.find("could not remove what an interrupted pack left (5 file access denied)"),
            std::string::npos)
      << r.Err;
  fs::permissions(leftover, fs::perms::owner_write, fs::perm_options::add);
  r = Run({"dump", "t"});
  EXPECT_EQ(r.Out, oldDump);
  EXPECT_NE(r.Err.find("removed what an interrupted pack left"), std::string::npos) << r.Err;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"T.DBF", "T.DBT"}));
}

}  // namespace
