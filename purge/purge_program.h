// The purge program: after a warning window and an O/N answer, deletes every file and removes
// every subdirectory below a directory, depth first. The directory itself stays. The walk goes by
// directory handles (platform/walk.h): symbolic links are deleted as links, never followed, and
// nothing outside the tree is reached whatever is renamed or replaced while it runs. Nor does it
// go into another mount (another file system, or a bind mount of a directory from elsewhere): a
// mount point is left as it is, with the directories that hold it, and named on standard error.
// The root directory is never emptied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/walk.h"

namespace purge {

// The whole program after start-up: `args` holds the directory to empty, if one was given.
// Every failing directory change, deletion or removal ends the program with a run-time error
// carrying the operating system's code. Once the terminal is given back, a line on standard error
// says what was deleted (Summary; "nothing deleted" after any answer but O).
void RunPurge(const std::vector<std::string>& args);

// Opens the directory to empty, `target` (an absolute path), and gives in `real` the path where it
// really is (links and the case of its names resolved). A target that is no directory ends the
// program with its run-time error (3), and so does the root directory, whatever path leads to it
// (5, before anything is shown or asked).
platform::DirHandle OpenTarget(const std::string& target, std::string& real);

// Opens the warning window and writes the warning, the directory text and the question.
void ShowWarning(const std::string& dirText);

// What an emptying did: the entries it deleted, each counted by the call that removed it (an entry
// that was gone before its turn is no longer there, but was not deleted by purge), and the mount
// points it left, in the order the walk met them.
struct PurgeResult {
  uint64_t Files = 0;  // files, links and every other entry that is no directory
  uint64_t Directories = 0;
  std::vector<std::string> MountsLeft;
};

// The line that says what was done, for standard error at the end: "12 files and 3 directories
// deleted", "nothing deleted", with "; 1 mount point left as it is" when mount points were left,
// and " before it stopped" when `stopped` (a failure ended the deletion).
std::string Summary(const PurgeResult& result, bool stopped);

// Empties the open directory `dir` (whose path text is `dirPath`): each subdirectory is emptied
// and removed where it comes up, each other entry deleted. An entry that is gone before its turn
// counts as deleted. A mount point is neither entered nor removed, nor is any directory that holds
// one; each is named in a line for standard error at the end ("purge: PATH: left as it is: a
// mount point"). A failure ends the program with its run-time error, after the line that says
// what was deleted before it (Summary); a read-only file, which purge never deletes, whoever runs
// it, is said so in the error's line, with who can make it writable.
PurgeResult PurgeDirectory(platform::DirHandle dir, const std::string& dirPath);

}  // namespace purge
