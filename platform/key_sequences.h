// The escape sequences that terminals send for the keys of the PC keyboard, decoded into BIOS
// codes without a terminal: the common variants of Home, End, Ins, Del, PgUp, PgDn, the cursor
// keys and F1 to F12 (with Shift, Ctrl or Alt in xterm's modifier convention), and the grammar of
// every other CSI (Esc [) and SS3 (Esc O) sequence, so that a sequence no key table names is
// recognised whole and dropped instead of arriving as typed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct KeySequence {
  enum class Kind {
    kNone,     // the bytes do not begin a CSI or SS3 sequence (a lone Esc, Alt with a character)
    kPartial,  // the beginning of a sequence: more bytes are needed to tell
    kKey,      // a sequence of a key: Bios is its code
    kDropped,  // a sequence of no key the screens know, or a broken one: its bytes are dropped
  };
  Kind What = Kind::kNone;
  uint16_t Bios = 0;
  // The bytes that the sequence takes, its Esc included (kKey, kDropped). A broken sequence
  // takes the bytes before the one that broke it, which then stands on its own.
  std::size_t Length = 0;
};

// Decodes the sequence at the start of `bytes`, which begins with Esc (1Bh).
KeySequence DecodeKeySequence(std::string_view bytes);

// The longest sequence that is collected: a longer one is dropped as far as it came.
constexpr std::size_t kMaxKeySequence = 32;

// The common variants of the keys' sequences, whatever the terminal description lists: each
// decodes to its key with DecodeKeySequence, so a terminal can be taught them all.
const std::vector<std::string>& CommonKeySequences();

}  // namespace platform
