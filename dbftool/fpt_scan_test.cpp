/*
 * Builds small memo files in memory, damages them in one way per case and compares the findings of
 * ScanFptFile with the exact lines expected. File lays out the header and memos, PutBig writes or
 * later overwrites single numbers in them, and the test body writes the bytes to a temporary
 * directory and scans them through a real file handle.
 */
#include "dbftool/fpt_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/memo/fpt_memo_file.h"
#include "platform/files.h"
#include "testsupport/test_support.h"

namespace dbftool {
namespace {

using Bytes = std::vector<uint8_t>;

// Grows the buffer with zeros when the number would end past it, so a memo can be placed beyond
// the present end.
void PutBig(Bytes& b, std::size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A file of block size 64: memos of `length` bytes at the blocks given, the next free block
// `next`.
Bytes File(uint32_t next, const std::vector<std::pair<uint32_t, uint32_t>>& memos) {
  Bytes b = engine::NewFptHeader(64);
  PutBig(b, 0, next);
  for (const auto& [block, length] : memos) {
    const std::size_t at = static_cast<std::size_t>(block) * 64;
    PutBig(b, at, 1);
    PutBig(b, at + 4, length);
    // Fills up to the end of the memo's last block: 100 bytes at block 8 give (512 + 8 + 100 + 63)
    // / 64 * 64 = 640. The max keeps a memo listed later from shortening the file.
    b.resize(std::max(b.size(), (at + 8 + length + 63) / 64 * 64), 'x');
  }
  return b;
}

// Each damage of an .FPT found, in the words `check` prints; a sound file finds nothing.
TEST(FptScan, FindsEveryDamage) {
  struct Case {
    const char* Name;
    Bytes File;
    std::vector<int64_t> Linked;  // records 1, 2, ... link these blocks
    std::vector<std::string> Found;
  };
  Bytes zeroBlockSize = File(8, {});
  // Bytes 6 and 7 are the block size in the header.
  zeroBlockSize[6] = zeroBlockSize[7] = 0;
  Bytes lengthPast = File(10, {{8, 100}});
  // Overwrites the length of the memo at block 8. The file stays at 640 bytes, while 512 + 8 + 200
  // = 720 is past its end.
  PutBig(lengthPast, 8 * 64 + 4, 200);
  // In the overlapping case the next free block 12 starts at byte 768 of a 640-byte file. That is
  // within the hole the scan allows, so the shared block is its one finding.
  const std::vector<Case> cases = {
      {"sound", File(11, {{8, 10}, {9, 100}}), {8, 9}, {}},
      {"sound, the last block short",
       [] {
         Bytes b = File(10, {{8, 100}});
         // Cuts the file to 620 bytes, right after the memo's text and inside block 9.
         b.resize(8 * 64 + 8 + 100);
         return b;
       }(),
       {8},
       {}},
      {"no header",
       Bytes(5, 0),
       {},
       {"t.fpt: header: a memo file of 5 bytes has no header (8 bytes)"}},
      {"block size 0", zeroBlockSize, {8}, {"t.fpt: header: block size 0: no memo can be found"}},
      {"next free inside the header",
       File(3, {{8, 10}}),
       {8},
       {"t.fpt: header: the next free block 3 lies inside the header (8 blocks of 64 bytes)"}},
      {"next free inside a memo",
       File(9, {{8, 100}}),
       {8},
       {"t.dbf: record 1, field NOTES: its memo at block 8 reaches the memo file's next free "
        "block 9, where the next memo is written"}},
      {"next free far past the end",
       File(100000, {{8, 10}}),
       {8},
       {"t.fpt: header: the next free block 100000 lies far past the end of the file (9 blocks)"}},
      {"a block inside the header",
       File(9, {{8, 10}}),
       {2},
       {"t.dbf: record 1, field NOTES: block 2 lies inside the memo file's header"}},
      {"a block past the end",
       File(9, {{8, 10}}),
       {9},
       {"t.dbf: record 1, field NOTES: block 9 lies past the end of the memo file (9 blocks)"}},
      {"a length past the end",
       lengthPast,
       {8},
       {"t.dbf: record 1, field NOTES: block 8 holds a memo of 200 bytes that runs past the end "
        "of the memo file"}},
      {"two records, one memo",
       File(10, {{8, 10}}),
       {8, 8},
       {"t.dbf: record 2, field NOTES: its memo at block 8 shares blocks with the memo of record "
        "1, field NOTES"}},
      {"overlapping memos",
       File(12, {{8, 100}, {9, 10}}),
       {8, 9},
       {"t.dbf: record 2, field NOTES: its memo at block 9 shares blocks with the memo of record "
        "1, field NOTES"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::TempDir dir;
    testsupport::WriteText(dir / "t.fpt", std::string(c.File.begin(), c.File.end()));
    platform::FileHandle h = 0;
    ASSERT_EQ(platform::OpenFile(dir / "t.fpt", platform::open_mode::kRead, h), 0);
    std::vector<FptReference> refs;
    // Record numbers start at 1, as the messages show them.
    for (std::size_t i = 0; i < c.Linked.size(); ++i) {
      refs.push_back({static_cast<int64_t>(i + 1), "NOTES", c.Linked[i]});
    }
    std::vector<Finding> findings;
    ScanFptFile(h, "t.fpt", "t.dbf", refs, findings);
    (void)platform::CloseFile(h);
    std::vector<std::string> lines;
    for (const Finding& f : findings) lines.push_back(f.File + ": " + f.Where + ": " + f.What);
    // Compares whole lists, so an extra finding or another order fails too.
    EXPECT_EQ(lines, c.Found);
  }
}

}  // namespace
}  // namespace dbftool
