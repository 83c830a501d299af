/*
 * Hands the command line to dbftool::Main and returns its result.
 */
#include "dbftool/dbftool.h"

int main(int argc, char** argv) {
  return dbftool::Main(argc, argv);
}
