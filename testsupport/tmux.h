// A real terminal for end-to-end tests of the programs' screens: one command running in a
// detached tmux session on a private tmux server, with keys sent to it and its screen read back.
//
//   testsupport::TmuxTerminal term({CATALOG_EXE, "/some/dir"});
//   ASSERT_TRUE(term.WaitForText("FICHIER ACTIF"));
//   term.SendKeys({"F10"});
//   ASSERT_TRUE(term.WaitForExit());
//   EXPECT_EQ(term.ExitStatus(), 0);
//
// The session has no status line, so the pane is the whole terminal (80 x 25 by default), and it
// stays readable after the command ends (tmux's remain-on-exit). Every wait polls the screen and
// gives up after its timeout, answering false.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class TempDir;

// A screen row (UTF-8, as Lines() gives it) from column `column` (1-based) on.
std::string FromColumn(const std::string& row, int column);

class TmuxTerminal {
 public:
  struct Options {
    int Columns = 80;
    int Rows = 25;
    std::string Cwd;                     // the command's working directory; empty: the test's
    std::string Term = "tmux-256color";  // TERM inside the terminal
    // The command's locale (LC_ALL): a UTF-8 one unless a test asks for another, whatever the
    // locale the tests run in.
    std::string Locale = "C.UTF-8";
    std::vector<std::pair<std::string, std::string>> Env;  // more environment for the command
    // Off: the program's alternate screen is refused, so the last screen it drew stays visible
    // after it ends.
    bool AlternateScreen = true;
    // The shell that holds the terminal outlives the hangup when the terminal goes, so no hangup
    // signal reaches the command (as when a parent process ignores it).
    bool ShellSurvivesHangup = false;
  };

  // Starts `command` (the program and its arguments, run directly, no shell) in a new terminal.
  // Throws std::runtime_error when tmux cannot be started.
  explicit TmuxTerminal(const std::vector<std::string>& command);
  TmuxTerminal(const std::vector<std::string>& command, const Options& options);
  // Ends the command (if still running) and the private server.
  ~TmuxTerminal();
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  // Presses keys, by tmux's key names: "Enter", "Escape", "F1", "S-F10", "C-y", "Home", "BSpace",
  // "BTab", "PPage", "NPage", "C-Home", ... A name that is no key name is typed as its letters.
  void SendKeys(const std::vector<std::string>& keys);
  // Types UTF-8 text literally, character by character.
  void SendText(const std::string& text);

  // The rows of the screen as UTF-8 text, top to bottom (trailing blanks of a row dropped).
  std::vector<std::string> Lines();
  // The whole screen, rows joined with '\n'.
  std::string Screen();
  // The screen with its colours and attributes, as tmux writes them: SGR escape sequences
  // before the characters they apply to.
  std::string StyledScreen();
  // Row `row` (1-based); empty past the last row.
  std::string Row(int row);
  // The cursor's column and row (1-based).
  std::pair<int, int> Cursor();

  // Waits until the screen shows `text` somewhere.
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until `condition` holds for the screen (rows joined with '\n').
  bool WaitUntil(const std::function<bool(const std::string& screen)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until the command has ended.
  bool WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool Running();
  // The exit status of the ended command: its exit code, 128 + the signal that killed it, or -1
  // while it runs.
  int ExitStatus();

  // From now on, copies every byte the command writes to the terminal into `file` (tmux's
  // pipe-pane), as it arrives.
  void CopyOutput(const std::string& file);

  // Resizes the terminal.
  void Resize(int columns, int rows);
  // A tmux format evaluated for the pane, such as "#{alternate_on}" or "#{pane_pid}".
  std::string Format(const std::string& format);

 private:
  // Runs tmux on the private server; throws when it fails. Answers its standard output.
  std::string Tmux(const std::vector<std::string>& args);

  std::unique_ptr<TempDir> dir_;  // holds the server's socket and configuration
  std::string tmux_;              // the tmux executable
  std::string socket_;
  std::string status_;  // the file in which the command's exit status is written
};

}  // namespace testsupport
