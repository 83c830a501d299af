// Text helpers for moving values between fixed-width record fields and variables.
//
// A text is a std::string of code-page-437 bytes holding at most 255 characters, the bound every
// text of the engine and the screens keeps. Every helper leaves its argument unchanged and returns
// a new text cut to 255 characters. A blank is the space character (20h) only. A negative width or
// length counts as 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The longest text the engine and the screens hold.
inline constexpr int kMaxTextLength = 255;

// s with the ASCII letters a-z replaced by A-Z; every other byte, accented letters included,
// is left unchanged.
std::string UpperCase(const std::string& s);

// The capital of a code page 437 letter that has both cases: a-z, and the accented small letters
// whose capitals the code page holds (ç ü é ä å æ ö ñ); every other byte as it is.
uint8_t FoldCase(uint8_t ch);

// Whether `part` occurs in `text`, each byte compared through FoldCase. An empty part occurs in
// every text. Allocates nothing.
bool ContainsIgnoringCase(std::string_view text, std::string_view part);

// s without its leading blanks.
std::string TrimLeft(const std::string& s);

// s without its trailing blanks (the empty text when s is all blanks).
std::string TrimRight(const std::string& s);

// Exactly width characters (at most 255): s followed by blanks, or the first width characters of
// s when s is longer.
std::string PadRight(const std::string& s, int width);

// Exactly width characters (at most 255): blanks followed by s, or the last width characters of
// s when s is longer (its leftmost characters are dropped).
std::string RightJustify(const std::string& s, int width);

// Up to count characters of s from the 1-based position start. A start below 1 counts as 1; the
// result is empty when count <= 0 or start lies beyond the end of s, and stops at the end of s.
std::string Substring(const std::string& s, int start, int count);

// The first len bytes of buf as a text, cut before the first NUL byte when there is one. Reads
// at most len bytes of buf (none when len <= 0, so buf may then be null).
std::string BufferToText(const void* buf, int len);

// Fills the len bytes of buf with NUL, then copies the first min(length(s), len) characters of s
// to its start. A text of len characters or more therefore leaves no NUL terminator. Writes
// nothing when len <= 0.
void TextToBuffer(const std::string& s, void* buf, int len);

}  // namespace engine
