/*
 * Gives tests scratch directories, file helpers and a way to run a child to its end. RunProcess
 * forks, the child wires its streams to pipes and enters ExecInChild, and the parent feeds the
 * input, drains both outputs through ReadAll and then reaps the child. The order of those steps
 * and the closing of unused pipe ends keep the two sides from waiting on each other.
 */
#include "testsupport/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
  std::string base = fs::temp_directory_path().string() + "/catalog-test-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable buffer ending in a null.
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give every directory its write bit back so that its entries can go.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Links are passed over because setting permissions follows them and could change a directory
    // outside this one.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      // The iterator enters the directory at the next increment, so the rights are added in time
      // for that.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(path_, ec);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // A stream buffer iterator takes raw bytes; an istream_iterator would skip white space.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << content;
}

void MakeDirs(const std::string& path) {
  fs::create_directories(path);
}

// A final line end adds no empty line: "a\n\nb\n" gives "a", "" and "b". A carriage return stays
// in its line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t EntryCount(const std::string& path) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(path), fs::directory_iterator{}));
}

std::string CurrentDir() {
  return fs::current_path().string();
}

namespace {

// Waits on both pipes at once: reading one to its end first could hang when the child blocks on
// the other, full one.
void ReadAll(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN, since a closed pipe may report only a hangup;
      // the read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so the finished pipe no longer wakes it.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
}

}  // namespace

void ExecInChild(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd) {
  // _exit leaves out the exit handlers and buffered output copied from the test process by fork.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // execv does not search PATH, so the program has to be given as a path.
  execv(program.c_str(), argv.data());
  _exit(127);
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& input) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    ExecInChild(program, args, cwd);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  // While the parent held a write end of an output pipe, ReadAll would never see its end.
  close(errPipe[1]);
  if (!input.empty()) {
    // A program that ends without reading its input closes the pipe: the write then fails with
    // EPIPE instead of killing the test with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // Done after the fork, since an ignored signal stays ignored across exec and the child would
    // inherit it.
    sigaction(SIGPIPE, &ignore, &previous);
    ssize_t ignored = write(inPipe[1], input.data(), input.size());
    (void)ignored;
    sigaction(SIGPIPE, &previous, nullptr);
  }
  // Gives the child its end of file, without which one that reads all its input would not finish.
  close(inPipe[1]);
  ProcessResult result;
  // Comes before waitpid because a child blocked on a full pipe could not end.
  ReadAll(outPipe[0], errPipe[0], result.Out, result.Err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace testsupport
