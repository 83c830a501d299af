// Numbers and logical values as the text that table records store and the screens show.
// Texts are code-page-437 strings of at most 255 characters; a negative width counts as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// The most digits that RealToText writes after the decimal point.
inline constexpr int kMaxDecimals = 11;

// r in fixed-point notation with decimals digits after the point (no point when decimals is 0;
// decimals is taken into 0..11), rounded half away from zero, with a leading minus sign when the
// rounded value is negative, right-justified with blanks to width characters (longer when it
// does not fit; never longer than 255).
//
// The rounding works on the shortest decimal text that reads back as r (at most 17 significant
// digits, further digits are zeros), not on r's binary value: 2.675 is stored as
// 2.67499999999999982236431605997495353221893310546875 but rounds to 2.68, as the user who
// typed 2.675 expects. A value that rounds to zero has no minus sign. Infinities and NaN are
// written "Inf", "-Inf" and "NaN".
std::string RealToText(double r, int width, int decimals);

// value in decimal, minus sign when negative, right-justified with blanks to width characters
// (longer when it does not fit).
std::string IntToText(int32_t value, int width);

// The number that s spells: leading blanks, an optional sign, digits with an optional fraction
// (".5" and "5." are numbers, "." is not), and an optional exponent, E or e followed by an
// optional sign and digits. 0 when s is not entirely a number (a trailing blank makes it
// invalid) or lies beyond the range of a double.
double TextToReal(const std::string& s);

// Reads s by TextToReal's rules. Answers false, leaving value unchanged, when s is not entirely a
// number (or lies beyond the range of a double); otherwise stores the number and answers true.
bool TryTextToReal(const std::string& s, double& value);

// The `count` characters of `text` from `at` as a decimal number: true when they lie inside
// `text` and are all digits 0-9 (the fields of a date or a time written with fixed widths).
bool DigitsAt(std::string_view text, std::size_t at, std::size_t count, int& value);

// Reads s by TextToInt's rules. Answers false, leaving value unchanged, when s is not entirely a
// number; otherwise stores the number in value and answers true.
bool TryTextToInt(const std::string& s, int32_t& value);

// The whole number that s spells: leading blanks, an optional sign, then decimal digits or a
// dollar sign followed by hexadecimal digits (either case). The number is read as 32 bits - a
// decimal number must lie in -2147483648..2147483647, a hexadecimal one must have at most 32
// significant bits and is taken as a bit pattern that a minus sign negates - and then taken as
// its low 16 bits, signed, widened to 32 bits: "70000" gives 4464, "$FFFF" gives -1. 0 when s
// is not entirely a number (a trailing blank makes it invalid) or overflows 32 bits.
int32_t TextToInt(const std::string& s);

// "T" for true, "F" for false.
std::string LogicalToText(bool b);

// True exactly when s is one character long and that character is T, Y, t or y.
bool TextToLogical(const std::string& s);

}  // namespace engine
