// Text helpers for moving values between fixed-width record fields and variables.
//
// A text is a std::string of code-page-437 bytes holding at most 255 characters, the most that a
// text variable of the system holds. Every helper leaves its argument unchanged and returns a new
// text cut to 255 characters. A blank is the space character (20h) only. A negative width or
// length counts as 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The longest text the system holds.
inline constexpr int kMaxTextLength = 255;

// S with the ASCII letters a-z replaced by A-Z; every other byte, accented letters included,
// is left unchanged.
std::string UpperCase(const std::string& S);

// The capital of a code page 437 letter that has both cases: a-z, and the accented small letters
// whose capitals the code page holds (ç ü é ä å æ ö ñ); every other byte as it is.
uint8_t FoldCase(uint8_t Ch);

// Whether Part occurs in Text, each byte compared through FoldCase. An empty Part occurs in
// every text. Allocates nothing.
bool ContainsIgnoringCase(std::string_view Text, std::string_view Part);

// S without its leading blanks.
std::string TrimLeft(const std::string& S);

// S without its trailing blanks (the empty text when S is all blanks).
std::string TrimRight(const std::string& S);

// Exactly Width characters (at most 255): S followed by blanks, or the first Width characters of
// S when S is longer.
std::string PadRight(const std::string& S, int Width);

// Exactly Width characters (at most 255): blanks followed by S, or the last Width characters of
// S when S is longer (its leftmost characters are dropped).
std::string RightJustify(const std::string& S, int Width);

// Up to Count characters of S from the 1-based position Start. A Start below 1 counts as 1; the
// result is empty when Count <= 0 or Start lies beyond the end of S, and stops at the end of S.
std::string Substring(const std::string& S, int Start, int Count);

// The first Len bytes of Buf as a text, cut before the first NUL byte when there is one. Reads
// at most Len bytes of Buf (none when Len <= 0, so Buf may then be null).
std::string BufferToText(const void* Buf, int Len);

// Fills the Len bytes of Buf with NUL, then copies the first min(length(S), Len) characters of S
// to its start. A text of Len characters or more therefore leaves no NUL terminator. Writes
// nothing when Len <= 0.
void TextToBuffer(const std::string& S, void* Buf, int Len);

}  // namespace engine
