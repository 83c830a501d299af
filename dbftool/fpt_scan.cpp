/*
 * Checks a memo file's block structure against the references that a table's records hold,
 * returning the header's figures and pushing a finding for what is wrong. The header comes first,
 * because a block number has no place in the file without a block size. Each reference is then
 * bounded by the file length, and one that passes becomes a Span. A last sweep over the sorted
 * spans finds memos that overlap or reach the next free block.
 */
#include "dbftool/fpt_scan.h"

#include <algorithm>

#include "engine/memo/fpt_memo_file.h"
#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/runtime.h"

namespace dbftool {
namespace {

constexpr int64_t kMemoHeader = 8;
// As the writer's bound (engine/memo/fpt_memo_file.cpp): a next free block past the end of the
// file by more than this is damage.
constexpr int64_t kMaxHoleBytes = int64_t{1} << 20;
// Findings of one kind beyond this many are summed up in one line.
constexpr std::size_t kLinesPerKind = 50;

// Big-endian; at + 3 must be a valid index, as there is no check here.
uint32_t BigU32(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | static_cast<uint32_t>(b[at + 3]);
}

std::string Where(const FptReference& ref) {
  return "record " + std::to_string(ref.Record) + ", field " + platform::Cp437ToUtf8(ref.Field);
}

// Half-open: with blocks of 64, a memo of 100 bytes at block 8 runs from 8 to 10. Ref points into
// the caller's vector, so that vector must outlive the spans.
struct Span {
  int64_t First = 0;  // block
  int64_t End = 0;    // the block after its last
  const FptReference* Ref = nullptr;
};

}  // namespace

FptScan ScanFptFile(platform::FileHandle handle, const std::string& name,
                    const std::string& dbfName, const std::vector<FptReference>& references,
                    std::vector<Finding>& findings) {
  FptScan scan;
  int rc = platform::FileLength(handle, scan.FileSize);
  if (rc != platform::dos::kOk) platform::RunError(rc, name);
  auto add = [&](const std::string& file, const std::string& where, const std::string& what) {
    findings.push_back(Finding{file, where, what, false, false});
  };
  if (scan.FileSize < 8) {
    add(name, "header",
        "a memo file of " + std::to_string(scan.FileSize) + " bytes has no header (8 bytes)");
    return scan;
  }
  const std::vector<uint8_t> header = ReadRange(handle, name, 0, 8);
  scan.NextFree = BigU32(header, 0);
  scan.BlockSize = static_cast<uint16_t>(header[6] << 8 | header[7]);
  // Has to return before the divisions by the block size below.
  if (scan.BlockSize == 0) {
    add(name, "header", "block size 0: no memo can be found");
    return scan;
  }
  // Held in 64 bits so that a 32-bit block number times a 16-bit block size cannot overflow.
  const int64_t bs = scan.BlockSize;
  const int64_t first = (engine::kFptHeaderSize + bs - 1) / bs;
  const int64_t fileBlocks = (scan.FileSize + bs - 1) / bs;
  const int64_t nextAt = static_cast<int64_t>(scan.NextFree) * bs;
  if (scan.NextFree < first) {
    add(name, "header",
        "the next free block " + std::to_string(scan.NextFree) + " lies inside the header (" +
            std::to_string(first) + " blocks of " + std::to_string(bs) + " bytes)");
  } else if (nextAt > scan.FileSize + kMaxHoleBytes) {
    add(name, "header",
        "the next free block " + std::to_string(scan.NextFree) +
            " lies far past the end of "
            "the file (" +
            std::to_string(fileBlocks) + " blocks)");
  }

  std::vector<Span> spans;
  std::size_t outside = 0;
  for (const FptReference& ref : references) {
    const std::string at = "block " + std::to_string(ref.Block);
    auto report = [&](const std::string& what) {
      // Counts on past the limit, so that the summary line can tell how many were left out.
      if (++outside <= kLinesPerKind) add(dbfName, Where(ref), at + " " + what);
    };
    if (ref.Block < first) {
      report("lies inside the memo file's header");
      continue;
    }
    const int64_t offset = ref.Block * bs;
    // The memo's own header must fit in the file before it is read for the length.
    if (offset + kMemoHeader > scan.FileSize) {
      report("lies past the end of the memo file (" + std::to_string(fileBlocks) + " blocks)");
      continue;
    }
    const std::vector<uint8_t> memo = ReadRange(handle, name, static_cast<uint64_t>(offset), 8);
    const int64_t length = BigU32(memo, 4);
    // Compared in bytes, not whole blocks: a file that ends right after its last memo's text
    // passes.
    if (offset + kMemoHeader + length > scan.FileSize) {
      report("holds a memo of " + std::to_string(length) +
             " bytes that runs past the end of "
             "the memo file");
      continue;
    }
    // Rounded up: (8 + 100 + 63) / 64 gives 2 blocks.
    const int64_t blocks = (kMemoHeader + length + bs - 1) / bs;
    spans.push_back({ref.Block, ref.Block + blocks, &ref});
    scan.UsedBlocks += blocks;
  }
  if (outside > kLinesPerKind) {
    add(dbfName, "memo references",
        std::to_string(outside - kLinesPerKind) + " more memos that lie outside the memo file");
  }

  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.First < b.First; });
  std::size_t shared = 0;
  std::size_t inFree = 0;
  int64_t reach = 0;
  const Span* reacher = nullptr;
  // With spans sorted by first block, one pass is enough. The farthest end so far is kept, not the
  // previous span's, so a short memo inside a long one does not hide a later overlap with the long
  // one.
  for (const Span& s : spans) {
    if (reacher != nullptr && s.First < reach && ++shared <= kLinesPerKind) {
      add(dbfName, Where(*s.Ref),
          "its memo at block " + std::to_string(s.First) + " shares blocks with the memo of " +
              Where(*reacher->Ref));
    }
    if (s.End > reach) {
      reach = s.End;
      reacher = &s;
    }
    // Skipped when the next free block lies inside the header, which is already reported and would
    // make every memo a finding. An end equal to the next free block is in order, since End is
    // exclusive.
    if (scan.NextFree >= first && s.End > static_cast<int64_t>(scan.NextFree) &&
        ++inFree <= kLinesPerKind) {
      add(dbfName, Where(*s.Ref),
          "its memo at block " + std::to_string(s.First) +
              " reaches the memo file's next free "
              "block " +
              std::to_string(scan.NextFree) + ", where the next memo is written");
    }
  }
  if (shared > kLinesPerKind) {
    add(dbfName, "memo references",
        std::to_string(shared - kLinesPerKind) + " more memos that share blocks");
  }
  if (inFree > kLinesPerKind) {
    add(dbfName, "memo references",
        std::to_string(inFree - kLinesPerKind) + " more memos at or past the next free block");
  }
  return scan;
}

}  // namespace dbftool
