/*
 * Counts the calls that change files and makes one chosen call fail or end the process. Each
 * override asks Next whether its call is the planned one; Plain then carries out the answer for
 * calls without data, while Write handles its own because it can move half. Calls that are not hit
 * go to Target() unchanged. InstallFaultsFromEnvironment puts one such layer under a whole
 * program, either counting or armed with a plan, never both.
 */
#include "testsupport/fault_file_system.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/dos_errors.h"

namespace testsupport {
namespace {

// Indexed by the value of FaultKind, and ParseFaultPlan casts the index back, so the order must
// match the enum. CountsText prints in this order too.
constexpr const char* kKindNames[kFaultKinds] = {"write",  "truncate", "commit", "rename",
                                                 "create", "delete",   "remove", "any"};
// Must keep the order of FaultAction for the same reason.
constexpr const char* kActionNames[] = {"enospc", "eio", "half", "kill", "killhalf"};

[[noreturn]] void KillSelf() {
  kill(getpid(), SIGKILL);
  std::abort();  // never reached: SIGKILL cannot be caught or blocked
}

// What the POSIX layer answers for an errno in a call that changes a file or a directory.
int WriteError(int err) {
  return platform::DosErrorFromErrno(err, platform::IoKind::Write);
}

}  // namespace

const char* FaultKindName(FaultKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

const char* FaultActionName(FaultAction action) {
  return kActionNames[static_cast<std::size_t>(action)];
}

// Accepts exactly three words between colons, the first and last of them known names;
// "write:17:enospc" gives Write, 17, NoSpace.
std::optional<FaultPlan> ParseFaultPlan(const std::string& text) {
  std::vector<std::string> words;
  std::stringstream in(text);
  for (std::string word; std::getline(in, word, ':');) words.push_back(word);
  if (words.size() != 3) return std::nullopt;
  FaultPlan plan;
  bool kindFound = false;
  for (std::size_t k = 0; k < kFaultKinds; ++k) {
    if (words[0] == kKindNames[k]) plan.Kind = static_cast<FaultKind>(k), kindFound = true;
  }
  bool actionFound = false;
  for (std::size_t a = 0; a < std::size(kActionNames); ++a) {
    if (words[2] == kActionNames[a]) plan.Action = static_cast<FaultAction>(a), actionFound = true;
  }
  // Digits are checked before std::stoull, which would throw on "x" and accept "-1" as a huge
  // number.
  if (!kindFound || !actionFound || words[1].empty() ||
      words[1].find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  plan.At = std::stoull(words[1]);
  // Counting starts at 1, so a plan for call 0 could never fire.
  if (plan.At == 0) return std::nullopt;
  return plan;
}

std::string FaultPlanText(const FaultPlan& plan) {
  return std::string(FaultKindName(plan.Kind)) + ":" + std::to_string(plan.At) + ":" +
         FaultActionName(plan.Action);
}

std::string FaultFileSystem::CountsText() const {
  std::string text;
  for (std::size_t k = 0; k < kFaultKinds; ++k) {
    text += std::string(kKindNames[k]) + " " + std::to_string(counts_[k]) + "\n";
  }
  return text;
}

// Both counters advance before the plan is looked at, so the counts stay complete with no plan
// armed or after the fault has fired. fired_ limits a plan to one hit even if ResetCounts lets the
// count reach At again.
std::optional<FaultAction> FaultFileSystem::Next(FaultKind kind) {
  uint64_t own = ++counts_[static_cast<std::size_t>(kind)];
  uint64_t any = ++counts_[static_cast<std::size_t>(FaultKind::Any)];
  if (!plan_ || fired_) return std::nullopt;
  // An Any plan compares the common counter: with "any:3:eio" the calls create, write, truncate
  // fail at the truncate, though it is the first of its kind.
  bool hit =
      plan_->Kind == FaultKind::Any ? any == plan_->At : plan_->Kind == kind && own == plan_->At;
  if (!hit) return std::nullopt;
  fired_ = true;
  return plan_->Action;
}

// The two error codes come from the caller because the calls report failure differently. Half has
// no meaning without data and answers as IoError does.
template <typename Call>
int FaultFileSystem::Plain(FaultKind kind, int noSpace, int ioError, Call call) {
  std::optional<FaultAction> fault = Next(kind);
  if (!fault) return call();
  switch (*fault) {
    case FaultAction::NoSpace:
      return noSpace;
    case FaultAction::IoError:
    case FaultAction::Half:
      return ioError;
    case FaultAction::Kill:
      // KillSelf does not return, so this case cannot run on into the next, which would make the
      // call.
      KillSelf();
    case FaultAction::KillHalf:
      (void)call();
      KillSelf();
  }
  return ioError;
}

int FaultFileSystem::Create(const std::string& name, platform::FileHandle& handle) {
  return Plain(FaultKind::Create, WriteError(ENOSPC), WriteError(EIO),
               [&] { return Target().Create(name, handle); });
}

int FaultFileSystem::Write(platform::FileHandle handle, uint64_t offset, const void* buf,
                           std::size_t count, std::size_t& transferred) {
  // Cleared first so that the faults that skip the target report nothing moved.
  transferred = 0;
  std::optional<FaultAction> fault = Next(FaultKind::Write);
  if (!fault) return Target().Write(handle, offset, buf, count, transferred);
  switch (*fault) {
    case FaultAction::NoSpace:
      return platform::dos::kOk;  // a full disk: nothing moved, a short transfer
    case FaultAction::IoError:
      return WriteError(EIO);
    case FaultAction::Half:
      // Returns the target's own answer, so the caller sees success with a short count: 10 bytes
      // move 5, and a single byte moves none.
      return Target().Write(handle, offset, buf, count / 2, transferred);
    case FaultAction::Kill:
      KillSelf();
    case FaultAction::KillHalf:
      (void)Target().Write(handle, offset, buf, count / 2, transferred);
      KillSelf();
  }
  return WriteError(EIO);
}

int FaultFileSystem::Truncate(platform::FileHandle handle, uint64_t length) {
  return Plain(FaultKind::Truncate, WriteError(ENOSPC), WriteError(EIO),
               [&] { return Target().Truncate(handle, length); });
}

int FaultFileSystem::CommitHandle(platform::FileHandle handle) {
  // The commit of a handle answers 2 for data that could not be written, whatever the reason.
  return Plain(FaultKind::Commit, 2, 2, [&] { return Target().CommitHandle(handle); });
}

// Shares the Commit counter with CommitHandle but answers a different code, so "commit:2:eio" may
// hit either, depending on the order of calls.
int FaultFileSystem::CommitDirectory(const std::string& dir) {
  return Plain(FaultKind::Commit, platform::dos::kWriteFault, platform::dos::kWriteFault,
               [&] { return Target().CommitDirectory(dir); });
}

int FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  return Plain(FaultKind::Rename, WriteError(ENOSPC), WriteError(EIO),
               [&] { return Target().Rename(from, to); });
}

// Counted as a Rename, so plans do not tell the two apart.
int FaultFileSystem::Replace(const std::string& from, const std::string& to) {
  return Plain(FaultKind::Rename, WriteError(ENOSPC), WriteError(EIO),
               [&] { return Target().Replace(from, to); });
}

int FaultFileSystem::Delete(const std::string& name) {
  return Plain(FaultKind::Delete, WriteError(ENOSPC), WriteError(EIO),
               [&] { return Target().Delete(name); });
}

// Answers plain errno values, unlike Delete, which answers translated codes.
int FaultFileSystem::UnlinkAt(platform::DirHandle dir, const char* name, bool directory) {
  return Plain(FaultKind::Remove, ENOSPC, EIO,
               [&] { return Target().UnlinkAt(dir, name, directory); });
}

namespace {

struct EnvironmentFaults {
  FaultFileSystem Files{platform::PosixFileSystem()};
  std::string CountFile;
};

// Global because a procedure given to std::atexit takes no arguments; null until faults are
// installed.
EnvironmentFaults* installed = nullptr;

void WriteCounts() {
  if (installed == nullptr || installed->CountFile.empty()) return;
  std::ofstream out(installed->CountFile, std::ios::trunc);
  out << installed->Files.CountsText();
}

}  // namespace

// An unset or empty variable leaves the file system as it is. Otherwise the layer is installed
// last, once its mode is settled, so a bad value ends the process before any call passes through
// it.
void InstallFaultsFromEnvironment() {
  const char* value = std::getenv("CATALOG_FAULT");
  if (value == nullptr || *value == '\0') return;
  std::string text = value;
  // Made once and never destroyed: the exit procedures of the program still write through it.
  installed = new EnvironmentFaults;
  if (text.rfind("count:", 0) == 0) {
    // Drops the 6 characters of "count:", so "count:out.txt" writes to out.txt. With nothing after
    // the colon, WriteCounts writes no file.
    installed->CountFile = text.substr(6);
    // Registered before the program's own exit procedures, so it runs after them and counts
    // what they write too.
    std::atexit(WriteCounts);
  } else if (std::optional<FaultPlan> plan = ParseFaultPlan(text)) {
    installed->Files.Arm(*plan);
  } else {
    std::fprintf(stderr, "CATALOG_FAULT: not a fault plan: %s\n", value);
    // Ends at once, without running exit procedures or static destructors.
    std::_Exit(125);
  }
  platform::InstallFileSystem(installed->Files);
}

// Reads the name and number pairs that CountsText writes. A file that cannot be opened also gives
// 0, so the result does not tell it from a kind that was never called.
uint64_t CountFromFile(const std::string& path, FaultKind kind) {
  std::ifstream in(path);
  std::string name;
  uint64_t count = 0;
  while (in >> name >> count) {
    if (name == FaultKindName(kind)) return count;
  }
  return 0;
}

}  // namespace testsupport
