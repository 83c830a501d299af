// The code pages of table text and the ways a table names its own: the language driver id in
// byte 29 of the header, and the text of a .cpg file beside the table (as GDAL and ESRI's tools
// write one: "UTF-8", "1252", "ANSI 1251", "88591", ...).
//
// Byte 29, as dBASE, FoxPro and their successors write it (and as python3-dbf and
// python3-dbfread read it): 01h 437, 02h 850, 03h 1252, 04h Mac Roman, 64h 852, 65h and 26h
// 866, 66h 865, 67h 861, 6Ah 737, 6Bh 857, 78h-7Eh 950, 949, 936, 932, 874, 1255, 1256, C8h-CBh
// 1250, 1251, 1254, 1253, and the national variants of 437 and 850 below 40h. 57h is ISO 8859-1,
// as GDAL writes and reads it; python3-dbfread reads it as 1252, which agrees with it in every
// byte but 80h-9Fh. F0h is UTF-8, as python3-dbf writes it. 00h names none: the tables of this
// engine, whose text is 437, carried it before they were marked 01h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct CodePage {
  // As dbftool shows it and as --encoding takes it: "437", "1252", "ISO-8859-1", "UTF-8",
  // "Mac Roman".
  std::string_view Name;
  // The name of its conversion in the C library (iconv): "IBM437", "CP1252", "MACINTOSH".
  std::string_view SystemName;
  // The language driver id that marks it in a new table; 0 for a page without one, which a new
  // table names in a .cpg file.
  uint8_t Driver;
  // What that .cpg file holds.
  std::string_view CpgText;
};

// The language driver id that names no code page, and the one of code page 437.
inline constexpr uint8_t kNoLanguageDriver = 0x00;
inline constexpr uint8_t kCp437Driver = 0x01;

// The code page of the engine's own tables (and of the screen).
const CodePage& Cp437Page();

// The code page that language driver `id` names, or nullptr for 00h and for an id not known here.
const CodePage* CodePageOfDriver(uint8_t id);

// The code page that a name means, as --encoding and a .cpg file give it; case, blanks, '-' and
// '_' do not matter: "1252", "CP1252", "WINDOWS-1252", "ANSI 1252", "IBM850", "OEM 866",
// "ISO-8859-1", "ISO8859-1", "8859-1", "88591", "LATIN1", "UTF-8", "UTF8", "MAC ROMAN",
// "MACINTOSH", "LDID/87" (the page of a language driver, as GDAL writes it). nullptr for a name
// that means none of the pages here.
const CodePage* CodePageNamed(std::string_view name);

// The names that CodePageNamed knows, for a message: "437, 737, 850, ..., UTF-8".
std::string KnownCodePageNames();

}  // namespace engine
