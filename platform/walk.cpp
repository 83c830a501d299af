#include "platform/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_errors.h"
#include "platform/entry_attributes.h"
#include "platform/names.h"
#include "platform/runtime.h"
#include "platform/search.h"

namespace platform {
namespace {

// Handles of a walk's subdirectories held open at once; the ones above them are given up and
// opened again on the way back up. Enough that a walk of an ordinary tree never reopens anything.
constexpr std::size_t kHeldHandles = 32;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Keeps handles off 0, 1 and 2, so that 0 can mean "no directory".
int LiftHandle(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return lifted;
}

DirEntry MakeEntry(const std::string& name, const struct stat& st) {
  return DirEntry{name, AttributesOfMode(st.st_mode, name), PackedDosTime(st.st_mtime),
                  static_cast<int64_t>(st.st_size)};
}

int Rank(const std::string& name) {
  return name == "." ? 0 : name == ".." ? 1 : 2;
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
  // A handle of its own for the listing, so that the caller's handle keeps no reading position.
  int fd = openat(dir, ".", kDirectoryFlags);
  if (fd < 0) return DosErrorFromErrno(errno, IoKind::Read);
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    int saved = errno;
    close(fd);
    return DosErrorFromErrno(saved, IoKind::Read);
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  int readError = errno;
  closedir(d);
  if (readError != 0) return DosErrorFromErrno(readError, IoKind::Read);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    if (Rank(a) != Rank(b)) return Rank(a) < Rank(b);
    return a < b;
  });
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since the listing
      int saved = errno;
      entries.clear();
      return DosErrorFromErrno(saved, IoKind::Read);
    }
    entries.push_back(MakeEntry(name, st));
  }
  return dos::kOk;
}

int DeleteEntry(DirHandle dir, const std::string& name) {
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? dos::kOk : DosErrorFromErrno(errno);
  }
  if (S_ISDIR(st.st_mode)) return dos::kAccessDenied;
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return dos::kAccessDenied;
  if (unlinkat(dir, name.c_str(), 0) != 0) {
    return errno == ENOENT ? dos::kOk : DosErrorFromErrno(errno);
  }
  return dos::kOk;
}

int RemoveSubdirectory(DirHandle dir, const std::string& name) {
  if (unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) {
    return errno == ENOENT ? dos::kOk : DosErrorFromErrno(errno);
  }
  return dos::kOk;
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

namespace {

// One directory of a walk: its handle (0 while given up), its identity, its listing.
struct Frame {
  DirHandle Handle = 0;
  dev_t Device = 0;
  ino_t Inode = 0;
  std::string Path;
  std::string Name;  // its name in its parent
  std::vector<DirEntry> Entries;
  std::size_t Next = 0;
};

bool Identify(DirHandle handle, Frame& frame) {
  struct stat st {};
  if (fstat(handle, &st) != 0) return false;
  frame.Device = st.st_dev;
  frame.Inode = st.st_ino;
  return true;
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

void CloseHeld(std::vector<Frame>& frames) {
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].Handle != 0) close(frames[i].Handle);
    frames[i].Handle = 0;
  }
}

}  // namespace

int WalkTree(DirHandle root, const std::string& rootPath, TreeVisitor& visitor) {
  std::vector<Frame> frames(1);
  frames[0].Handle = root;
  frames[0].Path = rootPath;
  if (!Identify(root, frames[0])) return dos::kInvalidHandle;
  if (int rc = ReadDirectory(root, frames[0].Entries); rc != dos::kOk) {
    visitor.Unreadable(rootPath, rc);
    return rc;
  }
  while (true) {
    Frame& top = frames.back();
    if (top.Next == top.Entries.size()) {
      if (frames.size() == 1) return dos::kOk;
      Frame& parent = frames[frames.size() - 2];
      if (parent.Handle == 0) {
        if (int rc = Reopen(top, parent); rc != dos::kOk) {
          CloseHeld(frames);
          visitor.Unreadable(parent.Path, rc);
          return rc;
        }
      }
      close(top.Handle);
      std::string name = std::move(top.Name);
      frames.pop_back();
      visitor.DirectoryDone(frames.back().Handle, frames.back().Path, name);
      continue;
    }
    const DirEntry& entry = top.Entries[top.Next++];
    CheckSignals();
    if ((entry.Attr & attr::kDirectory) == 0) {
      if ((entry.Attr & attr::kVolumeLabel) == 0) visitor.File(top.Handle, top.Path, entry);
      continue;
    }
    if (entry.Name == "." || entry.Name == "..") continue;
    std::string path = top.Path + "/" + entry.Name;
    DirHandle sub = 0;
    int rc = OpenSubdirectory(top.Handle, entry.Name, sub);
    if (rc == dos::kFileNotFound) continue;  // gone since the listing
    if (rc == dos::kPathNotFound) {
      // No directory any more (a link or a file took its place): it is what it is now.
      struct stat st {};
      if (fstatat(top.Handle, entry.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) visitor.Unreadable(path, DosErrorFromErrno(errno));
      } else if (!S_ISDIR(st.st_mode)) {
        visitor.File(top.Handle, top.Path, MakeEntry(entry.Name, st));
      } else {
        visitor.Unreadable(path, rc);
      }
      continue;
    }
    if (rc != dos::kOk) {
      visitor.Unreadable(path, rc);
      continue;
    }
    Frame next;
    next.Handle = sub;
    next.Path = std::move(path);
    next.Name = entry.Name;
    if (!Identify(sub, next)) rc = dos::kInvalidHandle;
    if (rc == dos::kOk) rc = ReadDirectory(sub, next.Entries);
    if (rc != dos::kOk) {
      close(sub);
      visitor.Unreadable(next.Path, rc);
      continue;
    }
    // The deepest handles stay open; the one that leaves the window is given up.
    if (frames.size() > kHeldHandles) {
      Frame& leaving = frames[frames.size() - kHeldHandles];
      if (leaving.Handle != 0) {
        close(leaving.Handle);
        leaving.Handle = 0;
      }
    }
    frames.push_back(std::move(next));
  }
}

}  // namespace platform
