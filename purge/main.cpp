/*
 * Answers an option or runs the purge, then leaves through Halt with code 0; a failure inside
 * RunPurge ends the program there with its own code.
 */
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/screen.h"
#include "platform/standard_options.h"
#include "purge/purge_program.h"

namespace {

const char kUsage[] =
    "Usage: purge [DIRECTORY]\n"
    "       purge --help | --version\n"
    "\n"
    "Empties DIRECTORY (default: the current directory) after a warning and the\n"
    "question \"Continuer O/N ?\": O deletes every file and removes every subdirectory\n"
    "below it, any other key deletes nothing; DIRECTORY itself stays. Symbolic links\n"
    "in the tree are deleted as links, never followed. Without a terminal every key\n"
    "reads as Esc, so nothing is deleted. A directory named --help or --version is\n"
    "given as ./--help.\n"
    "\n"
    "Exit status: 0 after a normal run, whatever the answer; after a failure the code\n"
    "of its run-time error (3 path not found, 5 access denied, ...), said in one line\n"
    "on standard error; 255 after SIGINT, SIGTERM or SIGHUP.\n"
    "\n"
    "See purge(1).\n";

}  // namespace

// --help and --version are the only options, and only as the first argument; any other first
// argument is the directory to empty.
int main(int argc, char** argv) {
  // Comes before StartConsole, so an option's answer never touches the screen.
  if (argc > 1 && platform::AnswerStandardOption(argv[1], "purge", PURGE_VERSION, kUsage)) return 0;
  platform::StartRuntime("purge");
  platform::StartConsole();
  // The range skips the program name: with no arguments both ends meet, and the empty vector makes
  // RunPurge take the current directory.
  purge::RunPurge(std::vector<std::string>(argv + 1, argv + argc));
  platform::Halt(0);
}
