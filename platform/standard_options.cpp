/*
 * Sorts a program's arguments into operands to run with or a reason not to run, and acts on that
 * reason. AnswerCommandLine calls Start with the program's name before anything can fail, then has
 * ReadCommandLine judge the arguments. A run hands its operands back to the caller; help, version
 * and usage errors are written out and end in Halt.
 */
#include "platform/standard_options.h"

#include <cstdio>

#include "platform/dos_errors.h"
#include "platform/platform_start.h"
#include "platform/runtime.h"

namespace platform {
namespace {

CommandLine UsageError(std::string problem) {
  CommandLine line;
  line.What = CommandLine::Asks::UsageError;
  line.Problem = std::move(problem);
  return line;
}

// The cut keeps the first of the two line breaks, so the last synopsis line is still ended; a
// usage without an empty line is shown whole.
std::string Synopsis(const std::string& usage) {
  std::string::size_type end = usage.find("\n\n");
  return end == std::string::npos ? usage : usage.substr(0, end + 1);
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& args, std::size_t mostOperands) {
  CommandLine line;
  bool options = true;
  for (const std::string& arg : args) {
    if (options && arg == "--") {
      options = false;
    } else if (options && !arg.empty() && arg[0] == '-') {
      if (arg == "--help" || arg == "-h") {
        line.What = CommandLine::Asks::Help;
        return line;
      }
      if (arg == "--version") {
        line.What = CommandLine::Asks::Version;
        return line;
      }
      return UsageError("unknown option \"" + arg +
                        "\" (a directory whose name begins with - is given as ./" + arg +
                        " or after --)");
    } else {
      line.Operands.push_back(arg);
    }
  }
  // Counted after the loop, so a later --help still wins over one operand too many. Index
  // mostOperands is the first operand past the limit: with 1 allowed, "t" "extra" names "extra".
  if (line.Operands.size() > mostOperands) {
    std::string most =
        mostOperands == 1 ? "one directory" : std::to_string(mostOperands) + " directories";
    return UsageError("an argument too many: \"" + line.Operands[mostOperands] + "\" (" + most +
                      " at most)");
  }
  return line;
}

std::vector<std::string> AnswerCommandLine(const std::vector<std::string>& args,
                                           const ProgramUsage& usage) {
  Start(usage.Program);  // the usage error and a failed write end as run-time errors do
  CommandLine line = ReadCommandLine(args, usage.MostOperands);
  if (line.What == CommandLine::Asks::Run) return line.Operands;
  if (line.What == CommandLine::Asks::UsageError) {
    std::string text = usage.Program + ": " + line.Problem + "\n" + Synopsis(usage.Usage) + "\"" +
                       usage.Program + " --help\" says more.\n";
    (void)std::fputs(text.c_str(), stderr);  // nothing more to say when standard error fails
    Halt(kUsageError);
  }
  std::string text = line.What == CommandLine::Asks::Help
                         ? usage.Usage
                         : usage.Program + " " + usage.Version + "\n";
  // fputs may do no more than fill the buffer; the flush brings out a failed write before Halt(0)
  // reports success.
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    RunError(dos::kDiskWriteError, "standard output");
  }
  Halt(0);
}

}  // namespace platform
