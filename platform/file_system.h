// The file services behind one interface: every call of files.h that touches file data or names
// reaches the operating system through the implementation installed here. The POSIX one is the
// default and the only one a program ships with; tests put a wrapper in its place (a wrapper
// forwards every call to another implementation and changes only what it means to change: make
// the Nth write fail, count the writes of an operation).
//
// Each operation has the contract of its free function in files.h (the same arguments, the same
// DOS codes, never a throw); names reach an implementation as the caller gave them, and the POSIX
// one resolves them without case. Reading a text file's first line, standard input and the
// current directory stay with the free functions: nothing writes through them.
//
// The walks of walk.h reach their directories through the directory-handle calls at the end: open
// a subdirectory relative to its parent, list its names, ask about an entry, remove one, close.
// Those answer 0 or the errno value the system gave, never a DOS code: what a failure means
// depends on the step of the walk (a name gone since the listing is no failure there), and the
// walk decides it. None of them follows a symbolic link. Opening a walk's root by its path, the
// path text of a handle, the change into it and the test for "/" stay with walk.cpp: no entry is
// read or removed through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/walk.h"

namespace platform {

// What StatAt tells of one entry of a directory (of the link itself for a symbolic link).
struct EntryStatus {
  uint32_t Mode = 0;  // the file mode, as lstat gives it
  int64_t Size = 0;
  int64_t Modified = 0;  // the last change, seconds since the epoch
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Mount = 0;      // the id of its mount (only when asked for); 0 when it cannot be told
  bool MountRoot = false;  // whether it is the root of a mount (only when asked for)
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int Open(const std::string& name, uint8_t mode, FileHandle& handle) = 0;
  virtual int Create(const std::string& name, FileHandle& handle) = 0;
  virtual int Close(FileHandle handle) = 0;
  virtual int Read(FileHandle handle, uint64_t offset, void* buf, std::size_t count,
                   std::size_t& transferred) = 0;
  virtual int Write(FileHandle handle, uint64_t offset, const void* buf, std::size_t count,
                    std::size_t& transferred) = 0;
  virtual int Length(FileHandle handle, int64_t& length) = 0;
  virtual int ReadEnd(FileHandle handle, uint64_t end, void* buf, std::size_t count,
                      bool& endsThere) = 0;
  virtual int Truncate(FileHandle handle, uint64_t length) = 0;
  virtual int CommitHandle(FileHandle handle) = 0;
  virtual int CommitDirectory(const std::string& dir) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Replace(const std::string& from, const std::string& to) = 0;
  virtual int Delete(const std::string& name) = 0;
  virtual int Lock(FileHandle handle, uint64_t offset, uint64_t length) = 0;
  virtual int Unlock(FileHandle handle, uint64_t offset, uint64_t length) = 0;

  // Opens the subdirectory `name` (one name, or "..") of `dir` for listing, without following a
  // link; the handle is never 0, 1 or 2. ELOOP or ENOTDIR for a link or a file, ENOENT for a name
  // that is gone; `handle` is left as it was on failure.
  virtual int OpenDirectoryAt(DirHandle dir, const char* name, DirHandle& handle) = 0;
  // Closes a handle of OpenDirectoryAt (or of OpenDirectory). EBADF for one that is not open; the
  // handle is gone afterwards whatever it answers.
  virtual int CloseDirectory(DirHandle dir) = 0;
  // Sets the listing of `dir` back to its first name. EBADF for a handle that is not open.
  virtual int RewindDirectory(DirHandle dir) = 0;
  // Appends to `names` every name that `dir` lists from where its listing stands to its end, each
  // followed by a 0 byte, in the order the system hands them out ("." and ".." among them). On
  // failure `names` may hold a part of them, which the caller does not use.
  virtual int ListNames(DirHandle dir, std::string& names) = 0;
  // Tells about the entry `name` of `dir` (an empty name: `dir` itself) without following a link.
  // With `mount` it tells only Device, Mount and MountRoot, and sets off no automount. ENOENT for
  // a name that is gone; `status` is unspecified on failure.
  virtual int StatAt(DirHandle dir, const char* name, bool mount, EntryStatus& status) = 0;
  // Removes the entry `name` of `dir`: an empty subdirectory when `directory` is set (ENOTEMPTY
  // when it is not empty, ENOTDIR for a file or a link), otherwise anything but a directory
  // (EISDIR for one; a link goes as the link). ENOENT for a name that is gone: nothing removed.
  virtual int UnlinkAt(DirHandle dir, const char* name, bool directory) = 0;
};

// Forwards every call to `target` (which outlives the wrapper). A test's implementation derives
// from it and overrides only the calls it changes.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  FileSystem& Target() { return target_; }

  int Open(const std::string& name, uint8_t mode, FileHandle& handle) override {
    return target_.Open(name, mode, handle);
  }
  int Create(const std::string& name, FileHandle& handle) override {
    return target_.Create(name, handle);
  }
  int Close(FileHandle handle) override { return target_.Close(handle); }
  int Read(FileHandle handle, uint64_t offset, void* buf, std::size_t count,
           std::size_t& transferred) override {
    return target_.Read(handle, offset, buf, count, transferred);
  }
  int Write(FileHandle handle, uint64_t offset, const void* buf, std::size_t count,
            std::size_t& transferred) override {
    return target_.Write(handle, offset, buf, count, transferred);
  }
  int Length(FileHandle handle, int64_t& length) override { return target_.Length(handle, length); }
  int ReadEnd(FileHandle handle, uint64_t end, void* buf, std::size_t count,
              bool& endsThere) override {
    return target_.ReadEnd(handle, end, buf, count, endsThere);
  }
  int Truncate(FileHandle handle, uint64_t length) override {
    return target_.Truncate(handle, length);
  }
  int CommitHandle(FileHandle handle) override { return target_.CommitHandle(handle); }
  int CommitDirectory(const std::string& dir) override { return target_.CommitDirectory(dir); }
  int Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  int Replace(const std::string& from, const std::string& to) override {
    return target_.Replace(from, to);
  }
  int Delete(const std::string& name) override { return target_.Delete(name); }
  int Lock(FileHandle handle, uint64_t offset, uint64_t length) override {
    return target_.Lock(handle, offset, length);
  }
  int Unlock(FileHandle handle, uint64_t offset, uint64_t length) override {
    return target_.Unlock(handle, offset, length);
  }
  int OpenDirectoryAt(DirHandle dir, const char* name, DirHandle& handle) override {
    return target_.OpenDirectoryAt(dir, name, handle);
  }
  int CloseDirectory(DirHandle dir) override { return target_.CloseDirectory(dir); }
  int RewindDirectory(DirHandle dir) override { return target_.RewindDirectory(dir); }
  int ListNames(DirHandle dir, std::string& names) override {
    return target_.ListNames(dir, names);
  }
  int StatAt(DirHandle dir, const char* name, bool mount, EntryStatus& status) override {
    return target_.StatAt(dir, name, mount, status);
  }
  int UnlinkAt(DirHandle dir, const char* name, bool directory) override {
    return target_.UnlinkAt(dir, name, directory);
  }

 private:
  FileSystem& target_;
};

// The POSIX implementation: today's file services on Linux. One object for the whole program.
FileSystem& PosixFileSystem();

// The implementation that the free functions of files.h call: module state of the file services.
// Installed is never null; Reset puts the POSIX implementation back. Whoever installs another
// keeps it alive while it is installed.
struct FileSystemState {
  FileSystem* Installed = &PosixFileSystem();
  void Reset() { Installed = &PosixFileSystem(); }
};
FileSystemState& FileSystems();

// Installs `files` for every later call of files.h (PosixFileSystem() to go back).
inline void InstallFileSystem(FileSystem& files) {
  FileSystems().Installed = &files;
}

}  // namespace platform
