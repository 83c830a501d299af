// The DOS attribute byte and packed time of a directory entry, from its lstat-style mode and
// modification time: shared by the directory search (search.cpp) and the handle walk (walk.cpp).
// Internal to the platform layer.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// The attribute byte (search.h) of an entry with file mode `mode` (as lstat gives it) and name
// `name`.
uint8_t AttributesOfMode(uint32_t mode, const std::string& name);

// The DOS packed date and time (local time) of `t`, clamped to 1980 .. 2107.
uint32_t PackedDosTime(time_t t);

}  // namespace platform
