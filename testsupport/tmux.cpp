#include "testsupport/tmux.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testsupport/test_support.h"

namespace testsupport {

namespace {

constexpr const char* kSession = "t";
constexpr auto kPollInterval = std::chrono::milliseconds(20);

std::string FindTmux() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/tmux";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("tmux not found on PATH");
}

}  // namespace

std::string FromColumn(const std::string& row, int column) {
  std::size_t at = 0;
  for (int c = 1; c < column && at < row.size(); ++c) {
    do ++at;
    while (at < row.size() && (static_cast<unsigned char>(row[at]) & 0xC0) == 0x80);
  }
  return row.substr(at);
}

TmuxTerminal::TmuxTerminal(const std::vector<std::string>& command)
    : TmuxTerminal(command, Options{}) {}

TmuxTerminal::TmuxTerminal(const std::vector<std::string>& command, const Options& options)
    : dir_(std::make_unique<TempDir>()), tmux_(FindTmux()), socket_(*dir_ / "tmux.sock") {
  std::string config = *dir_ / "tmux.conf";
  WriteText(config,
            "set -g status off\n"
            "set -g remain-on-exit on\n"
            "set -g remain-on-exit-format ''\n"
            "set -g escape-time 0\n"
            "set -g default-terminal '" +
                options.Term + "'\n" +
                (options.AlternateScreen ? "" : "set -g alternate-screen off\n"));
  std::vector<std::string> args = {"-f",          config,
                                   "new-session", "-d",
                                   "-s",          kSession,
                                   "-x",          std::to_string(options.Columns),
                                   "-y",          std::to_string(options.Rows),
                                   "-c",          options.Cwd.empty() ? CurrentDir() : options.Cwd};
  // Under LeakSanitizer a program that ends checks for leaks with its threads stopped through
  // ptrace; the SIGCONT that comes with the hangup of a closing terminal can cancel that stop,
  // and the program then spins for ever. The programs run here are checked for leaks where they
  // run without a terminal, so not in this terminal.
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string asan = inherited != nullptr ? inherited : "";
  if (!asan.empty()) asan += ':';
  asan += "detect_leaks=0";
  args.push_back("-e");
  args.push_back("ASAN_OPTIONS=" + asan);
  args.push_back("-e");
  args.push_back("LC_ALL=" + options.Locale);
  for (const auto& [name, value] : options.Env) {
    args.push_back("-e");
    args.push_back(name + "=" + value);
  }
  // tmux does not always keep the exit status of a pane's process (when the terminal closes before
  // the process is reaped), so a shell around the command writes it down. The shell outlives a
  // Ctrl-C (the command gets the default action); a hangup, when the terminal goes, ends the shell
  // and so reaches the command as well.
  // Once the command has ended, the terminal stays open until the server ends (or a test's time is
  // up): tmux can drop the last output of a pane whose terminal closes right after it was written
  // (a program that writes its error line and ends at once), and the test reads the screen after
  // the end. A terminal already gone is not waited for.
  status_ = *dir_ / "exit-status";
  args.insert(args.end(), {"--", "/bin/sh", "-c",
                           std::string(options.ShellSurvivesHangup ? "trap : INT HUP TERM QUIT; "
                                                                   : "trap : INT; ") +
                               "\"$@\"; echo $? > '" + status_ + ".part'; mv '" + status_ +
                               ".part' '" + status_ + "'; if [ -t 1 ]; then exec sleep 300; fi",
                           "sh"});
  args.insert(args.end(), command.begin(), command.end());
  Tmux(args);
}

TmuxTerminal::~TmuxTerminal() {
  RunProcess(tmux_, {"-S", socket_, "kill-server"}, "");
}

std::string TmuxTerminal::Tmux(const std::vector<std::string>& args) {
  std::vector<std::string> full = {"-u", "-S", socket_};
  full.insert(full.end(), args.begin(), args.end());
  ProcessResult result = RunProcess(tmux_, full, "");
  if (result.ExitCode != 0) {
    throw std::runtime_error("tmux " + (args.empty() ? "" : args[0]) + " failed: " + result.Err);
  }
  return result.Out;
}

void TmuxTerminal::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", kSession};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxTerminal::CopyOutput(const std::string& file) {
  Tmux({"pipe-pane", "-o", "-t", kSession, "cat >> '" + file + "'"});
}

void TmuxTerminal::SendText(const std::string& text) {
  Tmux({"send-keys", "-t", kSession, "-l", "--", text});
}

std::vector<std::string> TmuxTerminal::Lines() {
  std::string out = Tmux({"capture-pane", "-p", "-t", kSession});
  std::vector<std::string> lines;
  std::stringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string TmuxTerminal::Screen() {
  std::string screen;
  for (const std::string& line : Lines()) screen += line + "\n";
  return screen;
}

std::string TmuxTerminal::StyledScreen() {
  return Tmux({"capture-pane", "-p", "-e", "-t", kSession});
}

std::string TmuxTerminal::Row(int row) {
  std::vector<std::string> lines = Lines();
  if (row < 1 || row > static_cast<int>(lines.size())) return "";
  return lines[static_cast<std::size_t>(row - 1)];
}

std::pair<int, int> TmuxTerminal::Cursor() {
  std::stringstream in(Format("#{cursor_x} #{cursor_y}"));
  int x = -1, y = -1;
  in >> x >> y;
  return {x + 1, y + 1};
}

bool TmuxTerminal::WaitUntil(const std::function<bool(const std::string& screen)>& condition,
                             std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition(Screen())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxTerminal::WaitForText(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&](const std::string& screen) { return screen.find(text) != std::string::npos; }, timeout);
}

bool TmuxTerminal::Running() {
  if (access(status_.c_str(), F_OK) == 0) return false;
  return Format("#{pane_dead}") != "1";
}

bool TmuxTerminal::WaitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

int TmuxTerminal::ExitStatus() {
  if (Running()) return -1;
  std::ifstream in(status_);
  int status = -1;
  return (in >> status) ? status : -1;
}

void TmuxTerminal::Resize(int columns, int rows) {
  Tmux(
      {"resize-window", "-t", kSession, "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::string TmuxTerminal::Format(const std::string& format) {
  std::string out = Tmux({"display-message", "-p", "-t", kSession, format});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace testsupport
