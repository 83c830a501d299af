// The program catalog as a function, for its main and the test copy that runs on a fault-injecting
// file system.
#pragma once

namespace catalog {

// --help and --version are the only options, and only as the first argument; any other first
// argument is the directory to catalogue. Starts the modules and runs the main sequence; the
// program ends inside it (platform::Halt), with the exit status of its outcome.
int Main(int argc, char** argv);

}  // namespace catalog
