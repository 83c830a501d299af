/*
 * Turns POSIX directory entries into DOS search results. FindFirst takes a snapshot: it lists,
 * sorts, filters and converts the whole match set into the record's Pending list, then hands out
 * the first entry. FindNext only steps through that list, so files created or deleted later do not
 * change a running search. The record holds all the search state, so nothing needs closing and
 * separate records are independent. Attribute queries and searches share one mode-to-attribute
 * mapping and therefore agree about an entry.
 */
#include "platform/search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/ascii.h"
#include "platform/dos_errors.h"
#include "platform/entry_attributes.h"
#include "platform/names.h"
#include "platform/runtime.h"

namespace platform {

uint8_t AttributesOfMode(uint32_t mode, const std::string& name) {
  uint8_t a = 0;
  if (S_ISDIR(mode)) {
    a |= attr::kDirectory;
  } else if (S_ISREG(mode) || S_ISLNK(mode)) {
    a |= attr::kArchive;
  } else {
    a |= attr::kSystem;
  }
  // A link's own permission bits do not tell whether its target can be written, so a link is never
  // marked read-only.
  if (!S_ISLNK(mode) && (mode & S_IWUSR) == 0) a |= attr::kReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= attr::kHidden;
  return a;
}

namespace {

// Packs year-1980, month, day, hour, minute and half seconds into 7, 4, 5, 5, 6 and 5 bits. For 5
// March 2024, 14:30:58 the fields are 44, 3, 5, 14, 30 and 29, giving 0x586573DD. Odd seconds
// round down.
uint32_t PackedLocalTime(time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1u << 21) | (1u << 16);  // 1 January 1980, the earliest DOS date
  // Seven bits hold at most 127 years after 1980; only the year is clamped, the other fields stay.
  if (year > 2107) year = 2107;
  return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(tm.tm_mon + 1) << 21) |
         (static_cast<uint32_t>(tm.tm_mday) << 16) | (static_cast<uint32_t>(tm.tm_hour) << 11) |
         (static_cast<uint32_t>(tm.tm_min) << 5) | static_cast<uint32_t>(tm.tm_sec / 2);
}

}  // namespace

uint32_t PackedDosTime(time_t t) {
  // Files made together share their second: the last conversion is kept and answered again for
  // the same second, which is exactly what converting it again would give.
  thread_local bool known = false;
  thread_local time_t lastTime = 0;
  thread_local uint32_t lastPacked = 0;
  // The flag is needed because 0 is a valid time: without it a first call for 0 would answer the
  // unset lastPacked.
  if (!known || t != lastTime) {
    lastPacked = PackedLocalTime(t);
    lastTime = t;
    known = true;
  }
  return lastPacked;
}

namespace {

uint8_t AttributesOf(const struct stat& st, const std::string& name) {
  return AttributesOfMode(st.st_mode, name);
}

bool GlobMatch(const char* p, const char* n) {
  for (; *p != '\0'; ++p) {
    if (*p == '*') {
      // The star tries every tail of the name, the empty one included, before giving up. With
      // "a*c" and "abc", the tail "bc" fails and "c" matches.
      for (const char* rest = n;; ++rest) {
        if (GlobMatch(p + 1, rest)) return true;
        if (*rest == '\0') return false;
      }
    }
    if (*n == '\0') return false;
    if (*p != '?' && AsciiUpper(*p) != AsciiUpper(*n)) return false;
    ++n;
  }
  return *n == '\0';
}

bool NameMatches(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  if (GlobMatch(pattern.c_str(), name.c_str())) return true;
  // As on DOS, "NAME.*" also finds NAME without any extension.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos) {
    return GlobMatch(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
  }
  return false;
}

// Read-only and archive never exclude an entry. With mask 27h a directory leaves 10h over and is
// rejected; a hidden directory needs both bits in the mask.
bool PassesMask(uint8_t a, uint8_t mask) {
  constexpr uint8_t kSelective =
      attr::kHidden | attr::kSystem | attr::kVolumeLabel | attr::kDirectory;
  return (a & kSelective & ~mask) == 0;
}

SearchRec::Entry MakeEntry(const std::string& name, const struct stat& st) {
  return SearchRec::Entry{name, AttributesOf(st, name), PackedDosTime(st.st_mtime),
                          static_cast<int64_t>(st.st_size)};
}

// Callers must make sure that Next is below Pending.size().
void Deliver(SearchRec& rec) {
  const SearchRec::Entry& e = rec.Pending[rec.Next++];
  rec.Name = e.Name;
  rec.Attr = e.Attr;
  rec.Time = e.Time;
  rec.Size = e.Size;
}

}  // namespace

int FindFirst(const std::string& pattern, uint8_t mask, SearchRec& rec) {
  CheckSignals();
  rec = SearchRec{};
  std::string::size_type slash = pattern.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (namePattern.empty()) return dos::kNoMoreFiles;

  if (namePattern.find_first_of("*?") == std::string::npos) {
    // A plain name: one entry at most.
    std::string path = ResolveName(pattern);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return DosErrorForPath(errno, path);
    std::string name = path.substr(path.find_last_of('/') + 1);
    SearchRec::Entry e = MakeEntry(name, st);
    if (!PassesMask(e.Attr, mask)) return dos::kFileNotFound;
    rec.Pending.push_back(e);
    Deliver(rec);
    return dos::kOk;
  }

  std::string dirPath = dir.empty() ? "." : ResolveName(dir);
  DIR* d = opendir(dirPath.c_str());
  if (d == nullptr) {
    return (errno == ENOENT || errno == ENOTDIR) ? dos::kPathNotFound : DosErrorFromErrno(errno);
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Plain byte order would put a name such as "!a" before ".", hence the ranks.
    auto rank = [](const std::string& s) { return s == "." ? 0 : s == ".." ? 1 : 2; };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a < b;
  });

  std::string prefix = dirPath;
  if (prefix.back() != '/') prefix += '/';
  for (const std::string& name : names) {
    if (!NameMatches(namePattern, name)) continue;
    struct stat st {};
    if (lstat((prefix + name).c_str(), &st) != 0) continue;  // gone since the listing
    SearchRec::Entry e = MakeEntry(name, st);
    if (PassesMask(e.Attr, mask)) rec.Pending.push_back(std::move(e));
  }
  if (rec.Pending.empty()) return dos::kNoMoreFiles;
  Deliver(rec);
  return dos::kOk;
}

int FindNext(SearchRec& rec) {
  CheckSignals();
  // Past the end, rec keeps the last entry and repeated calls give the same answer.
  if (rec.Next >= rec.Pending.size()) return dos::kNoMoreFiles;
  Deliver(rec);
  return dos::kOk;
}

int GetFileAttr(const std::string& path, uint8_t& attribute) {
  std::string resolved = ResolveName(path);
  struct stat st {};
  if (lstat(resolved.c_str(), &st) != 0) return DosErrorForPath(errno, resolved);
  std::string name = resolved.substr(resolved.find_last_of('/') + 1);
  attribute = AttributesOf(st, name);
  return dos::kOk;
}

}  // namespace platform
