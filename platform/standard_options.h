// The two options of the programs that take nothing else: --help and --version.
#pragma once

#include <string>

namespace platform {

// When `argument` (a program's first argument) is "--help" or "--version", writes `usage`, or
// "`program` `version`" and a line end, to standard output and answers true: the program then
// ends with exit code 0. Any other argument answers false and writes nothing. Standard output
// that cannot take the text ends the program with run-time error 101 naming it.
bool AnswerStandardOption(const std::string& argument, const std::string& program,
                          const std::string& version, const std::string& usage);

}  // namespace platform
