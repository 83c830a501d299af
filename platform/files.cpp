#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/file_system.h"
#include "platform/lifted_handle.h"
#include "platform/module_state.h"
#include "platform/names.h"
#include "platform/posix_directories.h"
#include "platform/runtime.h"

namespace platform {
namespace {

bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

// Sharing between handles and processes. Every open of a regular file records what it does and
// what it denies as read locks on bytes of a reserved range far beyond any data and any range of
// LockRegion, then asks (F_OFD_GETLK) whether another handle holds a byte that says the opposite.
// doc/formats.md describes the layout and why no two conflicting opens can both succeed.
namespace share {

constexpr off_t kBase = off_t{1} << 62;
constexpr off_t kReads = kBase + 0;          // an open with read access (not compatibility mode)
constexpr off_t kWrites = kBase + 1;         // an open with write access (not compatibility mode)
constexpr off_t kDeniesRead = kBase + 2;     // deny read or deny all
constexpr off_t kDeniesWrite = kBase + 3;    // deny write or deny all
constexpr off_t kCompatible = kBase + 4;     // a compatibility-mode open (or a create)
constexpr off_t kSharing = kBase + 5;        // an open in one of the four sharing modes
constexpr off_t kProcesses = kBase + 0x100;  // + process id: compatibility opens of that process
constexpr off_t kEnd = kProcesses + (off_t{1} << 32);

constexpr uint8_t kModeMask = 0x70;

// What one open does and denies.
struct Intent {
  bool Compatible = false;
  bool Reads = false;
  bool Writes = false;
  bool DeniesRead = false;
  bool DeniesWrite = false;
};

Intent IntentOf(uint8_t mode) {
  Intent intent;
  uint8_t access = mode & open_mode::kAccessMask;
  intent.Reads = access != open_mode::kWrite;
  intent.Writes = access != open_mode::kRead;
  uint8_t sharing = mode & kModeMask;
  intent.Compatible = sharing == open_mode::kCompatibility;
  intent.DeniesRead = sharing == open_mode::kDenyAll || sharing == open_mode::kDenyRead;
  intent.DeniesWrite = sharing == open_mode::kDenyAll || sharing == open_mode::kDenyWrite;
  return intent;
}

enum class Outcome { Held, Conflict, NoLockService, Failed };

Outcome Fail(int err, int& code) {
  if (err == ENOLCK || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    return Outcome::NoLockService;
  }
  code = DosErrorFromErrno(err);
  return Outcome::Failed;
}

struct flock Range(short type, off_t start, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  fl.l_pid = 0;
  return fl;
}

void ReleaseAll(int fd) {
  struct flock fl = Range(F_UNLCK, kBase, kEnd - kBase);
  fcntl(fd, F_OFD_SETLK, &fl);
}

// One attempt: take the bytes that say what this open does, then look for another handle that
// holds a byte saying the opposite. Whatever the outcome but Held, nothing stays taken.
Outcome TryTake(int fd, const Intent& intent, int& code) {
  std::vector<off_t> own;
  std::vector<std::pair<off_t, off_t>> probes;  // start, length
  if (intent.Compatible) {
    auto self = static_cast<off_t>(getpid());
    own = {kCompatible, kProcesses + self};
    probes = {
        {kSharing, 1}, {kProcesses, self}, {kProcesses + self + 1, kEnd - (kProcesses + self + 1)}};
  } else {
    own.push_back(kSharing);
    probes.emplace_back(kCompatible, 1);
    if (intent.Reads) own.push_back(kReads), probes.emplace_back(kDeniesRead, 1);
    if (intent.Writes) own.push_back(kWrites), probes.emplace_back(kDeniesWrite, 1);
    if (intent.DeniesRead) own.push_back(kDeniesRead), probes.emplace_back(kReads, 1);
    if (intent.DeniesWrite) own.push_back(kDeniesWrite), probes.emplace_back(kWrites, 1);
  }
  for (off_t byte : own) {
    struct flock fl = Range(F_RDLCK, byte, 1);
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      int err = errno;
      ReleaseAll(fd);
      return Fail(err, code);
    }
  }
  for (const auto& [start, length] : probes) {
    if (length <= 0) continue;
    struct flock fl = Range(F_WRLCK, start, length);
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
      int err = errno;
      ReleaseAll(fd);
      return Fail(err, code);
    }
    if (fl.l_type != F_UNLCK) {
      ReleaseAll(fd);
      code = dos::kSharingViolation;
      return Outcome::Conflict;
    }
  }
  return Outcome::Held;
}

// The descriptors that carry the share locks of write-only handles (the kernel grants read locks
// only on a descriptor open for reading), by handle. Each is closed with its handle.
std::map<int, int>& Carriers() {
  static ModuleState<std::map<int, int>> carriers;
  return *carriers;
}

void DropCarrier(int handle) {
  auto found = Carriers().find(handle);
  if (found == Carriers().end()) return;
  close(found->second);
  Carriers().erase(found);
}

// A descriptor open for reading on the very file of `fd`; 0 when none can be had.
int OpenCarrier(const std::string& path, int fd) {
  int carrier = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (carrier >= 0) carrier = LiftHandle(carrier);
  if (carrier < 0) return 0;
  struct stat mine {};
  struct stat theirs {};
  if (fstat(fd, &mine) != 0 || fstat(carrier, &theirs) != 0 || mine.st_dev != theirs.st_dev ||
      mine.st_ino != theirs.st_ino) {
    close(carrier);
    return 0;
  }
  return carrier;
}

// Takes the share locks of `mode` for `fd`, the new handle of `path`, in one attempt. Answers 0,
// 32 (sharing violation: nothing stays taken) or the error of the lock service. A file that is
// not a regular file, or that lives where no locks are offered, is opened without sharing
// checks, as on DOS without its sharing service.
int Take(const std::string& path, int fd, uint8_t mode, bool& regular) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
  regular = S_ISREG(st.st_mode);
  if (!regular) return dos::kOk;
  Intent intent = IntentOf(mode);
  if (intent.Compatible && !intent.Writes && IsReadOnly(st)) {
    // A read-only file read in compatibility mode shares with readers that deny writing, as on
    // DOS: it is opened deny write.
    intent = IntentOf(open_mode::kRead | open_mode::kDenyWrite);
  }
  int lockFd = fd;
  if (!intent.Reads) {
    lockFd = OpenCarrier(path, fd);
    if (lockFd == 0) return dos::kOk;  // a file this process may not read: no sharing checks
  }
  int code = dos::kOk;
  Outcome outcome = TryTake(lockFd, intent, code);
  if (lockFd != fd) {
    if (outcome == Outcome::Held) {
      Carriers()[fd] = lockFd;
    } else {
      close(lockFd);
    }
  }
  return outcome == Outcome::Held || outcome == Outcome::NoLockService ? dos::kOk : code;
}

// Gives back what Take took for `fd`.
void Release(int fd) {
  ReleaseAll(fd);
  DropCarrier(fd);
}

}  // namespace share

// What the open of a handle settled, by handle: its lock type, fixed by its access (the kernel
// grants only read locks on a handle opened for reading only), and whether it is a regular file,
// whose size its end offset tells. A LockType of 0: not opened here.
struct HandleFacts {
  short LockType = 0;
  bool Regular = false;
};

std::vector<HandleFacts>& Facts() {
  static ModuleState<std::vector<HandleFacts>> facts;
  return *facts;
}

void RememberFacts(int fd, int flags, bool regular) {
  auto index = static_cast<std::size_t>(fd);
  if (Facts().size() <= index) Facts().resize(index + 1);
  short type = (flags & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  Facts()[index] = HandleFacts{type, regular};
}

void ForgetFacts(int fd) {
  auto index = static_cast<std::size_t>(fd);
  if (fd >= 0 && index < Facts().size()) Facts()[index] = HandleFacts{};
}

// The facts of a handle opened here; nullptr for any other.
const HandleFacts* FactsOf(int fd) {
  auto index = static_cast<std::size_t>(fd);
  std::vector<HandleFacts>& facts = Facts();
  if (fd < 0 || index >= facts.size() || facts[index].LockType == 0) return nullptr;
  return &facts[index];
}

// Whether `fd` is still the file that `path` names: 1 yes, 0 another file (or none) is there now,
// with `gone` telling whether none is.
bool StillNamed(const std::string& path, int fd, bool& gone) {
  struct stat mine {};
  struct stat named {};
  gone = false;
  if (fstat(fd, &mine) != 0) return false;
  if (stat(path.c_str(), &named) != 0) {
    gone = errno == ENOENT;
    return false;
  }
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

// One open of `path`: the descriptor, lifted off 0 to 2, or a DOS code (as a negative number).
int OpenOnce(const std::string& path, int flags) {
  // The open of a FIFO waits for its other end: a terminating signal ends the program there.
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR) {
    CheckSignals();
    fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  }
  if (fd >= 0) fd = LiftHandle(fd);
  if (fd < 0) {
    return -DosErrorForPath(errno, path, (flags & O_CREAT) ? IoKind::Write : IoKind::Other);
  }
  return fd;
}

// Opens `path` with `flags` and settles the sharing of `mode` before the handle is given out; a
// refused open leaves nothing open and nothing held. A refusal by the sharing modes is retried as
// DOS retries a sharing violation (SetShareRetry), each time with the path opened anew: the file
// that another process held may have been replaced meanwhile, and the handle given out is always
// the file its path names once the sharing is settled. A file replaced between the open and the
// settling is let go and the path opened again, within the same retries; a path that names no
// file any more answers as a missing file.
int OpenResolved(const std::string& path, int flags, uint8_t mode, FileHandle& handle) {
  const FileServiceSettings& settings = FileServices();
  int rc = dos::kOk;
  for (unsigned attempt = 0;; ++attempt) {
    int fd = OpenOnce(path, flags);
    if (fd < 0) return -fd;
    bool regular = false;
    rc = share::Take(path, fd, mode, regular);
    if (rc == dos::kOk) {
      bool gone = false;
      if (!regular || StillNamed(path, fd, gone)) {
        RememberFacts(fd, flags, regular);
        handle = fd;
        return dos::kOk;
      }
      share::Release(fd);
      close(fd);
      if (gone) return DosErrorForPath(ENOENT, path);
      rc = dos::kSharingViolation;  // replaced under the open: tried again with the new file
      if (attempt >= settings.ShareRetries) return rc;
      continue;
    }
    close(fd);
    if (rc != dos::kSharingViolation || attempt >= settings.ShareRetries) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(settings.SharePauseMs));
  }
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

// Waits until `fd` takes output: true then. A terminating signal ends the program here
// (CheckSignals). While the program ends (its exit procedures run), the wait lasts only until such
// a signal comes, and does not begin once one has ended the program: false then, nobody may be
// reading.
bool WaitWritable(int fd) {
  sigset_t stops, before;
  TerminatingSignals(stops);
  while (true) {
    sigprocmask(SIG_BLOCK, &stops, &before);
    const bool ending = Runtime().Ending;
    const bool stop = SignalPending() || (ending && Runtime().Stopped);
    pollfd wait{fd, POLLOUT, 0};
    const timespec now{0, 0};
    int ready = stop && !ending ? 0 : ppoll(&wait, 1, stop ? &now : nullptr, &before);
    int saved = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    CheckSignals();  // returns only while the program ends
    if (ready > 0 || (ready < 0 && saved != EINTR)) return true;  // the write tells the rest
    if (ending && (stop || ready < 0)) return false;
  }
}

// Writes all of `count` bytes to `fd` from its current position, waiting while it takes no more
// (WaitWritable). Where a write could block (anything but a regular file), each write is of at
// most PIPE_BUF bytes, which a pipe that has room takes at once: a signal that comes just after
// the wait then finds the program at the next wait, not in a write that nobody ends.
int WriteSequential(int fd, const void* buf, std::size_t count, std::size_t& transferred) {
  transferred = 0;
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const auto* in = static_cast<const char*>(buf);
  while (transferred < count) {
    if (!regular && !WaitWritable(fd)) return dos::kWriteFault;
    std::size_t chunk = count - transferred;
    if (!regular && chunk > PIPE_BUF) chunk = PIPE_BUF;
    ssize_t n = write(fd, in + transferred, chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        if (regular) CheckSignals();
        continue;
      }
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;  // a short transfer
      return DosErrorFromErrno(errno, IoKind::Write);
    }
    if (n == 0) break;
    transferred += static_cast<std::size_t>(n);
  }
  return dos::kOk;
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

static int PosixCloseFile(FileHandle handle);

static int PosixOpenFile(const std::string& name, uint8_t mode, FileHandle& handle) {
  if ((mode & open_mode::kAccessMask) > open_mode::kReadWrite ||
      (mode & share::kModeMask) > open_mode::kDenyNone) {
    return dos::kInvalidAccess;
  }
  std::string path = ResolveName(name);
  int flags = AccessFlags(mode);
  if (flags != O_RDONLY) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && IsReadOnly(st)) {
      return dos::kAccessDenied;
    }
  }
  return OpenResolved(path, flags, mode, handle);
}

static int PosixCreateFile(const std::string& name, FileHandle& handle) {
  std::string path = ResolveName(name);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return dos::kAccessDenied;
  }
  // A create is a read/write open in compatibility mode. The file is emptied only once that open
  // is granted: a file that another handle holds open is refused whole, its bytes untouched.
  FileHandle created = 0;
  int rc = OpenResolved(path, O_RDWR | O_CREAT, open_mode::kReadWrite, created);
  if (rc != dos::kOk) return rc;
  struct stat opened {};
  if (fstat(created, &opened) == 0 && S_ISREG(opened.st_mode) && ftruncate(created, 0) != 0) {
    rc = DosErrorFromErrno(errno, IoKind::Write);
    (void)PosixCloseFile(created);  // the failed truncate is what the caller hears of
    return rc;
  }
  handle = created;
  return dos::kOk;
}

static int PosixCloseFile(FileHandle handle) {
  if (handle <= 2) return dos::kInvalidHandle;
  share::DropCarrier(handle);
  ForgetFacts(handle);
  if (close(handle) != 0 && errno == EBADF) return dos::kInvalidHandle;
  return dos::kOk;
}

static int PosixReadBytes(FileHandle handle, uint64_t offset, void* buf, std::size_t count,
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

static int PosixWriteBytes(FileHandle handle, uint64_t offset, const void* buf, std::size_t count,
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

bool StillNamed(FileHandle handle, const std::string& name) {
  struct stat open {
  }, named{};
  if (fstat(handle, &open) != 0 || stat(ResolveName(name).c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

static int PosixFileLength(FileHandle handle, int64_t& length) {
  // A regular file's size is its end offset, the cheapest question to ask; moving the offset
  // changes nothing, as every transfer names its own (pread, pwrite). Any other handle answers
  // the size that fstat reports.
  if (const HandleFacts* facts = FactsOf(handle); facts != nullptr && facts->Regular) {
    off_t end = lseek(handle, 0, SEEK_END);
    if (end >= 0) {
      length = end;
      return dos::kOk;
    }
  }
  struct stat st {};
  if (fstat(handle, &st) != 0) return DosErrorFromErrno(errno);
  length = st.st_size;
  return dos::kOk;
}

static int PosixReadEnd(FileHandle handle, uint64_t end, void* buf, std::size_t count,
                        bool& endsThere) {
  endsThere = false;
  const HandleFacts* facts = FactsOf(handle);
  if (facts == nullptr || !facts->Regular || count == 0 || count > end) {
    return dos::kInvalidFunction;
  }
  // A regular file answers a read with every byte it holds in the range: a short answer is its end.
  ssize_t n = pread(handle, buf, count + 1, static_cast<off_t>(end - count));
  while (n < 0 && errno == EINTR)
    n = pread(handle, buf, count + 1, static_cast<off_t>(end - count));
  if (n < 0) return DosErrorFromErrno(errno, IoKind::Read);
  endsThere = static_cast<std::size_t>(n) == count;
  return dos::kOk;
}

static int PosixTruncateFile(FileHandle handle, uint64_t length) {
  if (ftruncate(handle, static_cast<off_t>(length)) != 0) {
    return DosErrorFromErrno(errno, IoKind::Write);
  }
  return dos::kOk;
}

static int PosixDeleteFile(const std::string& name) {
  std::string path = ResolveName(name);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return DosErrorForPath(errno, path);
  if (S_ISDIR(st.st_mode)) return dos::kAccessDenied;
  if (S_ISREG(st.st_mode) && IsReadOnly(st)) return dos::kAccessDenied;
  if (unlink(path.c_str()) != 0) return DosErrorForPath(errno, path, IoKind::Write);
  return dos::kOk;
}

static int PosixRenameFile(const std::string& from, const std::string& to) {
  std::string source = ResolveName(from);
  struct stat st {};
  if (lstat(source.c_str(), &st) != 0) return DosErrorForPath(errno, source);
  std::string target = ResolveName(to);
  if (lstat(target.c_str(), &st) == 0) return dos::kAccessDenied;  // DOS never replaces a file
  if (rename(source.c_str(), target.c_str()) != 0) {
    return DosErrorForPath(errno, target, IoKind::Write);  // a failed rename is a failed write
  }
  return dos::kOk;
}

static int PosixReplaceFile(const std::string& from, const std::string& to) {
  std::string source = ResolveName(from);
  struct stat st {};
  if (lstat(source.c_str(), &st) != 0) return DosErrorForPath(errno, source);
  std::string target = ResolveName(to);
  if (lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return dos::kAccessDenied;
    if (S_ISREG(st.st_mode) && IsReadOnly(st)) return dos::kAccessDenied;
  }
  if (rename(source.c_str(), target.c_str()) != 0) {
    if (errno == EXDEV) return dos::kNotSameDevice;
    return DosErrorForPath(errno, target, IoKind::Write);
  }
  return dos::kOk;
}

static int PosixCommitDirectory(const std::string& dir) {
  std::string path = ResolveName(dir.empty() ? std::string(".") : dir);
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorForDirectory(errno);
  int rc = fsync(fd);
  while (rc != 0 && errno == EINTR) rc = fsync(fd);  // a signal is taken at a safe point
  bool failed = rc != 0 && errno != EINVAL && errno != EROFS;
  close(fd);
  return failed ? dos::kWriteFault : dos::kOk;
}

int ReadFirstLine(const std::string& name, std::size_t maxLength, std::string& line) {
  CheckSignals();
  line.clear();
  FileHandle handle = 0;
  // Opened without waiting, so that a FIFO with no writer yet cannot hold the open; the reads
  // then wait for its data, taking terminating signals. A reader that denies nothing: several
  // programs may read the same line at once.
  if (int rc = OpenResolved(ResolveName(name), O_RDONLY | O_NONBLOCK,
                            open_mode::kRead | open_mode::kDenyNone, handle);
      rc != dos::kOk) {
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
  int closed = PosixCloseFile(handle);
  return rc != dos::kOk ? rc : closed;
}

int ReadStandardInput(void* buf, std::size_t count, std::size_t& transferred) {
  return ReadSequential(STDIN_FILENO, buf, count, transferred);
}

int WriteStandardOutput(const void* buf, std::size_t count, std::size_t& transferred) {
  return WriteSequential(STDOUT_FILENO, buf, count, transferred);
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

static_assert(sizeof(off_t) == 8, "file offsets, sizes and lock ranges need 64 bits");

// One attempt at an open-file-description lock: it belongs to this handle alone. A range that
// reaches past the largest file offset cannot be described to the kernel: no lock service.
int TryRegionLock(FileHandle handle, short type, uint64_t offset, uint64_t length) {
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  if (offset > kLimit || length > kLimit - offset) return dos::kInvalidFunction;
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
  if (const HandleFacts* facts = FactsOf(handle)) return facts->LockType;
  // A handle that was not opened here: its access tells.
  int flags = fcntl(handle, F_GETFL);
  return (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) ? F_RDLCK : F_WRLCK;
}

// The answer for a handle that is not open, before anything else is looked at; 0 for one that is.
int HandleCheck(FileHandle handle) {
  return fcntl(handle, F_GETFD) < 0 ? dos::kInvalidHandle : dos::kOk;
}

// One lock call on a valid handle or not: the kernel's EBADF answers what the check before every
// call would have answered, so that check is made only where the call itself cannot tell (a
// range of length 0, a range beyond the largest offset).
int RegionCall(FileHandle handle, short type, uint64_t offset, uint64_t length) {
  int rc = TryRegionLock(handle, type, offset, length);
  if (rc == dos::kInvalidFunction && HandleCheck(handle) != dos::kOk) return dos::kInvalidHandle;
  return rc;
}

}  // namespace

static int PosixLockRegion(FileHandle handle, uint64_t offset, uint64_t length) {
  if (length == 0) return HandleCheck(handle);
  short type = LockTypeFor(handle);
  const FileServiceSettings& settings = FileServices();
  int rc = RegionCall(handle, type, offset, length);
  for (unsigned retry = 0; rc == dos::kLockViolation && retry < settings.ShareRetries; ++retry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(settings.SharePauseMs));
    rc = RegionCall(handle, type, offset, length);
  }
  return rc;
}

static int PosixUnlockRegion(FileHandle handle, uint64_t offset, uint64_t length) {
  if (length == 0) return HandleCheck(handle);
  return RegionCall(handle, F_UNLCK, offset, length);
}

static int PosixCommitHandle(FileHandle handle) {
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

namespace {

// The file services on POSIX, as the functions above provide them.
class PosixFiles final : public FileSystem {
 public:
  int Open(const std::string& name, uint8_t mode, FileHandle& handle) override {
    return PosixOpenFile(name, mode, handle);
  }
  int Create(const std::string& name, FileHandle& handle) override {
    return PosixCreateFile(name, handle);
  }
  int Close(FileHandle handle) override { return PosixCloseFile(handle); }
  int Read(FileHandle handle, uint64_t offset, void* buf, std::size_t count,
           std::size_t& transferred) override {
    return PosixReadBytes(handle, offset, buf, count, transferred);
  }
  int Write(FileHandle handle, uint64_t offset, const void* buf, std::size_t count,
            std::size_t& transferred) override {
    return PosixWriteBytes(handle, offset, buf, count, transferred);
  }
  int Length(FileHandle handle, int64_t& length) override {
    return PosixFileLength(handle, length);
  }
  int ReadEnd(FileHandle handle, uint64_t end, void* buf, std::size_t count,
              bool& endsThere) override {
    return PosixReadEnd(handle, end, buf, count, endsThere);
  }
  int Truncate(FileHandle handle, uint64_t length) override {
    return PosixTruncateFile(handle, length);
  }
  int CommitHandle(FileHandle handle) override { return PosixCommitHandle(handle); }
  int CommitDirectory(const std::string& dir) override { return PosixCommitDirectory(dir); }
  int Rename(const std::string& from, const std::string& to) override {
    return PosixRenameFile(from, to);
  }
  int Replace(const std::string& from, const std::string& to) override {
    return PosixReplaceFile(from, to);
  }
  int Delete(const std::string& name) override { return PosixDeleteFile(name); }
  int Lock(FileHandle handle, uint64_t offset, uint64_t length) override {
    return PosixLockRegion(handle, offset, length);
  }
  int Unlock(FileHandle handle, uint64_t offset, uint64_t length) override {
    return PosixUnlockRegion(handle, offset, length);
  }
  int OpenDirectoryAt(DirHandle dir, const char* name, DirHandle& handle) override {
    return posix::OpenDirectoryAt(dir, name, handle);
  }
  int CloseDirectory(DirHandle dir) override { return posix::CloseDirectory(dir); }
  int RewindDirectory(DirHandle dir) override { return posix::RewindDirectory(dir); }
  int ListNames(DirHandle dir, std::string& names) override { return posix::ListNames(dir, names); }
  int StatAt(DirHandle dir, const char* name, bool mount, EntryStatus& status) override {
    return posix::StatAt(dir, name, mount, status);
  }
  int UnlinkAt(DirHandle dir, const char* name, bool directory) override {
    return posix::UnlinkAt(dir, name, directory);
  }
};

FileSystem& Installed() {
  return *FileSystems().Installed;
}

}  // namespace

FileSystem& PosixFileSystem() {
  static ModuleState<PosixFiles> posix;
  return *posix;
}

FileSystemState& FileSystems() {
  static ModuleState<FileSystemState> state;
  return *state;
}

int OpenFile(const std::string& name, uint8_t mode, FileHandle& handle) {
  return Installed().Open(name, mode, handle);
}

int CreateFile(const std::string& name, FileHandle& handle) {
  return Installed().Create(name, handle);
}

int CloseFile(FileHandle handle) {
  return Installed().Close(handle);
}

int ReadBytes(FileHandle handle, uint64_t offset, void* buf, std::size_t count,
              std::size_t& transferred) {
  return Installed().Read(handle, offset, buf, count, transferred);
}

int WriteBytes(FileHandle handle, uint64_t offset, const void* buf, std::size_t count,
               std::size_t& transferred) {
  return Installed().Write(handle, offset, buf, count, transferred);
}

int FileLength(FileHandle handle, int64_t& length) {
  return Installed().Length(handle, length);
}

int ReadEnd(FileHandle handle, uint64_t end, void* buf, std::size_t count, bool& endsThere) {
  return Installed().ReadEnd(handle, end, buf, count, endsThere);
}

int TruncateFile(FileHandle handle, uint64_t length) {
  return Installed().Truncate(handle, length);
}

int DeleteFile(const std::string& name) {
  return Installed().Delete(name);
}

int RenameFile(const std::string& from, const std::string& to) {
  return Installed().Rename(from, to);
}

int ReplaceFile(const std::string& from, const std::string& to) {
  return Installed().Replace(from, to);
}

int CommitDirectory(const std::string& dir) {
  return Installed().CommitDirectory(dir);
}

int LockRegion(FileHandle handle, uint64_t offset, uint64_t length) {
  return Installed().Lock(handle, offset, length);
}

int UnlockRegion(FileHandle handle, uint64_t offset, uint64_t length) {
  return Installed().Unlock(handle, offset, length);
}

int CommitHandle(FileHandle handle) {
  return Installed().CommitHandle(handle);
}

}  // namespace platform
