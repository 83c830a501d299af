// ASCII letter case, as DOS compares names and the engine upper-cases field names and keys: only
// a-z change; every other byte (the code page's accented letters too) stays as it is.
#pragma once

namespace platform {

constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace platform
