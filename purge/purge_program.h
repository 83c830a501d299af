// The purge program: after a warning window and an O/N answer, deletes every file and removes
// every subdirectory below a directory, depth first. The directory itself stays. Symbolic links
// are deleted as links, never followed.
#pragma once

#include <string>
#include <vector>

namespace purge {

// The whole program after start-up: `args` are the command-line arguments after its name.
// Every failing directory change, deletion or removal ends the program with a run-time error
// carrying the operating system's code.
void RunPurge(const std::vector<std::string>& args);

// Opens the warning window and writes the warning, the directory text and the question.
void ShowWarning(const std::string& dirText);

// Empties the directory of `pattern` (a directory followed by "/*.*"): each subdirectory is
// emptied and removed where it comes up, each other entry deleted.
void PurgeDirectory(const std::string& pattern);

}  // namespace purge
