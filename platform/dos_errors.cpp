#include "platform/dos_errors.h"

#include <sys/stat.h>
#include <cerrno>

namespace platform {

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
    case EAGAIN:
      return dos::kLockViolation;
    case ENOLCK:
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
      return dos::kInvalidFunction;
    default:
      return kind == IoKind::Write ? dos::kWriteFault : dos::kReadFault;
  }
}

int DosErrorForPath(int err, const std::string& path, IoKind kind) {
  if (err != ENOENT) return DosErrorFromErrno(err, kind);
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return dos::kFileNotFound;  // the current directory exists
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dos::kFileNotFound;
  return dos::kPathNotFound;
}

int DosErrorForDirectory(int err) {
  return err == ENOENT ? dos::kPathNotFound : DosErrorFromErrno(err);
}

std::string RunTimeErrorText(int code) {
  switch (code) {
    case 1:
      return "invalid function";
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "file access denied";
    case 6:
      return "invalid file handle";
    case 12:
      return "invalid file access code";
    case 17:
      return "not same device";
    case 18:
      return "no more files";
    case 25:
      return "seek error";
    case 29:
      return "write fault";
    case 30:
      return "read fault";
    case 32:
      return "sharing violation";
    case 33:
      return "lock violation";
    case 100:
      return "disk read error";
    case 101:
      return "disk write error";
    case 103:
      return "file not open";
    case 203:
      return "heap overflow";
    case 213:
      return "collection index out of range";
    case 214:
      return "collection overflow";
    case 255:
      return "interrupted";
    case 1001:
      return "not a valid table file";
    case 1002:
      return "record number out of range";
    case 1003:
      return "no such field";
    case 1004:
      return "wrong field type";
    case 1005:
      return "damaged memo file";
    case 1006:
      return "unknown field in key expression";
    case 1007:
      return "memo too long";
    case 1008:
      return "no table in use";
    default:
      return "unknown error";
  }
}

}  // namespace platform
