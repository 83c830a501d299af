#include "platform/cp437.h"

#include <array>

namespace platform {

namespace {

// The glyph of every CP437 byte, as drawn by the video adapter.
constexpr std::array<char16_t, 256> kGlyphs = {
    // 00h-1Fh: the graphic characters of the control positions (00h is an empty cell).
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 20h-7Eh: ASCII; 7Fh: house.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 80h-AFh: accented letters, currency signs, punctuation.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // B0h-DFh: shades, box drawing, blocks.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // E0h-FFh: Greek letters, mathematical signs, no-break space.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// The Unicode character of byte b in text: control characters stand for themselves.
char32_t TextCharacter(uint8_t b) {
  if (b < 0x20 || b == 0x7F) return b;
  return kGlyphs[b];
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

long DecodeUtf8(std::string_view text, std::size_t& pos) {
  const uint8_t lead = static_cast<uint8_t>(text[pos++]);
  if (lead < 0x80) return lead;
  int extra;
  char32_t c;
  // The allowed range of the second byte excludes overlong forms, surrogates and values above
  // U+10FFFF; the later continuation bytes may take any value 80h-BFh.
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 0; i < extra; ++i) {
    if (pos >= text.size()) return -1;
    const uint8_t b = static_cast<uint8_t>(text[pos]);
    if (i == 0 ? (b < low || b > high) : (b & 0xC0) != 0x80) return -1;
    c = (c << 6) | (b & 0x3F);
    ++pos;
  }
  return static_cast<long>(c);
}

char32_t Cp437ToUnicode(uint8_t b) {
  return kGlyphs[b];
}

int UnicodeToCp437(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  for (int b = 0; b < 256; ++b) {
    // 00h's glyph is the blank, which already answered 20h above.
    if (b != 0 && kGlyphs[static_cast<std::size_t>(b)] == c) return b;
  }
  return -1;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) AppendUtf8(out, TextCharacter(static_cast<uint8_t>(ch)));
  return out;
}

namespace {

// The ASCII stand-ins of the glyphs of 00h-1Fh, and of 80h-FFh (the frames as ASCII art).
constexpr std::string_view kAsciiLow = " oo****o#o#oodd*><|!PS-|^v><L-^v";
constexpr std::string_view kAsciiHigh =
    "CueaaaaceeeiiiAA"    // 80h
    "EaAooouuyOUcLYPf"    // 90h
    "aiounNao?--\?\?!<>"  // A0h
    "###|++++++|+++++"    // B0h
    "++++-++++++++=++"    // C0h
    "+++++++++++#####"    // D0h
    "aBGpSsutFTOd8fen"    // E0h
    "=+><()/~o..vn2# ";   // F0h

// The VT100 line-drawing letter of each glyph that has one; double lines take the single ones.
char LineDrawingOf(uint8_t b) {
  switch (b) {
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return 'a';
    case 0xB3:
    case 0xBA:
      return 'x';
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB9:
      return 'u';
    case 0xB7:
    case 0xB8:
    case 0xBB:
    case 0xBF:
      return 'k';
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xD9:
      return 'j';
    case 0xC0:
    case 0xC8:
    case 0xD3:
    case 0xD4:
      return 'm';
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
      return 'v';
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
      return 'w';
    case 0xC3:
    case 0xC6:
    case 0xC7:
    case 0xCC:
      return 't';
    case 0xC4:
    case 0xCD:
      return 'q';
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8:
      return 'n';
    case 0xC9:
    case 0xD5:
    case 0xD6:
    case 0xDA:
      return 'l';
    case 0xDB:
    case 0xFE:
      return '0';
    case 0x04:
      return '`';
    case 0x07:
    case 0xF9:
    case 0xFA:
      return '~';
    case 0xF8:
      return 'f';
    case 0xF1:
      return 'g';
    case 0xF3:
      return 'y';
    case 0xF2:
      return 'z';
    case 0xE3:
      return '{';
    case 0x9C:
      return '}';
    case 0x10:
    case 0x1A:
      return '+';
    case 0x11:
    case 0x1B:
      return ',';
    case 0x18:
    case 0x1E:
      return '-';
    case 0x19:
    case 0x1F:
      return '.';
    default:
      return 0;
  }
}

// Whether the character set has the character c (c is a glyph, so never a control character).
bool Holds(Charset set, char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return true;
  switch (set) {
    case Charset::kUtf8:
      return true;
    case Charset::kLatin1:
      return c >= 0xA0 && c <= 0xFF;
    case Charset::kLatin9:
      switch (c) {
        case 0xA4:
        case 0xA6:
        case 0xA8:
        case 0xB4:
        case 0xB8:
        case 0xBC:
        case 0xBD:
        case 0xBE:
          return false;  // the places of the euro sign and the seven letters
        case 0x20AC:
        case 0x160:
        case 0x161:
        case 0x17D:
        case 0x17E:
        case 0x152:
        case 0x153:
        case 0x178:
          return true;
        default:
          return c >= 0xA0 && c <= 0xFF;
      }
    case Charset::kAscii:
      return false;
  }
  return false;
}

}  // namespace

Charset CharsetOfCodeset(std::string_view codeset) {
  std::string name;
  for (char ch : codeset) {
    if (ch == '-' || ch == '_') continue;
    name += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  if (name == "UTF8") return Charset::kUtf8;
  if (name == "ISO88591") return Charset::kLatin1;
  if (name == "ISO885915") return Charset::kLatin9;
  return Charset::kAscii;
}

TerminalGlyph TerminalGlyphOf(uint8_t b, Charset set) {
  const char32_t c = Cp437ToUnicode(b);
  if (Holds(set, c)) return {c, 0};
  const char ascii = b >= 0x80 ? kAsciiHigh[b - 0x80u] : b < 0x20 ? kAsciiLow[b] : '^';  // 7Fh
  return {static_cast<char32_t>(static_cast<unsigned char>(ascii)), LineDrawingOf(b)};
}

std::string Utf8ToCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const long c = DecodeUtf8(text, pos);
    const int b = c < 0 ? -1 : UnicodeToCp437(static_cast<char32_t>(c));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

}  // namespace platform
