// dbftool check TABLE [--repair]: reads a table file and its memo file whole and reports every
// inconsistency, one line each: "FILE: WHERE: WHAT" (a warning about content the engine reads
// anyway says "warning:" before WHAT), then one summary line. With --repair, under the table held
// exclusively (opened deny all, the whole-table lock taken), it mends what can be mended without
// guessing: the header's record count, the end mark, a torn last record (cut off), the memo
// file's free space (the free list of the second block format built anew from the blocks no
// record uses; the next free block of the first format set past every used block). Each change is
// one line "repaired FILE: WHERE: WHAT"; then the table is checked again and what is left is
// reported.
#pragma once

#include <iosfwd>
#include <string>

namespace dbftool {

// Exit status of check: 0 clean (warnings allowed), 1 something is wrong (after a repair: what
// the repair could not mend).
inline constexpr int kCheckClean = 0;
inline constexpr int kCheckDamaged = 1;

// `encoding` is the value of --encoding (empty: the table's code page is found as
// dbftool/table_encoding.h says); a text that is no text of the page is a warning.
int Check(const std::string& table, bool repair, std::ostream& out,
          const std::string& extension = ".DBF", const std::string& encoding = "");

}  // namespace dbftool
