#include "platform/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos_errors.h"
#include "platform/entry_attributes.h"
#include "platform/lifted_handle.h"
#include "platform/names.h"
#include "platform/runtime.h"
#include "platform/search.h"

namespace platform {
namespace {

// Handles of a walk's subdirectories held open at once: a quarter of what the process may open
// (a walk started from another's callback still leaves half of them for everything else), at
// least 32, so that a walk of an ordinary tree never reopens anything. The ones above them are
// given up and opened again on the way back up.
constexpr rlim_t kFewestHeldHandles = 32;
constexpr rlim_t kMostHeldHandles = 65536;

std::size_t HeldHandles() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return kFewestHeldHandles;
  if (limit.rlim_cur == RLIM_INFINITY) return kMostHeldHandles;
  return static_cast<std::size_t>(
      std::clamp(limit.rlim_cur / 4, kFewestHeldHandles, kMostHeldHandles));
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

DirEntry MakeEntry(const std::string& name, const struct stat& st) {
  return DirEntry{name, AttributesOfMode(st.st_mode, name), PackedDosTime(st.st_mtime),
                  static_cast<int64_t>(st.st_size)};
}

// The records getdents64 fills in: the names of a directory as the kernel hands them out.
struct KernelDirent {
  uint64_t Inode;
  int64_t Offset;
  unsigned short Length;
  unsigned char Type;
  char Name[];
};

// One listed name: where it stands in the listing's bytes, and its place in the order.
struct ListedName {
  uint32_t At;
  uint32_t Length;
  int Rank;  // "." 0, ".." 1, any other name 2
};

// What a listing needs between the calls: the kernel's buffer and the names read, kept from one
// listing to the next so that a walk allocates nothing per directory once it has warmed up.
struct ListingScratch {
  std::vector<char> Buffer = std::vector<char>(32768);
  std::string Bytes;
  std::vector<ListedName> Names;
};

// Lists `fd` from its current position: "." and ".." first, then the others in byte order of
// their names, each with its attributes taken relative to `fd`. Without `dots`, "." and ".." are
// left out of `entries` (a walk passes over them); "." is still asked about when it is the only
// way to learn that the entries cannot be queried (a directory that may be read but not searched
// is as unreadable as with them).
int ListFrom(int fd, bool dots, std::vector<DirEntry>& entries) {
  thread_local ListingScratch scratch;
  scratch.Bytes.clear();
  scratch.Names.clear();
  for (;;) {
    long got = syscall(SYS_getdents64, fd, scratch.Buffer.data(), scratch.Buffer.size());
    if (got < 0) return DosErrorFromErrno(errno, IoKind::Read);
    if (got == 0) break;
    for (long at = 0; at < got;) {
      const auto* e = reinterpret_cast<const KernelDirent*>(scratch.Buffer.data() + at);
      at += e->Length;
      std::size_t length = std::strlen(e->Name);
      int rank = e->Name[0] != '.'                    ? 2
                 : length == 1                        ? 0
                 : (length == 2 && e->Name[1] == '.') ? 1
                                                      : 2;
      scratch.Names.push_back(ListedName{static_cast<uint32_t>(scratch.Bytes.size()),
                                         static_cast<uint32_t>(length), rank});
      scratch.Bytes.append(e->Name, length + 1);  // with its terminating 0, for fstatat
    }
  }
  const char* bytes = scratch.Bytes.data();
  std::sort(scratch.Names.begin(), scratch.Names.end(),
            [bytes](const ListedName& a, const ListedName& b) {
              if (a.Rank != b.Rank) return a.Rank < b.Rank;
              int c = std::memcmp(bytes + a.At, bytes + b.At, std::min(a.Length, b.Length));
              return c != 0 ? c < 0 : a.Length < b.Length;
            });
  bool others = !scratch.Names.empty() && scratch.Names.back().Rank == 2;
  std::string name;
  for (const ListedName& listed : scratch.Names) {
    if (!dots && listed.Rank < 2 && (others || listed.Rank == 1)) continue;
    const char* text = bytes + listed.At;
    struct stat st {};
    if (fstatat(fd, text, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since the listing
      int saved = errno;
      entries.clear();
      return DosErrorFromErrno(saved, IoKind::Read);
    }
    if (!dots && listed.Rank < 2) continue;  // "." could be asked about: the directory is readable
    name.assign(text, listed.Length);
    entries.push_back(MakeEntry(name, st));
  }
  return dos::kOk;
}

}  // namespace

int OpenDirectory(const std::string& path, DirHandle& handle) {
  std::string resolved = ResolveName(path.empty() ? std::string(".") : path);
  int fd = LiftHandle(open(resolved.c_str(), kDirectoryFlags));
  if (fd < 0) return DosErrorForDirectory(errno);
  handle = fd;
  return dos::kOk;
}

int OpenSubdirectory(DirHandle parent, const std::string& name, DirHandle& handle) {
  if (name.empty() || name.find('/') != std::string::npos) return dos::kPathNotFound;
  int fd = LiftHandle(openat(parent, name.c_str(), kDirectoryFlags | O_NOFOLLOW));
  if (fd < 0) return DosErrorFromErrno(errno);
  handle = fd;
  return dos::kOk;
}

int CloseDirectory(DirHandle handle) {
  if (handle <= 2) return dos::kInvalidHandle;
  if (close(handle) != 0 && errno == EBADF) return dos::kInvalidHandle;
  return dos::kOk;
}

int ReadDirectory(DirHandle dir, std::vector<DirEntry>& entries) {
  CheckSignals();
  entries.clear();
  // From the start, whatever an earlier listing of the same handle left behind.
  (void)lseek(dir, 0, SEEK_SET);  // a handle that is not open is reported by the listing
  return ListFrom(dir, true, entries);
}

namespace {

// unlinkat with `flags`: an entry that is gone already counts as removed, though not by this call.
int Unlink(DirHandle dir, const std::string& name, int flags, bool* removed) {
  bool done = unlinkat(dir, name.c_str(), flags) == 0;
  if (removed != nullptr) *removed = done;
  if (done || errno == ENOENT) return dos::kOk;
  return DosErrorFromErrno(errno);
}

}  // namespace

int DeleteEntry(DirHandle dir, const std::string& name, bool* removed) {
  if (removed != nullptr) *removed = false;
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? dos::kOk : DosErrorFromErrno(errno);
  }
  if (S_ISDIR(st.st_mode)) return dos::kAccessDenied;
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return dos::kAccessDenied;
  return Unlink(dir, name, 0, removed);
}

int DeleteListedEntry(DirHandle dir, const DirEntry& entry, bool* removed) {
  if (removed != nullptr) *removed = false;
  if ((entry.Attr & attr::kDirectory) != 0) return dos::kAccessDenied;
  // Read-only and archive: a regular file whose owner may not write it (a link is never read-only).
  constexpr uint8_t kReadOnlyFile = attr::kReadOnly | attr::kArchive;
  if ((entry.Attr & kReadOnlyFile) == kReadOnlyFile) return dos::kAccessDenied;
  // A directory that took the name fails here (EISDIR), as a directory does in DeleteEntry.
  return Unlink(dir, entry.Name, 0, removed);
}

int RemoveSubdirectory(DirHandle dir, const std::string& name, bool* removed) {
  return Unlink(dir, name, AT_REMOVEDIR, removed);
}

int DirectoryPath(DirHandle dir, const std::string& fallback, std::string& path) {
  if (fcntl(dir, F_GETFD) < 0) return dos::kInvalidHandle;
  std::string link = "/proc/self/fd/" + std::to_string(dir);
  std::vector<char> buf(4096);
  ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
  if (n > 0 && static_cast<std::size_t>(n) < buf.size() && buf[0] == '/') {
    path.assign(buf.data(), static_cast<std::size_t>(n));
  } else {
    path = fallback;
  }
  return dos::kOk;
}

int ChangeToDirectory(DirHandle dir) {
  if (fchdir(dir) != 0) return DosErrorFromErrno(errno);
  return dos::kOk;
}

int IsRootDirectory(DirHandle dir, bool& root) {
  struct stat st {};
  if (fstat(dir, &st) != 0) return DosErrorFromErrno(errno);
  struct stat top {};
  if (stat("/", &top) != 0) return DosErrorForDirectory(errno);
  root = st.st_dev == top.st_dev && st.st_ino == top.st_ino;
  return dos::kOk;
}

namespace {

// One directory of a walk: its handle (0 while given up), its identity (taken when the handle is
// given up), its listing. Frames are kept for reuse when the walk comes back up, with what they
// hold, so that a walk allocates nothing per directory once it has warmed up. The texts of the
// paths are one string for the whole walk, of which each frame knows its length: memory stays
// linear in the depth of the tree, not quadratic.
struct Frame {
  DirHandle Handle = 0;
  dev_t Device = 0;
  ino_t Inode = 0;
  std::size_t PathLength = 0;  // the directory's path text: the walk's path, cut to this length
  std::string Name;            // its name in its parent
  std::vector<DirEntry> Entries;
  std::size_t Next = 0;
};

// Gives up the handle of a frame, knowing first which directory it was: the handle's own identity,
// so that the directory found again later is the one that was listed.
void GiveUp(Frame& frame) {
  struct stat st {};
  if (fstat(frame.Handle, &st) == 0) {
    frame.Device = st.st_dev;
    frame.Inode = st.st_ino;
  }
  close(frame.Handle);
  frame.Handle = 0;
}

// Opens `parent` again as ".." of its open subdirectory `child`: it must be the same directory.
int Reopen(const Frame& child, Frame& parent) {
  int fd = LiftHandle(openat(child.Handle, "..", kDirectoryFlags | O_NOFOLLOW));
  if (fd < 0) return DosErrorFromErrno(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_dev != parent.Device || st.st_ino != parent.Inode) {
    close(fd);
    return dos::kPathNotFound;  // moved while the walk was below it
  }
  parent.Handle = fd;
  return dos::kOk;
}

// Which mount an object belongs to: its device, its mount's id when the system tells it (0 when
// not), and whether it is the root of its mount.
struct MountIdentity {
  dev_t Device = 0;
  uint64_t Mount = 0;
  bool MountRoot = false;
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
  if (name_to_handle_at(dir, name, &buffer.Handle, &mount, flags & AT_EMPTY_PATH) != 0) return 0;
  return static_cast<uint64_t>(mount);
}

// The identity of the entry `name` of `dir` (an empty name: `dir` itself), without following a
// link or setting off an automount. An errno value when it cannot be known.
int IdentityOf(int dir, const char* name, MountIdentity& id) {
  int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
  struct statx sx {};
  if (statx(dir, name, flags, STATX_MNT_ID, &sx) == 0) {
    id.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.Mount =
        (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id : MountIdFromHandle(dir, name, flags);
    id.MountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                   (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return 0;
  }
  if (errno != ENOSYS) return errno;
  struct stat st {};
  if (fstatat(dir, name, &st, flags) != 0) return errno;
  id = MountIdentity{st.st_dev, MountIdFromHandle(dir, name, flags), false};
  return 0;
}

// Whether `entry` is attached to another mount than `walk`, the mount of the walk's root: another
// device, another mount of the same device (a bind mount), or the root of a mount of its own.
bool InOtherMount(const MountIdentity& entry, const MountIdentity& walk) {
  return entry.Device != walk.Device || entry.MountRoot ||
         (entry.Mount != 0 && walk.Mount != 0 && entry.Mount != walk.Mount);
}

void CloseHeld(std::vector<Frame>& frames, std::size_t depth) {
  for (std::size_t i = 1; i < depth; ++i) {
    if (frames[i].Handle != 0) close(frames[i].Handle);
    frames[i].Handle = 0;
  }
}

}  // namespace

int WalkTree(DirHandle root, const std::string& rootPath, TreeVisitor& visitor,
             const WalkOptions& options) {
  CheckSignals();
  // A walk that stops at mounts never leaves the root's mount: that is the only one to compare
  // with.
  MountIdentity rootMount;
  if (options.StopAtMounts) {
    if (int error = IdentityOf(root, "", rootMount); error != 0) {
      return error == EBADF ? dos::kInvalidHandle : DosErrorFromErrno(error, IoKind::Read);
    }
  }
  // Whether the entry `name` of `dir` is where another mount is attached; it has been reported
  // to the visitor then. An entry that cannot be asked about is left to the caller.
  auto leftAsMount = [&](DirHandle dir, const std::string& dirPath, const std::string& name) {
    if (!options.StopAtMounts) return false;
    MountIdentity id;
    if (IdentityOf(dir, name.c_str(), id) != 0 || !InOtherMount(id, rootMount)) return false;
    visitor.MountPoint(dir, dirPath, name);
    return true;
  };
  std::vector<Frame> frames(1);
  std::size_t depth = 1;  // frames[0, depth) are the directories the walk is in
  const std::size_t held = HeldHandles();
  frames[0].Handle = root;
  // The text of the path of the deepest directory the walk is in (or about to list).
  std::string path = rootPath;
  frames[0].PathLength = path.size();
  // The caller's handle is listed from its start, whatever it was used for before.
  if (lseek(root, 0, SEEK_SET) < 0 && errno == EBADF) return dos::kInvalidHandle;
  if (int rc = ListFrom(root, false, frames[0].Entries); rc != dos::kOk) {
    visitor.Unreadable(rootPath, rc);
    return rc;
  }
  visitor.InDirectory(root, path);
  while (true) {
    Frame& top = frames[depth - 1];
    if (top.Next == top.Entries.size()) {
      if (depth == 1) return dos::kOk;
      Frame& parent = frames[depth - 2];
      if (parent.Handle == 0) {
        if (int rc = Reopen(top, parent); rc != dos::kOk) {
          CloseHeld(frames, depth);
          path.resize(parent.PathLength);
          visitor.Unreadable(path, rc);
          return rc;
        }
      }
      close(top.Handle);
      top.Handle = 0;
      --depth;
      path.resize(parent.PathLength);
      visitor.DirectoryDone(parent.Handle, path, top.Name);
      visitor.InDirectory(parent.Handle, path);
      continue;
    }
    const DirEntry& entry = top.Entries[top.Next++];
    CheckSignals();
    if ((entry.Attr & attr::kDirectory) == 0) {
      if ((entry.Attr & attr::kVolumeLabel) == 0 && !leftAsMount(top.Handle, path, entry.Name)) {
        visitor.File(top.Handle, path, entry);
      }
      continue;
    }
    if (entry.Name == "." || entry.Name == "..") continue;
    DirHandle sub = 0;
    int rc = OpenSubdirectory(top.Handle, entry.Name, sub);
    if (rc == dos::kFileNotFound) continue;  // gone since the listing
    if (rc == dos::kPathNotFound) {
      // No directory any more (a link or a file took its place): it is what it is now.
      struct stat st {};
      if (fstatat(top.Handle, entry.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) visitor.Unreadable(path + "/" + entry.Name, DosErrorFromErrno(errno));
      } else if (!S_ISDIR(st.st_mode)) {
        if (!leftAsMount(top.Handle, path, entry.Name)) {
          visitor.File(top.Handle, path, MakeEntry(entry.Name, st));
        }
      } else {
        visitor.Unreadable(path + "/" + entry.Name, rc);
      }
      continue;
    }
    if (rc != dos::kOk) {
      visitor.Unreadable(path + "/" + entry.Name, rc);
      continue;
    }
    if (options.StopAtMounts) {
      // Judged by the handle itself: what a later walk into it would list.
      MountIdentity id;
      int error = IdentityOf(sub, "", id);
      if (error != 0 || InOtherMount(id, rootMount)) {
        close(sub);
        if (error != 0) {
          visitor.Unreadable(path + "/" + entry.Name, DosErrorFromErrno(error, IoKind::Read));
        } else {
          visitor.MountPoint(top.Handle, path, entry.Name);
        }
        continue;
      }
    }
    if (frames.size() == depth) frames.emplace_back();  // may move the frames: `top` is not used
    Frame& parentFrame = frames[depth - 1];
    Frame& next = frames[depth];
    const DirEntry& opened = parentFrame.Entries[parentFrame.Next - 1];
    next.Handle = sub;
    path.append(1, '/').append(opened.Name);
    next.PathLength = path.size();
    next.Name = opened.Name;
    next.Entries.clear();
    next.Next = 0;
    rc = ListFrom(sub, false, next.Entries);
    if (rc != dos::kOk) {
      close(sub);
      next.Handle = 0;
      visitor.Unreadable(path, rc);
      path.resize(parentFrame.PathLength);
      continue;
    }
    ++depth;
    visitor.InDirectory(next.Handle, path);
    // The deepest handles stay open; the one that leaves the window is given up.
    if (depth > held + 1) {
      Frame& leaving = frames[depth - 1 - held];
      if (leaving.Handle != 0) GiveUp(leaving);
    }
  }
}

}  // namespace platform
