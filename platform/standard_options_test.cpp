#include "platform/standard_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime.h"

namespace platform {
namespace {

using Asks = CommandLine::Asks;

// The rules of the command line, case by case: options up to "--", the first option decides, a
// name beginning with '-' is reached as ./name or after "--", one operand at most.
TEST(CommandLineTest, OptionsOperandsAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    Asks what;
    std::vector<std::string> operands;
    std::string problem;
  } cases[] = {
      {{}, Asks::Run, {}, ""},
      {{"dir"}, Asks::Run, {"dir"}, ""},
      {{"--help"}, Asks::Help, {}, ""},
      {{"-h"}, Asks::Help, {}, ""},
      {{"--version"}, Asks::Version, {}, ""},
      {{"--version", "--help"}, Asks::Version, {}, ""},
      {{"dir", "-h"}, Asks::Help, {}, ""},
      {{"a", "b", "--help"}, Asks::Help, {}, ""},  // asked for the usage: no mistake to report
      {{"--", "-x"}, Asks::Run, {"-x"}, ""},
      {{"--", "--help"}, Asks::Run, {"--help"}, ""},
      {{"--", "--"}, Asks::Run, {"--"}, ""},
      {{"./-x"}, Asks::Run, {"./-x"}, ""},
      {{"dir", "--"}, Asks::Run, {"dir"}, ""},
      {{""}, Asks::Run, {""}, ""},  // an empty name is a name (no such directory)
      {{"--bogus"},
       Asks::UsageError,
       {},
       "unknown option \"--bogus\" (a directory whose name begins with - is given as ./--bogus "
       "or after --)"},
      {{"-x", "--help"}, Asks::UsageError, {}, ""},
      {{"-"}, Asks::UsageError, {}, ""},
      {{"--help=x"}, Asks::UsageError, {}, ""},
      {{"-hv"}, Asks::UsageError, {}, ""},
      {{"--HELP"}, Asks::UsageError, {}, ""},
      {{"t", "extra"},
       Asks::UsageError,
       {},
       "an argument too many: \"extra\" (one directory at most)"},
      {{"--", "t", "-x"},
       Asks::UsageError,
       {},
       "an argument too many: \"-x\" (one directory at most)"},
      {{"t", "--bogus"}, Asks::UsageError, {}, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    CommandLine line = ReadCommandLine(c.args, 1);
    EXPECT_EQ(line.What, c.what) << shown;
    if (c.what == Asks::Run) {
      EXPECT_EQ(line.Operands, c.operands) << shown;
    }
    if (c.what == Asks::UsageError) {
      EXPECT_NE(line.Problem, "") << shown;
      if (!c.problem.empty()) {
        EXPECT_EQ(line.Problem, c.problem) << shown;
      }
    }
  }
  EXPECT_EQ(ReadCommandLine({"a", "b"}, 2).Operands, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ReadCommandLine({"a", "b", "c"}, 2).Problem,
            "an argument too many: \"c\" (2 directories at most)");
}

// A usage error: the problem, the synopsis (the usage up to its first empty line) and where to
// read more, on standard error only, and exit status 109; a run gets its operands back.
TEST(CommandLineDeathTest, AUsageErrorShowsTheSynopsisAndEndsWith109) {
  const ProgramUsage usage{"prog", "1.2.3", "Usage: prog [DIR]\n       prog --help\n\nMore.\n", 1};
  EXPECT_EXIT(
      {
        Runtime().Reset();
        StartRuntime("prog");
        (void)AnswerCommandLine({"--bogus"}, usage);
      },
      testing::ExitedWithCode(kUsageError),
      "^prog: unknown option \"--bogus\" \\(a directory whose name begins with - is given as "
      "./--bogus or after --\\)\nUsage: prog \\[DIR\\]\n       prog --help\n\"prog --help\" says "
      "more.\n$");
  EXPECT_EQ(AnswerCommandLine({"--", "-d"}, usage), std::vector<std::string>{"-d"});
}

}  // namespace
}  // namespace platform
