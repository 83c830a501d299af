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
    "       purge --help | -h | --version\n"
    "\n"
    "Empties DIRECTORY (default: the current directory) after a warning and the\n"
    "question \"Continuer O/N ?\": O deletes every file and removes every subdirectory\n"
    "below it, any other key deletes nothing; DIRECTORY itself stays. Symbolic links\n"
    "in the tree are deleted as links, never followed; other mounts in the tree are\n"
    "left as they are and named on standard error. The root directory is refused.\n"
    "Without a terminal every key reads as Esc, so nothing is deleted. A directory\n"
    "whose name begins with - is given as ./-name or after --: purge -- -name.\n"
    "Once the terminal is given back, one line on standard error says what was\n"
    "deleted (\"purge: 12 files and 3 directories deleted\", \"purge: nothing deleted\").\n"
    "\n"
    "Exit status: 0 after a normal run, whatever the answer (mounts left included);\n"
    "after a failure the code of its run-time error (3 path not found, 5 access\n"
    "denied or the root directory, ...), said in one line on standard error; 255\n"
    "after SIGINT, SIGTERM or SIGHUP; 109 after a usage error (an unknown option, or\n"
    "an argument after DIRECTORY), said on standard error with the usage.\n"
    "\n"
    "See purge(1).\n";

}  // namespace

// --help (-h) and --version are the only options, and the one other argument is the directory to
// empty (platform/standard_options.h: "--" ends the options; an unknown option or a second
// directory is a usage error). They are answered before the console starts.
int main(int argc, char** argv) {
  platform::Start("purge");
  std::vector<std::string> args = platform::AnswerCommandLine(
      std::vector<std::string>(argv + 1, argv + argc), {"purge", PURGE_VERSION, kUsage, 1});
  platform::StartConsole();
  purge::RunPurge(args);
  platform::Halt(0);
}
