// File services: the DOS file, directory, lock and commit calls that the engine and the programs
// use, provided on POSIX. Every operation answers a DOS error code (0 for success; see
// dos_errors.h) and never throws. Names are resolved without case (names.h) before they reach the
// operating system; paths keep their full length. File data moves with pread/pwrite on the
// handle and nothing is buffered here, so another process sees a write as soon as it is made.
// The calls that touch file data or names go through the implementation installed in
// file_system.h: the POSIX one unless a test put another in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// An open file. 0 means "no file"; a valid handle is never 0, 1 or 2.
using FileHandle = int;

// Open modes: access in bits 0 to 2, DOS sharing mode in bits 4 to 6. The sharing modes are
// enforced between handles, in one process or several, by DOS's sharing rules (doc/formats.md).
namespace open_mode {
constexpr uint8_t kRead = 0x00;
constexpr uint8_t kWrite = 0x01;
constexpr uint8_t kReadWrite = 0x02;
constexpr uint8_t kAccessMask = 0x07;
constexpr uint8_t kCompatibility = 0x00;
constexpr uint8_t kDenyAll = 0x10;
constexpr uint8_t kDenyWrite = 0x20;
constexpr uint8_t kDenyRead = 0x30;
constexpr uint8_t kDenyNone = 0x40;
}  // namespace open_mode

// Opens an existing file with the access and sharing mode of `mode`. A file whose read-only
// attribute is set cannot be opened for writing (5), whoever runs the program, as on DOS. An open
// that the sharing modes of the file's other open handles exclude answers 32 (sharing violation),
// after the sharing retries of SetShareRetry; an access above 2 or a sharing mode above 40h
// answers 12. Where the file system offers no locks, no sharing is enforced.
[[nodiscard]] int OpenFile(const std::string& name, uint8_t mode, FileHandle& handle);

// Creates `name`, or empties it when it exists, and opens it for reading and writing in
// compatibility mode. An existing read-only file answers 5; a file that another handle holds open
// in a mode that excludes it answers 32, and nothing of it is emptied.
[[nodiscard]] int CreateFile(const std::string& name, FileHandle& handle);

// Closes the handle (6 for a handle that is not open); its sharing ends with it.
[[nodiscard]] int CloseFile(FileHandle handle);

// Reads up to `count` bytes at byte `offset`. `transferred` receives the bytes actually read;
// reaching the end of the file is not an error.
[[nodiscard]] int ReadBytes(FileHandle handle, uint64_t offset, void* buf, std::size_t count,
                            std::size_t& transferred);

// Writes `count` bytes at byte `offset`. A full disk gives a short transfer, not an error.
[[nodiscard]] int WriteBytes(FileHandle handle, uint64_t offset, const void* buf, std::size_t count,
                             std::size_t& transferred);

// The size of the open file in bytes.
[[nodiscard]] int FileLength(FileHandle handle, int64_t& length);

// Whether `name` (resolved without case) still names the file that `handle` has open: false once
// that file has been renamed away, deleted or replaced by another under the name. An open that
// waited out another program's hold (its sharing retries) asks this when that program may have
// replaced the file meanwhile.
[[nodiscard]] bool StillNamed(FileHandle handle, const std::string& name);

// Whether a regular file opened here still ends at byte `end`, asked with one read that also
// fetches the `count` bytes before that end (1 <= `count` <= `end`; `buf` holds `count` + 1
// bytes): one byte more is asked for than lies before `end`, so the answer is exactly those
// bytes when the file ends there, one more when it has grown and fewer when it has shrunk.
// `endsThere` tells which; `buf` holds the `count` bytes when it is true. A handle that is not a
// regular file opened here answers 1 (the caller takes the size with FileLength instead).
[[nodiscard]] int ReadEnd(FileHandle handle, uint64_t end, void* buf, std::size_t count,
                          bool& endsThere);

// Cuts (or extends) the open file to `length` bytes.
[[nodiscard]] int TruncateFile(FileHandle handle, uint64_t length);

// Deletes a (closed) file. A read-only file answers 5.
[[nodiscard]] int DeleteFile(const std::string& name);

// Renames a (closed) file.
[[nodiscard]] int RenameFile(const std::string& from, const std::string& to);

// Renames the file `from` to `to`, replacing a file of that name in one step: whoever opens `to`
// meanwhile gets the old file or the new one, never none and never a part (rename(2) within one
// file system). Handles open on the replaced file keep it until they are closed. `to` resolves
// without case like every name. A `to` that is a directory, or a read-only file, answers 5; a
// missing `from` 2; two file systems 17 (not the same device).
[[nodiscard]] int ReplaceFile(const std::string& from, const std::string& to);

// Commits the directory `dir` (its entries: creations, renames, deletions) to disk, so that a
// rename made before it survives a crash of the system: 0, 3 for a directory that does not exist,
// 29 when the entries could not be written.
[[nodiscard]] int CommitDirectory(const std::string& dir);

// Reads the first line of a text file: the characters before the first CR, LF or 1Ah, at most
// `maxLength` of them (the rest of a longer line is skipped). An empty file gives an empty line.
[[nodiscard]] int ReadFirstLine(const std::string& name, std::size_t maxLength, std::string& line);

// Reads from standard input what is there, at most `count` bytes, waiting for at least one;
// `transferred` is 0 at the end of the input. While it waits, SIGINT, SIGTERM and SIGHUP end the
// program as at any safe point (CheckSignals): a pipe that nobody writes cannot hold it.
[[nodiscard]] int ReadStandardInput(void* buf, std::size_t count, std::size_t& transferred);

// Writes `count` bytes to standard output (a file, a pipe, a FIFO, a terminal), waiting while it
// takes no more; `transferred` tells how many went out. While it waits, SIGINT, SIGTERM and
// SIGHUP end the program as at any safe point (CheckSignals): a pipe that nobody reads cannot hold
// it. While the program ends (its exit procedures run), it waits only until such a signal comes,
// and not at all after one has ended the program: the rest is then not written, answer 29 (write
// fault). A full disk or a file-size limit gives a short transfer and 0, as WriteBytes does.
[[nodiscard]] int WriteStandardOutput(const void* buf, std::size_t count, std::size_t& transferred);

// The current working directory, as an absolute path.
[[nodiscard]] int GetCurrentDir(std::string& dir);

// Changes the current directory. A name that is not an existing directory answers 3.
[[nodiscard]] int ChangeDir(const std::string& dir);

// Removes an empty directory (3 when it does not exist, 5 when it is not empty or is current).
[[nodiscard]] int RemoveDir(const std::string& dir);

// Locks `length` bytes from `offset` for this handle alone. Both are 64-bit, so that the ranges
// of tables past 2 GiB can be had; a range that reaches past 2^63 - 1 answers 1 (invalid
// function: no lock service covers it). Another handle, in this process or another, that asks
// for an overlapping range gets 33. On a
// conflict the call tries again (SetShareRetry; by default 3 more times with 1 ms between tries)
// before it answers 33. It never waits longer. Answers 1 when the file system offers no locks.
// A range of length 0 locks nothing and succeeds.
[[nodiscard]] int LockRegion(FileHandle handle, uint64_t offset, uint64_t length);

// Releases a range taken by LockRegion on the same handle.
[[nodiscard]] int UnlockRegion(FileHandle handle, uint64_t offset, uint64_t length);

// Commits the file's data to disk: 0 on success, 1 for a handle that is not open, 2 when the
// data could not be written.
[[nodiscard]] int CommitHandle(FileHandle handle);

// Sets the retry behaviour of LockRegion: `retries` more tries after a conflict, `pause`
// milliseconds apart. Always succeeds (0).
int SetShareRetry(uint16_t pause, uint16_t retries);

// The settings that SetShareRetry changes: module state of the file services.
struct FileServiceSettings {
  uint16_t ShareRetries = 3;
  uint16_t SharePauseMs = 1;
  void Reset() { *this = FileServiceSettings{}; }
};
FileServiceSettings& FileServices();

}  // namespace platform
