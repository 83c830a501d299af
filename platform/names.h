// File names on this platform: case-insensitive resolution and absolute paths.
#pragma once

#include <string>

namespace platform {

// The name of an existing entry that `path` means, compared without case as DOS does.
// A path that exists exactly as spelled is returned unchanged. Otherwise each component that does
// not exist as spelled is looked up among the entries of its directory, comparing ASCII letters
// without case (among several matches, the first in byte order). From the first component that
// matches nothing on, the rest of the path is kept as given, so a new file is created with the
// spelling the caller chose.
std::string ResolveName(const std::string& path);

// `path` made absolute against the current working directory (no symbolic links are resolved and
// no existence is required). An absolute path is returned unchanged.
std::string AbsolutePath(const std::string& path);

// True when the two names are equal comparing ASCII letters without case.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace platform
