// A program on the command layer that ends in the way its first argument names, for the tests of
// the exit chain: it changes a table, leaves the whole table locked and then ends.
//
//   ending_demo return|exit|halt|error TABLE HANDSHAKE
//
// return: returns 0 from main; exit: std::exit(0); halt: Halt(0); error: run-time error 30.
// Its first exit procedure, which runs last, writes the file HANDSHAKE.closed and waits (at most
// ten seconds) for the file HANDSHAKE.go, so that another process can look at the table and its
// locks after the other exit procedures have run and before the process ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/commands/commands.h"
#include "engine/commands/engine_start.h"
#include "engine/commands/work_areas.h"
#include "platform/platform_start.h"
#include "platform/runtime.h"

namespace {

void Handshake(const std::string& base) {
  if (std::FILE* f = std::fopen((base + ".closed").c_str(), "w")) std::fclose(f);
  for (int i = 0; i < 1000 && access((base + ".go").c_str(), F_OK) != 0; ++i) usleep(10000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  const std::string mode = argv[1];
  const std::string table = argv[2];
  const std::string handshake = argv[3];
  platform::Start("ending_demo");
  platform::InstallExitProcedure([handshake] { Handshake(handshake); });
  engine::Start();

  engine::Select(1);
  engine::Use(table);
  for (const char* name : {"one", "two"}) {
    engine::Blank();
    engine::Replace("NOM", name);
    engine::Append();
  }
  engine::Go(1);
  engine::Replace("ATTR", "CHG");
  engine::Update();
  if (!engine::Current().LockTable()) return 65;

  if (mode == "exit") std::exit(0);
  if (mode == "halt") platform::Halt(0);
  if (mode == "error") platform::RunError(30);
  return 0;
}
