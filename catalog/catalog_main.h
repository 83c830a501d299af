// The program catalog as a function, for its main and the test copy that runs on a fault-injecting
// file system.
#pragma once

namespace catalog {

// --help (-h) and --version are the only options, and the one other argument is the directory to
// catalogue (platform/standard_options.h: "--" ends the options; an unknown option or a second
// directory is a usage error). Starts the modules and runs the main sequence; the
// program ends inside it (platform::Halt), with the exit status of its outcome.
int Main(int argc, char** argv);

}  // namespace catalog
