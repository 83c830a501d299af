// The purge program: after a warning window and an O/N answer, deletes every file and removes
// every subdirectory below a directory, depth first. The directory itself stays. The walk goes by
// directory handles (platform/walk.h): symbolic links are deleted as links, never followed, and
// nothing outside the tree is reached whatever is renamed or replaced while it runs.
#pragma once

#include <string>
#include <vector>

#include "platform/walk.h"

namespace purge {

// The whole program after start-up: `args` are the command-line arguments after its name.
// Every failing directory change, deletion or removal ends the program with a run-time error
// carrying the operating system's code.
void RunPurge(const std::vector<std::string>& args);

// Opens the warning window and writes the warning, the directory text and the question.
void ShowWarning(const std::string& dirText);

// Empties the open directory `dir` (whose path text is `dirPath`): each subdirectory is emptied
// and removed where it comes up, each other entry deleted. An entry that is gone before its turn
// counts as deleted.
void PurgeDirectory(platform::DirHandle dir, const std::string& dirPath);

}  // namespace purge
