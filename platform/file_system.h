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
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace platform {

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
