// The catalog program: module start-up and the main sequence.
#pragma once

#include <string>
#include <vector>

namespace catalog {

// The program's state over one run.
struct CatalogRun {
  std::string StartDir;  // the current directory at start-up
  std::string TableDir;  // the first line of DISK.CFG, exactly as read (at most 255 characters)
  std::string Root;      // the catalogued directory: the first argument made absolute, or empty
};

// Starts what catalog needs: the operating-system layer under the name "catalog"
// (platform::Start) and the screens with the engine under them (screen::Start).
void StartModules();

// The active-file screen: "FICHIER ACTIF :" and "tempo" in yellow on blue.
void ShowActiveFile();

// Runs the main sequence from reading DISK.CFG to the return to the start directory: the table is
// built, the tree catalogued into it under the progress window, and the catalogue browsed. Every
// failing file or directory step ends the program with a run-time error carrying the operating
// system's code. `args` are the command-line arguments after the program name.
void RunMainSequence(const std::vector<std::string>& args);

}  // namespace catalog
