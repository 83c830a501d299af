// The purge program: after a warning window and an O/N answer, deletes every file and removes
// every subdirectory below a directory, depth first. The directory itself stays. The walk goes by
// directory handles (platform/walk.h): symbolic links are deleted as links, never followed, and
// nothing outside the tree is reached whatever is renamed or replaced while it runs. Nor does it
// go into another mount (another file system, or a bind mount of a directory from elsewhere): a
// mount point is left as it is, with the directories that hold it, and named on standard error.
// The root directory is never emptied.
#pragma once

#include <string>
#include <vector>

#include "platform/walk.h"

namespace purge {

// The whole program after start-up: `args` are the command-line arguments after its name.
// Every failing directory change, deletion or removal ends the program with a run-time error
// carrying the operating system's code.
void RunPurge(const std::vector<std::string>& args);

// Opens the directory to empty, `target` (an absolute path), and gives in `real` the path where it
// really is (links and the case of its names resolved). A target that is no directory ends the
// program with its run-time error (3), and so does the root directory, whatever path leads to it
// (5, before anything is shown or asked).
platform::DirHandle OpenTarget(const std::string& target, std::string& real);

// Opens the warning window and writes the warning, the directory text and the question.
void ShowWarning(const std::string& dirText);

// Empties the open directory `dir` (whose path text is `dirPath`): each subdirectory is emptied
// and removed where it comes up, each other entry deleted. An entry that is gone before its turn
// counts as deleted. A mount point is neither entered nor removed, nor is any directory that holds
// one; each is named in a line for standard error at the end ("purge: PATH: left as it is: a
// mount point"). Answers the paths of the mount points left, in the order the walk met them.
std::vector<std::string> PurgeDirectory(platform::DirHandle dir, const std::string& dirPath);

}  // namespace purge
