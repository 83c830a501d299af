// The floors of the work the engine and the programs do: the same work by direct system calls,
// with nothing the work does not need. Each is a subcommand; the comparison driver (compare.py)
// times it as a whole process, alternating with the project's side of the same work.
//
//   floors append TABLE N   N catalogue records appended under the append-region and header locks
//   floors read TABLE       every record read by 32 KiB reads, three fields copied out of each
//   floors catalog TREE TABLE   a walk relative to each open directory, one append per file
//   floors append-guarded, catalog-guarded   the same with the two guards of the engine's append
//   floors purge TREE       everything below TREE removed by a walk of unlinkat
//   floors purge-mode TREE  the same, reading each entry's mode first (one fstatat), as a purge
//                           that leaves read-only files must
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr off_t kLockBase = 0x40000000;  // where the engine places its byte-range locks
constexpr size_t kNom = 12, kAttr = 4, kChemin = 79;

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// One open catalogue table: its header read once, then records appended by the lock protocol.
struct Table {
  int fd = -1;
  uint16_t headerLength = 0, recordLength = 0;
  uint32_t count = 0;
  uint8_t header[8] = {};  // version, the date of the last change, the record count
  uint8_t record[512];     // deletion flag, the fields, and the end mark after them

  // The two guards the engine keeps (see Append): the end found again by a read that also
  // fetches the end mark, and the record count taken from the file's size under the header lock.
  bool guarded = false;

  Table(const char* path, bool guards) : guarded(guards) {
    fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) Die(path);
    uint8_t first[32];
    if (pread(fd, first, 32, 0) != 32) Die("header");
    std::memcpy(header, first, 8);
    std::memcpy(&count, first + 4, 4);
    std::memcpy(&headerLength, first + 8, 2);
    std::memcpy(&recordLength, first + 10, 2);
    time_t now = time(nullptr);  // the date, once per run
    struct tm local;
    localtime_r(&now, &local);
    header[1] = static_cast<uint8_t>(local.tm_year);  // years since 1900
    header[2] = static_cast<uint8_t>(local.tm_mon + 1);
    header[3] = static_cast<uint8_t>(local.tm_mday);
    if (recordLength + 1u > sizeof record) Die("record length");
  }
  ~Table() { close(fd); }

  void Put(size_t offset, size_t width, const char* text, size_t length) {
    if (length > width) length = width;
    std::memcpy(record + offset, text, length);
    std::memset(record + offset + length, ' ', width - length);
  }
  void Fill(const char* nom, size_t nomLength, const char* attr, const char* chemin,
            size_t cheminLength) {
    record[0] = ' ';
    Put(1, kNom, nom, nomLength);
    Put(1 + kNom, kAttr, attr, std::strlen(attr));
    Put(1 + kNom + kAttr, kChemin, chemin, cheminLength);
    record[recordLength] = 0x1A;
  }
  static void Lock(int fd, short type, off_t start, off_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    if (fcntl(fd, F_OFD_SETLKW, &lock) != 0) Die("lock");
  }
  // Size by lseek, lock of the append region, size again, one write of the record and the end
  // mark, unlock, header lock, one write of the 8 header bytes, unlock (8 calls).
  // Guarded (9 calls): the size again is a read of two bytes at the last one, which answers one
  // byte exactly when the file still ends there and gives the end mark that a failed write puts
  // back; the count is (size - header) / record length with the size by lseek under the header
  // lock, so that it counts the records other stations appended in between.
  void Append() {
    off_t size = lseek(fd, 0, SEEK_END);
    Lock(fd, F_WRLCK, kLockBase + size, recordLength + 1);
    if (guarded) {
      uint8_t end[2];
      if (size > 0 && pread(fd, end, 2, size - 1) != 1) Die("size changed");
    } else {
      off_t again = lseek(fd, 0, SEEK_END);
      if (again != size) Die("size changed");
    }
    off_t at = size > headerLength ? size - (size - headerLength) % recordLength : headerLength;
    if (pwrite(fd, record, recordLength + 1u, at) != recordLength + 1) Die("append");
    Lock(fd, F_UNLCK, kLockBase + size, recordLength + 1);
    count = static_cast<uint32_t>((at - headerLength) / recordLength + 1);
    Lock(fd, F_WRLCK, kLockBase, 8);
    if (guarded) {
      off_t now = lseek(fd, 0, SEEK_END);
      count = static_cast<uint32_t>((now - headerLength) / recordLength);
    }
    std::memcpy(header + 4, &count, 4);
    if (pwrite(fd, header, 8, 0) != 8) Die("header");
    Lock(fd, F_UNLCK, kLockBase, 8);
  }
};

int Append(const char* path, long n, bool guarded) {
  Table table(path, guarded);
  const char chemin[] = "/data/some/directory";
  char nom[24] = "FILE";
  for (long i = 0; i < n; ++i) {
    // The name formatted as the engine's side formats it (bench/engine_sides.cpp).
    size_t length = static_cast<size_t>(std::to_chars(nom + 4, nom + sizeof nom, i).ptr - nom);
    table.Fill(nom, length, "ATTR", chemin, sizeof chemin - 1);
    table.Append();
  }
  return 0;
}

int Read(const char* path) {
  Table table(path, false);
  static char buffer[32768 + 512];
  char fields[3][kChemin + 1];
  uint64_t check = 0;
  off_t pos = table.headerLength;
  size_t have = 0;  // bytes of a record carried over from the last read
  uint32_t seen = 0;
  while (seen < table.count) {
    ssize_t got = pread(table.fd, buffer + have, 32768, pos);
    if (got <= 0) break;
    pos += got;
    size_t end = have + static_cast<size_t>(got), at = 0;
    while (end - at >= table.recordLength && seen < table.count) {
      const char* rec = buffer + at;
      std::memcpy(fields[0], rec + 1, kNom);  // one copy per record: the three fields
      std::memcpy(fields[1], rec + 1 + kNom, kAttr);
      std::memcpy(fields[2], rec + 1 + kNom + kAttr, kChemin);
      check += static_cast<uint8_t>(fields[0][4]) + static_cast<uint8_t>(fields[2][0]);
      at += table.recordLength;
      ++seen;
    }
    have = end - at;
    std::memmove(buffer, buffer + at, have);
  }
  std::printf("%u records, check %llu\n", seen, static_cast<unsigned long long>(check));
  return 0;
}

struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Calls `each(dirfd, entry)` for every entry of `dir` but "." and "..". The buffer is per level,
// so that a callback may descend, and on the heap, so that any depth fits the stack.
template <typename Each>
void ForEachEntry(int dir, Each each) {
  constexpr size_t kBuffer = 32768;
  std::unique_ptr<char[]> owned(new char[kBuffer]);
  char* buffer = owned.get();
  for (;;) {
    long got = syscall(SYS_getdents64, dir, buffer, kBuffer);
    if (got < 0) Die("getdents64");
    if (got == 0) return;
    for (long at = 0; at < got;) {
      auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      each(dir, entry);
    }
  }
}

void CatalogDirectory(Table& table, int dir, std::string& path) {
  ForEachEntry(dir, [&](int parent, LinuxDirent64* entry) {
    struct stat st;
    if (fstatat(parent, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(parent, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) return;
      size_t length = path.size();
      path += entry->d_name;
      path += '/';
      CatalogDirectory(table, sub, path);
      path.resize(length);
      close(sub);
      return;
    }
    const char* attr = (st.st_mode & S_IWUSR) ? "ATTR" : "ARH ";
    table.Fill(entry->d_name, std::strlen(entry->d_name), attr, path.data(), path.size());
    table.Append();
  });
}

int Catalog(const char* tree, const char* path, bool guarded) {
  Table table(path, guarded);
  int dir = open(tree, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) Die(tree);
  std::string text = tree;
  if (text.back() != '/') text += '/';
  CatalogDirectory(table, dir, text);
  close(dir);
  return 0;
}

// With `checkMode`, each entry's mode is read (one fstatat) before it is deleted, as a purge that
// refuses read-only files must: the floor of that rule.
void PurgeDirectory(int dir, bool checkMode) {
  ForEachEntry(dir, [checkMode](int parent, LinuxDirent64* entry) {
    bool isDir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || checkMode) {
      struct stat st;
      isDir = fstatat(parent, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      if (checkMode && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) Die("read-only");
    }
    if (!isDir) {
      if (unlinkat(parent, entry->d_name, 0) != 0) Die("unlinkat");
      return;
    }
    int sub = openat(parent, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) Die("openat");
    PurgeDirectory(sub, checkMode);
    close(sub);
    if (unlinkat(parent, entry->d_name, AT_REMOVEDIR) != 0) Die("unlinkat dir");
  });
}

int Purge(const char* tree, bool checkMode) {
  int dir = open(tree, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) Die(tree);
  PurgeDirectory(dir, checkMode);
  close(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "append" && argc == 4) return Append(argv[2], std::atol(argv[3]), false);
  if (what == "append-guarded" && argc == 4) return Append(argv[2], std::atol(argv[3]), true);
  if (what == "read" && argc == 3) return Read(argv[2]);
  if (what == "catalog" && argc == 4) return Catalog(argv[2], argv[3], false);
  if (what == "catalog-guarded" && argc == 4) return Catalog(argv[2], argv[3], true);
  if (what == "purge" && argc == 3) return Purge(argv[2], false);
  if (what == "purge-mode" && argc == 3) return Purge(argv[2], true);
  std::fprintf(stderr,
               "usage: floors append TABLE N | read TABLE | catalog TREE TABLE | purge TREE | "
               "purge-mode TREE | append-guarded TABLE N | catalog-guarded TREE TABLE\n");
  return 2;
}
