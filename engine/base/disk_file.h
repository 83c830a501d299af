// DiskFile: a shareable, lockable file of fixed-size records, the base of tables and memo files.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/base_object.h"
#include "platform/files.h"
#include "platform/search.h"

namespace engine {

// Info numbers: which DiskFile operation reported an error.
namespace info {
constexpr int kReadAt = 1101;
constexpr int kWriteAt = 1102;
constexpr int kClose = 1103;
constexpr int kErase = 1104;
constexpr int kFileSize = 1105;
constexpr int kRename = 1106;
constexpr int kOpen = 1107;
constexpr int kCreate = 1108;
constexpr int kTruncate = 1109;
constexpr int kFlush = 1111;
constexpr int kWriteFromEnd = 1112;
}  // namespace info

// Open modes used by the engine: tables and memo files are opened read/write, deny none (shared);
// the table creator's new files read/write in compatibility mode (not shared).
constexpr uint8_t kSharedReadWrite = 0x42;
constexpr uint8_t kExclusiveReadWrite = 0x02;

// When a DiskFile commits its data to disk by itself, besides every call of Flush.
enum class FlushMode : uint8_t {
  kNever = 0,             // only when Flush is called (the default)
  kAfterEveryWrite = 1,   // after every WriteAt and every append (WriteFromEnd)
  kAfterEveryAppend = 2,  // after every append (WriteFromEnd)
  kAfterEveryUnlock = 3,  // after every Unlock that finds a range held; a table also rewrites its
                          // header when it gives its last lock back
};

// Positions and counts of ReadAt, WriteAt, WriteFromEnd, FileSize and Truncate are in records of
// RecordSize() bytes; position -1 stands for the current Position(). Every failing step sets
// LastError() and calls Error(LastError(), info) with the operation's info number. A short read is
// no error: Transferred() tells how many records were moved. A write that moves fewer bytes than
// asked (a full disk, a file-size limit, an I/O error) fails with 101 (disk write error); a write
// to a file opened for reading only fails with 5. At most one byte range is held.
// Every DiskFile is listed in the disk file module's registry from construction to destruction.
// Virtual are only the operations a derived file replaces: Close and Flush (tables and memo files
// add their own steps), ReadAt and WriteAt (the table's read cache). What the file system answers
// (a failing write, a lock refused, no lock service) comes from the file services installed in
// platform/file_system.h.
// Positions, sizes and lock ranges are 64-bit: a file (a table, read in records of 1 byte) may
// pass 2 GiB and 4 GiB.
class DiskFile : public BaseObject {
 public:
  static constexpr int64_t kCurrentPosition = -1;

  // Assigns the name (AssignName) with the DOS open mode `mode`; the file is not opened. The file
  // is shared when `mode` > 8.
  DiskFile(const std::string& name, uint8_t mode);

  // Closes the file with DiskFile's own Close and leaves the registry.
  ~DiskFile() override;

  // BaseObject's Error, with the run-time error's line naming this file.
  void Error(int code, int info) override;
  // The file's name as the operating system spells it (resolved without case), for messages.
  std::string SubjectName() const;

  // Appends `count` records from `buf`, overwriting the last `back` records (an end mark).
  void WriteFromEnd(const void* buf, uint16_t count, uint16_t back);
  // The same, for a caller that has just taken the file's size (`size`, in records) and knows
  // it cannot have changed since (it holds the append region).
  void WriteFromKnownEnd(const void* buf, uint16_t count, uint16_t back, int64_t size);
  // Takes `name` as the file's name and looks the file up (mask 27h): Exists(), DirEntry(). A
  // read-only file makes the open mode read-only (20h when shared, else 00h). Position := 0.
  void AssignName(const std::string& name);
  // Closes an open file, releasing a held range first. Nothing when the file is not open.
  virtual void Close();
  // Deletes the closed file by name; refused with Error(5, 1104) when shared.
  void Erase();
  // The size of the open file in records.
  int64_t FileSize();
  // Commits the file's data to disk without closing it.
  virtual void Flush();
  // Lock(0, FileSize() * RecordSize()).
  int LockFile();
  // Takes the byte range (one attempt): 0 held, 1 the file is not shared, 33 another holder or a
  // different range already held by this object, another DOS code otherwise. Never calls Error.
  int Lock(int64_t offset, int64_t length);
  // Reads `count` records at `pos` into `buf`.
  virtual void ReadAt(int64_t pos, void* buf, uint16_t count);
  // Renames the closed file; refused with Error(5, 1106) when shared. Name() := newName.
  void Rename(const std::string& newName);
  // Opens the existing file with records of `recSize` bytes. A file that the system lets this
  // process read but not write (5 for the open mode's access) is opened for reading, with the
  // same sharing: OpenMode() then says so, and a write answers 5. A shared file probes the lock
  // service: when the file system has none, the file is used unshared from then on.
  void Open(uint16_t recSize);
  // As Open, but the file is created, or emptied when it exists, for reading and writing.
  void Create(uint16_t recSize);
  // When the file commits its data by itself from now on (FlushMode).
  void SetFlushMode(FlushMode mode);
  // Cuts the file at record `pos`; refused with Error(5, 1109) when shared.
  void Truncate(int64_t pos);
  // Releases the held range: 0, or the DOS code of a failed release (the range then stays
  // recorded as held). Never calls Error.
  int Unlock();
  // A second range, beside the one of Lock, for the short lock of the file's own header that an
  // operation may need while a record range is held. One attempt: 0 held, 1 the file is not
  // shared, 33 another holder or a header range already held. Released by UnlockHeaderRange, by
  // Close and by the disk file module's exit procedure, as the range of Lock is. Never calls
  // Error.
  int LockHeaderRange(int64_t offset, int64_t length);
  int UnlockHeaderRange();
  // Writes `count` records from `buf` at `pos`.
  virtual void WriteAt(int64_t pos, const void* buf, uint16_t count);

  platform::FileHandle Handle() const { return handle_; }
  int LastError() const { return lastError_; }
  bool Exists() const { return exists_; }
  const std::string& Name() const { return name_; }
  int64_t Position() const { return position_; }
  uint16_t RecordSize() const { return recordSize_; }
  bool Shared() const { return shared_; }
  uint8_t OpenMode() const { return openMode_; }
  const platform::SearchRec& DirEntry() const { return dirEntry_; }
  FlushMode CurrentFlushMode() const { return flushMode_; }
  uint16_t Transferred() const { return transferred_; }
  bool Locked() const { return locked_; }
  int64_t LockOffset() const { return lockOffset_; }
  int64_t LockLength() const { return lockLength_; }
  bool IsOpen() const { return handle_ != 0; }
  bool HeaderRangeLocked() const { return headerLocked_; }
  int64_t HeaderRangeOffset() const { return headerLockOffset_; }
  int64_t HeaderRangeLength() const { return headerLockLength_; }

 protected:
  // What the run-time error's line says after its text about this file for `code` and `info`:
  // the open mode a sharing violation refused, a file opened for reading only; "" for nothing.
  // A derived file adds what it knows of itself.
  virtual std::string ErrorNote(int code, int info) const;
  // Records `result` as LastError() and reports it with `infoNumber` when it is not 0.
  // Returns true when the step succeeded.
  bool IoStep(int result, int infoNumber);
  // The byte offset of record `pos` (-1: the current position), or -1 when it cannot be sought.
  int64_t SeekOffset(int64_t pos) const;
  // For reads that a derived type serves itself (a cache): the count of records it delivered.
  void SetTransferred(uint16_t records) { transferred_ = records; }
  // For a writer that must undo a failed write before it is reported: from HoldErrors on, a
  // failing step sets LastError() but does not call Error; the first such failure is kept.
  // ReleaseErrors ends the holding and answers the kept code (0 when none) and its info number.
  void HoldErrors();
  int ReleaseErrors(int& infoNumber);
  bool ErrorsHeld() const { return holdErrors_; }

 private:
  // The seek and transfer steps of a read (into `in`) or a write (from `out`) of `count` records
  // at record `start`.
  void Transfer(int64_t start, void* in, const void* out, uint16_t count, int infoNumber);
  void OpenWith(uint16_t recSize, bool create);
  void CloseHandle();

  platform::FileHandle handle_ = 0;
  int lastError_ = 0;
  bool exists_ = false;
  std::string name_;
  int64_t position_ = 0;
  uint16_t recordSize_ = 0;
  bool shared_ = false;
  uint8_t openMode_ = 0;
  platform::SearchRec dirEntry_;
  FlushMode flushMode_ = FlushMode::kNever;
  uint16_t transferred_ = 0;
  bool locked_ = false;
  bool headerLocked_ = false;
  bool readOnlyHere_ = false;  // opened for reading because a read/write open was refused
  int64_t headerLockOffset_ = 0;
  int64_t headerLockLength_ = 0;
  int64_t lockOffset_ = 0;
  int64_t lockLength_ = 0;
  bool holdErrors_ = false;
  int heldCode_ = 0;
  int heldInfo_ = 0;
};

}  // namespace engine
