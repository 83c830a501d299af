#include "platform/standard_options.h"

#include <cstdio>

#include "platform/dos_errors.h"
#include "platform/platform_start.h"
#include "platform/runtime.h"

namespace platform {

bool AnswerStandardOption(const std::string& argument, const std::string& program,
                          const std::string& version, const std::string& usage) {
  std::string text;
  if (argument == "--help") {
    text = usage;
  } else if (argument == "--version") {
    text = program + " " + version + "\n";
  } else {
    return false;
  }
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    Start(program);
    RunError(dos::kDiskWriteError, "standard output");
  }
  return true;
}

}  // namespace platform
