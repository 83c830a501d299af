#include "dbftool/pack_command.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <ostream>

#include "dbftool/table_scan.h"
#include "engine/base/byte_coding.h"
#include "engine/base/scope_exit.h"
#include "engine/table/dbf_table.h"
#include "engine/table/pack_recovery.h"
#include "engine/table/table_format.h"
#include "platform/clock.h"
#include "platform/dos_errors.h"
#include "platform/error_texts.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/runtime.h"

namespace dbftool {
namespace {

const std::string kNewSuffix = engine::kPackNewSuffix;
const std::string kOldSuffix = engine::kPackOldSuffix;
// Bytes of records read at a time, which bounds the memory a large table needs.
constexpr std::size_t kRecordChunk = 1 << 20;

// Any result but "not found" counts as existing, so a file that cannot be opened because another
// handle denies it is still seen.
bool Exists(const std::string& name) {
  platform::FileHandle handle = 0;
  int rc =
      platform::OpenFile(name, platform::open_mode::kRead | platform::open_mode::kDenyNone, handle);
  if (rc == platform::dos::kOk) (void)platform::CloseFile(handle);  // only looked at
  return rc != platform::dos::kFileNotFound && rc != platform::dos::kPathNotFound;
}

// True when another handle holds the file in a mode that excludes a reader: a pack at work.
bool HeldByPack(const std::string& name) {
  platform::FileHandle handle = 0;
  int rc =
      platform::OpenFile(name, platform::open_mode::kRead | platform::open_mode::kDenyNone, handle);
  if (rc == platform::dos::kOk) (void)platform::CloseFile(handle);  // only looked at
  return rc == platform::dos::kSharingViolation;
}

// "A.DBF" gives ".", "/A.DBF" gives "/" and "data/A.DBF" gives "data".
std::string DirectoryOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void Must(int rc, const std::string& name) {
  if (rc != platform::dos::kOk) platform::RunError(rc, name);
}

std::string CodeText(int code) {
  const char* text = platform::RegisteredErrorTexts().Find(code);
  return std::to_string(code) + (text != nullptr ? std::string(" ") + text : std::string());
}

// A rename or a directory commit of the pack that failed: the run-time error of a failed write,
// its line naming the cause; the pack's exit procedure adds to that line what state the table
// is in.
void MustWrite(int rc, const std::string& what, const std::string& name) {
  if (rc == platform::dos::kOk) return;
  platform::ErrorSubject about(name, what + " failed (" + CodeText(rc) + ")");
  platform::RunError(platform::dos::kDiskWriteError);
}

void CommitDir(const std::string& file) {
  MustWrite(platform::CommitDirectory(DirectoryOf(file)), "committing the directory",
            DirectoryOf(file));
}

// Holds the pack at the named step until standard input ends; whatever is read is dropped. An
// empty pauseAt matches no step.
void Pause(const std::string& step, const std::string& pauseAt) {
  if (step != pauseAt) return;
  std::cerr << "dbftool: pack paused at " << step << std::endl;
  char buf[256];
  std::size_t got = 0;
  do {
    Must(platform::ReadStandardInput(buf, sizeof buf, got), "standard input");
  } while (got > 0);
}

// A new file written from the start, committed and closed by Finish.
class NewFile {
 public:
  explicit NewFile(std::string name) : name_(std::move(name)) {
    Must(platform::CreateFile(name_, handle_), name_);
  }
  ~NewFile() {
    if (handle_ != 0) (void)platform::CloseFile(handle_);  // a failed pack: the file is a leftover
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void Append(const std::vector<uint8_t>& bytes) {
    // size_ is both the length so far and the offset of the next write, and grows only after the
    // write.
    WriteRange(handle_, name_, static_cast<uint64_t>(size_), bytes);
    size_ += static_cast<int64_t>(bytes.size());
  }
  void Finish() {
    CommitFile(handle_, name_);
    Must(platform::CloseFile(handle_), name_);
    // 0 marks the handle as closed, so the destructor does not close it a second time.
    handle_ = 0;
  }
  const std::string& Name() const { return name_; }
  int64_t Size() const { return size_; }

 private:
  std::string name_;
  platform::FileHandle handle_ = 0;
  int64_t size_ = 0;
};

}  // namespace

void RecoverInterruptedPack(const std::string& table, std::ostream& log) {
  engine::PackRecoveryResult result = engine::RecoverInterruptedPack(table);
  const std::string dbf = platform::ResolveName(table + ".DBF");
  switch (result.Outcome) {
    case engine::PackRecovery::kLeftoversRemoved:
      if (result.Code != platform::dos::kOk) {
        // The table in place is whole: the leftovers stay for a later open to remove.
        log << "dbftool: " << result.Name << ": could not remove what an interrupted pack left ("
            << CodeText(result.Code) << ")\n";
        return;
      }
      log << "dbftool: " << dbf << ": removed what an interrupted pack left\n";
      break;
    case engine::PackRecovery::kPutBack:
      log << "dbftool: " << dbf << ": put back the table of an interrupted pack\n";
      break;
    case engine::PackRecovery::kFinished:
      log << "dbftool: " << dbf << ": finished an interrupted pack\n";
      break;
    case engine::PackRecovery::kPackAtWork:
      // A pack at work past its commit point: no table file until it has put the new one in.
      if (!Exists(dbf)) platform::RunError(platform::dos::kSharingViolation, dbf);
      break;
    case engine::PackRecovery::kNothing:
      break;
  }
  if (result.Code != platform::dos::kOk) {
    platform::ErrorSubject about(
        result.Name, "finishing an interrupted pack failed (" + CodeText(result.Code) + ")");
    platform::RunError(platform::dos::kDiskWriteError);
  }
}

PackFailure DescribePackFailure(PackStage stage, const std::string& dbf) {
  switch (stage) {
    case PackStage::kIdle:
    case PackStage::kDone:
      break;
    case PackStage::kWriting:
      return {platform::dos::kDiskWriteError,
              dbf +
                  ": not packed: the table is as it was (the next open removes what the pack "
                  "wrote beside it)"};
    case PackStage::kForward:
      return {platform::dos::kDiskWriteError,
              dbf + ": the pack stopped past its commit point: the old table is " + dbf +
                  kOldSuffix + ", the packed one " + dbf + kNewSuffix +
                  "; the next open of the table (by any program) finishes the pack"};
    case PackStage::kFinal:
      return {kPackedNotCommitted,
              dbf +
                  ": packed, but its last step failed: the packed table is in place and "
                  "whole, its directory entry may not be on disk yet"};
  }
  return {0, std::string()};
}

PackProgress& PackState() {
  static PackProgress state;
  return state;
}

void PackProgress::Reset() {
  *this = PackProgress{};
}

int Pack(const std::string& table, const std::string& pauseAt, std::ostream& out,
         const std::string& extension) {
  using namespace platform::open_mode;
  TableFiles files;
  engine::ScopeExit closer([&files] { CloseTableFiles(files); });
  OpenTableFiles(table, kReadWrite | kDenyAll, files, extension);
  int rc = platform::LockRegion(files.Dbf, engine::DbfTable::kLockBase,
                                engine::DbfTable::kTableLockLength);
  if (rc == platform::dos::kLockViolation) {
    platform::RunError(platform::dos::kAccessDenied, files.DbfName);
  }
  // Another pack that has put its table in place and not yet removed the old one, or that did
  // so while this open waited for it: the file opened is then no longer the table.
  if (HeldByPack(files.DbfName + kOldSuffix) || !platform::StillNamed(files.Dbf, files.DbfName) ||
      (files.Dbt != 0 && !platform::StillNamed(files.Dbt, files.DbtName))) {
    platform::RunError(platform::dos::kSharingViolation, files.DbfName);
  }
  TableScan scan;
  ScanTable(files, scan);
  if (scan.Problems() > 0) {
    for (const Finding& f : scan.Findings) {
      if (!f.Warning) out << f.File << ": " << f.Where << ": " << f.What << '\n';
    }
    out << files.DbfName << ": damaged, not packed (dbftool check --repair mends what it can)\n";
    return kPackRefused;
  }
  const bool withMemo = files.Dbt != 0;
  // Whatever ends the program from here on (a failed write, a signal), its state is said.
  PackProgress& progress = PackState();
  progress.Table = files.DbfName;
  progress.Stage = PackStage::kWriting;
  if (!progress.Reporting) {
    progress.Reporting = true;
    platform::InstallExitProcedure([] {
      PackProgress& state = PackState();
      PackFailure failure = DescribePackFailure(state.Stage, state.Table);
      if (!failure.Message.empty()) platform::AddToErrorLine(failure.Message);
    });
  }

  // The new memo numbers, in record order: each kept memo right after the one before.
  std::vector<int64_t> newBlock(scan.Memos.size(), 0);
  int64_t nextBlock = 1;
  for (std::size_t i = 0; i < scan.Memos.size(); ++i) {
    if (scan.Memos[i].Deleted) continue;
    newBlock[i] = nextBlock;
    nextBlock += scan.Memos[i].Blocks;
  }

  // 1. The new table file.
  NewFile dbfOut(files.DbfName + kNewSuffix);
  std::vector<uint8_t> header = ReadRange(files.Dbf, files.DbfName, 0, scan.HeaderLength);
  platform::CalendarDate today = platform::Today();
  engine::table_format::WriteHeaderDate(header, today.Year, today.Month, today.Day);
  engine::PutU32(header.data() + engine::table_format::kRecordCountAt,
                 static_cast<uint32_t>(scan.Records - scan.Deleted));
  dbfOut.Append(header);
  std::size_t memo = 0;  // the next entry of scan.Memos
  const std::size_t perChunk = std::max<std::size_t>(1, kRecordChunk / scan.RecordLength);
  for (int64_t first = 1; first <= scan.Records; first += static_cast<int64_t>(perChunk)) {
    platform::CheckSignals();
    int64_t n = std::min<int64_t>(static_cast<int64_t>(perChunk), scan.Records - first + 1);
    std::vector<uint8_t> chunk =
        ReadRange(files.Dbf, files.DbfName,
                  static_cast<uint64_t>(scan.HeaderLength + (first - 1) * scan.RecordLength),
                  static_cast<std::size_t>(n * scan.RecordLength));
    std::vector<uint8_t> kept;
    kept.reserve(chunk.size());
    for (int64_t k = 0; k < n; ++k) {
      int64_t record = first + k;
      uint8_t* r = chunk.data() + k * scan.RecordLength;
      for (; memo < scan.Memos.size() && scan.Memos[memo].Record == record; ++memo) {
        if (r[0] == '*') continue;
        const ScannedField& f = scan.Fields[static_cast<std::size_t>(scan.Memos[memo].Field)];
        char text[32];
        std::snprintf(text, sizeof text, "%*lld", f.Width, static_cast<long long>(newBlock[memo]));
        std::copy_n(text, f.Width, r + f.Offset);
      }
      if (r[0] != '*') kept.insert(kept.end(), r, r + scan.RecordLength);
    }
    if (!kept.empty()) dbfOut.Append(kept);
  }
  dbfOut.Append({engine::table_format::kEndMark});
  dbfOut.Finish();

  // The new memo file: the old header with the new end, then the kept memos' blocks.
  std::string newDbtName;
  if (withMemo) {
    NewFile dbtOut(files.DbtName + kNewSuffix);
    newDbtName = dbtOut.Name();
    std::vector<uint8_t> block0 =
        ReadRange(files.Dbt, files.DbtName, 0, static_cast<std::size_t>(files.MemoBlockSize), 0);
    engine::PutU32(block0.data(), static_cast<uint32_t>(nextBlock));
    dbtOut.Append(block0);
    Pause("memo-written", pauseAt);
    for (std::size_t i = 0; i < scan.Memos.size(); ++i) {
      const MemoReference& ref = scan.Memos[i];
      if (ref.Deleted) continue;
      platform::CheckSignals();
      dbtOut.Append(ReadRange(files.Dbt, files.DbtName,
                              static_cast<uint64_t>(ref.Block * files.MemoBlockSize),
                              static_cast<std::size_t>(ref.Blocks * files.MemoBlockSize), 0));
    }
    dbtOut.Finish();
  }
  CommitDir(files.DbfName);
  Pause("written", pauseAt);

  // From the last rename on, the packed table is in place: a failure says so and is no
  // run-time error; the status tells that the pack is not confirmed on disk.
  std::string unconfirmed;
  auto finalStep = [&unconfirmed](int stepRc, const std::string& what, const std::string& name) {
    if (stepRc == platform::dos::kOk || !unconfirmed.empty()) return;
    unconfirmed = name + ": " + what + " failed (" + CodeText(stepRc) + ")";
  };
  const std::string newDbfName = files.DbfName + kNewSuffix;
  const std::string directory = DirectoryOf(files.DbfName);
  if (!withMemo) {
    MustWrite(platform::ReplaceFile(newDbfName, files.DbfName), "renaming to " + files.DbfName,
              newDbfName);
    progress.Stage = PackStage::kFinal;
    finalStep(platform::CommitDirectory(directory), "committing the directory", directory);
  } else {
    const std::string oldDbfName = files.DbfName + kOldSuffix;
    // 2. The commit point: from here on the table file is absent until the new one is in place.
    MustWrite(platform::RenameFile(files.DbfName, oldDbfName), "renaming to " + oldDbfName,
              files.DbfName);
    progress.Stage = PackStage::kForward;
    CommitDir(files.DbfName);
    Pause("table-moved", pauseAt);
    // 3., 4.
    MustWrite(platform::ReplaceFile(newDbtName, files.DbtName), "renaming to " + files.DbtName,
              newDbtName);
    CommitDir(files.DbtName);
    Pause("memo-replaced", pauseAt);
    MustWrite(platform::RenameFile(newDbfName, files.DbfName), "renaming to " + files.DbfName,
              newDbfName);
    progress.Stage = PackStage::kFinal;
    finalStep(platform::CommitDirectory(directory), "committing the directory", directory);
    Pause("table-replaced", pauseAt);
    // 5. The old table file is deleted while it is still held, so that no other pack or
    // recovery finds it unheld beside the new one; then the old files are released.
    int removed = platform::DeleteFile(oldDbfName);
    finalStep(removed == platform::dos::kFileNotFound ? platform::dos::kOk : removed,
              "removing the old table file", oldDbfName);
    CloseTableFiles(files);
    finalStep(platform::CommitDirectory(directory), "committing the directory", directory);
  }
  progress.Stage = PackStage::kDone;
  out << files.DbfName << ": packed: " << (scan.Records - scan.Deleted) << " records kept, "
      << scan.Deleted << " deleted ones removed";
  if (withMemo) {
    out << "; " << files.DbtName << ": " << scan.MemoBlocks << " blocks before, " << nextBlock
        << " now";
  }
  out << '\n';
  if (!unconfirmed.empty()) {
    PackFailure failure = DescribePackFailure(PackStage::kFinal, files.DbfName);
    platform::ReportOnExit(unconfirmed + "; " + failure.Message);
    return failure.Status;
  }
  return 0;
}

}  // namespace dbftool
