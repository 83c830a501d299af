/*
 * Words the explanations that follow an access-denied or sharing error. AccessDeniedReason probes
 * the file system afresh, from the mount through the directories down to the file, and the first
 * obstacle found decides the phrase. SharingViolationNote probes nothing and only decodes the
 * refused open mode.
 */
#include "platform/error_notes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/names.h"

namespace platform {
namespace {

std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool Permitted(const std::string& path, int mode) {
  // AT_EACCESS tests the effective user and group, the ones an open is judged by; plain access()
  // would test the real ones.
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// A failed statvfs counts as not read-only, so the caller goes on to its other checks.
bool MountedReadOnly(const std::string& path) {
  struct statvfs vfs {};
  return statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

// The first directory of `dir`'s chain (from the top) that this user may not search, or, for the
// directory itself, may not search or write when `write`; "" when there is none.
std::string DeniedDirectory(const std::string& dir, bool write) {
  const std::string absolute = AbsolutePath(dir);
  // Goes from the top because an unsearchable directory also makes every check below it fail. For
  // "/a/b/c" the loop tests "/a" and "/a/b"; "/a/b/c" itself is tested after it.
  for (std::size_t slash = absolute.find('/', 1); slash != std::string::npos;
       slash = absolute.find('/', slash + 1)) {
    const std::string above = absolute.substr(0, slash);
    if (!Permitted(above, X_OK)) return above;
  }
  int wanted = write ? (X_OK | W_OK) : X_OK;
  if (!Permitted(absolute, wanted)) return dir;
  return "";
}

}  // namespace

std::string AccessDeniedReason(const std::string& path) {
  if (path.empty()) return "";
  const std::string name = ResolveName(path);
  struct stat st {};
  const bool exists = stat(name.c_str(), &st) == 0;
  const std::string parent = ParentOf(name);
  // Must precede the permission checks: asking for W_OK on a read-only mount fails too and would
  // be blamed on permissions.
  if (MountedReadOnly(exists ? name : parent)) return "the file system is mounted read-only";
  if (exists && S_ISDIR(st.st_mode)) {
    if (!Permitted(name, X_OK | W_OK | R_OK)) return "no permission on the directory " + name;
    return "it is a directory";
  }
  // Creating a file writes to its directory, while opening an existing one only needs search
  // permission there.
  if (std::string dir = DeniedDirectory(parent, !exists); !dir.empty()) {
    return "no permission on the directory " + dir;
  }
  if (!exists) return "";
  // Looks at the owner's write bit alone, before ownership: mode 0444 ends here, while another
  // user's 0644 file reaches the test below.
  if ((st.st_mode & S_IWUSR) == 0) return "the file is read-only (chmod u+w makes it writable)";
  if (!Permitted(name, R_OK | W_OK)) {
    return st.st_uid != geteuid()
               ? "the file belongs to another user and is not writable by this one"
               : "no permission on the file for this user";
  }
  return "";
}

std::string SharingViolationNote(const std::string& what, const std::string& operation,
                                 uint8_t mode) {
  const char* access = "reading and writing";
  switch (mode & open_mode::kAccessMask) {
    case open_mode::kRead:
      access = "reading";
      break;
    case open_mode::kWrite:
      access = "writing";
      break;
    default:
      break;
  }
  // Stays in place for any sharing bits that match no case below.
  const char* sharing = "alone";  // compatibility mode and deny-all
  switch (mode & 0x70) {
    case open_mode::kDenyWrite:
      sharing = "with others only reading";
      break;
    case open_mode::kDenyRead:
      sharing = "with others only writing";
      break;
    case open_mode::kDenyNone:
      sharing = "shared";
      break;
    default:
      break;
  }
  return "another program has the " + what + " open (" + operation + " wants it for " + access +
         ", " + sharing + ")";
}

}  // namespace platform
