/*
 * Hands the command line to catalog::Main, whose result becomes the exit status.
 */
#include "catalog/catalog_main.h"

int main(int argc, char** argv) {
  return catalog::Main(argc, argv);
}
