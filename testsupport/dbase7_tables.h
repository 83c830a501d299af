// dBASE 7 tables (version 04h, 8Ch) written byte for byte from the published layout, for the
// tests: no program on this system writes them. The writer knows nothing of the engine, so a
// test that reads its tables with the engine compares two independent readings of the layout.
//
//   header     32 bytes (version, date 2026-12-31, count, header length, record length,
//              production index flag at 28, language driver id at 29), the language driver
//              name at 32 (32 bytes), 4 reserved
//   fields     48-byte descriptors from byte 68: name (32 bytes), type, width, decimals,
//              2 reserved, index flag, 2 reserved, next autoincrement value (little-endian),
//              4 reserved
//   then       0Dh, the properties bytes as given, the records, 1Ah
// The memo file of 8Ch is the second block format: a 512-byte header (next free block, block
// size 512 at bytes 20-21), then each memo as FFh FFh 08h 00h, its length + 8, its text, zeros to
// the end of its blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Dbase7Field {
  std::string Name;
  char Type = 'C';
  uint8_t Width = 0;
  uint8_t Decimals = 0;
  uint32_t NextAutoincrement = 0;
  uint8_t IndexFlag = 0;
};

struct Dbase7Table {
  uint8_t Version = 0x04;
  uint8_t ProductionIndex = 0;
  uint8_t LanguageDriverId = 0x57;
  std::string LanguageDriverName = "DBWINUS0";
  std::vector<Dbase7Field> Fields;
  std::vector<uint8_t> Properties;  // the bytes between the terminator and the records
  // Each record as its field bytes (without the deletion flag), and whether it is deleted.
  struct Record {
    std::vector<uint8_t> Bytes;
    bool Deleted = false;
  };
  std::vector<Record> Records;
  std::vector<std::string> Memos;  // 8Ch: memo texts, block numbers as MemoBlock() gives them

  uint16_t HeaderLength() const;
  uint16_t RecordLength() const;
  // The table file's bytes, and the memo file's (empty for 04h).
  std::vector<uint8_t> TableBytes() const;
  std::vector<uint8_t> MemoBytes() const;
  // The first block of memo `index` in MemoBytes().
  uint32_t MemoBlock(std::size_t index) const;
  // Writes `base` + ".DBF" (and ".DBT" for 8Ch).
  void Write(const std::string& base) const;
};

// Field bytes of the dBASE 7 encodings, computed here by the layout's rules: I and + big-endian
// with the sign bit flipped, O and @ big-endian doubles with the sign bit set (positive) or every
// bit inverted (negative), @ as milliseconds from Julian day 0.
std::vector<uint8_t> LongBytes(int32_t value);
std::vector<uint8_t> DoubleBytes(double value);
std::vector<uint8_t> TimestampBytes(int32_t julianDay, int32_t millisecond);
// Text bytes of a field `width` wide: `text` padded with blanks (or cut).
std::vector<uint8_t> TextBytes(const std::string& text, std::size_t width);

}  // namespace testsupport
