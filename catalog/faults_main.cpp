// catalog on the file system that CATALOG_FAULT describes (testsupport/fault_file_system.h).
#include "catalog/catalog_main.h"
#include "testsupport/fault_file_system.h"

int main(int argc, char** argv) {
  testsupport::InstallFaultsFromEnvironment();
  return catalog::Main(argc, argv);
}
