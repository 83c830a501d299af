// A forked child that runs a function and talks to the test through two pipes, for tests that
// need a second station: a real process with its own open files and locks.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

class Child {
 public:
  // Forks; the child runs `body(child)` and exits with its result. Files opened before the fork
  // are shared with the child (and so are their locks): open them inside `body`.
  explicit Child(std::function<int(Child&)> body);
  ~Child();  // waits for the child when Wait was not called

  // In the child: tell the parent something; wait for the parent's word.
  void Tell(const std::string& word);
  std::string Hear();

  // In the parent: wait for a word from the child; send it one.
  std::string Await() { return Hear(); }
  void Send(const std::string& word) { Tell(word); }

  // Waits for the child and returns its exit code (-1 when killed).
  int Wait();

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
  int pid_ = -1;
  int status_ = -1;
};

}  // namespace testsupport
