// Who owns an entry of a directory and who runs the program: for messages that say who may change
// a file (its permissions belong to its owner and to root).
#pragma once

#include <cstdint>
#include <string>

#include "platform/walk.h"

namespace platform {

// A user of the system.
struct User {
  uint32_t Uid = 0;
  std::string Name;  // the login name; empty when the user database has none for Uid
  bool operator==(const User&) const = default;
};

// The owner of the entry `name` of `dir`, the link itself for a symbolic link. 2 when the entry
// does not exist (any more).
[[nodiscard]] int OwnerOf(DirHandle dir, const std::string& name, User& owner);

// The user whose rights the program has (its effective user).
User RunningUser();

// Whether `user` may change the permissions of any file (root).
bool MayChangeAnyFile(const User& user);

}  // namespace platform
