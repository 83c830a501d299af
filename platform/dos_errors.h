// DOS error codes and run-time error numbers: the one place where operating-system errors become
// the codes that the layers above report.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Error numbers that the platform layer produces or the layers above report as run-time errors.
namespace dos {
constexpr int kOk = 0;
constexpr int kInvalidFunction = 1;  // also: the file offers no lock service
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kInvalidAccess = 12;  // an open mode with no meaning
constexpr int kNotSameDevice = 17;  // a rename between two file systems
constexpr int kNoMoreFiles = 18;
constexpr int kSeekError = 25;
constexpr int kWriteFault = 29;
constexpr int kReadFault = 30;
constexpr int kSharingViolation =
    32;  // the file is open elsewhere in a mode that excludes this one
constexpr int kLockViolation = 33;
constexpr int kDiskReadError = 100;   // the read counterpart of 101; no operation raises it today
constexpr int kDiskWriteError = 101;  // a write moved fewer bytes than asked
constexpr int kFileNotOpen = 103;
constexpr int kHeapOverflow = 203;
constexpr int kInterrupted = 255;  // the program was ended by a signal
}  // namespace dos

// What an operation was doing when errno was set: it decides the code of a generic I/O error.
enum class IoKind { Other, Read, Write };

// The DOS code for an errno value. ENOENT gives 2 (file not found); callers that know the path
// use DosErrorForPath, which tells a missing file from a missing directory.
int DosErrorFromErrno(int err, IoKind kind = IoKind::Other);

// As DosErrorFromErrno, but ENOENT gives 3 (path not found) when the directory that should hold
// `path` does not exist, and 2 when only the last component is missing.
int DosErrorForPath(int err, const std::string& path, IoKind kind = IoKind::Other);

// As DosErrorFromErrno, for a name that should be a directory: ENOENT gives 3 (path not found).
int DosErrorForDirectory(int err);

// A short English meaning of a run-time error code, as shown on standard error: the text that the
// layer defining the code registered (error_texts.h), or "unknown error".
std::string RunTimeErrorText(int code);

// Adds the texts of the platform's codes (the DOS codes and the run-time's own) to the registry.
void RegisterPlatformErrorTexts();

}  // namespace platform
