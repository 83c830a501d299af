// DbfTable: the locks of several stations and the read cache.
#include <algorithm>

#include "engine/base/disk_file_module.h"
#include "engine/table/dbf_table.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace engine {

bool DbfTable::TryLock(int64_t offset, int64_t length) {
  if (!Shared()) return true;
  if (!Locked()) lockDepth_ = 0;
  int code = tableLocked_ ? 0 : Lock(offset, length);
  if (code == 0) ++lockDepth_;
  return code == 0;
}

bool DbfTable::RetryLock(bool (DbfTable::*lock)()) {
  if (!DiskFiles().SharingActive) return true;
  for (int attempt = 0; attempt <= kLockRetries; ++attempt) {
    if ((this->*lock)()) return true;
  }
  return false;
}

bool DbfTable::LockAppendRegion() {
  int64_t size = FileSize();
  if (!TryLock(kLockBase + size, recordLength_ + 1)) return false;
  // The region was placed from a size read before the lock was held: when another station has
  // appended in between, the region is stale and a third station may hold the fresh one.
  if (Shared() && Locked() && !EndStillAt(size)) {
    ReleaseLock();
    return false;
  }
  appendEnd_ = size;
  return true;
}

uint16_t DbfTable::AppendBack(int64_t size) const {
  return static_cast<uint16_t>(size >= headerLength_ ? (size - headerLength_) % recordLength_ : 0);
}

bool DbfTable::EndStillAt(int64_t size) {
  appendTailKnown_ = false;
  // The bytes the append overwrites, or the last byte before the end when it overwrites none.
  std::size_t count = std::max<uint16_t>(AppendBack(size), 1);
  if (appendTail_.size() > count && size >= static_cast<int64_t>(count)) {
    bool endsThere = false;
    if (platform::ReadEnd(Handle(), static_cast<uint64_t>(size), appendTail_.data(), count,
                          endsThere) == platform::dos::kOk) {
      appendTailKnown_ = endsThere;
      return endsThere;
    }
  }
  return FileSize() == size;  // not a regular file, or the read failed: the size is asked for
}

bool DbfTable::LockTable() {
  tableLocked_ = TryLock(kLockBase, kTableLockLength);
  return tableLocked_;
}

bool DbfTable::LockRecord() {
  return TryLock(kLockBase + headerLength_ + (recordNumber_ - 1) * recordLength_, recordLength_);
}

void DbfTable::ReleaseLock() {
  if (!Locked()) {
    lockDepth_ = 0;
    return;
  }
  if (lockDepth_ > 0) --lockDepth_;
  if (lockDepth_ > 0) return;
  if (int rc = Unlock(); rc != platform::dos::kOk) Error(rc, table_info::kReleaseLock);
  if (CurrentFlushMode() == FlushMode::kAfterEveryUnlock) WriteHeader();
  tableLocked_ = false;
}

bool DbfTable::HeaderLock() {
  for (int attempt = 0; attempt <= kLockRetries; ++attempt) {
    if (LockHeaderRange(0, 8) == platform::dos::kOk) return true;
  }
  return false;
}

void DbfTable::SetReadCache(bool on) {
  if (on && cacheActive_) return;
  cacheActive_ = on;
  if (!on) {
    ReleaseCache();
    return;
  }
  int64_t size = platform::LargestFreeBlock();
  size = size > kMaxCacheSize ? kMaxCacheSize : size - kCacheHeapReserve;
  if (recordLength_ > 0) size -= size % recordLength_;
  if (size < recordLength_) size = recordLength_;
  cache_.assign(static_cast<std::size_t>(size), 0);
  cacheFirst_ = -1;
  cacheLast_ = -1;
}

void DbfTable::ReleaseCache() {
  cache_.clear();
  cache_.shrink_to_fit();
  cacheActive_ = false;
  cacheFirst_ = -1;
}

void DbfTable::ReadAt(int64_t pos, void* buf, uint16_t count) {
  if (!cacheActive_ || pos < headerLength_ || cache_.empty()) {
    DiskFile::ReadAt(pos, buf, count);
    return;
  }
  if (cacheFirst_ == -1 || pos < cacheFirst_ || pos > cacheLast_) {
    DiskFile::ReadAt(pos, cache_.data(), static_cast<uint16_t>(cache_.size()));
    cacheFirst_ = pos;
    cacheLast_ = pos + Transferred() - recordLength_;
  }
  if (pos > cacheLast_) {  // the end of the file
    SetTransferred(0);
    return;
  }
  auto* out = static_cast<uint8_t*>(buf);
  std::copy_n(cache_.begin() + (pos - cacheFirst_), recordLength_, out);
  SetTransferred(recordLength_);
}

void DbfTable::WriteAt(int64_t pos, const void* buf, uint16_t count) {
  DiskFile::WriteAt(pos, buf, count);
  if (cacheActive_) cacheFirst_ = -1;
}

}  // namespace engine
