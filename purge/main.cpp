#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/screen.h"
#include "purge/purge_program.h"

int main(int argc, char** argv) {
  platform::StartRuntime("purge");
  platform::StartConsole();
  purge::RunPurge(std::vector<std::string>(argv + 1, argv + argc));
  platform::Halt(0);
}
