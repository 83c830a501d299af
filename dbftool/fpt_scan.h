// FptScan: the structure of a FoxPro memo file (.FPT, engine/memo/fpt_memo_file.h) checked
// against the memos the table's records link, for `check`: the header (its block size, its next
// free block), every linked memo inside the file, no two memos sharing a block, no linked memo
// at or past the next free block (where the next memo is written). Reads through the handle
// with bounds on everything: a damaged file gives findings, never a crash or a hang.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbftool/table_scan.h"
#include "platform/files.h"

namespace dbftool {

// A memo that a memo field of a record links.
struct FptReference {
  int64_t Record = 0;
  std::string Field;  // its name, for the finding's place
  int64_t Block = 0;  // not 0
};

struct FptScan {
  int64_t FileSize = 0;
  uint16_t BlockSize = 0;  // 0 when the header holds none
  uint32_t NextFree = 0;
  int64_t UsedBlocks = 0;  // blocks of the memos read, headers included
};

// Scans the .FPT open as `handle` (`name` as spelled on disk; `dbfName` the table's, where a
// reference that leads nowhere is reported). Each finding goes to `findings`.
FptScan ScanFptFile(platform::FileHandle handle, const std::string& name,
                    const std::string& dbfName, const std::vector<FptReference>& references,
                    std::vector<Finding>& findings);

}  // namespace dbftool
