// dbftool pack TABLE: removes the deleted records and writes the memo file anew with only the
// memos of the records kept, block after block, under the table held exclusively (opened deny
// all, the whole-table lock taken). A table that check finds damaged is not packed.
//
// The new table file and memo file are written under temporary names beside the old ones, both
// committed to disk, then put in place by renames in an order that a crash at any point leaves
// either the old table or the new one whole; the steps, and the recovery that every open of the
// table runs first (in any program of the engine), are in engine/table/pack_recovery.h.
//
// A write, rename or commit that fails is a run-time error 101 (disk write error), with a line
// that names the step and its cause and one that says the state of the table: before the commit
// point the table is as it was; past it the next open finishes the pack. A failure once the
// packed table is in place (the last directory commits, the removal of the old table file) is no
// run-time error: the pack is reported done, then the failure, and the status is
// kPackedNotCommitted.
#pragma once

#include <iosfwd>
#include <string>

namespace dbftool {

// Exit status of a pack refused because the table is damaged (nothing is changed then).
inline constexpr int kPackRefused = 1;
// Exit status of a pack that is done, the packed table in place and whole, but whose last step
// (a directory commit, the removal of the old table file) failed: its directory entry may not be
// on disk yet.
inline constexpr int kPackedNotCommitted = 66;

// How far a pack has come, for what a failure says.
enum class PackStage {
  kIdle,     // no pack has started
  kWriting,  // before the commit point: the table as it was
  kForward,  // past the commit point, before the packed table is in place
  kFinal,    // the packed table in place; its directory commits and the cleanup remain
  kDone,
};

// What a pack that stopped in `stage` ends with: the exit status (101, the run-time error of a
// failed write, or kPackedNotCommitted) and the line that says the state of the table `dbf`;
// status 0 and no line for kIdle and kDone.
struct PackFailure {
  int Status = 0;
  std::string Message;
};
PackFailure DescribePackFailure(PackStage stage, const std::string& dbf);

// The pack's module state: how far the running pack has come, for its exit procedure.
struct PackProgress {
  PackStage Stage = PackStage::kIdle;
  std::string Table;       // the table file, as the operating system spells it
  bool Reporting = false;  // the exit procedure that reports the stage is installed
  void Reset();
};
PackProgress& PackState();

// Packs the table; `pauseAt` (a hidden option for tests) names a step at which the pack stops
// and waits for the end of its standard input: "written" (after 1), "table-moved" (after 2),
// "memo-replaced" (after 3), "table-replaced" (after 4), "memo-written" (the new memo file is
// half written: its header is, its memos are not). Answers the exit status: 0 packed.
int Pack(const std::string& table, const std::string& pauseAt, std::ostream& out,
         const std::string& extension = ".DBF");

// Runs the engine's recovery of an interrupted pack of `table` (engine::RecoverInterruptedPack)
// and says what it did on `log`, one line. A step of it that failed is a run-time error 101,
// after a line that names the step and its cause; but leftovers that cannot be removed beside a
// whole table (a read-only directory) are only said, and the command goes on.
void RecoverInterruptedPack(const std::string& table, std::ostream& log);

}  // namespace dbftool
