/*
 * Finds the entry a path means when its letters differ in case from those on disk, and makes
 * relative paths absolute. ResolveName goes from left to right, keeps a component that exists as
 * spelled and asks FindWithoutCase for the others, so an exact spelling wins.
 */
#include "platform/names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <optional>
#include <vector>

#include "platform/ascii.h"

namespace platform {
namespace {

bool EntryExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as an entry.
  return lstat(path.c_str(), &st) == 0;
}

// The first entry of `dir`, in byte order, whose name equals `name` without case.
std::optional<std::string> FindWithoutCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* e = readdir(d)) {
    std::string candidate = e->d_name;
    if (!SameNameIgnoringCase(candidate, name)) continue;
    // readdir promises no order; taking the smallest name makes the choice repeatable, "DATA"
    // before "data".
    if (!best || candidate < *best) best = candidate;
  }
  closedir(d);
  return best;
}

}  // namespace

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::string::size_type i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

std::string ResolveName(const std::string& path) {
  if (path.empty() || EntryExists(path)) return path;

  std::vector<std::string> parts;
  std::string::size_type start = 0;
  // The <= keeps a trailing slash: "a/" splits into "a" and an empty last part.
  while (start <= path.size()) {
    std::string::size_type slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }

  // `resolved` always ends in '/' (or is empty for a relative path) before the next component.
  std::string resolved = path[0] == '/' ? "/" : "";
  // The part before a leading '/' is empty and already stands in `resolved`.
  std::size_t i = path[0] == '/' ? 1 : 0;
  for (; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    if (part.empty() || part == "." || part == ".." || EntryExists(resolved + part)) {
      resolved += part;
    } else if (auto match = FindWithoutCase(resolved, part)) {
      resolved += *match;
    } else {
      // Nothing matches: keep the rest exactly as given.
      for (; i < parts.size(); ++i) {
        resolved += parts[i];
        if (i + 1 < parts.size()) resolved += '/';
      }
      return resolved;
    }
    if (!last) resolved += '/';
  }
  return resolved;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE means the buffer is too small, so it doubles; on any other failure the path comes
    // back unchanged.
    if (errno != ERANGE) return path;
    buf.resize(buf.size() * 2);
  }
  std::string cwd = buf.data();
  if (path.empty()) return cwd;
  if (cwd.back() != '/') cwd += '/';
  return cwd + path;
}

}  // namespace platform
