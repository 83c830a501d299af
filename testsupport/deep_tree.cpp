#include "testsupport/deep_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void Fail(const std::string& what) {
  throw std::runtime_error(what + " failed in a deep tree");
}

// The first subdirectory of `fd` (not a link), after every other entry has been deleted; empty
// when there is none.
std::string EmptyAllButOneDirectory(int fd) {
  int listFd = openat(fd, ".", kDirFlags);
  if (listFd < 0) Fail("openat .");
  DIR* d = fdopendir(listFd);
  if (d == nullptr) Fail("fdopendir");
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::string subdirectory;
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (subdirectory.empty()) subdirectory = name;
      continue;
    }
    unlinkat(fd, name.c_str(), 0);
  }
  return subdirectory;
}

}  // namespace

void MakeDeepChain(const std::string& root, int depth, const std::string& name) {
  int fd = open(root.c_str(), kDirFlags);
  if (fd < 0) Fail("open " + root);
  for (int level = 0; level < depth; ++level) {
    if (mkdirat(fd, name.c_str(), 0755) != 0) Fail("mkdirat");
    int next = openat(fd, name.c_str(), kDirFlags);
    close(fd);
    if (next < 0) Fail("openat");
    fd = next;
    int file = openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) Fail("create f");
    close(file);
  }
  close(fd);
}

void RemoveTreeByHandles(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  int fd = open(path.c_str(), kDirFlags);
  if (fd < 0) Fail("open " + path);
  fchmod(fd, 0755);
  // Down the first subdirectory each time, deleting the rest; back up one level when a directory
  // is empty, removing it from its parent. Only names are kept, one handle is open.
  std::vector<std::string> names;
  while (true) {
    std::string sub = EmptyAllButOneDirectory(fd);
    if (!sub.empty()) {
      int next = openat(fd, sub.c_str(), kDirFlags);
      if (next < 0) {
        fchmodat(fd, sub.c_str(), 0755, 0);
        next = openat(fd, sub.c_str(), kDirFlags);
      }
      if (next < 0) Fail("openat " + sub);
      close(fd);
      fd = next;
      names.push_back(sub);
      continue;
    }
    if (names.empty()) break;
    int parent = openat(fd, "..", kDirFlags);
    close(fd);
    if (parent < 0) Fail("openat ..");
    fd = parent;
    if (unlinkat(fd, names.back().c_str(), AT_REMOVEDIR) != 0) Fail("rmdir");
    names.pop_back();
  }
  close(fd);
  rmdir(path.c_str());
}

}  // namespace testsupport
