// Handles of the operating system kept off 0, 1 and 2, so that 0 can mean "no file" or "no
// directory" even when the program was started with its standard streams closed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// `fd` itself when it is above 2 or negative (a failed open, errno kept); otherwise a duplicate
// above 2 (close-on-exec) with `fd` closed, or -1 with errno set when none can be had.
inline int LiftHandle(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return lifted;
}

}  // namespace platform
