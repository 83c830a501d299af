// File systems mounted for the length of a test: a tmpfs, or a bind mount of a directory or file.
#pragma once

#include <memory>
#include <string>

namespace testsupport {

// A mount that lives as long as the object: taken away again when it goes (lazily, so that no
// open handle keeps it), also when the test fails. Declared after the TempDir that holds its
// mount point, it goes before that directory is removed.
class ScopedMount {
 public:
  // A tmpfs mounted at the directory `at` with the mount `options` ("size=128k",
  // "nr_inodes=4": a small disk to fill, a file system with few inodes). Null, with the reason
  // in `why`, when the test does not run as root or the mount fails.
  static std::unique_ptr<ScopedMount> Tmpfs(const std::string& at, std::string& why,
                                            const std::string& options = "size=1m");
  // `source` (a directory or a file) bound at `at`, a directory or file already there.
  static std::unique_ptr<ScopedMount> Bind(const std::string& source, const std::string& at,
                                           std::string& why);
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  const std::string& At() const { return at_; }
  // Remounts the mount read-only; false, with the reason in `why`, when that fails.
  bool MakeReadOnly(std::string& why);

 private:
  explicit ScopedMount(std::string at) : at_(std::move(at)) {}
  std::string at_;
};

}  // namespace testsupport
