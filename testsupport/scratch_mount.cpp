/*
 * Mounts a tmpfs by running the system's mount and umount programs and keeps their error output as
 * the reason for a failure. The constructor does not throw when the mount fails, so a test has to
 * ask Mounted() before it relies on the directory.
 */
#include "testsupport/scratch_mount.h"

#include <unistd.h>

#include "testsupport/test_support.h"

namespace testsupport {

ScratchMount::ScratchMount(const std::string& dir, const std::string& options) : dir_(dir) {
  MakeDirs(dir_);
  if (geteuid() != 0) {
    why_ = "not root: no tmpfs can be mounted";
    return;
  }
  ProcessResult r =
      RunProcess("/usr/bin/mount", {"-t", "tmpfs", "-o", options, "tmpfs", dir_}, "/");
  if (r.ExitCode != 0) {
    why_ = "mount of a tmpfs failed: " + r.Err;
    return;
  }
  mounted_ = true;
}

ScratchMount::~ScratchMount() {
  // Without the check, a failed mount could lead to unmounting something else at that directory.
  if (mounted_) (void)RunProcess("/usr/bin/umount", {"-l", dir_}, "/");
}

bool ScratchMount::MakeReadOnly() {
  ProcessResult r = RunProcess("/usr/bin/mount", {"-o", "remount,ro", dir_}, "/");
  if (r.ExitCode != 0) why_ = "remount read-only failed: " + r.Err;
  return r.ExitCode == 0;
}

}  // namespace testsupport
