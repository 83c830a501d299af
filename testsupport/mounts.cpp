/*
 * Mounts through the mount system call and ties the result to an object's life. An object comes
 * into being only after its mount has succeeded, so a failure yields a null pointer and a reason,
 * and the destructor has a mount to take away.
 */
#include "testsupport/mounts.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {
namespace {

std::unique_ptr<ScopedMount> Failed(std::string& why, const std::string& what) {
  why = what;
  return nullptr;
}

}  // namespace

std::unique_ptr<ScopedMount> ScopedMount::Tmpfs(const std::string& at, std::string& why,
                                                const std::string& options) {
  if (geteuid() != 0) return Failed(why, "not root: no file system can be mounted");
  if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return Failed(why, "mount of a tmpfs at " + at + " failed: " + std::strerror(errno));
  }
  // The constructor is private, so std::make_unique could not call it; this member function can.
  return std::unique_ptr<ScopedMount>(new ScopedMount(at));
}

std::unique_ptr<ScopedMount> ScopedMount::Bind(const std::string& source, const std::string& at,
                                               std::string& why) {
  if (geteuid() != 0) return Failed(why, "not root: no file system can be mounted");
  // A bind mount takes no file system type or data, hence the two nulls.
  if (mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return Failed(why,
                  "bind mount of " + source + " at " + at + " failed: " + std::strerror(errno));
  }
  return std::unique_ptr<ScopedMount>(new ScopedMount(at));
}

bool ScopedMount::MakeReadOnly(std::string& why) {
  // A remount acts on what is already mounted at the path, so neither source nor type is given.
  if (mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) return true;
  why = "remount of " + at_ + " read-only failed: " + std::strerror(errno);
  return false;
}

ScopedMount::~ScopedMount() {
  (void)umount2(at_.c_str(), MNT_DETACH);
}

}  // namespace testsupport
