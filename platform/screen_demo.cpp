// A tiny program on the terminal backend, driven by the end-to-end tests of the screen: it draws
// a framed word with an accented letter, shows its process id, and answers keys:
//   every key    row 6 shows "keys=N last=XXXX", the count and the BIOS code in hex
//   q            ends the program normally
//   x            ends it with run-time error 5
//   b            rings the bell
//   w            works for a while: one progress dot every 50 ms on row 10, then "work done"
// Before each key read the cursor stands on column 40, row 5; "corner" fills the last six columns
// of row 24. With an argument, an exit procedure of the program's own writes to that file
// whether the terminal was still attached when it ran.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/platform_start.h"
#include "platform/runtime.h"
#include "platform/screen.h"

namespace {

void DrawStart() {
  using platform::GoToXY;
  using platform::WriteText;
  platform::SetTextAttribute(platform::StartAttribute());
  platform::ClearWindow();
  platform::SetTextColor(14);
  platform::SetTextBackground(1);
  GoToXY(1, 1);
  WriteText("\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
  GoToXY(1, 2);
  WriteText("\xB3 Caf\x82 \xB3");
  GoToXY(1, 3);
  WriteText("\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
  platform::SetTextAttribute(platform::StartAttribute());
  GoToXY(1, 5);
  WriteText("pid=" + std::to_string(getpid()));
  GoToXY(75, 24);
  WriteText("corner");
}

void Work() {
  platform::GoToXY(1, 10);
  for (int i = 0; i < 40; ++i) {
    platform::WriteText(".");
    platform::Present();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  platform::GoToXY(1, 11);
  platform::WriteText("work done");
}

}  // namespace

int main(int argc, char** argv) {
  platform::Start("screen_demo");
  platform::StartConsole();
  if (argc > 1) {
    std::string report = argv[1];
    platform::InstallExitProcedure([report] {
      if (std::FILE* f = std::fopen(report.c_str(), "w")) {
        std::fputs(platform::TheConsole().Backend ? "attached\n" : "detached\n", f);
        std::fclose(f);
      }
    });
  }
  DrawStart();
  // Headless there is nobody to answer: a bounded number of reads keeps the loop finite.
  for (int count = 1; count <= 1000; ++count) {
    platform::GoToXY(40, 5);
    uint16_t code = platform::ReadKey();
    char text[40];
    std::snprintf(text, sizeof text, "keys=%d last=%04X", count, code);
    platform::GoToXY(1, 6);
    platform::WriteText(text);
    platform::ClearToEndOfLine();
    switch (code & 0xFF) {
      case 'q':
        return 0;
      case 'x':
        platform::RunError(5);
      case 'b':
        platform::Beep();
        break;
      case 'w':
        Work();
        break;
    }
  }
  return 0;
}
