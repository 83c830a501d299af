// The table browse of catalog on any table, for the end-to-end tests of the screens in a real
// terminal: `browse_demo TABLE` opens the table (a path without extension), browses it with the
// record edit form behind F2, and closes it when the browse is left with F10 or Esc.
#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "platform/platform_start.h"
#include "platform/runtime.h"
#include "screen/browse/browse.h"
#include "screen/browse/screens_start.h"
#include "screen/toolkit/keyboard.h"

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  platform::Start("browse_demo");
  screen::Start();
  screen::SetColours(14, 11, 1, 1, 7);
  engine::Select(1);
  engine::Use(argv[1]);
  engine::CacheOff();
  screen::Browse(engine::Current());
  engine::CloseAll();
  platform::Halt(0);
}
