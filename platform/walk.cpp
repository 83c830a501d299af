#include "platform/walk.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos_errors.h"
#include "platform/entry_attributes.h"
#include "platform/file_system.h"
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

// The file system that the walks' directory calls go to (file_system.h).
FileSystem& Dirs() {
  return *FileSystems().Installed;
}

DirEntry MakeEntry(const std::string& name, const EntryStatus& st) {
  return DirEntry{name, AttributesOfMode(st.Mode, name),
                  PackedDosTime(static_cast<time_t>(st.Modified)), st.Size};
}

// One listed name: where it stands in the listing's bytes, and its place in the order.
struct ListedName {
  uint32_t At;
  uint32_t Length;
  int Rank;  // "." 0, ".." 1, any other name 2
};

// What a listing needs between the calls: the names read, kept from one listing to the next so
// that a walk allocates nothing per directory once it has warmed up.
struct ListingScratch {
  std::string Bytes;  // each name with its terminating 0, as ListNames gives them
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
  FileSystem& files = Dirs();
  if (int error = files.ListNames(fd, scratch.Bytes); error != 0) {
    return DosErrorFromErrno(error, IoKind::Read);
  }
  const char* bytes = scratch.Bytes.data();
  for (std::size_t at = 0; at < scratch.Bytes.size();) {
    const char* text = bytes + at;
    std::size_t length = std::strlen(text);
    int rank = text[0] != '.' ? 2 : length == 1 ? 0 : (length == 2 && text[1] == '.') ? 1 : 2;
    scratch.Names.push_back(
        ListedName{static_cast<uint32_t>(at), static_cast<uint32_t>(length), rank});
    at += length + 1;
  }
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
    EntryStatus st;
    if (int error = files.StatAt(fd, text, false, st); error != 0) {
      if (error == ENOENT) continue;  // gone since the listing
      entries.clear();
      return DosErrorFromErrno(error, IoKind::Read);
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
  if (int error = Dirs().OpenDirectoryAt(parent, name.c_str(), handle); error != 0) {
    return DosErrorFromErrno(error);
  }
  return dos::kOk;
}

int CloseDirectory(DirHandle handle) {
  if (handle <= 2) return dos::kInvalidHandle;
  if (Dirs().CloseDirectory(handle) == EBADF) return dos::kInvalidHandle;
  return dos::kOk;
}

int ReadDirectory(DirHandle dir, std::vector<DirEntry>& entries) {
  CheckSignals();
  entries.clear();
  // From the start, whatever an earlier listing of the same handle left behind.
  (void)Dirs().RewindDirectory(dir);  // a handle that is not open is reported by the listing
  return ListFrom(dir, true, entries);
}

namespace {

// Removes the entry (a subdirectory when `directory` is set): an entry that is gone already counts
// as removed, though not by this call.
int Unlink(DirHandle dir, const std::string& name, bool directory, bool* removed) {
  int error = Dirs().UnlinkAt(dir, name.c_str(), directory);
  if (removed != nullptr) *removed = error == 0;
  if (error == 0 || error == ENOENT) return dos::kOk;
  return DosErrorFromErrno(error, IoKind::Write);  // a removal changes the directory: a write
}

}  // namespace

int DeleteEntry(DirHandle dir, const std::string& name, bool* removed) {
  if (removed != nullptr) *removed = false;
  EntryStatus st;
  if (int error = Dirs().StatAt(dir, name.c_str(), false, st); error != 0) {
    return error == ENOENT ? dos::kOk : DosErrorFromErrno(error);
  }
  if (S_ISDIR(st.Mode)) return dos::kAccessDenied;
  if (S_ISREG(st.Mode) && (st.Mode & S_IWUSR) == 0) return dos::kAccessDenied;
  return Unlink(dir, name, false, removed);
}

int DeleteListedEntry(DirHandle dir, const DirEntry& entry, bool* removed) {
  if (removed != nullptr) *removed = false;
  if ((entry.Attr & attr::kDirectory) != 0) return dos::kAccessDenied;
  // Read-only and archive: a regular file whose owner may not write it (a link is never read-only).
  constexpr uint8_t kReadOnlyFile = attr::kReadOnly | attr::kArchive;
  if ((entry.Attr & kReadOnlyFile) == kReadOnlyFile) return dos::kAccessDenied;
  // A directory that took the name fails here (EISDIR), as a directory does in DeleteEntry.
  return Unlink(dir, entry.Name, false, removed);
}

int RemoveSubdirectory(DirHandle dir, const std::string& name, bool* removed) {
  return Unlink(dir, name, true, removed);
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
  uint64_t Device = 0;
  uint64_t Inode = 0;
  std::size_t PathLength = 0;  // the directory's path text: the walk's path, cut to this length
  std::string Name;            // its name in its parent
  std::vector<DirEntry> Entries;
  std::size_t Next = 0;
};

// Gives up the handle of a frame, knowing first which directory it was: the handle's own identity,
// so that the directory found again later is the one that was listed.
void GiveUp(FileSystem& files, Frame& frame) {
  EntryStatus st;
  if (files.StatAt(frame.Handle, "", false, st) == 0) {
    frame.Device = st.Device;
    frame.Inode = st.Inode;
  }
  (void)files.CloseDirectory(frame.Handle);
  frame.Handle = 0;
}

// Opens `parent` again as ".." of its open subdirectory `child`: it must be the same directory.
int Reopen(FileSystem& files, const Frame& child, Frame& parent) {
  DirHandle fd = 0;
  if (int error = files.OpenDirectoryAt(child.Handle, "..", fd); error != 0) {
    return DosErrorFromErrno(error);
  }
  EntryStatus st;
  if (files.StatAt(fd, "", false, st) != 0 || st.Device != parent.Device ||
      st.Inode != parent.Inode) {
    (void)files.CloseDirectory(fd);
    return dos::kPathNotFound;  // moved while the walk was below it
  }
  parent.Handle = fd;
  return dos::kOk;
}

// Whether `entry` is attached to another mount than `walk`, the mount of the walk's root: another
// device, another mount of the same device (a bind mount), or the root of a mount of its own.
bool InOtherMount(const EntryStatus& entry, const EntryStatus& walk) {
  return entry.Device != walk.Device || entry.MountRoot ||
         (entry.Mount != 0 && walk.Mount != 0 && entry.Mount != walk.Mount);
}

void CloseHeld(FileSystem& files, std::vector<Frame>& frames, std::size_t depth) {
  for (std::size_t i = 1; i < depth; ++i) {
    if (frames[i].Handle != 0) (void)files.CloseDirectory(frames[i].Handle);
    frames[i].Handle = 0;
  }
}

}  // namespace

int WalkTree(DirHandle root, const std::string& rootPath, TreeVisitor& visitor,
             const WalkOptions& options) {
  CheckSignals();
  FileSystem& files = Dirs();
  // A walk that stops at mounts never leaves the root's mount: that is the only one to compare
  // with.
  EntryStatus rootMount;
  if (options.StopAtMounts) {
    if (int error = files.StatAt(root, "", true, rootMount); error != 0) {
      return error == EBADF ? dos::kInvalidHandle : DosErrorFromErrno(error, IoKind::Read);
    }
  }
  // Whether the entry `name` of `dir` is where another mount is attached; it has been reported
  // to the visitor then. An entry that cannot be asked about is left to the caller.
  auto leftAsMount = [&](DirHandle dir, const std::string& dirPath, const std::string& name) {
    if (!options.StopAtMounts) return false;
    EntryStatus id;
    if (files.StatAt(dir, name.c_str(), true, id) != 0 || !InOtherMount(id, rootMount)) {
      return false;
    }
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
  if (files.RewindDirectory(root) == EBADF) return dos::kInvalidHandle;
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
        if (int rc = Reopen(files, top, parent); rc != dos::kOk) {
          CloseHeld(files, frames, depth);
          path.resize(parent.PathLength);
          visitor.Unreadable(path, rc);
          return rc;
        }
      }
      (void)files.CloseDirectory(top.Handle);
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
      EntryStatus st;
      if (int error = files.StatAt(top.Handle, entry.Name.c_str(), false, st); error != 0) {
        if (error != ENOENT) visitor.Unreadable(path + "/" + entry.Name, DosErrorFromErrno(error));
      } else if (!S_ISDIR(st.Mode)) {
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
      EntryStatus id;
      int error = files.StatAt(sub, "", true, id);
      if (error != 0 || InOtherMount(id, rootMount)) {
        (void)files.CloseDirectory(sub);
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
      (void)files.CloseDirectory(sub);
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
      if (leaving.Handle != 0) GiveUp(files, leaving);
    }
  }
}

}  // namespace platform
