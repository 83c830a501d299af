/*
 * Checks a dBASE-style table and its memo file, prints what is inconsistent and, on request,
 * repairs it. Check opens the files, chooses the code page for the table's text, and scans; the
 * resulting TableScan feeds the printed lines, the exit status and the repair. Repair reads
 * nothing itself: it acts on the flags and positions the scan recorded, so that scan must describe
 * the files as they stand. After a repair a second, fresh scan decides the outcome. The open
 * handles in TableFiles are shared by every step and closed when Check ends.
 */
#include "dbftool/check_command.h"

#include <cstdio>
#include <ostream>
#include <vector>

#include "dbftool/table_encoding.h"
#include "dbftool/table_scan.h"
#include "engine/base/byte_coding.h"
#include "engine/base/scope_exit.h"
#include "engine/convert/code_pages.h"
#include "engine/table/dbf_table.h"
#include "engine/table/table_format.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace dbftool {
namespace {

void PrintFindings(const TableScan& scan, std::ostream& out) {
  for (const Finding& f : scan.Findings) {
    out << f.File << ": " << f.Where << ": " << (f.Warning ? "warning: " : "") << f.What << '\n';
  }
}

void PrintSummary(const TableFiles& files, const TableScan& scan, const char* when,
                  std::ostream& out) {
  out << files.DbfName << ": " << when;
  int problems = scan.Problems();
  // Warnings do not count as problems, so a table may be both clean and warned about: "T.DBF:
  // clean, 1 warning".
  if (problems == 0) {
    out << "clean";
  } else {
    out << problems << (problems == 1 ? " problem" : " problems");
    int repairable = scan.RepairableProblems();
    // The hint belongs to the scan before a repair; the summary afterwards passes a label in
    // `when` and leaves it out.
    if (repairable > 0 && *when == 0) out << " (" << repairable << " mended by --repair)";
  }
  int warnings = scan.Warnings();
  if (warnings > 0) out << ", " << warnings << (warnings == 1 ? " warning" : " warnings");
  out << '\n';
}

// Handle 0 stands for a file that is not open, such as the memo file of a table without memos.
void Commit(platform::FileHandle handle, const std::string& name) {
  if (handle != 0) CommitFile(handle, name);
}

// Builds the free list of the second block format anew: every run of blocks that no record uses
// becomes a free run, in file order; the list ends at the file's end block.
void RebuildFreeList(const TableFiles& files, const TableScan& scan, std::ostream& out) {
  struct Run {
    int64_t First, Length;
  };
  std::vector<Run> runs;
  // Block 0 holds the memo file's header, so the search for free blocks starts at 1.
  for (int64_t k = 1; k < scan.MemoBlocks; ++k) {
    if (scan.BlockOwner[static_cast<std::size_t>(k)] > 0) continue;
    int64_t last = k;
    while (last + 1 < scan.MemoBlocks && scan.BlockOwner[static_cast<std::size_t>(last + 1)] <= 0) {
      ++last;
    }
    // With 7 blocks and only 1 to 4 owned, k is 5 and last becomes 6, which gives the run {5, 2}.
    runs.push_back({k, last - k + 1});
    k = last;
  }
  int64_t freeBlocks = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::vector<uint8_t> entry(8);
    // Each run links to the start of the next one, and the last links to the block count: in a
    // file of 7 blocks the run at 5 gets the link 7.
    int64_t next = i + 1 < runs.size() ? runs[i + 1].First : scan.MemoBlocks;
    engine::PutU32(entry.data(), static_cast<uint32_t>(next));
    engine::PutU32(entry.data() + 4, static_cast<uint32_t>(runs[i].Length));
    // Only the first 8 bytes of a run's first block are written, link then length; the other bytes
    // of the run stay as they are.
    WriteRange(files.Dbt, files.DbtName, static_cast<uint64_t>(runs[i].First * files.MemoBlockSize),
               entry);
    freeBlocks += runs[i].Length;
  }
  std::vector<uint8_t> head(4);
  // With no free run the head is the block count itself, the same value that ends the list. It is
  // written after the runs it leads to.
  engine::PutU32(head.data(),
                 static_cast<uint32_t>(runs.empty() ? scan.MemoBlocks : runs[0].First));
  WriteRange(files.Dbt, files.DbtName, 0, head);
  out << "repaired " << files.DbtName << ": header: built the free list anew from the blocks no "
      << "record uses: " << runs.size() << (runs.size() == 1 ? " run, " : " runs, ") << freeBlocks
      << (freeBlocks == 1 ? " block" : " blocks") << '\n';
}

void Repair(const TableFiles& files, const TableScan& scan, std::ostream& out) {
  const std::string& dbf = files.DbfName;
  // Four records of 26 bytes after a 129-byte header end at byte 233. If 5 torn bytes follow, the
  // file is cut from 238 to 233 bytes and the mark is written at 233. If only the mark is missing,
  // nothing is cut and the write adds it.
  if (scan.TailWrong) {
    int64_t size = scan.DbfSize;
    if (size > scan.DataEnd) {
      int rc = platform::TruncateFile(files.Dbf, static_cast<uint64_t>(scan.DataEnd));
      if (rc != platform::dos::kOk) platform::RunError(rc, dbf);
      out << "repaired " << dbf << ": byte " << scan.DataEnd << ": cut off the "
          << (size - scan.DataEnd) << " bytes after record " << scan.Records << '\n';
    }
    WriteRange(files.Dbf, dbf, static_cast<uint64_t>(scan.DataEnd),
               {engine::table_format::kEndMark});
    out << "repaired " << dbf << ": byte " << scan.DataEnd << ": wrote the end mark 1Ah\n";
  }
  // The limit is tested before the count is narrowed to the 32 bits that the header has for it at
  // byte 4.
  if (scan.CountWrong && scan.Records <= engine::DbfTable::kMaxRecords) {
    std::vector<uint8_t> count(4);
    engine::PutU32(count.data(), static_cast<uint32_t>(scan.Records));
    WriteRange(files.Dbf, dbf, 4, count);
    out << "repaired " << dbf << ": header: record count " << scan.HeaderCount << " set to "
        << scan.Records << '\n';
  }
  // RebuildFreeList indexes BlockOwner by block number, so it must not run when the scan left that
  // map empty.
  if (files.Dbt != 0 && scan.MemoSecond && scan.FreeListWrong && !scan.BlockOwner.empty()) {
    RebuildFreeList(files, scan, out);
  }
  // The first format has no free list to rebuild, just this one number at the start of the memo
  // file.
  if (files.Dbt != 0 && !scan.MemoSecond && scan.NextFreeWrong &&
      scan.NextFreeWanted <= 0x7FFFFFFF) {
    std::vector<uint8_t> next(4);
    engine::PutU32(next.data(), static_cast<uint32_t>(scan.NextFreeWanted));
    WriteRange(files.Dbt, files.DbtName, 0, next);
    out << "repaired " << files.DbtName << ": header: next free block " << scan.MemoHead
        << " set to " << scan.NextFreeWanted << '\n';
  }
  Commit(files.Dbt, files.DbtName);
  Commit(files.Dbf, dbf);
}

}  // namespace

namespace {

// The code page of the table's text, made the current table text (437 when the .cpg file names
// none known); what is doubtful about it is a warning of `code`.
std::vector<Finding> UseCodePage(const TableFiles& files, const std::string& encoding) {
  const std::vector<uint8_t> header = ReadRange(files.Dbf, files.DbfName, 0, 32);
  const TableCodePage page =
      FindTableCodePage(files.DbfName, header[engine::table_format::kLanguageDriverAt], encoding);
  SetTableText(page.Page != nullptr ? *page.Page : engine::Cp437Page());
  std::vector<Finding> findings;
  char id[8];
  std::snprintf(id, sizeof id, "%02Xh", page.Driver);
  if (page.Page == nullptr) {
    // Keeps the slash: "data/T.DBF" gives "data/". Without a slash, find_last_of answers npos,
    // adding 1 wraps it to 0, and the directory is empty.
    const std::string dir = files.DbfName.substr(0, files.DbfName.find_last_of('/') + 1);
    findings.push_back({dir + page.CpgName, "first line",
                        "names the code page \"" + page.CpgText +
                            "\", which dbftool does not know: the text is read as code page 437",
                        true, false});
  } else if (page.Source == TableCodePage::From::Assumed &&
             page.Driver != engine::kNoLanguageDriver) {
    // Reached when the driver byte is set but no page was found for it; a table whose byte says it
    // has no driver gets no warning.
    findings.push_back({files.DbfName, "byte 29",
                        std::string("language driver ") + id +
                            " names no code page known here: the text is read as code page 437",
                        true, false});
  }
  return findings;
}

// The page findings go in front after the scan, so they are printed first. Both scans of a repair
// can take the same list, because Repair changes neither the language driver nor the .cpg file.
void ScanWithCodePage(const TableFiles& files, const std::vector<Finding>& pageFindings,
                      TableScan& scan) {
  ScanTable(files, scan);
  scan.Findings.insert(scan.Findings.begin(), pageFindings.begin(), pageFindings.end());
}

}  // namespace

int Check(const std::string& table, bool repair, std::ostream& out, const std::string& extension,
          const std::string& encoding) {
  using namespace platform::open_mode;
  TableFiles files;
  // Declared after `files`, so it runs before `files` is destroyed, on every return below.
  engine::ScopeExit closer([&files] { CloseTableFiles(files); });
  // A check only reads, beside any station; a repair holds the table alone: no other handle may
  // have it open, and no other station may hold a lock of it.
  OpenTableFiles(table, repair ? (kReadWrite | kDenyAll) : (kRead | kDenyNone), files, extension);
  // Remembers whether the lock was really obtained, so that the exits release only a lock this
  // call holds.
  bool locked = false;
  if (repair) {
    int rc = platform::LockRegion(files.Dbf, engine::DbfTable::kLockBase,
                                  engine::DbfTable::kTableLockLength);
    // A lock held by another station is reported as access denied, before anything is scanned or
    // written.
    if (rc == platform::dos::kLockViolation) {
      platform::RunError(platform::dos::kAccessDenied, files.DbfName);
    }
    locked = rc == platform::dos::kOk;
  }
  const std::vector<Finding> pageFindings = UseCodePage(files, encoding);
  TableScan scan;
  ScanWithCodePage(files, pageFindings, scan);
  PrintFindings(scan, out);
  PrintSummary(files, scan, "", out);
  // With nothing to mend, a repair ends here like a plain check, without writing to the files.
  if (!repair || scan.RepairableProblems() == 0) {
    if (locked) {
      (void)platform::UnlockRegion(files.Dbf, engine::DbfTable::kLockBase,
                                   engine::DbfTable::kTableLockLength);  // closing releases it too
    }
    return scan.Problems() == 0 ? kCheckClean : kCheckDamaged;
  }
  Repair(files, scan, out);
  // A new TableScan, since the first still holds the findings and sizes from before the repair.
  // Problems that could not be mended show up again here and make the status kCheckDamaged.
  TableScan after;
  ScanWithCodePage(files, pageFindings, after);
  PrintFindings(after, out);
  PrintSummary(files, after, "after repair: ", out);
  if (locked) {
    (void)platform::UnlockRegion(files.Dbf, engine::DbfTable::kLockBase,
                                 engine::DbfTable::kTableLockLength);  // closing releases it too
  }
  return after.Problems() == 0 ? kCheckClean : kCheckDamaged;
}

}  // namespace dbftool
