// Program run-time support: the chain of exit procedures, run-time errors and the exit code.
//
// Exit procedures run in reverse order of installation, exactly once, however the program ends:
// a normal end (return from main, std::exit or Halt), a run-time error (RunError), memory
// exhaustion (run-time error 203), or SIGINT, SIGTERM or SIGHUP (taken at the next safe point,
// then exit code 255). A run-time error ends the program with exit code `code` mod 256 and, after
// the exit procedures have run (so the terminal has been given back), one line on standard error,
// naming the file or directory the error is about when there is one (see ErrorSubject):
//   catalog: DISK.CFG: run-time error 2 (file not found)
//   catalog: /data/cat/tempo.dbf: run-time error 101 (disk write error)
#pragma once

#include <signal.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {

using ExitProcedure = std::function<void()>;

// Module state of the run-time support.
struct RuntimeState {
  std::string ProgramName = "program";
  std::vector<ExitProcedure> ExitChain;  // in order of installation
  bool Started = false;
  bool Ending = false;   // the exit procedures are running or have run
  bool Stopped = false;  // a terminating signal ended the program (CheckSignals)
  int ErrorCode = 0;     // the first run-time error, 0 when none
  std::vector<std::string> Messages;
  // Which of Messages is the line of the first run-time error; -1 when none.
  int ErrorLine = -1;
  // The file or directory that the operation under way is about (ErrorSubject); empty: none.
  std::string Subject;
  // What is known about the subject that the error's text does not say, written after the text's
  // parentheses ("...: run-time error 5 (file access denied): the file is read-only here").
  std::string SubjectNote;
  // Ways out of a known situation, said after its note: a program that offers one registers it
  // under the note ("the memo file is missing" -> "--no-memos reads the table without it").
  std::map<std::string, std::string> WaysOut;
  // When set, RunError hands the code to the trap instead of ending the program. The trap must
  // not return (it throws); a trap that returns lets the program end as usual. For tools and
  // fuzz targets that must survive a damaged file.
  std::function<void(int code)> ErrorTrap;
  // Empties the chain without running it (for tests).
  void Reset();
};
RuntimeState& Runtime();

// Starts the run-time support of a program: its name for messages, the signal handlers (SIGINT,
// SIGTERM and SIGHUP caught and unblocked, so that one that came while they were blocked is taken
// at the first safe point), the handler of memory exhaustion and the hook that runs the exit
// procedures at a normal end. A program starts it through platform::Start (platform_start.h),
// first, before anything else that takes time.
void StartRuntime(const std::string& programName);

// Installs an exit procedure at the head of the chain: it runs before those installed earlier.
void InstallExitProcedure(ExitProcedure procedure);

// Installs an exit procedure at the tail of the chain: it runs after every other one, installed
// before or after it (the console's, which gives the terminal back after every other exit
// procedure and before the run-time error lines are written, however late the console starts).
void InstallFinalExitProcedure(ExitProcedure procedure);

// While it lives, the run-time errors raised name `subject` (a file or directory) in their line;
// the subject before it comes back when it ends, also when an exception passes.
class ErrorSubject {
 public:
  explicit ErrorSubject(std::string subject, std::string note = "");
  ~ErrorSubject();
  ErrorSubject(const ErrorSubject&) = delete;
  ErrorSubject& operator=(const ErrorSubject&) = delete;

 private:
  std::string previous_;
  std::string previousNote_;
};

// The note for an error of access to a file that may be read but not written here (a read-only
// mount, another user's file).
inline constexpr const char* kReadOnlyNote = "the file is read-only here";

// Ends the program with a run-time error about `subject` (a file or directory).
[[noreturn]] void RunError(int code, const std::string& subject);
// RunError(dosCode, subject) when a file or directory service answered other than dos::kOk;
// nothing otherwise.
void RunErrorUnlessOk(int dosCode, const std::string& subject = "");

// Ends the program with a run-time error, about the current ErrorSubject if any. Does not return.
// An access denied (5) about a subject without a note of its own says why, as the system shows it
// (AccessDeniedReason, error_notes.h); a note with a way out registered in WaysOut is followed by
// it: "dbftool: t.dbt: run-time error 2 (file not found): NOTE; WAY OUT".
// Called again while the exit procedures run (an exit procedure failed), it reports that error too
// and lets the remaining procedures run; the exit code stays that of the first error.
[[noreturn]] void RunError(int code);

// As RunError(code), with `detail` in the parentheses in place of the code's registered text: for
// an error of the program's own that says more than its code can (which input line, and why):
//   dbftool: run-time error 65 (standard input line 3 is no record: ...)
[[noreturn]] void RunErrorDetailed(int code, const std::string& detail);

// Adds the line "PROGRAM: text" for standard error, written when the program ends, after the exit
// procedures (so after the terminal has been given back), with the run-time errors' lines.
void ReportOnExit(const std::string& text);

// Adds `text` to the line of the run-time error that ends the program, after "; ", so that one
// line says what failed and in what state it left its files; without such an error, the line
// "PROGRAM: text" as ReportOnExit. For exit procedures that know more about the failure.
void AddToErrorLine(const std::string& text);

// Ends the program normally with `exitCode` after running the exit procedures.
[[noreturn]] void Halt(int exitCode);

// Runs the remaining exit procedures (each once). Safe to call more than once.
void RunExitProcedures();

// A safe point: when a terminating signal has arrived since the last check, the program ends here
// (exit procedures, then exit code 255).
void CheckSignals();

// The signals that end the program at a safe point: SIGINT, SIGTERM and SIGHUP. For a call that
// waits: with them blocked, check SignalPending, then wait with them unblocked (ppoll), so that
// one that arrives just before the wait still ends it.
void TerminatingSignals(sigset_t& set);

// True when a terminating signal has arrived that no safe point has taken yet.
bool SignalPending();

}  // namespace platform
