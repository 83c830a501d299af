/*
 * Starts a child with a pipe as its input and files as its outputs, so it can write any amount
 * while the test does other things. Wait reaps the child and then reads those files; the
 * destructor kills and reaps a child that was not waited for. The ended_ flag keeps Signal and the
 * destructor away from a process id that may have been reused.
 */
#include "testsupport/running_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

RunningProcess::RunningProcess(const std::string& program, const std::vector<std::string>& args,
                               const std::string& cwd) {
  int in[2];
  if (pipe(in) != 0) throw std::runtime_error("pipe failed");
  std::string out = outputs_ / "out", err = outputs_ / "err";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0) _exit(126);
    dup2(in[0], 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // The child must not keep in[1]: holding a write end of its own input pipe, it would never see
    // end of file after CloseInput.
    for (int fd : {in[0], in[1], outFd, errFd}) close(fd);
    ExecInChild(program, args, cwd);
  }
  close(in[0]);
  input_ = in[1];
}

RunningProcess::~RunningProcess() {
  CloseInput();
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void RunningProcess::WriteInput(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(input_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("write to the child's input failed");
    // write may accept just part of the text, so the loop goes on from where it stopped.
    done += static_cast<std::size_t>(n);
  }
}

void RunningProcess::CloseInput() {
  if (input_ >= 0) close(input_);
  // The -1 makes a second call harmless, as when the destructor follows an explicit CloseInput.
  input_ = -1;
}

bool RunningProcess::Catches(int sig) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    // The mask is hexadecimal with signal n at bit n - 1: SIGTERM (15) is bit 14, so a mask of
    // 4002 has it set, along with SIGINT (2) at bit 1.
    return (mask >> (sig - 1)) & 1;
  }
  return false;
}

bool RunningProcess::AwaitCatching(int sig, std::chrono::milliseconds timeout) const {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!Catches(sig) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Catches(sig);
}

std::optional<int> WaitForExit(int pid, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    // An error other than an interruption, such as no such child, will not pass by waiting.
    if (done < 0 && errno != EINTR) return std::nullopt;
    // Tested after waitpid, so a child that has already ended is reported even with a timeout of
    // zero.
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void RunningProcess::Signal(int sig) const {
  if (!ended_) kill(pid_, sig);
}

std::optional<ProcessResult> RunningProcess::Wait(std::chrono::milliseconds timeout) {
  std::optional<int> status = WaitForExit(pid_, timeout);
  if (!status) {
    // On a timeout WaitForExit has already killed and reaped the child, so it counts as ended here
    // too.
    ended_ = true;
    return std::nullopt;
  }
  ended_ = true;
  ProcessResult result;
  result.ExitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  result.Out = ReadText(outputs_ / "out");
  result.Err = ReadText(outputs_ / "err");
  return result;
}

}  // namespace testsupport
