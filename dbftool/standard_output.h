// Standard output as dbftool writes it: through the platform's file services, so that a write
// that waits on a full pipe or a stopped terminal still takes SIGINT, SIGTERM and SIGHUP and the
// program ends with its exit procedures (the table closed, its locks released).
#pragma once

#include <array>
#include <streambuf>

namespace dbftool {

// A stream buffer over platform::WriteStandardOutput: what the stream writes is gathered in a
// buffer of its own and handed on when it is full, when the stream is flushed and for a large
// write at once. A write that fails, or goes out short, fails the stream (its badbit).
class StandardOutputBuffer : public std::streambuf {
 public:
  StandardOutputBuffer();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize count) override;
  int sync() override;

 private:
  bool Send(const char* data, std::size_t count);
  bool Drain();

  std::array<char, std::size_t{1} << 16> buffer_{};
};

// Makes std::cout write through a StandardOutputBuffer for the rest of the program, and installs
// the exit procedure that flushes it however the program ends.
void WriteStandardOutputThroughPlatform();

}  // namespace dbftool
