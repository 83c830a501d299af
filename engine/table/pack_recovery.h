// The recovery of an interrupted pack, which every open of a table runs first (DbfTable's
// constructor), whichever program opens it: as a database replays its journal on the next open.
//
// A pack (dbftool pack) writes the packed table beside the old one and puts it in place by
// renames, in an order that a crash at any point leaves the old table or the new one whole:
//   1. NAME.DBF.pack-new and NAME.DBT.pack-new written and committed, the directory committed;
//   2. NAME.DBF renamed NAME.DBF.pack-old: the commit point, from here on the pack goes forward;
//   3. NAME.DBT.pack-new renamed over NAME.DBT;
//   4. NAME.DBF.pack-new renamed NAME.DBF;
//   5. NAME.DBF.pack-old deleted (while the pack still holds it), then the old files closed.
// (A table without a memo file: NAME.DBF.pack-new renamed over NAME.DBF, one step.) Between 2 and
// 4 no NAME.DBF exists, so no program reads the new memo file through the old table or the old
// memo file through the new one.
//
// Exclusion: a pack holds the table file it started from (NAME.DBF, then NAME.DBF.pack-old)
// opened deny-all until its step 5; the recovery that carries a pack forward holds
// NAME.DBF.pack-old deny-all while it renames, and the one that removes leftovers beside a whole
// NAME.DBF holds that file open (deny none), which keeps a new pack from starting meanwhile. So
// two programs that open the table at once never both act, and neither acts while a pack runs.
#pragma once

#include <string>

namespace engine {

// The suffixes of a pack's files, after the table file's or memo file's own name.
inline constexpr const char* kPackNewSuffix = ".pack-new";
inline constexpr const char* kPackOldSuffix = ".pack-old";

enum class PackRecovery {
  kNothing,           // no pack left anything of this table
  kLeftoversRemoved,  // the table was whole; what a pack left beside it is deleted
  kPutBack,           // the new table file was gone: the old table is back in place
  kFinished,          // the pack had passed its commit point: its last steps are done now
  kPackAtWork,        // a pack (or another program's recovery) holds the files: nothing done
};

struct PackRecoveryResult {
  PackRecovery Outcome = PackRecovery::kNothing;
  int Code = 0;      // 0, or the DOS code of the step that failed (the files are as it left them)
  std::string Name;  // the file that step was about
};

// Finishes or undoes a pack of `table` (a path without extension) that ended before its last
// step, from the files it left (above). Waits a little (about a second at most) for another
// program's recovery of the same table to end; a pack still at work is left alone.
PackRecoveryResult RecoverInterruptedPack(const std::string& table);

}  // namespace engine
