// A program started in the background, for tests that act on it while it runs (signals, input
// that comes late or never): its standard input is a pipe that the test holds, its output goes to
// files that are read once it has ended.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/test_support.h"

namespace testsupport {

// Waits at most `timeout` for the child `pid` to end: its wait status, or nothing when it was
// still running (it is then killed and reaped, so that no test can hang).
std::optional<int> WaitForExit(int pid, std::chrono::milliseconds timeout);

class RunningProcess {
 public:
  // Starts `program` with `args` in directory `cwd`.
  RunningProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd);
  // Kills a process that is still running and waits for it.
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  // Writes to its standard input (which stays open until CloseInput or the end).
  void WriteInput(const std::string& text);
  void CloseInput();

  // True once the process catches `sig` with a handler of its own (its SigCgt in /proc).
  bool Catches(int sig) const;
  // Waits until Catches(sig) or `timeout` passes; answers Catches(sig).
  bool AwaitCatching(int sig, std::chrono::milliseconds timeout) const;

  void Signal(int sig) const;

  // Waits for the end for at most `timeout`: the exit status and both outputs, or nothing when
  // it was still running (it is then killed, so that no test can hang).
  std::optional<ProcessResult> Wait(std::chrono::milliseconds timeout);

  int Pid() const { return pid_; }

 private:
  TempDir outputs_;
  int pid_ = -1;
  int input_ = -1;
  bool ended_ = false;
};

}  // namespace testsupport
