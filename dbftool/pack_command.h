// dbftool pack TABLE: removes the deleted records and writes the memo file anew with only the
// memos of the records kept, block after block, under the table held exclusively (opened deny
// all, the whole-table lock taken). A table that check finds damaged is not packed.
//
// The new table file and memo file are written under temporary names beside the old ones, both
// committed to disk, then put in place by renames in an order that a crash at any point leaves
// either the old table or the new one whole (doc/formats.md, "Pack"):
//   1. NAME.DBF.pack-new and NAME.DBT.pack-new written and committed, the directory committed;
//   2. NAME.DBF renamed NAME.DBF.pack-old: the commit point, from here on the pack goes forward;
//   3. NAME.DBT.pack-new renamed over NAME.DBT;
//   4. NAME.DBF.pack-new renamed NAME.DBF;
//   5. NAME.DBF.pack-old deleted.
// (A table without a memo file: NAME.DBF.pack-new renamed over NAME.DBF, one step.) Between 2 and
// 4 the table file is absent, so no program reads the new memo file through the old table or the
// old memo file through the new one; RecoverInterruptedPack finishes such a pack, and every
// dbftool command calls it before it opens a table.
#pragma once

#include <iosfwd>
#include <string>

namespace dbftool {

// Exit status of a pack refused because the table is damaged (nothing is changed then).
inline constexpr int kPackRefused = 1;

// Packs the table; `pauseAt` (a hidden option for tests) names a step at which the pack stops
// and waits for the end of its standard input: "written" (after 1), "table-moved" (after 2),
// "memo-replaced" (after 3), "table-replaced" (after 4), "memo-written" (the new memo file is
// half written: its header is, its memos are not). Answers the exit status: 0 packed.
int Pack(const std::string& table, const std::string& pauseAt, std::ostream& out);

// Completes or undoes a pack of `table` that ended before its last step, from the files it left:
// NAME.DBF present: the pack had not reached its commit point, or had finished it; the leftovers
// of the pack are deleted. NAME.DBF absent, NAME.DBF.pack-old present: the pack is carried on from
// step 3 or 4. Nothing is done while the files are held by a pack still running. Says what it did
// on `log`, one line.
void RecoverInterruptedPack(const std::string& table, std::ostream& log);

}  // namespace dbftool
