// Trees deeper than the system's path length limit, for the tests of the walks: made and removed
// by directory handles (mkdirat, openat, unlinkat), since no path string reaches their bottom.
#pragma once

#include <string>

namespace testsupport {

// Below the existing directory `root`: a chain of `depth` directories, each named `name`, each
// holding one empty file "f" besides the next directory of the chain. Throws std::runtime_error
// when a step fails.
void MakeDeepChain(const std::string& root, int depth, const std::string& name = "d");

// Removes `path` (a directory, not followed when it is a link) and everything below it, by
// handles, whatever the depth. Does nothing when `path` does not exist.
void RemoveTreeByHandles(const std::string& path);

}  // namespace testsupport
