#include <string>
#include <vector>

#include "platform/platform_start.h"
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
    "in the tree are deleted as links, never followed; other mounts in the tree are\n"
    "left as they are and named on standard error. The root directory is refused.\n"
    "Without a terminal every key reads as Esc, so nothing is deleted. A directory\n"
    "named --help or --version is given as ./--help.\n"
    "\n"
    "Exit status: 0 after a normal run, whatever the answer (mounts left included);\n"
    "after a failure the code of its run-time error (3 path not found, 5 access\n"
    "denied or the root directory, ...), said in one line on standard error; 255\n"
    "after SIGINT, SIGTERM or SIGHUP.\n"
    "\n"
    "See purge(1).\n";

}  // namespace

// --help and --version are the only options, and only as the first argument; any other first
// argument is the directory to empty.
int main(int argc, char** argv) {
  if (argc > 1 && platform::AnswerStandardOption(argv[1], "purge", PURGE_VERSION, kUsage)) return 0;
  platform::Start("purge");
  platform::StartConsole();
  purge::RunPurge(std::vector<std::string>(argv + 1, argv + argc));
  platform::Halt(0);
}
