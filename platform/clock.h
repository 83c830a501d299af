// The operating system's clock, as the layers above see it: the local calendar date.
#pragma once

namespace platform {

struct CalendarDate {
  int Year;   // four digits, e.g. 2026
  int Month;  // 1 to 12
  int Day;    // 1 to 31
};

// Today's date from the system clock, in local time. Never fails.
CalendarDate Today();

// Waits `milliseconds` (a pause between two tries of something another program holds). A
// terminating signal that arrives meanwhile is taken at the next safe point.
void PauseMilliseconds(unsigned milliseconds);

}  // namespace platform
