// Directory search (DOS find-first / find-next) and file attributes, mapped from lstat.
//
// The DOS attribute byte of an entry:
//   01h read-only  the owner's write permission bit is clear
//   02h hidden     the name begins with '.' (other than "." and "..")
//   04h system     not a regular file, directory or symbolic link (device, FIFO, socket)
//   08h label      never
//   10h directory  a directory (a symbolic link never counts as one)
//   20h archive    a regular file or a symbolic link
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

namespace attr {
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
constexpr uint8_t kAnyFile = 0x3F;
}  // namespace attr

// One entry found by a search, and the state of the search that found it.
struct SearchRec {
  uint8_t Attr = 0;
  uint32_t Time = 0;  // DOS packed date and time of the last change (local time)
  int64_t Size = 0;
  std::string Name;  // the entry's own name bytes, as the operating system spells it

  // Search state: the entries still to be returned, already filtered, in order.
  struct Entry {
    std::string Name;
    uint8_t Attr;
    uint32_t Time;
    int64_t Size;
  };
  std::vector<Entry> Pending;
  std::size_t Next = 0;
};

// Starts a search. `pattern` is a directory path followed by '/' and a name pattern ("*" and "?"
// wildcards, letters compared without case; "*.*" and "*" match every name) or a plain path.
// The entries of one directory come "." and ".." first, then the others in byte order of their
// names. An entry is returned only when its hidden, system, directory and label bits are all in
// `mask` (3Fh returns everything, 27h no directories). Symbolic links are entries of their own and
// never followed. Answers 0 with the first entry in `rec`; 18 when nothing matches, 2 for a plain
// name that does not exist, 3 when the directory does not exist.
[[nodiscard]] int FindFirst(const std::string& pattern, uint8_t mask, SearchRec& rec);

// The next entry of the search: 0, or 18 when there is none left.
[[nodiscard]] int FindNext(SearchRec& rec);

// The attribute byte of one entry (the link itself for a symbolic link).
[[nodiscard]] int GetFileAttr(const std::string& path, uint8_t& attribute);

}  // namespace platform
