// The command line of the programs that take no option but --help (also -h) and --version, and
// at most a directory or two besides.
//
// Up to an argument "--", every argument that begins with '-' is an option: --help and -h ask for
// the usage, --version for the version, and any other (a lone "-" too) is a usage error that names
// it. Every other argument, and every argument after "--", is an operand, so a directory whose name
// begins with '-' is given as ./-name or after "--". An operand past the most the program takes is
// a usage error that names it. The arguments are read in order: the first option decides, and the
// count of operands is checked once they have all been read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The exit status of a usage error: the one dbftool's command-line parser gives to an argument
// that is not expected.
inline constexpr int kUsageError = 109;

// What a command line asks for.
struct CommandLine {
  enum class Asks { Run, Help, Version, UsageError };
  Asks What = Asks::Run;
  std::vector<std::string> Operands;  // for a run
  std::string Problem;                // for a usage error: what is wrong, naming the argument
};

// Reads `args` (the arguments after the program's name) by the rules above, for a program that
// takes at most `mostOperands` operands. Writes nothing.
CommandLine ReadCommandLine(const std::vector<std::string>& args, std::size_t mostOperands);

// A program's texts for its command line.
struct ProgramUsage {
  std::string Program;  // its name, as messages begin
  std::string Version;
  // The usage that --help writes: a synopsis of one or more lines, an empty line, then the rest.
  // A usage error shows the synopsis only.
  std::string Usage;
  std::size_t MostOperands = 1;
};

// Answers the command line `args` of a program whose run-time has been started (StartRuntime):
// for a run, answers its operands. Otherwise the program ends here, with exit code 0 after the
// usage or "PROGRAM VERSION" on standard output, and with kUsageError after a usage error, said
// on standard error in the line "PROGRAM: PROBLEM", the synopsis and a line pointing to --help.
// Standard output that cannot take the usage or the version ends the program with run-time error
// 101 naming it.
std::vector<std::string> AnswerCommandLine(const std::vector<std::string>& args,
                                           const ProgramUsage& usage);

}  // namespace platform
