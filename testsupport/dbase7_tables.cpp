/*
 * Turns a Dbase7Table into the bytes of its table and memo files in memory, then writes each file
 * in one go. The header's lengths and the memo block numbers are computed from the same vectors
 * that supply the body, so a change to the layout in one place must be matched in the other. The
 * free functions at the end encode single field values, which a caller joins into a record's Bytes
 * in field order.
 */
#include "testsupport/dbase7_tables.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace testsupport {
namespace {

constexpr std::size_t kBlock = 512;

void Put16(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The 8 bytes are the memo's own header. A text of 503 bytes takes one block (511 / 512 + 1) and
// one of 504 takes two, so at least one zero byte follows every text.
std::size_t MemoBlocks(const std::string& text) {
  return (text.size() + 8) / kBlock + 1;
}

}  // namespace

// This is also the offset of the first record: two fields and no properties give 68 + 96 + 1 =
// 165.
uint16_t Dbase7Table::HeaderLength() const {
  return static_cast<uint16_t>(68 + 48 * Fields.size() + 1 + Properties.size());
}

uint16_t Dbase7Table::RecordLength() const {
  // Starts at 1 for the deletion flag in front of the field bytes.
  std::size_t length = 1;
  for (const Dbase7Field& f : Fields) length += f.Width;
  return static_cast<uint16_t>(length);
}

std::vector<uint8_t> Dbase7Table::TableBytes() const {
  std::vector<uint8_t> b(68, 0);
  b[0] = Version;
  b[1] = 126;  // 2026
  b[2] = 12;
  b[3] = 31;
  Put32(b, 4, static_cast<uint32_t>(Records.size()));
  Put16(b, 8, HeaderLength());
  Put16(b, 10, RecordLength());
  b[28] = ProductionIndex;
  b[29] = LanguageDriverId;
  std::memcpy(b.data() + 32, LanguageDriverName.data(),
              std::min<std::size_t>(32, LanguageDriverName.size()));
  for (const Dbase7Field& f : Fields) {
    std::vector<uint8_t> d(48, 0);
    std::memcpy(d.data(), f.Name.data(), std::min<std::size_t>(32, f.Name.size()));
    d[32] = static_cast<uint8_t>(f.Type);
    d[33] = f.Width;
    d[34] = f.Decimals;
    d[37] = f.IndexFlag;
    Put32(d, 40, f.NextAutoincrement);
    b.insert(b.end(), d.begin(), d.end());
  }
  b.push_back(0x0D);
  b.insert(b.end(), Properties.begin(), Properties.end());
  for (const Record& r : Records) {
    b.push_back(r.Deleted ? '*' : ' ');
    std::vector<uint8_t> bytes = r.Bytes;
    // Pads or cuts the row to the length the header declares, less the flag just pushed; otherwise
    // every later record would shift.
    bytes.resize(RecordLength() - 1u, ' ');
    b.insert(b.end(), bytes.begin(), bytes.end());
  }
  b.push_back(0x1A);
  return b;
}

// Block 0 is the file header, so memos start at 1. An index equal to Memos.size() is allowed and
// gives the next free block: texts of 3 and 600 bytes start at 1 and 2, and 4 is free.
uint32_t Dbase7Table::MemoBlock(std::size_t index) const {
  std::size_t block = 1;
  for (std::size_t i = 0; i < index; ++i) block += MemoBlocks(Memos[i]);
  return static_cast<uint32_t>(block);
}

std::vector<uint8_t> Dbase7Table::MemoBytes() const {
  if (Version != 0x8C) return {};
  std::vector<uint8_t> b(kBlock, 0);
  Put32(b, 0, MemoBlock(Memos.size()));  // the free list: empty, ending at the end of the file
  Put16(b, 20, kBlock);
  for (const std::string& text : Memos) {
    std::vector<uint8_t> memo(MemoBlocks(text) * kBlock, 0);
    memo[0] = memo[1] = 0xFF;
    memo[2] = 0x08;
    Put32(memo, 4, static_cast<uint32_t>(text.size() + 8));
    std::memcpy(memo.data() + 8, text.data(), text.size());
    b.insert(b.end(), memo.begin(), memo.end());
  }
  return b;
}

void Dbase7Table::Write(const std::string& base) const {
  WriteFile(base + ".DBF", TableBytes());
  if (Version == 0x8C) WriteFile(base + ".DBT", MemoBytes());
}

std::vector<uint8_t> LongBytes(int32_t value) {
  // Flipping the sign bit makes the bytes sort as the numbers do: -1 becomes 7F FF FF FF and 0
  // becomes 80 00 00 00.
  uint32_t u = static_cast<uint32_t>(value) ^ 0x80000000u;
  return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
}

std::vector<uint8_t> DoubleBytes(double value) {
  uint64_t u = 0;
  std::memcpy(&u, &value, sizeof u);
  // Negative values are inverted whole because their bit patterns grow with magnitude: 1.0 begins
  // BF F0, -1.0 begins 40 0F.
  u = (u >> 63) != 0 ? ~u : u | (uint64_t{1} << 63);
  std::vector<uint8_t> b(8);
  for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(u >> (56 - 8 * i));
  return b;
}

std::vector<uint8_t> TimestampBytes(int32_t julianDay, int32_t millisecond) {
  // The product needs 64 bits: day 25 alone is 2,160,000,000 milliseconds, beyond int32_t.
  return DoubleBytes(static_cast<double>(int64_t{julianDay} * 86400000 + millisecond));
}

std::vector<uint8_t> TextBytes(const std::string& text, std::size_t width) {
  std::vector<uint8_t> b(width, ' ');
  std::memcpy(b.data(), text.data(), std::min(width, text.size()));
  return b;
}

}  // namespace testsupport
