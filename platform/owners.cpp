/*
 * Finds the owner of a directory entry or the program's effective user by number, then looks the
 * login name up in the user database through one shared helper.
 */
#include "platform/owners.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos_errors.h"

namespace platform {
namespace {

User UserOf(uid_t uid) {
  User user;
  user.Uid = static_cast<uint32_t>(uid);
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // ERANGE means the entry did not fit: the buffer doubles and the call repeats until 1 MiB has
  // been tried, after which the name stays empty.
  while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr && found->pw_name != nullptr) user.Name = found->pw_name;
  return user;
}

}  // namespace

int OwnerOf(DirHandle dir, const std::string& name, User& owner) {
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return DosErrorFromErrno(errno);
  owner = UserOf(st.st_uid);
  return dos::kOk;
}

User RunningUser() {
  return UserOf(geteuid());
}

bool MayChangeAnyFile(const User& user) {
  return user.Uid == 0;
}

}  // namespace platform
