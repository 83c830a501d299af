// The directory scan: walks a directory tree depth first and appends one record to the current
// table for every file, with the file's padded name (NOM), its attribute text (ATTR) and the
// directory that holds it (CHEMIN), writing one progress dot per file at the cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace catalog {

// Module state of the scan, for the whole run.
struct ScanState {
  int DotCount = 0;                          // dots on the current progress line
  int Unreadable = 0;                        // directories of the tree that could not be read
  std::vector<std::string> FirstUnreadable;  // the first few of them, by their path text
  void Reset() { *this = ScanState{}; }
};
ScanState& Scan();

// Walks the tree below `root` (an absolute directory; empty: the current directory).
void ScanTree(const std::string& root);

// The tree of the search pattern `pattern` (a directory followed by "/*.*"): each subdirectory is
// walked at once, before the next entry. The walk goes by directory handles (platform/walk.h):
// symbolic links are files, never walked, and nothing outside the tree is reached whatever is
// renamed or replaced while it runs. A directory that cannot be read is counted (ScanState) and
// the walk goes on; a root that does not exist gives no record and no count.
void ScanDirectory(const std::string& pattern);

// What the user is told about directories that could not be read: empty when there were none,
// else their count and the first three, "2 directories could not be read: /a/x, /a/y".
std::string UnreadableReport();

// The four-character text of a file's attribute byte. The values of the table give their words
// (1 "Read", 2 "Hide", 3 "RHid", 4 "Syst", 6 "SHid", 7 "SRH ", 32 "ATTR", 34 "AHid", 35 "ARH ");
// any other value gives the letters of its own bits in the order A, S, R, H padded to 4 (33 gives
// "AR  ", 0 four blanks).
std::string AttributeText(uint8_t attribute);

// The name padded to 12 characters: blanks go in front of the first '.' when it stands at
// position 1 to 8, else after the name; "A.TXT" gives "A       .TXT".
std::string PaddedName(const std::string& name);

// The directory of the pattern (the pattern without its last 4 characters), with the first path
// component that is exactly "." removed together with the '/' after it: "/./*.*" gives "/".
std::string DirectoryText(const std::string& pattern);

}  // namespace catalog
