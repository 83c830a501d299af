// dbftool on the file system that CATALOG_FAULT describes (testsupport/fault_file_system.h).
#include "dbftool/dbftool.h"
#include "testsupport/fault_file_system.h"

int main(int argc, char** argv) {
  testsupport::InstallFaultsFromEnvironment();
  return dbftool::Main(argc, argv);
}
