/*
 * Resolves a code page from a language driver id or from a loosely written name, over constant
 * tables of pages, driver ids and aliases. A successful lookup gives a pointer into the page
 * table, so it stays valid for the whole run and one page always has one address. A given name is
 * first reduced to a single spelling, then tried as a driver reference, a page name, an alias, an
 * ISO number and a prefixed number, in that order. The driver and alias tables refer to pages by
 * exact name, so renaming a page means changing their entries too.
 */
#include "engine/convert/code_pages.h"

#include <array>
#include <charconv>
#include <utility>

namespace engine {
namespace {

// Every code page known here. A page without a language driver of its own has Driver 0.
constexpr std::array<CodePage, 39> kPages = {{
    {"437", "IBM437", 0x01, "437"},
    {"737", "CP737", 0x6A, "737"},
    {"850", "IBM850", 0x02, "850"},
    {"852", "IBM852", 0x64, "852"},
    {"857", "IBM857", 0x6B, "857"},
    {"860", "IBM860", 0x24, "860"},
    {"861", "IBM861", 0x67, "861"},
    {"863", "IBM863", 0x1C, "863"},
    {"865", "IBM865", 0x66, "865"},
    {"866", "IBM866", 0x65, "866"},
    {"874", "CP874", 0x7C, "874"},
    {"932", "CP932", 0x7B, "932"},
    {"936", "CP936", 0x7A, "936"},
    {"949", "CP949", 0x79, "949"},
    {"950", "CP950", 0x78, "950"},
    {"1250", "CP1250", 0xC8, "1250"},
    {"1251", "CP1251", 0xC9, "1251"},
    {"1252", "CP1252", 0x03, "1252"},
    {"1253", "CP1253", 0xCB, "1253"},
    {"1254", "CP1254", 0xCA, "1254"},
    {"1255", "CP1255", 0x7D, "1255"},
    {"1256", "CP1256", 0x7E, "1256"},
    {"1257", "CP1257", 0x00, "1257"},
    {"1258", "CP1258", 0x00, "1258"},
    {"Mac Roman", "MACINTOSH", 0x04, "MACINTOSH"},
    {"Mac Cyrillic", "MAC-CYRILLIC", 0x96, "MAC-CYRILLIC"},
    {"Mac Central European", "MAC-CENTRALEUROPE", 0x97, "MAC-CENTRALEUROPE"},
    {"ISO-8859-1", "ISO-8859-1", 0x57, "ISO-8859-1"},
    {"ISO-8859-2", "ISO-8859-2", 0x00, "ISO-8859-2"},
    {"ISO-8859-3", "ISO-8859-3", 0x00, "ISO-8859-3"},
    {"ISO-8859-4", "ISO-8859-4", 0x00, "ISO-8859-4"},
    {"ISO-8859-5", "ISO-8859-5", 0x00, "ISO-8859-5"},
    {"ISO-8859-7", "ISO-8859-7", 0x00, "ISO-8859-7"},
    {"ISO-8859-9", "ISO-8859-9", 0x00, "ISO-8859-9"},
    {"ISO-8859-13", "ISO-8859-13", 0x00, "ISO-8859-13"},
    {"ISO-8859-15", "ISO-8859-15", 0x00, "ISO-8859-15"},
    {"KOI8-R", "KOI8-R", 0x00, "KOI8-R"},
    {"KOI8-U", "KOI8-U", 0x00, "KOI8-U"},
    {"UTF-8", "UTF-8", 0x00, "UTF-8"},
}};

// Language driver ids and the names of their pages.
constexpr std::pair<uint8_t, std::string_view> kDrivers[] = {
    {0x01, "437"},
    {0x02, "850"},
    {0x03, "1252"},
    {0x04, "Mac Roman"},
    {0x08, "865"},
    {0x09, "437"},
    {0x0A, "850"},
    {0x0B, "437"},
    {0x0D, "437"},
    {0x0E, "850"},
    {0x0F, "437"},
    {0x10, "850"},
    {0x11, "437"},
    {0x12, "850"},
    {0x13, "932"},
    {0x14, "850"},
    {0x15, "437"},
    {0x16, "850"},
    {0x17, "865"},
    {0x18, "437"},
    {0x19, "437"},
    {0x1A, "850"},
    {0x1B, "437"},
    {0x1C, "863"},
    {0x1D, "850"},
    {0x1F, "852"},
    {0x22, "852"},
    {0x23, "852"},
    {0x24, "860"},
    {0x25, "850"},
    {0x26, "866"},
    {0x37, "850"},
    {0x40, "852"},
    {0x4D, "936"},
    {0x4E, "949"},
    {0x4F, "950"},
    {0x50, "874"},
    {0x57, "ISO-8859-1"},
    {0x58, "1252"},
    {0x59, "1252"},
    {0x64, "852"},
    {0x65, "866"},
    {0x66, "865"},
    {0x67, "861"},
    {0x6A, "737"},
    {0x6B, "857"},
    {0x78, "950"},
    {0x79, "949"},
    {0x7A, "936"},
    {0x7B, "932"},
    {0x7C, "874"},
    {0x7D, "1255"},
    {0x7E, "1256"},
    {0x96, "Mac Cyrillic"},
    {0x97, "Mac Central European"},
    {0xC8, "1250"},
    {0xC9, "1251"},
    {0xCA, "1254"},
    {0xCB, "1253"},
    {0xF0, "UTF-8"},
};

// Other names of the pages, in the form Normalized gives them.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"MACINTOSH", "Mac Roman"},
    {"MAC", "Mac Roman"},
    {"10000", "Mac Roman"},
    {"10007", "Mac Cyrillic"},
    {"MACLATIN2", "Mac Central European"},
    {"MACCENTRALEUROPE", "Mac Central European"},
    {"10029", "Mac Central European"},
    {"LATIN1", "ISO-8859-1"},
    {"LATIN2", "ISO-8859-2"},
    {"LATIN9", "ISO-8859-15"},
    {"SHIFTJIS", "932"},
    {"SJIS", "932"},
    {"GBK", "936"},
    {"UHC", "949"},
    {"BIG5", "950"},
};

// The prefixes that may stand before the number of a Windows or DOS page.
constexpr std::string_view kNumberPrefixes[] = {"CP", "WINDOWS", "ANSI", "IBM", "OEM", "DOS", "MS"};

// Upper case, without blanks, '-' and '_'.
std::string Normalized(std::string_view name) {
  std::string text;
  for (char c : name) {
    if (c == ' ' || c == '\t' || c == '-' || c == '_') continue;
    // Letters are raised by plain arithmetic, so the locale has no say and bytes outside a to z
    // pass unchanged: "Shift_JIS" becomes "SHIFTJIS", "iso8859_5" becomes "ISO88595".
    text += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return text;
}

bool AllDigits(std::string_view text) {
  // Refusing empty text keeps a bare prefix such as "CP" from counting as a prefix with a number.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Compares exactly, so it needs the spelling of kPages and not the normalized one: "Mac Roman" is
// found, "MACROMAN" is not.
const CodePage* PageOfName(std::string_view name) {
  for (const CodePage& page : kPages) {
    if (page.Name == name) return &page;
  }
  return nullptr;
}

}  // namespace

const CodePage& Cp437Page() {
  // Relies on 437 staying the first entry of kPages.
  return kPages[0];
}

const CodePage* CodePageOfDriver(uint8_t id) {
  // Several ids share a page (01h, 09h and 0Bh all give 437), so the search goes through kDrivers.
  // Searching the pages' Driver field would miss 09h and would answer 1257 for 00h.
  for (const auto& [driver, name] : kDrivers) {
    if (driver == id) return PageOfName(name);
  }
  return nullptr;
}

const CodePage* CodePageNamed(std::string_view given) {
  std::string name = Normalized(given);
  // Normalized keeps the '/', so the prefix is still whole here. "LDID/87" leaves 87, which is 57h
  // and gives ISO-8859-1.
  if (name.rfind("LDID/", 0) == 0) {
    const std::string_view digits = std::string_view(name).substr(5);
    unsigned id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The range is checked before the cast to one byte: 257 would otherwise shrink to 01h and pass
    // for 437. A number too large for unsigned is caught through ec.
    if (!AllDigits(digits) || ec != std::errc() || end != digits.data() + digits.size() ||
        id == 0 || id > 0xFF) {
      return nullptr;
    }
    return CodePageOfDriver(static_cast<uint8_t>(id));
  }
  // Both sides are normalized, so "mac roman" meets "Mac Roman" as MACROMAN. Bare numbers such as
  // "1252" are settled here as well.
  for (const CodePage& page : kPages) {
    if (Normalized(page.Name) == name) return &page;
  }
  for (const auto& [alias, page] : kAliases) {
    // The alias is compared as it stands, so an entry of kAliases holding a small letter, blank or
    // hyphen would never match.
    if (alias == name) return PageOfName(page);
  }
  // ISO-8859-n as ISO8859n, 8859n (ESRI's 88591).
  for (std::string_view prefix : {std::string_view("ISO8859"), std::string_view("8859")}) {
    // "88591" fails the first prefix, passes the second with "1" left over, and is looked up as
    // "ISO-8859-1". An unknown number, as in "ISO-8859-99", ends the search with nullptr.
    if (name.rfind(prefix, 0) == 0 && AllDigits(std::string_view(name).substr(prefix.size()))) {
      return PageOfName("ISO-8859-" + name.substr(prefix.size()));
    }
  }
  for (std::string_view prefix : kNumberPrefixes) {
    // "ANSI 1251" arrives as "ANSI1251" and leaves "1251", which is a page name as it stands.
    if (name.rfind(prefix, 0) == 0 && AllDigits(std::string_view(name).substr(prefix.size()))) {
      const CodePage* page = PageOfName(name.substr(prefix.size()));
      if (page != nullptr) return page;
    }
  }
  return nullptr;
}

std::string KnownCodePageNames() {
  std::string names;
  for (const CodePage& page : kPages) {
    // The separator goes before each name but the first, so the list has no trailing comma.
    if (!names.empty()) names += ", ";
    names += page.Name;
  }
  return names;
}

}  // namespace engine
