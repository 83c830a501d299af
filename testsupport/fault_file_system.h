// A file system for tests that fails chosen calls, as a full or failing disk would, or ends the
// process in the middle of one: a wrapper over another implementation (normally the POSIX one)
// that forwards every call and counts the writing ones.
//
// Writing calls come in seven kinds: write, truncate, commit (of a handle or of a directory),
// rename (a rename or a replace), create, delete (of a file by its name) and remove (a walk's
// removal of an entry relative to its directory's handle: a file, a link or an empty subdirectory).
// A plan names one call, the Nth of one kind or the Nth writing call of any kind (counted from 1
// since the plan was armed), and what happens to it:
//   enospc   the disk is full: a write moves nothing (a short transfer, as WriteBytes reports a
//            full disk), any other call fails as the POSIX layer reports ENOSPC for it (a
//            removal answers ENOSPC itself, as the directory calls answer errno values);
//   eio      an I/O error, reported as the POSIX layer reports EIO for that call (EIO for a
//            removal);
//   half     a write moves the first half of its bytes and then meets a full disk; any other call
//            fails as for eio;
//   kill     the process ends there by SIGKILL, before the call has done anything;
//   killhalf the process ends by SIGKILL after half the bytes of a write have landed (after the
//            whole call, for any other kind).
// Only that one call is changed; every other call goes through as it would.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace testsupport {

enum class FaultKind { Write, Truncate, Commit, Rename, Create, Delete, Remove, Any };
inline constexpr std::size_t kFaultKinds = 8;

enum class FaultAction { NoSpace, IoError, Half, Kill, KillHalf };

struct FaultPlan {
  FaultKind Kind = FaultKind::Any;
  uint64_t At = 0;  // 1 for the first call of the kind
  FaultAction Action = FaultAction::IoError;
};

// The names of the plans' words: "write", ..., "any"; "enospc", "eio", "half", "kill",
// "killhalf".
const char* FaultKindName(FaultKind kind);
const char* FaultActionName(FaultAction action);

// "KIND:N:ACTION", for example "write:17:enospc"; nothing for a text that is no plan.
std::optional<FaultPlan> ParseFaultPlan(const std::string& text);
std::string FaultPlanText(const FaultPlan& plan);

class FaultFileSystem : public platform::FileSystemWrapper {
 public:
  explicit FaultFileSystem(platform::FileSystem& target) : FileSystemWrapper(target) {}

  // Arms the layer for one fault, counting anew from there (a plan replaces the one before);
  // Disarm leaves only counting.
  void Arm(const FaultPlan& plan) { plan_ = plan, fired_ = false, counts_ = {}; }
  void Disarm() { plan_.reset(); }
  // Whether the armed fault has happened.
  bool Fired() const { return fired_; }

  // The writing calls of `kind` made so far (Any: of every kind together).
  uint64_t Count(FaultKind kind) const { return counts_[static_cast<std::size_t>(kind)]; }
  void ResetCounts() { counts_ = {}; }
  // One line "KIND N" per kind, in the order of FaultKind.
  std::string CountsText() const;

  int Create(const std::string& name, platform::FileHandle& handle) override;
  int Write(platform::FileHandle handle, uint64_t offset, const void* buf, std::size_t count,
            std::size_t& transferred) override;
  int Truncate(platform::FileHandle handle, uint64_t length) override;
  int CommitHandle(platform::FileHandle handle) override;
  int CommitDirectory(const std::string& dir) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Replace(const std::string& from, const std::string& to) override;
  int Delete(const std::string& name) override;
  int UnlinkAt(platform::DirHandle dir, const char* name, bool directory) override;

 private:
  // Counts one call of `kind`; the fault to inject into it, if it is the planned one.
  std::optional<FaultAction> Next(FaultKind kind);
  // A call that moves no file data: `call` runs unless the fault prevents it; `failed` is what
  // the POSIX layer answers for ENOSPC or EIO in that call.
  template <typename Call>
  int Plain(FaultKind kind, int noSpace, int ioError, Call call);

  std::array<uint64_t, kFaultKinds> counts_{};
  std::optional<FaultPlan> plan_;
  bool fired_ = false;
};

// For the test copies of the programs: reads CATALOG_FAULT from the environment and, when it is
// set, installs a fault layer over the POSIX file system for the rest of the process.
// "count:FILE" only counts, and writes CountsText to FILE when the process exits; "KIND:N:ACTION"
// arms that fault. A value that is neither ends the process with status 125 and a line on
// standard error.
void InstallFaultsFromEnvironment();

// Reads a file written by the counting mode: the count of `kind`, 0 when it is not there.
uint64_t CountFromFile(const std::string& path, FaultKind kind);

}  // namespace testsupport
