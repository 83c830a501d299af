#include "platform/clock.h"

#include <time.h>

#include <cerrno>
#include <ctime>

namespace platform {

// The date changes only when the second does: the calendar of one second is kept, so that a
// program asking many times a second (every append rewrites the header's date) converts the
// clock once a second, and the first question after midnight still gets the new date.
CalendarDate Today() {
  thread_local std::time_t second = -1;
  thread_local CalendarDate date{};
  std::time_t now = std::time(nullptr);
  if (now != second) {
    std::tm local{};
    localtime_r(&now, &local);
    date = CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    second = now;
  }
  return date;
}

void PauseMilliseconds(unsigned milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
