// TableScan: reads a table file and its memo file byte by byte, without the engine's open (which
// refuses a damaged header), and lists every inconsistency it finds. Shared by `check` (which
// reports and mends) and `pack` (which refuses a damaged table and copies the memos it keeps).
//
// The scan trusts nothing it reads: every offset, count and link is checked against the file's
// size before it is used, every walk is bounded by the number of blocks or records the file can
// hold, so a damaged file gives findings, never a crash or a hang. The only run-time errors are
// those of the operating system (a file that cannot be opened or read).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/foxpro_record.h"

#include "platform/files.h"

namespace dbftool {

// One inconsistency: where it is and what is wrong, one line of `check`.
struct Finding {
  std::string File;   // the file it is in, as the operating system spells it
  std::string Where;  // "header", "record 7, field NOTE", "block 12", ...
  std::string What;
  bool Warning = false;     // about content that the engine reads anyway (a non-number in N)
  bool Repairable = false;  // `check --repair` mends it without guessing
};

// A field as its descriptor gives it, with its place in the record.
struct ScannedField {
  std::string Name;
  char Type = 'C';
  int Width = 0;
  int Decimals = 0;
  int Offset = 0;  // in the record, the deletion flag being byte 0
};

// The memo that a memo field of a record names.
struct MemoReference {
  int64_t Record = 0;
  int Field = 0;       // index into Fields
  int64_t Block = 0;   // the first block (0: none)
  int64_t Blocks = 0;  // the blocks it takes, 0 when it is no readable memo
  bool Deleted = false;
};

// The two files of a table, open. The handles belong to the caller.
struct TableFiles {
  std::string Table;    // the name without extension, as given
  std::string DbfName;  // as the operating system spells it
  std::string DbtName;  // the memo file's name (resolved); empty when the table has none
  platform::FileHandle Dbf = 0;
  platform::FileHandle Dbt = 0;  // 0: no memo file (none expected, or missing)
  bool MemoExpected = false;     // the version byte says the table has a memo file
  // A FoxPro-family table (F5h, 30h, 31h, 32h): its .FPT, when there is one. Never a .DBT: the
  // memo operations of the .DBT (pack's copy, repairs) never see it.
  std::string FptName;
  platform::FileHandle Fpt = 0;
  // The memo file's block size: 512, or in the second block format what its header's bytes
  // 20-21 give (0 there: 512); 0 when the header gives a size out of range (the scan reports it).
  int64_t MemoBlockSize = 512;
  uint16_t HeaderBlockSize = 0;  // bytes 20-21 as the memo file holds them
};

// Opens the table file and, when its version byte names one, the memo file, both with `mode`
// (platform::open_mode). A table file that cannot be opened is a run-time error naming it; a
// missing memo file is not (the scan reports it), any other failure to open it is. A missing
// table file is named `table` + `extension`, the spelling the user typed (nosuch.dbf).
void OpenTableFiles(const std::string& table, uint8_t mode, TableFiles& files,
                    const std::string& extension = ".DBF");
void CloseTableFiles(TableFiles& files);

struct TableScan {
  // What the scan read.
  int64_t DbfSize = 0;
  uint8_t Version = 0;
  // The memo file is in the second block format (8Bh, 84h, 8Ch), not the first (83h).
  bool MemoSecond = false;
  bool Dbase7 = false;       // 48-byte descriptors from byte 68 (04h, 8Ch)
  uint32_t HeaderCount = 0;  // the record count in the header
  uint16_t HeaderLength = 0;
  uint16_t RecordLength = 0;
  std::vector<ScannedField> Fields;
  bool RecordsReadable = false;  // header length and record length locate the records
  bool FieldsUsable = false;     // the fields lie inside the record
  int64_t Records = 0;           // complete records in the file
  int64_t DataEnd = 0;           // the byte after the last complete record
  int64_t Deleted = 0;           // records flagged deleted

  // The memo file.
  bool MemoPresent = false;
  int64_t DbtSize = 0;
  int64_t MemoBlocks = 0;  // blocks that hold at least one byte of the file
  uint32_t MemoHead = 0;   // header bytes 0-3: next free block (83h) or free list head (8Bh)
  std::vector<MemoReference> Memos;
  // Per block: 0 neither used nor free, > 0 the first record that uses it, < 0 free (minus the
  // first block of its run). Block 0 is the header.
  std::vector<int64_t> BlockOwner;

  // What --repair can mend.
  bool CountWrong = false;
  bool TailWrong = false;      // no end mark, a wrong byte there or a torn record after DataEnd
  bool FreeListWrong = false;  // 8Bh: the free list must be built anew from the unused blocks
  // 8Bh: the free list ends at this block, inside the file, where a memo starts (a writer stopped
  // between a memo at the end of the file and the list's end moved past it): the blocks from here
  // on that no record uses are the free space at the end; 0 when the list ends as it should.
  int64_t FreeTailFrom = 0;
  bool NextFreeWrong = false;  // 83h: the next free block must be set past every used block
  int64_t NextFreeWanted = 0;

  std::vector<Finding> Findings;

  // A FoxPro-family table: its fields by kind (built from the descriptors), null otherwise.
  std::shared_ptr<const engine::FoxProRecord> FoxPro;
  // FoxPro memo fields whose memo is in the .FPT, for the .FPT's scan.
  struct FoxProMemo {
    int64_t Record = 0;
    std::string Field;
    int64_t Block = 0;
  };
  std::vector<FoxProMemo> FptMemos;

  int Problems() const;
  int Warnings() const;
  int RepairableProblems() const;
};

// Reads both files whole and fills `scan`.
void ScanTable(const TableFiles& files, TableScan& scan);

// Number of blocks a memo of the second block format takes: its length (text + 8) div the block
// size + 1.
int64_t BlocksOfLength(uint32_t length, int64_t blockSize);

// Reads `count` bytes at `offset`, bytes past the end of the file as `fill`. A failed read is a
// run-time error naming `name`.
std::vector<uint8_t> ReadRange(platform::FileHandle handle, const std::string& name,
                               uint64_t offset, std::size_t count, uint8_t fill = 0);
// Writes all of `bytes` at `offset`; anything short is a run-time error (101) naming `name`.
void WriteRange(platform::FileHandle handle, const std::string& name, uint64_t offset,
                const std::vector<uint8_t>& bytes);
// Commits what was written through `handle` to disk; data that could not be committed is a
// run-time error (101) naming `name`, as a short write is.
void CommitFile(platform::FileHandle handle, const std::string& name);

}  // namespace dbftool
