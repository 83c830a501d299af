#include "engine/table/pack_recovery.h"

#include "platform/clock.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/names.h"

namespace engine {
namespace {

namespace dos = platform::dos;
using namespace platform::open_mode;

constexpr int kRounds = 200;  // tries to get the files from another program's recovery
constexpr unsigned kPauseMs = 5;

struct Names {
  std::string Dbf, OldDbf, NewDbf, NewDbt, Dbt;
};

bool Exists(const std::string& name) {
  platform::FileHandle handle = 0;
  int rc = platform::OpenFile(name, kRead | kDenyNone, handle);
  if (rc == dos::kOk) (void)platform::CloseFile(handle);  // only looked at
  return rc != dos::kFileNotFound && rc != dos::kPathNotFound;
}

// Another handle holds the file in a mode that excludes a reader: a pack or a recovery at work.
bool HeldExclusively(const std::string& name) {
  platform::FileHandle handle = 0;
  int rc = platform::OpenFile(name, kRead | kDenyNone, handle);
  if (rc == dos::kOk) (void)platform::CloseFile(handle);  // only looked at
  return rc == dos::kSharingViolation;
}

std::string DirectoryOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string WithoutSuffix(const std::string& name, const std::string& suffix) {
  return name.substr(0, name.size() - suffix.size());
}

// Runs the steps in order; the first that fails is kept and the rest are skipped.
class Steps {
 public:
  explicit Steps(PackRecoveryResult& result) : result_(result) {}
  void Do(int rc, const std::string& name) {
    if (result_.Code != dos::kOk || rc == dos::kOk) return;
    result_.Code = rc;
    result_.Name = name;
  }
  void Remove(const std::string& name) {
    int rc = result_.Code == dos::kOk ? platform::DeleteFile(name) : dos::kOk;
    Do(rc == dos::kFileNotFound ? dos::kOk : rc, name);
  }
  void Rename(const std::string& from, const std::string& to, bool replace) {
    if (result_.Code != dos::kOk) return;
    Do(replace ? platform::ReplaceFile(from, to) : platform::RenameFile(from, to), from);
  }
  void CommitDirectory(const std::string& file) {
    if (result_.Code != dos::kOk) return;
    Do(platform::CommitDirectory(DirectoryOf(file)), DirectoryOf(file));
  }

 private:
  PackRecoveryResult& result_;
};

// NAME.DBF is there: the pack had not reached its commit point, or had done its renames. Held
// open (deny none) while the leftovers go, so that no pack starts meanwhile.
// Answers false when NAME.DBF is gone meanwhile (a pack has just set it aside): look again.
bool RemoveLeftovers(const Names& n, PackRecoveryResult& result) {
  platform::FileHandle guard = 0;
  int rc = platform::OpenFile(n.Dbf, kRead | kDenyNone, guard);
  if (rc == dos::kFileNotFound || rc == dos::kPathNotFound) return false;
  if (rc == dos::kSharingViolation) {
    result = {PackRecovery::kPackAtWork, 0, {}};
    return true;
  }
  if (rc != dos::kOk) {
    result = {PackRecovery::kNothing, rc, n.Dbf};
    return true;
  }
  for (const std::string& name : {n.OldDbf, n.NewDbf, n.NewDbt}) {
    if (HeldExclusively(name)) {
      (void)platform::CloseFile(guard);  // only held
      result = {PackRecovery::kPackAtWork, 0, {}};
      return true;
    }
  }
  Steps steps(result);
  bool any = false;
  for (const std::string& name : {n.NewDbf, n.NewDbt, n.OldDbf}) {
    if (!Exists(name)) continue;  // removed meanwhile by another program's recovery
    any = true;
    steps.Remove(name);
  }
  if (any) {
    result.Outcome = PackRecovery::kLeftoversRemoved;
    steps.CommitDirectory(n.Dbf);
  }
  (void)platform::CloseFile(guard);  // only held
  return true;
}

// NAME.DBF is absent, NAME.DBF.pack-old held here deny-all: the pack is carried forward, or
// undone when its new table file is gone.
PackRecoveryResult CarryForward(const Names& n) {
  PackRecoveryResult result;
  Steps steps(result);
  const std::string dbf = WithoutSuffix(n.OldDbf, kPackOldSuffix);
  if (!Exists(n.NewDbf)) {
    result.Outcome = PackRecovery::kPutBack;
    steps.Rename(n.OldDbf, dbf, false);
    steps.Remove(n.NewDbt);
    steps.CommitDirectory(dbf);
    return result;
  }
  result.Outcome = PackRecovery::kFinished;
  if (Exists(n.NewDbt)) {
    steps.Rename(n.NewDbt, WithoutSuffix(n.NewDbt, kPackNewSuffix), true);
    steps.CommitDirectory(n.NewDbt);
  }
  steps.Rename(n.NewDbf, dbf, false);
  steps.CommitDirectory(dbf);
  steps.Remove(n.OldDbf);
  steps.CommitDirectory(dbf);
  return result;
}

}  // namespace

PackRecoveryResult RecoverInterruptedPack(const std::string& table) {
  for (int round = 0; round < kRounds; ++round) {
    Names n;
    n.Dbf = platform::ResolveName(table + ".DBF");
    n.OldDbf = platform::ResolveName(table + ".DBF" + kPackOldSuffix);
    n.NewDbf = platform::ResolveName(table + ".DBF" + kPackNewSuffix);
    n.NewDbt = platform::ResolveName(table + ".DBT" + kPackNewSuffix);
    bool haveOld = Exists(n.OldDbf);
    if (!haveOld && !Exists(n.NewDbf) && !Exists(n.NewDbt)) return {};
    if (Exists(n.Dbf)) {
      PackRecoveryResult result;
      if (RemoveLeftovers(n, result)) return result;
      continue;
    }
    if (!haveOld) return {};  // no table, and none that a pack moved away: nothing of a pack's
    platform::FileHandle guard = 0;
    int rc = platform::OpenFile(n.OldDbf, kReadWrite | kDenyAll, guard);
    if (rc == dos::kSharingViolation) {
      platform::PauseMilliseconds(kPauseMs);  // a pack, or another program's recovery
      continue;
    }
    if (rc == dos::kFileNotFound || rc == dos::kPathNotFound) continue;  // done meanwhile
    if (rc != dos::kOk) return {PackRecovery::kNothing, rc, n.OldDbf};
    if (Exists(n.Dbf)) {
      (void)platform::CloseFile(guard);  // a pack between its last rename and its deletion
      continue;
    }
    PackRecoveryResult result = CarryForward(n);
    (void)platform::CloseFile(guard);  // only held
    return result;
  }
  return {PackRecovery::kPackAtWork, 0, {}};
}

}  // namespace engine
