// Code page 437, the character set of every text the engine and the screens hold (record fields,
// screen cells, typed keys), and its conversion to and from Unicode. This is the only place that
// knows the table.
//
// Two views of the bytes 00h-1Fh and 7Fh:
//  - as text (Cp437ToUtf8, Utf8ToCp437) they are the ASCII control characters and map to
//    themselves, so a line end or a tab survives a round trip through UTF-8;
//  - as screen glyphs (Cp437ToUnicode) they are the graphic characters the video adapter draws:
//    01h is U+263A (smiling face), 1Ah U+2192 (arrow), 7Fh U+2302 (house); 00h, which the adapter
//    shows as an empty cell, gives U+0020.
// UnicodeToCp437 accepts both views: U+0001 and U+263A both give 01h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode character that the screen shows for the CP437 byte b (the glyph view above).
char32_t Cp437ToUnicode(uint8_t b);

// The CP437 byte for the Unicode character c, or -1 when code page 437 has no such character.
// Code points below U+0080 give themselves; the glyphs of 01h-1Fh and 7Fh give those bytes.
int UnicodeToCp437(char32_t c);

// CP437 text as UTF-8 (the text view above: control characters stay control characters).
std::string Cp437ToUtf8(std::string_view text);

// Appends the UTF-8 form of the Unicode character c (up to U+10FFFF) to out.
void AppendUtf8(std::string& out, char32_t c);

// Decodes one UTF-8 character of text from pos (< text.size()) and moves pos past it. Answers -1
// for an invalid run (a stray continuation byte, a truncated, overlong or surrogate sequence, a
// value above U+10FFFF), after moving pos past its maximal invalid prefix (at least one byte).
long DecodeUtf8(std::string_view text, std::size_t& pos);

// UTF-8 text as CP437. A character with no CP437 form becomes '?'; so does each invalid part of
// the input (a stray continuation byte, a truncated, overlong or surrogate sequence, or a value
// above U+10FFFF), one '?' for each maximal invalid run as Unicode recommends.
std::string Utf8ToCp437(std::string_view text);

// The character sets of terminals, as far as the screen's glyphs go: a terminal shows the
// characters of its locale's character set, and in UTF-8 every glyph of code page 437.
enum class Charset {
  kUtf8,
  kLatin1,  // ISO 8859-1
  kLatin9,  // ISO 8859-15: ISO 8859-1 with the euro sign and seven other letters in eight places
  kAscii,   // ASCII, and every character set not known here (its ASCII half is shown)
};

// The character set of a locale's codeset name, as nl_langinfo(CODESET) gives it ("UTF-8",
// "ISO-8859-1", "ISO-8859-15", "ANSI_X3.4-1968"); case, '-' and '_' do not matter.
Charset CharsetOfCodeset(std::string_view codeset);

// How a terminal shows a screen glyph. When LineDrawing is not 0 it is the letter of the VT100
// line-drawing set (the terminal's alternate character set, ncurses' ACS: 'l' for the top left
// corner, 'q' the horizontal line, 'x' the vertical, 'a' a shade, '0' a block, ...) and Char is
// the ASCII stand-in for a terminal without that set ('+', '-', '|', '#'); otherwise Char is the
// character to write, one of the character set.
struct TerminalGlyph {
  char32_t Char;
  char LineDrawing;
  bool operator==(const TerminalGlyph&) const = default;
};

// The glyph of the CP437 byte b (Cp437ToUnicode) on a terminal of character set `set`: the glyph
// itself where the set has it (UTF-8: always; ISO 8859-1 and -15: the accented letters, the
// signs of their upper half), else a line drawing character for the frames, shades, blocks,
// arrows and the few signs the VT100 set has, else an ASCII character that stands for it (the
// letter without its accent, '?' for a sign that has none).
TerminalGlyph TerminalGlyphOf(uint8_t b, Charset set);

}  // namespace platform
