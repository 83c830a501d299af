// Walks by directory handles: a directory is held open and its entries are reached relative to
// that handle, never through a path string that the operating system would resolve again, and a
// symbolic link is never followed. A directory renamed, or replaced by a link, while a walk runs
// can therefore never lead the walk outside its tree, and no path length limit applies to a walk.
//
// Every operation answers a DOS error code (0 for success; see dos_errors.h) and never throws.
// Entries are described as the directory search describes them (search.h): the same attribute
// byte, the same packed time, the entry's own name bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An open directory. 0 means "no directory"; a valid handle is never 0, 1 or 2.
using DirHandle = int;

// One entry of a directory, as ReadDirectory lists it (the link itself for a symbolic link).
struct DirEntry {
  std::string Name;  // the entry's own name bytes, as the operating system spells it
  uint8_t Attr = 0;
  uint32_t Time = 0;  // DOS packed date and time of the last change (local time)
  int64_t Size = 0;
};

// Opens the directory that `path` names, resolved without case as the file services resolve a
// name. A symbolic link given as `path` itself is followed, as a change of directory follows it;
// links inside the tree never are (OpenSubdirectory). 3 when `path` is not an existing directory,
// 5 when it cannot be read.
[[nodiscard]] int OpenDirectory(const std::string& path, DirHandle& handle);

// Opens the subdirectory `name` (one name, no '/') of `parent` without following a link: a name
// that is a symbolic link, or no directory, answers 3; a name that does not exist (any more)
// answers 2; 5 when it cannot be read.
[[nodiscard]] int OpenSubdirectory(DirHandle parent, const std::string& name, DirHandle& handle);

// Closes a directory handle (6 for a handle that is not open).
[[nodiscard]] int CloseDirectory(DirHandle handle);

// Lists every entry of the directory: "." and ".." first, then the others in byte order of their
// names. Each entry's attributes come from the entry itself, relative to the handle; an entry that
// is gone between the listing and that query is left out. 5 when the directory cannot be read.
[[nodiscard]] int ReadDirectory(DirHandle dir, std::vector<DirEntry>& entries);

// Deletes the entry `name` of `dir` that is not a directory (a symbolic link is deleted as the
// link). A directory answers 5, and so does a regular file whose read-only attribute is set
// (its owner's write bit is clear), whoever runs the program, as on DOS. An entry that is already
// gone counts as deleted (0). `removed`, when given, is set to whether this call removed the entry
// (false for one that was gone already, and after a failure).
[[nodiscard]] int DeleteEntry(DirHandle dir, const std::string& name, bool* removed = nullptr);

// DeleteEntry for an entry as ReadDirectory (or a walk) listed it, by the same rules applied to the
// attributes of the listing, without asking about the entry again. An entry that became a
// directory since answers 5 all the same; a link is deleted as the link. `removed` as for
// DeleteEntry.
[[nodiscard]] int DeleteListedEntry(DirHandle dir, const DirEntry& entry, bool* removed = nullptr);

// Removes the empty subdirectory `name` of `dir`. 5 when it is not empty; 3 when `name` is no
// directory (a file or a link: nothing is removed). An entry that is already gone counts as
// removed (0). `removed` as for DeleteEntry.
[[nodiscard]] int RemoveSubdirectory(DirHandle dir, const std::string& name,
                                     bool* removed = nullptr);

// The directory's absolute path as the operating system knows it now (links resolved). When the
// system cannot give it (a path too long for it), `fallback` is answered, with 0.
[[nodiscard]] int DirectoryPath(DirHandle dir, const std::string& fallback, std::string& path);

// Makes the directory of the handle the current directory.
[[nodiscard]] int ChangeToDirectory(DirHandle dir);

// Tells whether the directory of the handle is the root directory "/" of the process: the same
// directory (device and inode), whichever path led to it ("/..", a link to "/", a bind mount of
// "/" elsewhere). 6 for a handle that is not open.
[[nodiscard]] int IsRootDirectory(DirHandle dir, bool& root);

// What a depth-first walk (WalkTree) reports to its caller. Every callback may end the program
// (a run-time error); the walk's own handles then go with the process.
class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  // An entry that is no directory (nor "." and ".."), where its directory's listing has it.
  // `dir` holds it; `dirPath` is the text of that directory's path.
  virtual void File(DirHandle dir, const std::string& dirPath, const DirEntry& entry) = 0;
  // The walk visits the entries of the directory `dir` (`dirPath`: the text of its path) from now
  // on, until the next call: at the start for the root, when it goes down into a subdirectory,
  // and when it comes back to a directory after a subdirectory's DirectoryDone.
  virtual void InDirectory(DirHandle dir, const std::string& dirPath) { (void)dir, (void)dirPath; }
  // A subdirectory of `parent` whose entries have all been visited. The walk holds no handle on
  // it any more.
  virtual void DirectoryDone(DirHandle parent, const std::string& parentPath,
                             const std::string& name) {
    (void)parent, (void)parentPath, (void)name;
  }
  // A directory (`path`: the text of its path) that could not be opened or listed: `code` says
  // why. The walk goes on with the next entry.
  virtual void Unreadable(const std::string& path, int code) { (void)path, (void)code; }
  // Only in a walk that stops at mounts (WalkOptions): the entry `name` of `parent` is where
  // another mount is attached (a directory or a file). The walk neither enters nor reports
  // anything below it, and goes on with the next entry.
  virtual void MountPoint(DirHandle parent, const std::string& parentPath,
                          const std::string& name) {
    (void)parent, (void)parentPath, (void)name;
  }
};

// How a walk treats what it meets.
struct WalkOptions {
  // Stay in the mount of the root: an entry on which another mount is attached (its device or
  // its mount differs from its directory's, so a bind mount of a directory of the same file
  // system counts too) goes to MountPoint instead of being entered or reported as a file. A
  // directory is judged by the handle the walk would go on with, so no mount can slip in
  // between the check and the walk.
  bool StopAtMounts = false;
};

// Walks the tree below the open directory `root` depth first: each entry in ReadDirectory's order;
// a subdirectory is walked at once, before the next entry of its parent, and DirectoryDone comes
// right after its last entry. Subdirectories are opened relative to their parent, never through a
// link. An entry listed as a directory that is a link or a file by the time it is opened is
// reported as what it is now (File); one that is gone is passed over. `rootPath` is the text of
// the root's path; a subdirectory's text is its parent's, '/' and its name. The walk holds only a
// bounded number of handles whatever the depth (a quarter of the process's limit of open files,
// at least 32): a directory whose handle it gave up is opened
// again as ".." of its subdirectory and must be the same directory, or the walk ends with 3
// (reported as Unreadable for that directory).
// Without StopAtMounts the walk goes into other mounts as into any directory.
// `root` stays open and belongs to the caller. Answers 0 when the whole tree was walked.
[[nodiscard]] int WalkTree(DirHandle root, const std::string& rootPath, TreeVisitor& visitor,
                           const WalkOptions& options = {});

}  // namespace platform
