/*
 * Turns errno values into DOS error codes, and codes into short English texts. The path and
 * directory variants settle only ENOENT themselves and hand every other errno to
 * DosErrorFromErrno. Texts come from the shared registry, so RegisterPlatformErrorTexts has to run
 * before RunTimeErrorText can name these codes.
 */
#include "platform/dos_errors.h"

#include <sys/stat.h>
#include <cerrno>

#include "platform/error_texts.h"

namespace platform {
namespace {

// The codes of the platform layer: the DOS codes (1 to 255) and the run-time's own, registered by
// platform::Start (and by engine::Start, for the engine's users that start no run-time).
constexpr ErrorText kPlatformErrorTexts[] = {
    {dos::kInvalidFunction, "invalid function"},
    {dos::kFileNotFound, "file not found"},
    {dos::kPathNotFound, "path not found"},
    {dos::kTooManyOpenFiles, "too many open files"},
    {dos::kAccessDenied, "file access denied"},
    {dos::kInvalidHandle, "invalid file handle"},
    {dos::kInvalidAccess, "invalid file access code"},
    {dos::kNotSameDevice, "not same device"},
    {dos::kNoMoreFiles, "no more files"},
    {dos::kSeekError, "seek error"},
    {dos::kWriteFault, "write fault"},
    {dos::kReadFault, "read fault"},
    {dos::kSharingViolation, "sharing violation"},
    {dos::kLockViolation, "lock violation"},
    {dos::kDiskReadError, "disk read error"},
    {dos::kDiskWriteError, "disk write error"},
    {dos::kFileNotOpen, "file not open"},
    {dos::kHeapOverflow, "heap overflow"},
    {dos::kInterrupted, "interrupted"},
};

}  // namespace

void RegisterPlatformErrorTexts() {
  RegisteredErrorTexts().Add(kPlatformErrorTexts);
}

int DosErrorFromErrno(int err, IoKind kind) {
  switch (err) {
    case 0:
      return dos::kOk;
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST:
    case EBUSY:
    case ETXTBSY:
      return dos::kAccessDenied;
    case EBADF:
      return dos::kInvalidHandle;
    // A non-blocking lock request that meets a lock held elsewhere can fail with EAGAIN, so it
    // counts as a lock conflict and not as a generic I/O error.
    case EAGAIN:
      return dos::kLockViolation;
    case ENOLCK:
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
      return dos::kInvalidFunction;
    // Only Write gives a write fault; Other shares the read fault with Read, so ENOSPC gives 29
    // for a write but 30 when no kind is passed.
    default:
      return kind == IoKind::Write ? dos::kWriteFault : dos::kReadFault;
  }
}

int DosErrorForPath(int err, const std::string& path, IoKind kind) {
  if (err != ENOENT) return DosErrorFromErrno(err, kind);
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return dos::kFileNotFound;  // the current directory exists
  // For "/a.dat" the slash is at 0 and substr would give an empty name, so the root is spelled
  // out; "d/a.dat" gives "d".
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dos::kFileNotFound;
  return dos::kPathNotFound;
}

int DosErrorForDirectory(int err) {
  return err == ENOENT ? dos::kPathNotFound : DosErrorFromErrno(err);
}

std::string RunTimeErrorText(int code) {
  const char* text = RegisteredErrorTexts().Find(code);
  // Find answers null for an unregistered code, and a std::string must not be built from a null
  // pointer.
  return text != nullptr ? text : "unknown error";
}

}  // namespace platform
