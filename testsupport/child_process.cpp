/*
 * Forks a child process to run a given function and links it to the parent by two pipes, over
 * which Tell and Hear pass newline-terminated words.
 */
#include "testsupport/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testsupport {

Child::Child(std::function<int(Child&)> body) {
  int toChild[2], toParent[2];
  if (pipe(toChild) != 0 || pipe(toParent) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // If the child kept this write end open, its own Hear could never see end of file.
    close(toChild[1]);
    close(toParent[0]);
    readFd_ = toChild[0];
    writeFd_ = toParent[1];
    int code = body(*this);
    // Skips the exit handlers and stdio flushing inherited from the parent.
    _exit(code);
  }
  close(toChild[0]);
  close(toParent[1]);
  readFd_ = toParent[0];
  writeFd_ = toChild[1];
}

Child::~Child() {
  if (pid_ > 0) Wait();
}

void Child::Tell(const std::string& word) {
  std::string line = word + "\n";
  ssize_t n = write(writeFd_, line.data(), line.size());
  (void)n;
}

std::string Child::Hear() {
  std::string word;
  char c = 0;
  while (true) {
    ssize_t n = read(readFd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    word.push_back(c);
  }
  return word;
}

int Child::Wait() {
  if (pid_ <= 0) return status_;
  // Must precede waitpid: a child blocked in Hear then gets end of file instead of both sides
  // waiting forever.
  close(writeFd_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  close(readFd_);
  pid_ = -1;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

}  // namespace testsupport
