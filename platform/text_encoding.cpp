/*
 * Converts text by one of three routes, which the constructor settles from the page's name and a
 * trial of its 256 bytes. Single-byte pages go through tables and leave no descriptor open; UTF-8
 * is checked and copied; other pages keep two iconv descriptors, which Convert drives. Decode and
 * Encode report where they stopped, and EncodeReplacing uses that to go on behind each stop.
 * Convert resets and advances a descriptor although it is const, so calls on one multi-byte object
 * must not overlap.
 */
#include "platform/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr const char* kUtf8 = "UTF-8";
// iconv_open reports failure with this value, not with null; null in decoder_ and encoder_ means
// that none is open.
const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);
constexpr std::size_t kLongestCharacter = 4;  // bytes of one character in any code page here

iconv_t Descriptor(void* cd) {
  return static_cast<iconv_t>(cd);
}

// Whether the names mean UTF-8 ("UTF-8", "utf8", "UTF_8").
bool IsUtf8Name(const std::string& name) {
  std::string letters;
  for (char c : name) {
    if (c != '-' && c != '_') letters += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return letters == "UTF8";
}

}  // namespace

TextEncoding::TextEncoding(const std::string& systemName) : systemName_(systemName) {
  chars_.fill(-1);
  if (IsUtf8Name(systemName)) {
    utf8_ = true;
    return;
  }
  iconv_t decoder = iconv_open(kUtf8, systemName.c_str());
  if (decoder == kNoConversion) {
    throw std::invalid_argument("the C library converts no code page " + systemName);
  }
  iconv_t encoder = iconv_open(systemName.c_str(), kUtf8);
  if (encoder == kNoConversion) {
    // The destructor does not run when a constructor throws, so the first descriptor is closed
    // here.
    iconv_close(decoder);
    throw std::invalid_argument("the C library converts no code page " + systemName);
  }
  decoder_ = decoder;
  encoder_ = encoder;
  // Each byte alone: a character, undefined, or the start of a longer character.
  singleByte_ = true;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    std::string out;
    bool ok = true;
    std::size_t used = Convert(decoder_, std::string_view(&byte, 1), out, ok);
    if (ok && used == 1 && !out.empty()) {
      std::size_t pos = 0;
      const long c = DecodeUtf8(out, pos);
      if (c >= 0) {
        chars_[static_cast<std::size_t>(b)] = c;
        utf8Of_[static_cast<std::size_t>(b)] = out;
        // A byte that decodes to several characters gets no way back, as its first character alone
        // does not stand for it. emplace keeps the lowest byte when two bytes share a character.
        if (pos == out.size()) bytes_.emplace(static_cast<char32_t>(c), static_cast<uint8_t>(b));
      }
    } else if (errno == EINVAL) {
      singleByte_ = false;  // a lead byte
    }
  }
  if (singleByte_) {
    iconv_close(decoder);
    iconv_close(encoder);
    decoder_ = encoder_ = nullptr;
  }
}

TextEncoding::~TextEncoding() {
  if (decoder_ != nullptr) iconv_close(Descriptor(decoder_));
  if (encoder_ != nullptr) iconv_close(Descriptor(encoder_));
}

std::size_t TextEncoding::Convert(void* cd, std::string_view in, std::string& out, bool& ok) const {
  iconv_t d = Descriptor(cd);
  iconv(d, nullptr, nullptr, nullptr, nullptr);  // the initial state
  // glibc's iconv takes its input as char** without writing through it.
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  ok = true;
  char buffer[1024];
  while (true) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    errno = 0;
    // Once the input is used up, null input asks iconv to return to the initial shift state. "abc"
    // takes two rounds: the first writes its characters, the second writes nothing and ends the
    // loop.
    const std::size_t rc = inLeft == 0 ? iconv(d, nullptr, nullptr, &outPtr, &outLeft)
                                       : iconv(d, &inPtr, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (rc != static_cast<std::size_t>(-1)) {
      if (inLeft == 0) {
        // Flushed: the shift state is back to its start.
        if (outPtr == buffer) break;
        continue;
      }
      continue;
    }
    // A full buffer is no failure: its contents are already in `out`, and inPtr and inLeft stand
    // where the next round goes on.
    if (errno == E2BIG) continue;
    ok = false;  // EILSEQ: no character of the page; EINVAL: a character cut short
    break;
  }
  // iconv leaves its input at the start of what it refused, so after a failure this is the offset
  // of the bad input.
  return in.size() - inLeft;
}

bool TextEncoding::Decode(std::string_view bytes, std::string& utf8, BadBytes& bad) const {
  utf8.clear();
  if (singleByte_) {
    utf8.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::string& c = utf8Of_[static_cast<uint8_t>(bytes[i])];
      // Empty marks an undefined byte. Byte 0 is not caught by this, as its text is one zero byte
      // long.
      if (c.empty()) {
        bad = {i, 1};
        return false;
      }
      utf8 += c;
    }
    return true;
  }
  if (utf8_) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      const std::size_t start = pos;
      if (DecodeUtf8(bytes, pos) < 0) {
        utf8.assign(bytes.substr(0, start));
        bad = {start, pos - start};
        return false;
      }
    }
    utf8.assign(bytes);
    return true;
  }
  bool ok = true;
  const std::size_t used = Convert(decoder_, bytes, utf8, ok);
  if (ok) return true;
  bad = {used, 1};
  return false;
}

bool TextEncoding::Encode(std::string_view utf8, std::string& bytes, Unencodable& bad) const {
  bytes.clear();
  // Invalid UTF-8 is found first, so that the page is blamed only for characters it lacks.
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t start = pos;
    const long c = DecodeUtf8(utf8, pos);
    if (c < 0) {
      bad = {start, pos - start, -1};
      if (utf8_) {
        bytes.assign(utf8.substr(0, start));
      } else if (!singleByte_) {
        bool ok = true;
        Convert(encoder_, utf8.substr(0, start), bytes, ok);
      }
      return false;
    }
    if (singleByte_) {
      auto found = bytes_.find(static_cast<char32_t>(c));
      if (found == bytes_.end()) {
        bad = {start, pos - start, c};
        return false;
      }
      bytes += static_cast<char>(found->second);
    }
  }
  if (singleByte_) return true;
  if (utf8_) {
    bytes.assign(utf8);
    return true;
  }
  bool ok = true;
  const std::size_t used = Convert(encoder_, utf8, bytes, ok);
  if (ok) return true;
  // The loop above has found the whole input valid, so iconv stopped at a character the page
  // lacks. For "aあ😀" in CP932 `used` is 4, and decoding there gives 1F600h with a length of 4.
  pos = used;
  const long c = DecodeUtf8(utf8, pos);
  bad = {used, pos - used, c};
  // What was converted before it stays, as for the other pages.
  std::string before;
  Convert(encoder_, utf8.substr(0, used), before, ok);
  bytes = std::move(before);
  return false;
}

std::string TextEncoding::EncodeReplacing(std::string_view utf8, int& replaced) const {
  std::string bytes;
  std::string part;
  while (!utf8.empty()) {
    Unencodable bad;
    if (Encode(utf8, part, bad)) {
      bytes += part;
      break;
    }
    bytes += part;
    bytes += '?';
    // Added to the caller's count, which is not set to zero here.
    ++replaced;
    utf8.remove_prefix(bad.Offset + bad.Length);
  }
  return bytes;
}

std::size_t TextEncoding::WholeCharacters(std::string_view bytes, std::size_t limit) const {
  if (bytes.size() <= limit) return bytes.size();
  if (singleByte_) return limit;
  if (utf8_) {
    // bytes[end] exists because bytes.size() is above the limit. The cut moves back while the byte
    // behind it continues a character: "a€b" cut at 3 passes ACh and 82h and ends at 1, before
    // E2h.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
    return end;
  }
  // A character at a time: the shortest run of bytes that converts is one character.
  std::size_t end = 0;
  while (end < limit) {
    std::size_t length = 1;
    std::string out;
    bool ok = false;
    for (; length <= kLongestCharacter && end + length <= bytes.size(); ++length) {
      Convert(decoder_, bytes.substr(end, length), out, ok);
      if (ok) break;
      out.clear();
    }
    // Stops at bytes that convert at no length tried, or at a character that would cross the
    // limit: in CP932 "aあb" with limit 2, あ would end at 3, so the answer is 1.
    if (!ok || end + length > limit) break;
    end += length;
  }
  return end;
}

}  // namespace platform
