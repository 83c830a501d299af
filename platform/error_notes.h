// The reasons and ways out said after a run-time error's text, for the errors whose code alone
// leaves a user guessing: why access to a file was denied, who holds a file that an open wanted.
// Each is one short phrase, "" when nothing more is known; doc/errors.md lists them.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Why an access to `path` (a file or directory, existing or to be created) is denied here, as the
// system shows it now: "the file system is mounted read-only", "the file is read-only (chmod u+w
// makes it writable)", "the file belongs to another user and is not writable by this one", "no
// permission on the directory DIR", "it is a directory". "" when none of these holds (a lock held
// by another program, a file that changed meanwhile).
std::string AccessDeniedReason(const std::string& path);

// The note of a sharing violation: "another program has the WHAT open (OPERATION wants it for
// reading and writing, alone)", from the open mode that was refused (access bits 0-2, sharing
// bits 4-6). `what` is "table", "memo file" or "file"; `operation` names the step ("this open",
// "check --repair").
std::string SharingViolationNote(const std::string& what, const std::string& operation,
                                 uint8_t mode);

}  // namespace platform
