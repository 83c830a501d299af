/*
 * Wraps the system's directory calls so that each answers 0 or an errno value and hands any result
 * back through a reference. A directory is opened relative to a handle, its names are gathered in
 * one string of zero-terminated entries, and each name can then be passed back for its status or
 * removal.
 */
#include "platform/posix_directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/lifted_handle.h"

namespace platform::posix {
namespace {

// With O_NOFOLLOW the open fails on a symbolic link, even one that leads to a directory.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

// The records getdents64 fills in: the names of a directory as the kernel hands them out.
struct KernelDirent {
  uint64_t Inode;
  int64_t Offset;
  unsigned short Length;
  unsigned char Type;
  char Name[];
};

// The mount's id from the file handle service, for systems whose statx does not tell it; 0 when
// that service cannot tell it either.
uint64_t MountIdFromHandle(int dir, const char* name, int flags) {
  struct {
    struct file_handle Handle;
    unsigned char Bytes[MAX_HANDLE_SZ];
  } buffer{};
  buffer.Handle.handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  // Only AT_EMPTY_PATH is passed on: this call rejects AT_SYMLINK_NOFOLLOW and does not follow a
  // final link anyway.
  if (name_to_handle_at(dir, name, &buffer.Handle, &mount, flags & AT_EMPTY_PATH) != 0) return 0;
  return static_cast<uint64_t>(mount);
}

void FromStat(const struct stat& st, EntryStatus& status) {
  status.Mode = st.st_mode;
  status.Size = static_cast<int64_t>(st.st_size);
  status.Modified = static_cast<int64_t>(st.st_mtime);
  status.Device = st.st_dev;
  status.Inode = st.st_ino;
}

}  // namespace

int OpenDirectoryAt(DirHandle dir, const char* name, DirHandle& handle) {
  int fd = LiftHandle(openat(dir, name, kDirectoryFlags));
  if (fd < 0) return errno;
  handle = fd;
  return 0;
}

int CloseDirectory(DirHandle dir) {
  return close(dir) == 0 ? 0 : errno;
}

int RewindDirectory(DirHandle dir) {
  // A handle that has been listed stands at its end and would yield no names until its offset is 0
  // again.
  return lseek(dir, 0, SEEK_SET) < 0 ? errno : 0;
}

// Appends to `names` without clearing it, so after an error the names of earlier batches are still
// there. Nothing is filtered out, "." and ".." included.
int ListNames(DirHandle dir, std::string& names) {
  // Kept from one listing to the next: a walk allocates nothing per directory for it.
  thread_local std::vector<char> buffer(32768);
  for (;;) {
    long got = syscall(SYS_getdents64, dir, buffer.data(), buffer.size());
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (long at = 0; at < got;) {
      const auto* e = reinterpret_cast<const KernelDirent*>(buffer.data() + at);
      at += e->Length;
      names.append(e->Name, std::strlen(e->Name) + 1);  // with its terminating 0
    }
  }
}

int StatAt(DirHandle dir, const char* name, bool mount, EntryStatus& status) {
  // An empty name asks about `dir` itself.
  int flags = AT_SYMLINK_NOFOLLOW | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
  if (!mount) {
    struct stat st {};
    if (fstatat(dir, name, &st, flags) != 0) return errno;
    FromStat(st, status);
    return 0;
  }
  flags |= AT_NO_AUTOMOUNT;
  struct statx sx {};
  // On this path only Device, Mount and MountRoot are set; the other fields of `status` keep their
  // values.
  if (statx(dir, name, flags, STATX_MNT_ID, &sx) == 0) {
    status.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    status.Mount =
        (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id : MountIdFromHandle(dir, name, flags);
    // The attribute counts only if the mask says it is supported; otherwise the answer is false.
    status.MountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                       (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return 0;
  }
  // Only a missing statx leads to the fallback; any other error is the answer.
  if (errno != ENOSYS) return errno;
  struct stat st {};
  if (fstatat(dir, name, &st, flags) != 0) return errno;
  FromStat(st, status);
  status.Mount = MountIdFromHandle(dir, name, flags);
  status.MountRoot = false;
  return 0;
}

int UnlinkAt(DirHandle dir, const char* name, bool directory) {
  return unlinkat(dir, name, directory ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

}  // namespace platform::posix
