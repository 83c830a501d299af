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
  // A small tmpfs mounted at the directory `at`. Null, with the reason in `why`, when the test
  // does not run as root or the mount fails.
  static std::unique_ptr<ScopedMount> Tmpfs(const std::string& at, std::string& why);
  // `source` (a directory or a file) bound at `at`, a directory or file already there.
  static std::unique_ptr<ScopedMount> Bind(const std::string& source, const std::string& at,
                                           std::string& why);
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;

  const std::string& At() const { return at_; }

 private:
  explicit ScopedMount(std::string at) : at_(std::move(at)) {}
  std::string at_;
};

}  // namespace testsupport
