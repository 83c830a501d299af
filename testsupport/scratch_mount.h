// A tmpfs of the test's own, mounted on a directory for the life of the object (root only): a
// small disk to fill, a file system with few inodes, a mount made read-only.
#pragma once

#include <string>

namespace testsupport {

class ScratchMount {
 public:
  // Mounts a tmpfs with `options` (for example "size=128k" or "nr_inodes=4") on `dir`, which
  // is made when missing. Mounted() tells whether it worked; Why() why not (not root, say).
  ScratchMount(const std::string& dir, const std::string& options);
  ~ScratchMount();  // unmounts (lazily, so that a file left open cannot keep it)
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  // Remounts read-only; false (and Why) when that fails.
  bool MakeReadOnly();

 private:
  std::string dir_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace testsupport
