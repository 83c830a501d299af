/*
 * Routes std::cout through the platform's file services by way of a 64 KB buffer. Characters
 * gather there until overflow, sync or a large xsputn calls Drain, which hands them to Send.
 */
#include "dbftool/standard_output.h"

#include <iostream>

#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace dbftool {

StandardOutputBuffer::StandardOutputBuffer() {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool StandardOutputBuffer::Send(const char* data, std::size_t count) {
  std::size_t sent = 0;
  return platform::WriteStandardOutput(data, count, sent) == platform::dos::kOk && sent == count;
}

bool StandardOutputBuffer::Drain() {
  const auto pending = static_cast<std::size_t>(pptr() - pbase());
  // The pointers are reset before the write, so bytes of a failed write are dropped and not sent
  // again by the next flush. setp leaves the buffer's contents alone, so Send can still read them.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return pending == 0 || Send(buffer_.data(), pending);
}

StandardOutputBuffer::int_type StandardOutputBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize StandardOutputBuffer::xsputn(const char* s, std::streamsize count) {
  // With 10 bytes pending the room is 65526: a write of 65525 is copied into the buffer, one of
  // 65526 goes out directly, after Drain so that the order is kept.
  if (count < epptr() - pptr()) return std::streambuf::xsputn(s, count);
  if (!Drain() || !Send(s, static_cast<std::size_t>(count))) return 0;
  return count;
}

int StandardOutputBuffer::sync() {
  return Drain() ? 0 : -1;
}

void WriteStandardOutputThroughPlatform() {
  // Never destroyed: std::cout may be flushed into it until the very end of the program.
  static StandardOutputBuffer* const buffer = new StandardOutputBuffer;
  std::cout.rdbuf(buffer);
  platform::InstallExitProcedure([] { std::cout.flush(); });
}

}  // namespace dbftool
