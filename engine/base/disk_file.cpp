#include "engine/base/disk_file.h"

#include "engine/base/disk_file_module.h"
#include "platform/dos_errors.h"
#include "platform/error_notes.h"
#include "platform/names.h"
#include "platform/runtime.h"

namespace engine {
namespace {

constexpr uint8_t kNameSearchMask = 0x27;  // read-only, hidden, system, archive

}  // namespace

// The mode and the shared flag must be set before AssignName, which reads the flag and may replace
// the mode for a read-only file. Modes above 8 count as shared.
DiskFile::DiskFile(const std::string& name, uint8_t mode) {
  DiskFiles().SharingActive = true;
  openMode_ = mode;
  shared_ = openMode_ > 8;
  AssignName(name);  // DiskFile's own: no derived part exists yet
  handle_ = 0;
  recordSize_ = 0;
  locked_ = false;
  flushMode_ = FlushMode::kNever;
  DiskFiles().OpenFiles.Add(this);
}

DiskFile::~DiskFile() {
  // A failure while closing has been reported through Error; an error trap that throws cannot
  // leave a destructor, so what it throws ends here.
  try {
    DiskFile::Close();
  } catch (...) {
  }
  DiskFiles().OpenFiles.Remove(this);
}

void DiskFile::Error(int code, int info) {
  platform::ErrorSubject about(SubjectName(), ErrorNote(code, info));
  BaseObject::Error(code, info);
}

std::string DiskFile::ErrorNote(int code, int info) const {
  if (code == platform::dos::kAccessDenied && readOnlyHere_) return platform::kReadOnlyNote;
  if (code == platform::dos::kSharingViolation && (info == info::kOpen || info == info::kCreate)) {
    return platform::SharingViolationNote("file", "this open", openMode_);
  }
  return "";
}

std::string DiskFile::SubjectName() const {
  return platform::ResolveName(name_);
}

// Returns true only for success, so callers can stop at the first failed step. While errors are
// held, only the first failure is kept with its operation number, since later ones are often just
// its consequences; lastError_ still follows the latest step.
bool DiskFile::IoStep(int result, int infoNumber) {
  lastError_ = result;
  if (result == platform::dos::kOk) return true;
  if (holdErrors_) {
    if (heldCode_ == 0) {
      heldCode_ = result;
      heldInfo_ = infoNumber;
    }
    return false;
  }
  Error(result, infoNumber);
  return false;
}

void DiskFile::HoldErrors() {
  holdErrors_ = true;
  heldCode_ = 0;
  heldInfo_ = 0;
}

// Hands back the first held failure, or 0 if there was none, and turns direct reporting on again.
// It does not call Error itself; that is left to the caller.
int DiskFile::ReleaseErrors(int& infoNumber) {
  holdErrors_ = false;
  infoNumber = heldInfo_;
  int code = heldCode_;
  heldCode_ = 0;
  heldInfo_ = 0;
  return code;
}

int64_t DiskFile::SeekOffset(int64_t pos) const {
  int64_t record = pos == kCurrentPosition ? position_ : pos;
  if (record < 0) return -1;
  return record * recordSize_;
}

namespace {

// The result of the seek step of a transfer: 0, or why the position cannot be reached.
int SeekResult(bool open, int64_t offset) {
  if (!open) return platform::dos::kFileNotOpen;
  if (offset < 0) return platform::dos::kSeekError;
  return platform::dos::kOk;
}

// The result of the transfer step of a write: every byte asked for must have been moved. A write
// cut short (a full disk, a file-size limit) or failed with an I/O error is a disk write error; a
// handle that refuses writing because the file was opened for reading only is access denied.
int WriteResult(int rc, std::size_t moved, std::size_t asked, uint8_t openMode) {
  bool readOnly = (openMode & platform::open_mode::kAccessMask) == platform::open_mode::kRead;
  if (rc == platform::dos::kInvalidHandle && readOnly) return platform::dos::kAccessDenied;
  if (rc == platform::dos::kWriteFault || (rc == platform::dos::kOk && moved < asked)) {
    return platform::dos::kDiskWriteError;
  }
  return rc;
}

}  // namespace

// Exactly one of the two buffers is given, and a non-null `in` selects reading. The start must
// already be resolved to a record number: a negative one, as when `back` exceeds the file size,
// ends as a seek error and is not taken for the current position.
void DiskFile::Transfer(int64_t start, void* in, const void* out, uint16_t count, int infoNumber) {
  int64_t offset = start < 0 ? -1 : start * recordSize_;
  if (!IoStep(SeekResult(IsOpen(), offset), infoNumber)) return;  // Position stays
  std::size_t bytes = 0;
  std::size_t length = static_cast<std::size_t>(count) * recordSize_;
  int rc = in != nullptr
               ? platform::ReadBytes(handle_, static_cast<uint64_t>(offset), in, length, bytes)
               : platform::WriteBytes(handle_, static_cast<uint64_t>(offset), out, length, bytes);
  // Counts whole records only: 250 bytes moved with a record size of 100 give 2. It is set before
  // the result is reported, so that an error handler already finds it.
  transferred_ = static_cast<uint16_t>(recordSize_ == 0 ? 0 : bytes / recordSize_);
  position_ = start + count;  // also after a failed transfer
  // Only writes are checked for completeness. A read that stops early but succeeds is no error
  // here, and the caller has to look at the transferred count.
  if (in == nullptr) rc = WriteResult(rc, bytes, length, openMode_);
  IoStep(rc, infoNumber);
}

void DiskFile::ReadAt(int64_t pos, void* buf, uint16_t count) {
  Transfer(pos == kCurrentPosition ? position_ : pos, buf, nullptr, count, info::kReadAt);
}

void DiskFile::WriteAt(int64_t pos, const void* buf, uint16_t count) {
  Transfer(pos == kCurrentPosition ? position_ : pos, nullptr, buf, count, info::kWriteAt);
  if (flushMode_ == FlushMode::kAfterEveryWrite) Flush();
}

void DiskFile::WriteFromEnd(const void* buf, uint16_t count, uint16_t back) {
  WriteFromKnownEnd(buf, count, back, FileSize());
}

// Counts back from a size the caller already has, which saves a size query. With 10 records, a
// `back` of 0 appends at record 10 and a `back` of 1 overwrites record 9.
void DiskFile::WriteFromKnownEnd(const void* buf, uint16_t count, uint16_t back, int64_t size) {
  Transfer(size - back, nullptr, buf, count, info::kWriteFromEnd);
  if (flushMode_ == FlushMode::kAfterEveryWrite || flushMode_ == FlushMode::kAfterEveryAppend) {
    Flush();
  }
}

void DiskFile::AssignName(const std::string& name) {
  name_ = name;
  // The entry is reset before the search and again when nothing is found, so that details of an
  // earlier name cannot linger. Only the first match matters, hence the cleared Pending.
  dirEntry_ = platform::SearchRec{};
  exists_ = platform::FindFirst(name_, kNameSearchMask, dirEntry_) == platform::dos::kOk;
  if (!exists_) dirEntry_ = platform::SearchRec{};
  dirEntry_.Pending.clear();
  if (exists_ && (dirEntry_.Attr & platform::attr::kReadOnly) != 0) {
    // A read-only file replaces the mode that was asked for. In the unshared case, later writes
    // are then reported as access denied by WriteResult.
    openMode_ = shared_ ? platform::open_mode::kDenyWrite : platform::open_mode::kRead;
  }
  position_ = 0;
}

void DiskFile::CloseHandle() {
  int rc = platform::CloseFile(handle_);
  // The state is cleared before the result is reported, because Error may throw. The object then
  // already counts as closed and the destructor does not close the handle a second time.
  handle_ = 0;
  locked_ = false;  // the ranges of a handle go with it
  headerLocked_ = false;
  IoStep(rc, info::kClose);
}

void DiskFile::Close() {
  if (!IsOpen()) return;
  if (locked_) Unlock();
  CloseHandle();
}

void DiskFile::Erase() {
  if (shared_) {
    IoStep(platform::dos::kAccessDenied, info::kErase);
    return;
  }
  IoStep(platform::DeleteFile(name_), info::kErase);
}

int64_t DiskFile::FileSize() {
  int64_t bytes = 0;
  int rc = IsOpen() ? platform::FileLength(handle_, bytes) : platform::dos::kFileNotOpen;
  if (!IoStep(rc, info::kFileSize) || recordSize_ == 0) return 0;
  // An incomplete last record is dropped: 1050 bytes with a record size of 100 give 10. LockFile
  // builds on this and covers 1000 bytes in that case.
  return bytes / recordSize_;
}

void DiskFile::Flush() {
  IoStep(platform::CommitHandle(handle_), info::kFlush);
}

int DiskFile::LockFile() {
  return Lock(0, FileSize() * RecordSize());
}

// One range at a time is remembered. Asking for the same range again succeeds without a platform
// call, and a different one is refused until Unlock. Failures are returned and not sent through
// Error, so a caller can simply try again.
int DiskFile::Lock(int64_t offset, int64_t length) {
  if (!shared_) {
    lastError_ = platform::dos::kInvalidFunction;
    return lastError_;
  }
  if (locked_) {
    bool same = offset == lockOffset_ && length == lockLength_;
    lastError_ = same ? platform::dos::kOk : platform::dos::kLockViolation;
    return lastError_;
  }
  lockOffset_ = offset;
  lockLength_ = length;
  lastError_ =
      platform::LockRegion(handle_, static_cast<uint64_t>(offset), static_cast<uint64_t>(length));
  locked_ = lastError_ == platform::dos::kOk;
  return lastError_;
}

int DiskFile::Unlock() {
  if (!locked_) return 0;
  int rc = platform::UnlockRegion(handle_, static_cast<uint64_t>(lockOffset_),
                                  static_cast<uint64_t>(lockLength_));
  // A range that could not be released still counts as locked, so Unlock can be repeated.
  locked_ = rc != 0;
  if (flushMode_ == FlushMode::kAfterEveryUnlock) Flush();
  return rc;
}

// A second lock slot, separate from that of Lock, so a header range can be held together with a
// data range. It leaves lastError_ alone.
int DiskFile::LockHeaderRange(int64_t offset, int64_t length) {
  if (!shared_) return platform::dos::kInvalidFunction;
  if (headerLocked_) return platform::dos::kLockViolation;
  int rc =
      platform::LockRegion(handle_, static_cast<uint64_t>(offset), static_cast<uint64_t>(length));
  if (rc == platform::dos::kOk) {
    headerLocked_ = true;
    headerLockOffset_ = offset;
    headerLockLength_ = length;
  }
  return rc;
}

int DiskFile::UnlockHeaderRange() {
  if (!headerLocked_) return platform::dos::kOk;
  int rc = platform::UnlockRegion(handle_, static_cast<uint64_t>(headerLockOffset_),
                                  static_cast<uint64_t>(headerLockLength_));
  headerLocked_ = rc != platform::dos::kOk;
  return rc;
}

void DiskFile::Rename(const std::string& newName) {
  if (shared_) {
    IoStep(platform::dos::kAccessDenied, info::kRename);
    return;
  }
  int rc = platform::RenameFile(name_, newName);
  name_ = newName;
  IoStep(rc, info::kRename);
}

void DiskFile::OpenWith(uint16_t recSize, bool create) {
  int infoNumber = create ? info::kCreate : info::kOpen;
  if (IsOpen()) {
    (void)platform::CloseFile(handle_);  // replaced by the handle opened below
    handle_ = 0;
    locked_ = false;
  }
  platform::FileHandle opened = 0;
  int rc =
      create ? platform::CreateFile(name_, opened) : platform::OpenFile(name_, openMode_, opened);
  constexpr uint8_t kAccess = platform::open_mode::kAccessMask;
  if (!create && exists_ && rc == platform::dos::kAccessDenied &&
      (openMode_ & kAccess) != platform::open_mode::kRead) {
    // A file (never a directory) that may be read but not written, on a read-only file system or
    // another user's, is opened for reading with the same sharing: what only reads it works, and
    // a write is refused as on a read-only file (5, the file named).
    uint8_t readMode = static_cast<uint8_t>((openMode_ & ~kAccess) | platform::open_mode::kRead);
    if (platform::OpenFile(name_, readMode, opened) == platform::dos::kOk) {
      openMode_ = readMode;
      readOnlyHere_ = true;
      rc = platform::dos::kOk;
    }
  }
  position_ = 0;
  recordSize_ = recSize;
  handle_ = rc == platform::dos::kOk ? opened : 0;
  if (!IoStep(rc, infoNumber)) return;
  if (shared_) {
    if (Lock(0, 1) == platform::dos::kInvalidFunction) {
      shared_ = false;  // no lock service here: used unshared from now on
    } else {
      lastError_ = Unlock();
    }
  }
}

void DiskFile::Open(uint16_t recSize) {
  OpenWith(recSize, false);
}

void DiskFile::Create(uint16_t recSize) {
  OpenWith(recSize, true);
}

void DiskFile::SetFlushMode(FlushMode mode) {
  flushMode_ = mode;
}

void DiskFile::Truncate(int64_t pos) {
  if (shared_) {
    IoStep(platform::dos::kAccessDenied, info::kTruncate);
    return;
  }
  // The position is turned into bytes before anything changes: record 4 with a record size of 64
  // cuts the file at byte 256. A closed file or a negative position is reported and leaves both
  // file and position as they were.
  int64_t offset = SeekOffset(pos);
  if (!IoStep(SeekResult(IsOpen(), offset), info::kTruncate)) return;
  position_ = pos == kCurrentPosition ? position_ : pos;
  IoStep(platform::TruncateFile(handle_, static_cast<uint64_t>(offset)), info::kTruncate);
}

}  // namespace engine
