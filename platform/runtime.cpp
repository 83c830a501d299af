#include "platform/runtime.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/dos_errors.h"
#include "platform/error_notes.h"
#include "platform/module_state.h"

namespace platform {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_pendingSignal = 0;  // written by the signal handler only

void OnSignal(int sig) {
  g_pendingSignal = sig;
}

void OnOutOfMemory() {
  std::set_new_handler(nullptr);  // a second failure while ending aborts
  RunError(dos::kHeapOverflow);
}

bool g_inAtExit = false;  // std::exit is running: a second std::exit would be undefined

void AtNormalExit() {
  g_inAtExit = true;
  RunExitProcedures();
}

[[noreturn]] void Finish(int exitCode) {
  RunExitProcedures();
  for (const std::string& line : Runtime().Messages) std::fprintf(stderr, "%s\n", line.c_str());
  Runtime().Messages.clear();
  std::fflush(nullptr);
  if (g_inAtExit) _exit(exitCode & 0xFF);
  std::exit(exitCode & 0xFF);
}

// What the line says after the text's parentheses about the current subject: its note, the
// reason of an access denied, and a way out registered for the note.
std::string NoteOfSubject(int code) {
  RuntimeState& rt = Runtime();
  if (rt.Subject.empty()) return "";
  std::string note = rt.SubjectNote;
  if (code == dos::kAccessDenied && (note.empty() || note == kReadOnlyNote)) {
    if (std::string why = AccessDeniedReason(rt.Subject); !why.empty()) note = why;
  }
  if (auto way = rt.WaysOut.find(note); !note.empty() && way != rt.WaysOut.end()) {
    note += "; " + way->second;
  }
  return note;
}

// RunError with `text` in the parentheses and `note` after them.
[[noreturn]] void EndWithRunError(int code, const std::string& text, const std::string& note) {
  RuntimeState& rt = Runtime();
  if (rt.ErrorTrap && !rt.Ending) rt.ErrorTrap(code);
  std::string about = rt.Subject.empty() ? "" : rt.Subject + ": ";
  if (rt.ErrorLine < 0) rt.ErrorLine = static_cast<int>(rt.Messages.size());
  rt.Messages.push_back(rt.ProgramName + ": " + about + "run-time error " + std::to_string(code) +
                        " (" + text + ")" +
                        (rt.Subject.empty() || note.empty() ? "" : ": " + note));
  rt.Subject.clear();
  rt.SubjectNote.clear();  // the exit procedures' own errors name their own files
  if (rt.ErrorCode == 0) rt.ErrorCode = code;
  Finish(rt.ErrorCode);
}

}  // namespace

void RuntimeState::Reset() {
  *this = RuntimeState{};
}

RuntimeState& Runtime() {
  static ModuleState<RuntimeState> state;
  return *state;
}

void StartRuntime(const std::string& programName) {
  RuntimeState& rt = Runtime();
  rt.ProgramName = programName;
  if (rt.Started) return;
  rt.Started = true;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // Without SA_RESTART: a call blocked on a pipe, a FIFO or the terminal returns with EINTR, and
  // the platform calls that can block take the signal there (CheckSignals) before they wait again.
  sa.sa_flags = 0;
  for (int sig : kStopSignals) sigaction(sig, &sa, nullptr);
  // Blocked by whoever started the program (a signal sent before the handlers were there waits
  // in the mask across exec), they are taken from here on, at the first safe point.
  sigset_t stops;
  TerminatingSignals(stops);
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  // Past a file-size limit a write is cut short (EFBIG) and reported as such, not fatal.
  signal(SIGXFSZ, SIG_IGN);
  std::set_new_handler(OnOutOfMemory);
  std::atexit(AtNormalExit);
}

void InstallExitProcedure(ExitProcedure procedure) {
  Runtime().ExitChain.push_back(std::move(procedure));
}

void InstallFinalExitProcedure(ExitProcedure procedure) {
  std::vector<ExitProcedure>& chain = Runtime().ExitChain;
  chain.insert(chain.begin(), std::move(procedure));
}

void RunExitProcedures() {
  RuntimeState& rt = Runtime();
  rt.Ending = true;
  // Each procedure leaves the chain before it runs, so a failure inside one cannot run it again.
  while (!rt.ExitChain.empty()) {
    ExitProcedure next = std::move(rt.ExitChain.back());
    rt.ExitChain.pop_back();
    next();
  }
}

ErrorSubject::ErrorSubject(std::string subject, std::string note)
    : previous_(std::move(Runtime().Subject)), previousNote_(std::move(Runtime().SubjectNote)) {
  Runtime().Subject = std::move(subject);
  Runtime().SubjectNote = std::move(note);
}

ErrorSubject::~ErrorSubject() {
  Runtime().Subject = std::move(previous_);
  Runtime().SubjectNote = std::move(previousNote_);
}

void RunError(int code, const std::string& subject) {
  ErrorSubject about(subject);
  RunError(code);
}

void RunErrorUnlessOk(int dosCode, const std::string& subject) {
  if (dosCode != dos::kOk) RunError(dosCode, subject);
}

void RunError(int code) {
  EndWithRunError(code, RunTimeErrorText(code), NoteOfSubject(code));
}

void RunErrorDetailed(int code, const std::string& detail) {
  EndWithRunError(code, detail, Runtime().SubjectNote);
}

void ReportOnExit(const std::string& text) {
  Runtime().Messages.push_back(Runtime().ProgramName + ": " + text);
}

void AddToErrorLine(const std::string& text) {
  RuntimeState& rt = Runtime();
  if (rt.ErrorLine < 0 || rt.ErrorLine >= static_cast<int>(rt.Messages.size())) {
    ReportOnExit(text);
    return;
  }
  rt.Messages[static_cast<std::size_t>(rt.ErrorLine)] += "; " + text;
}

void Halt(int exitCode) {
  int code = Runtime().ErrorCode != 0 ? Runtime().ErrorCode : exitCode;
  Finish(code);
}

void TerminatingSignals(sigset_t& set) {
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
}

bool SignalPending() {
  return g_pendingSignal != 0;
}

void CheckSignals() {
  int sig = g_pendingSignal;
  if (sig == 0) return;
  g_pendingSignal = 0;
  RuntimeState& rt = Runtime();
  if (rt.Ending) return;  // already on the way out
  rt.Stopped = true;
  rt.Messages.push_back(rt.ProgramName + ": stopped by signal " + std::to_string(sig));
  if (rt.ErrorCode == 0) rt.ErrorCode = dos::kInterrupted;
  Finish(rt.ErrorCode);
}

}  // namespace platform
