#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/module_state.h"
#include "platform/names.h"
#include "platform/runtime.h"

namespace platform {
namespace {

// Keeps handles off 0, 1 and 2, so that 0 can mean "no file" even when the program was started
// with its standard streams closed.
int LiftHandle(int fd) {
  if (fd > 2) return fd;
  int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return lifted;
}

bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

int OpenResolved(const std::string& path, int flags, FileHandle& handle) {
  // The open of a FIFO waits for its other end: a terminating signal ends the program there.
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR) {
    CheckSignals();
    fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  }
  if (fd >= 0) fd = LiftHandle(fd);
  if (fd < 0) return DosErrorForPath(errno, path);
  handle = fd;
  return dos::kOk;
}

// Waits until `fd` has something to read (or its end, or an error to report). A terminating
// signal ends the program here (CheckSignals), also one that arrives just before the wait: the
// signals stay blocked from the check until ppoll unblocks them for the wait itself.
void WaitReadable(int fd) {
  sigset_t stops, before;
  TerminatingSignals(stops);
  while (true) {
    sigprocmask(SIG_BLOCK, &stops, &before);
    bool stop = SignalPending();
    pollfd wait{fd, POLLIN, 0};
    int ready = stop ? 0 : ppoll(&wait, 1, nullptr, &before);
    int saved = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    CheckSignals();
    if (ready > 0 || (ready < 0 && saved != EINTR)) return;  // the read tells the rest
  }
}

// Reads what is there, up to `count` bytes, from the current position of `fd` (a file, a pipe
// or a FIFO, blocking or not); 0 at the end. The wait for data takes terminating signals.
int ReadSequential(int fd, void* buf, std::size_t count, std::size_t& transferred) {
  transferred = 0;
  while (true) {
    WaitReadable(fd);
    ssize_t n = read(fd, buf, count);
    if (n >= 0) {
      transferred = static_cast<std::size_t>(n);
      return dos::kOk;
    }
    if (errno != EINTR && errno != EAGAIN) return DosErrorFromErrno(errno, IoKind::Read);
  }
}

int AccessFlags(uint8_t mode) {
  switch (mode & open_mode::kAccessMask) {
    case open_mode::kRead:
      return O_RDONLY;
    case open_mode::kWrite:
      return O_WRONLY;
    default:
      return O_RDWR;
  }
}

}  // namespace

FileServiceSettings& FileServices() {
  static ModuleState<FileServiceSettings> settings;
  return *settings;
}

int OpenFile(const std::string& name, uint8_t mode, FileHandle& handle) {
  std::string path = ResolveName(name);
  int flags = AccessFlags(mode);
  if (flags != O_RDONLY) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && IsReadOnly(st)) {
      return dos::kAccessDenied;
    }
  }
  return OpenResolved(path, flags, handle);
}

int CreateFile(const std::string& name, FileHandle& handle) {
  std::string path = ResolveName(name);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return dos::kAccessDenied;
  }
  return OpenResolved(path, O_RDWR | O_CREAT | O_TRUNC, handle);
}

int CloseFile(FileHandle handle) {
  if (handle <= 2) return dos::kInvalidHandle;
  if (close(handle) != 0 && errno == EBADF) return dos::kInvalidHandle;
  return dos::kOk;
}

int ReadBytes(FileHandle handle, uint64_t offset, void* buf, std::size_t count,
              std::size_t& transferred) {
  transferred = 0;
  auto* out = static_cast<char*>(buf);
  while (transferred < count) {
    ssize_t n = pread(handle, out + transferred, count - transferred,
                      static_cast<off_t>(offset + transferred));
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno, IoKind::Read);
    }
    if (n == 0) break;  // end of file
    transferred += static_cast<std::size_t>(n);
  }
  return dos::kOk;
}

int WriteBytes(FileHandle handle, uint64_t offset, const void* buf, std::size_t count,
               std::size_t& transferred) {
  transferred = 0;
  const auto* in = static_cast<const char*>(buf);
  while (transferred < count) {
    ssize_t n = pwrite(handle, in + transferred, count - transferred,
                       static_cast<off_t>(offset + transferred));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;  // a short transfer
      return DosErrorFromErrno(errno, IoKind::Write);
    }
    if (n == 0) break;
    transferred += static_cast<std::size_t>(n);
  }
  return dos::kOk;
}

int FileLength(FileHandle handle, int64_t& length) {
  struct stat st {};
  if (fstat(handle, &st) != 0) return DosErrorFromErrno(errno);
  length = st.st_size;
  return dos::kOk;
}

int TruncateFile(FileHandle handle, uint64_t length) {
  if (ftruncate(handle, static_cast<off_t>(length)) != 0) {
    return DosErrorFromErrno(errno, IoKind::Write);
  }
  return dos::kOk;
}

int DeleteFile(const std::string& name) {
  std::string path = ResolveName(name);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return DosErrorForPath(errno, path);
  if (S_ISDIR(st.st_mode)) return dos::kAccessDenied;
  if (S_ISREG(st.st_mode) && IsReadOnly(st)) return dos::kAccessDenied;
  if (unlink(path.c_str()) != 0) return DosErrorForPath(errno, path);
  return dos::kOk;
}

int RenameFile(const std::string& from, const std::string& to) {
  std::string source = ResolveName(from);
  struct stat st {};
  if (lstat(source.c_str(), &st) != 0) return DosErrorForPath(errno, source);
  std::string target = ResolveName(to);
  if (lstat(target.c_str(), &st) == 0) return dos::kAccessDenied;  // DOS never replaces a file
  if (rename(source.c_str(), target.c_str()) != 0) return DosErrorForPath(errno, target);
  return dos::kOk;
}

int ReadFirstLine(const std::string& name, std::size_t maxLength, std::string& line) {
  CheckSignals();
  line.clear();
  FileHandle handle = 0;
  // Opened without waiting, so that a FIFO with no writer yet cannot hold the open; the reads
  // then wait for its data, taking terminating signals.
  if (int rc = OpenResolved(ResolveName(name), O_RDONLY | O_NONBLOCK, handle); rc != dos::kOk) {
    return rc;
  }
  // Read in sequence, so that a FIFO serves as well as a file. Nothing after the first
  // `maxLength` characters can change the line, so the reading stops there: a file with no line
  // end (a device that never ends) is not read for ever.
  std::vector<char> chunk(512);
  int rc = dos::kOk;
  bool ended = false;
  while (!ended && line.size() < maxLength) {
    std::size_t got = 0;
    rc = ReadSequential(handle, chunk.data(), chunk.size(), got);
    if (rc != dos::kOk || got == 0) break;
    for (std::size_t i = 0; i < got && line.size() < maxLength; ++i) {
      char c = chunk[i];
      if (c == '\r' || c == '\n' || c == '\x1a') {
        ended = true;
        break;
      }
      line.push_back(c);
    }
    CheckSignals();
  }
  CloseFile(handle);
  return rc;
}

int ReadStandardInput(void* buf, std::size_t count, std::size_t& transferred) {
  return ReadSequential(STDIN_FILENO, buf, count, transferred);
}

int GetCurrentDir(std::string& dir) {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return DosErrorFromErrno(errno);
    buf.resize(buf.size() * 2);
  }
  dir = buf.data();
  return dos::kOk;
}

int ChangeDir(const std::string& dir) {
  std::string path = ResolveName(dir);
  if (chdir(path.c_str()) != 0) {
    return errno == ENOENT ? dos::kPathNotFound : DosErrorFromErrno(errno);
  }
  return dos::kOk;
}

int RemoveDir(const std::string& dir) {
  std::string path = ResolveName(dir);
  if (rmdir(path.c_str()) != 0) {
    return errno == ENOENT ? dos::kPathNotFound : DosErrorFromErrno(errno);
  }
  return dos::kOk;
}

namespace {

// One attempt at an open-file-description lock: it belongs to this handle alone.
int TryRegionLock(FileHandle handle, short type, uint32_t offset, uint32_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  if (fcntl(handle, F_OFD_SETLK, &fl) == 0) return dos::kOk;
  // A range held elsewhere may answer EACCES as well as EAGAIN.
  return errno == EACCES ? dos::kLockViolation : DosErrorFromErrno(errno);
}

short LockTypeFor(FileHandle handle) {
  int flags = fcntl(handle, F_GETFL);
  // The kernel grants only read locks on a handle that was opened for reading only.
  return (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) ? F_RDLCK : F_WRLCK;
}

}  // namespace

int LockRegion(FileHandle handle, uint32_t offset, uint32_t length) {
  if (fcntl(handle, F_GETFD) < 0) return dos::kInvalidHandle;
  if (length == 0) return dos::kOk;
  short type = LockTypeFor(handle);
  const FileServiceSettings& settings = FileServices();
  int rc = TryRegionLock(handle, type, offset, length);
  for (unsigned retry = 0; rc == dos::kLockViolation && retry < settings.ShareRetries; ++retry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(settings.SharePauseMs));
    rc = TryRegionLock(handle, type, offset, length);
  }
  return rc;
}

int UnlockRegion(FileHandle handle, uint32_t offset, uint32_t length) {
  if (fcntl(handle, F_GETFD) < 0) return dos::kInvalidHandle;
  if (length == 0) return dos::kOk;
  return TryRegionLock(handle, F_UNLCK, offset, length);
}

int CommitHandle(FileHandle handle) {
  if (handle <= 2 || fcntl(handle, F_GETFD) < 0) return 1;
  int rc = fsync(handle);
  while (rc != 0 && errno == EINTR) rc = fsync(handle);  // a signal is taken at a safe point
  if (rc != 0 && errno != EINVAL && errno != EROFS) return 2;
  return 0;
}

int SetShareRetry(uint16_t pause, uint16_t retries) {
  FileServices().SharePauseMs = pause;
  FileServices().ShareRetries = retries;
  return dos::kOk;
}

}  // namespace platform
