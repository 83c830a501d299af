#include "platform/runtime.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos_errors.h"
#include "platform/platform_start.h"

namespace platform {
namespace {

using testing::ExitedWithCode;

// Each exit procedure writes its letter to standard error, so the order shows in the output.
void InstallLetters(const char* letters) {
  for (const char* p = letters; *p != '\0'; ++p) {
    char c = *p;
    InstallExitProcedure([c] { std::fprintf(stderr, "%c", c); });
  }
}

void Start() {
  Runtime().Reset();
  platform::Start("prog");
}

TEST(RuntimeDeathTest, RunErrorRunsTheChainInReverseThenReportsOneLine) {
  EXPECT_EXIT(
      {
        Start();
        InstallLetters("abc");
        RunError(2);
      },
      ExitedWithCode(2), "^cbaprog: run-time error 2 \\(file not found\\)\n$");
}

// The final procedure (the console's) runs after every other, those installed after it as well,
// at a run-time error and at a normal end alike.
TEST(RuntimeDeathTest, TheFinalProcedureRunsAfterEveryOther) {
  for (bool error : {true, false}) {
    EXPECT_EXIT(
        {
          Start();
          InstallLetters("ab");
          InstallFinalExitProcedure([] { std::fprintf(stderr, "z"); });
          InstallLetters("cd");
          if (error) RunError(2);
          Halt(0);
        },
        ExitedWithCode(error ? 2 : 0),
        error ? "^dcbazprog: run-time error 2 \\(file not found\\)\n$" : "^dcbaz$");
  }
}

// The line names the file or directory the error is about: the innermost subject in force, the
// outer one again once an inner scope has ended (also through an exception), none outside.
TEST(RuntimeDeathTest, TheLineNamesTheSubjectInForce) {
  EXPECT_EXIT(
      {
        Start();
        RunError(2, "DISK.CFG");
      },
      ExitedWithCode(2), "^prog: DISK.CFG: run-time error 2 \\(file not found\\)\n$");
  EXPECT_EXIT(
      {
        Start();
        ErrorSubject outer("/data/cat/tempo.dbf");
        try {
          ErrorSubject inner("/data/cat/tempo.dbt");
          throw 1;
        } catch (int) {
        }
        RunError(101);
      },
      ExitedWithCode(101),
      "^prog: /data/cat/tempo.dbf: run-time error 101 \\(disk write error\\)\n$");
  EXPECT_EXIT(
      {
        Start();
        { ErrorSubject gone("/x"); }
        RunError(5);
      },
      ExitedWithCode(5), "^prog: run-time error 5 \\(file access denied\\)\n$");
}

TEST(RuntimeDeathTest, NormalEndRunsTheChainOnce) {
  EXPECT_EXIT(
      {
        Start();
        InstallLetters("xy");
        RunExitProcedures();  // an early explicit run
        std::exit(0);         // and the normal end: nothing runs twice
      },
      ExitedWithCode(0), "^yx$");
  EXPECT_EXIT(
      {
        Start();
        InstallLetters("xy");
        Halt(0);
      },
      ExitedWithCode(0), "^yx$");
}

TEST(RuntimeDeathTest, AFailingExitProcedureLetsTheOthersRun) {
  EXPECT_EXIT(
      {
        Start();
        InstallLetters("a");
        InstallExitProcedure([] { RunError(5); });
        InstallLetters("c");
        RunError(2);
      },
      ExitedWithCode(2),
      "^caprog: run-time error 2 \\(file not found\\)\nprog: run-time error 5 \\(file access "
      "denied\\)\n$");
  // A failure in an exit procedure at a normal end still ends with that error's code.
  EXPECT_EXIT(
      {
        Start();
        InstallLetters("a");
        InstallExitProcedure([] { RunError(29); });
        std::exit(0);
      },
      ExitedWithCode(29), "^a?prog: run-time error 29 \\(write fault\\)\n(a)?$");
}

TEST(RuntimeDeathTest, TerminatingSignalsEndAtTheNextSafePoint) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          Start();
          InstallLetters("z");
          raise(sig);
          std::fprintf(stderr, "-");  // the program goes on until a safe point
          CheckSignals();
          std::fprintf(stderr, "never");
        },
        ExitedWithCode(255), "^-zprog: stopped by signal [0-9]+\n$")
        << sig;
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define CATALOG_UNDER_ASAN 1
#endif

TEST(RuntimeDeathTest, MemoryExhaustionIsRunTimeError203) {
#ifdef CATALOG_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer's allocator reports huge requests itself";
#else
  EXPECT_EXIT(
      {
        Start();
        InstallLetters("m");
        volatile std::size_t huge = std::size_t{1} << 62;
        char* p = new char[huge];
        std::fprintf(stderr, "%p", static_cast<void*>(p));
      },
      ExitedWithCode(203), "^mprog: run-time error 203 \\(heap overflow\\)\n$");
#endif
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

struct Trapped {
  int code;
};

TEST(Runtime, AnErrorTrapReceivesTheCodeInsteadOfEndingTheProgram) {
  Runtime().Reset();
  Runtime().ErrorTrap = [](int code) { throw Trapped{code}; };
  try {
    RunError(1001);
    FAIL() << "RunError returned";
  } catch (const Trapped& t) {
    EXPECT_EQ(t.code, 1001);
  }
  EXPECT_TRUE(Runtime().Messages.empty());
  Runtime().Reset();
}

// A service's answer: kOk goes on, any other code is a run-time error with that code.
TEST(Runtime, RunErrorUnlessOkEndsOnlyOnAFailure) {
  Runtime().Reset();
  Runtime().ErrorTrap = [](int code) { throw Trapped{code}; };
  EXPECT_NO_THROW(RunErrorUnlessOk(dos::kOk, "a/file"));
  EXPECT_NO_THROW(RunErrorUnlessOk(dos::kOk));
  for (int code : {dos::kFileNotFound, dos::kAccessDenied, dos::kDiskWriteError}) {
    try {
      RunErrorUnlessOk(code, "a/file");
      ADD_FAILURE() << code << ": RunErrorUnlessOk returned";
    } catch (const Trapped& t) {
      EXPECT_EQ(t.code, code);
    }
  }
  Runtime().Reset();
}

}  // namespace
}  // namespace platform
