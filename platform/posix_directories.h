// The directory-handle calls of the POSIX file system (file_system.h): openat, getdents64,
// fstatat and statx, unlinkat and close, relative to a directory handle and never through a link.
// Internal to the platform layer: the walks reach them through the installed FileSystem.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace platform::posix {

int OpenDirectoryAt(DirHandle dir, const char* name, DirHandle& handle);
int CloseDirectory(DirHandle dir);
int RewindDirectory(DirHandle dir);
int ListNames(DirHandle dir, std::string& names);
int StatAt(DirHandle dir, const char* name, bool mount, EntryStatus& status);
int UnlinkAt(DirHandle dir, const char* name, bool directory);

}  // namespace platform::posix
