// Helpers for the tests: scratch directories, whole-file reads and writes, child processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A new, empty directory, removed with everything in it (read-only entries too) on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + relative.
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& content);
void MakeDirs(const std::string& path);
// The lines of `text` (a program's output), without their line ends.
std::vector<std::string> SplitLines(const std::string& text);
// The number of entries directly in the directory `path` (links are counted, never followed).
std::size_t EntryCount(const std::string& path);

// The result of a finished child process.
struct ProcessResult {
  int ExitCode = -1;  // the exit status, or -1 when the child was killed by a signal
  std::string Out;
  std::string Err;
};

// Runs `program` with `args` in directory `cwd`, standard input from `input` (a closed pipe after
// it), and waits for it.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& input = "");

// In a forked child whose standard streams are set: changes into `cwd` (when not empty) and runs
// `program` with `args`. Never returns: exit status 126 when `cwd` cannot be entered, 127 when
// the program cannot be run.
[[noreturn]] void ExecInChild(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd);

// The current working directory.
std::string CurrentDir();

}  // namespace testsupport
