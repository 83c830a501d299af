// Text in a code page, converted to and from UTF-8 through the C library's iconv: the code pages
// of tables written by other programs (1252, 850, 866, ISO 8859-1, Shift-JIS, UTF-8, ...).
//
// Nothing is turned into other text silently. Decoding stops at the first byte that the code
// page leaves undefined (81h in code page 1252) or at a sequence that is malformed in it (a stray
// continuation byte of UTF-8, a lead byte of Shift-JIS without its trail byte); encoding stops
// at the first character that the code page cannot hold, or at invalid UTF-8. Only the
// replacing encoding puts '?' in their place, and it counts each.
//
// A code page whose every byte is one character (437, 1252, ISO 8859-x, ...) is converted through
// tables of its 256 bytes, made once from iconv when it is opened; the others (UTF-8, the double
// byte pages of East Asia) through iconv itself, UTF-8 without it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

class TextEncoding {
 public:
  // The code page that iconv calls `systemName` ("IBM437", "CP1252", "ISO-8859-1", "MACINTOSH",
  // "CP932", "UTF-8"). Throws std::invalid_argument when the C library has no such conversion.
  explicit TextEncoding(const std::string& systemName);
  ~TextEncoding();
  TextEncoding(const TextEncoding&) = delete;
  TextEncoding& operator=(const TextEncoding&) = delete;

  const std::string& SystemName() const { return systemName_; }
  // Every byte is one character.
  bool SingleByte() const { return singleByte_; }
  bool IsUtf8() const { return utf8_; }

  // Of a single-byte code page: the character of byte b, or -1 when the page leaves it
  // undefined.
  long CharOf(uint8_t b) const { return chars_[b]; }

  // Where decoding stopped: the offset of the undefined byte or of the malformed sequence.
  struct BadBytes {
    std::size_t Offset = 0;
    std::size_t Length = 0;
  };
  // `bytes` in UTF-8: true, or false at the first byte (sequence) that is no character of the
  // page, `bad` saying where; `utf8` then holds the text before it.
  bool Decode(std::string_view bytes, std::string& utf8, BadBytes& bad) const;

  // Where encoding stopped: the offset and length of the character in the UTF-8 input, and the
  // character (-1 for invalid UTF-8).
  struct Unencodable {
    std::size_t Offset = 0;
    std::size_t Length = 0;
    long Char = -1;
  };
  // UTF-8 text in the code page: true, or false at the first character that the page lacks or
  // at invalid UTF-8, `bad` saying which; `bytes` then holds the text before it.
  bool Encode(std::string_view utf8, std::string& bytes, Unencodable& bad) const;
  // UTF-8 text in the code page, a '?' in place of each character that the page lacks and of
  // each maximal invalid run of the UTF-8; `replaced` counts them.
  std::string EncodeReplacing(std::string_view utf8, int& replaced) const;

  // The length of the longest start of `bytes` of at most `limit` bytes that ends between two
  // characters of the page (a field cut to its width must not end inside a character).
  std::size_t WholeCharacters(std::string_view bytes, std::size_t limit) const;

 private:
  // Converts with the descriptor `cd` (an iconv_t): answers the input consumed; `ok` false when
  // iconv stopped at input it cannot convert.
  std::size_t Convert(void* cd, std::string_view in, std::string& out, bool& ok) const;

  std::string systemName_;
  bool singleByte_ = false;
  bool utf8_ = false;
  void* decoder_ = nullptr;  // iconv_t: page -> UTF-8 (multi-byte pages only)
  void* encoder_ = nullptr;  // iconv_t: UTF-8 -> page (multi-byte pages only)
  std::array<long, 256> chars_{};
  std::array<std::string, 256> utf8Of_{};        // of a single-byte page: each byte in UTF-8
  std::unordered_map<char32_t, uint8_t> bytes_;  // of a single-byte page: each character's byte
};

}  // namespace platform
