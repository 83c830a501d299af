#include <string>
#include <vector>

#include "catalog/catalog_program.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
  catalog::StartModules();
  catalog::RunMainSequence(std::vector<std::string>(argv + 1, argv + argc));
  platform::Halt(0);
}
