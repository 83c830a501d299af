/*
 * Runs the catalog program from its command line to its exit status. The signal handling comes
 * first, then the arguments are settled, and only then do the modules start and the main sequence
 * run with what is left of the arguments.
 */
#include "catalog/catalog_main.h"

#include <string>
#include <vector>

#include "catalog/catalog_program.h"
#include "platform/platform_start.h"
#include "platform/runtime.h"
#include "platform/standard_options.h"

namespace {

// The tests compare the first two lines exactly, and a usage error repeats them on standard error
// as its synopsis.
const char kUsage[] =
    "Usage: catalog [DIRECTORY]\n"
    "       catalog --help | -h | --version\n"
    "\n"
    "Catalogues every file below DIRECTORY (default: the current directory) into the\n"
    "dBASE table tempo.dbf, one record per file (NOM, ATTR, CHEMIN), then shows the\n"
    "table as a list to browse and edit (F1 shows the keys, F10 or Esc leaves).\n"
    "\n"
    "DISK.CFG, in the current directory, holds on its first line the prefix of the\n"
    "table's file names: /data/cat/ puts the table in /data/cat/tempo.dbf, an empty\n"
    "line in DIRECTORY. A directory whose name begins with - is given as ./-name or\n"
    "after --: catalog -- -name.\n"
    "\n"
    "Exit status: 0 after a normal run; after a failure the code of its run-time error\n"
    "(2 file not found, 3 path not found, 5 access denied, 32 sharing violation,\n"
    "101 disk write error, ...), said in one line on standard error; 255 after\n"
    "SIGINT, SIGTERM or SIGHUP; 109 after a usage error (an unknown option, or an\n"
    "argument after DIRECTORY), said on standard error with the usage.\n"
    "\n"
    "See catalog(1).\n";

}  // namespace

namespace catalog {

int Main(int argc, char** argv) {
  // A terminating signal from the first moment on ends the program through its exit procedures.
  platform::Start("catalog");
  // The final 1 is the most directories accepted: "t extra" ends here with status 109.
  std::vector<std::string> args = platform::AnswerCommandLine(
      std::vector<std::string>(argv + 1, argv + argc), {"catalog", CATALOG_VERSION, kUsage, 1});
  // Kept after the command line, so that --help and usage errors leave the terminal alone.
  catalog::StartModules();
  catalog::RunMainSequence(args);
  platform::Halt(0);
}

}  // namespace catalog
