/*
 * Keeps the facts about .DBF versions and field types in two constant arrays and decodes the parts
 * of a header from bytes the caller passes in. A reader looks up the version byte, settles the
 * descriptor form, walks the descriptors in that form and may then widen character fields against
 * the record length. Lookups return pointers into the arrays, which stay valid for the whole run,
 * or null when nothing matches. No function opens a file or keeps state between calls.
 */
#include "engine/table/table_format.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace engine::table_format {
namespace {

using F = Family;
using M = MemoKind;
using D = DescriptorForm;

// The kind names are those the refusal of a table names. 04h is also what python3-dbf writes for
// its dBASE IV tables without memo, with 32-byte descriptors from byte 32: a reader of 04h tells
// the two apart by where the first descriptor's terminator stands.
constexpr std::array<VersionFacts, 18> kVersions{{
    {0x02, "FoxBASE", F::kFoxBase, M::kNone, D::k32, false, false, false},
    {0x03, "dBASE III", F::kDbase3, M::kNone, D::k32, false, true, true},
    // also Perl XBase's dBASE IV without memo, in 32-byte descriptors (DescriptorFormOf)
    {0x04, "dBASE 7", F::kDbase7, M::kNone, D::k48, false, true, false},
    {0x05, "dBASE 5", F::kDbase5, M::kNone, D::k32, false, false, false},
    {0x30, "Visual FoxPro", F::kVisualFoxPro, M::kFpt, D::k32, true, true, false},
    // with autoincrement fields
    {0x31, "Visual FoxPro", F::kVisualFoxPro, M::kFpt, D::k32, true, true, false},
    // with varchar or varbinary fields
    {0x32, "Visual FoxPro", F::kVisualFoxPro, M::kFpt, D::k32, true, true, false},
    // SQL table files; 63h: SQL system files
    {0x43, "dBASE IV SQL", F::kDbase4, M::kNone, D::k32, false, false, false},
    {0x63, "dBASE IV SQL", F::kDbase4, M::kNone, D::k32, false, false, false},
    {0x7B, "dBASE IV with memo", F::kDbase4, M::kDbtSecond, D::k32, false, false, false},
    {0x83, "dBASE III with memo", F::kDbase3, M::kDbtFirst, D::k32, false, true, true},
    // what Perl's XBase writes for a dBASE IV table with memo (dBASE IV itself writes 8Bh)
    {0x84, "dBASE IV with memo", F::kDbase4, M::kDbtSecond, D::k32, false, true, false},
    {0x8B, "dBASE IV with memo", F::kDbase4, M::kDbtSecond, D::k32, false, true, true},
    {0x8C, "dBASE 7 with memo", F::kDbase7, M::kDbtSecond, D::k48, false, true, false},
    // SQL table files with memo
    {0xCB, "dBASE IV SQL", F::kDbase4, M::kDbtSecond, D::k32, false, false, false},
    {0xE5, "Clipper SIX", F::kClipperSix, M::kSmt, D::k32, false, false, false},
    // read without its memo file
    {0xF5, "FoxPro 2 with memo", F::kFoxPro, M::kFpt, D::k32, false, true, true},
    {0xFB, "FoxBASE", F::kFoxBase, M::kNone, D::k32, false, false, false},
}};

// A family added to the enum has to be added here too, or its tables lose even the character,
// numeric, date and logical types.
constexpr uint16_t kEveryFamily = Bit(F::kDbase3) | Bit(F::kDbase4) | Bit(F::kDbase5) |
                                  Bit(F::kDbase7) | Bit(F::kFoxBase) | Bit(F::kFoxPro) |
                                  Bit(F::kVisualFoxPro) | Bit(F::kClipperSix);
// Visual FoxPro is left out because its memo pointer is 4 binary bytes and has a row of its own.
constexpr uint16_t kTextMemoFamilies = kEveryFamily & ~Bit(F::kVisualFoxPro);
constexpr uint16_t kVfp = Bit(F::kVisualFoxPro);
constexpr uint16_t kDbase7 = Bit(F::kDbase7);

// A letter may have several rows, but their family masks do not overlap, so the first match is the
// only one. B, for example, is a 10-character pointer in dBASE 7 and an 8-byte double in Visual
// FoxPro. The array's size has to follow the number of rows: with too few, the rest are zeroed
// entries with a null name.
constexpr std::array<FieldTypeFacts, 24> kFieldTypes{{
    {'C', "character", 0, Storage::kText, kEveryFamily, true},
    {'N', "numeric", 0, Storage::kText, kEveryFamily, true},
    // 03h tables come from FoxPro 2 too, which has F
    {'F', "float", 0, Storage::kText, kEveryFamily, true},
    {'D', "date", 8, Storage::kText, kEveryFamily, true},
    {'L', "logical", 1, Storage::kText, kEveryFamily, true},
    {'M', "memo", 10, Storage::kText, kTextMemoFamilies, true},
    {'M', "memo", 4, Storage::kBinary, kVfp, true},
    {'G', "general", 10, Storage::kText, Bit(F::kDbase5) | kDbase7 | Bit(F::kFoxPro), true},
    {'G', "general", 4, Storage::kBinary, kVfp, true},
    {'P', "picture", 10, Storage::kText, Bit(F::kFoxPro), true},
    {'P', "picture", 4, Storage::kBinary, kVfp, true},
    {'B', "binary", 10, Storage::kText, Bit(F::kDbase5) | kDbase7, false},
    {'B', "double", 8, Storage::kBinary, kVfp, true},
    {'Y', "currency", 8, Storage::kBinary, kVfp, true},
    {'T', "datetime", 8, Storage::kBinary, kVfp, true},
    {'I', "integer", 4, Storage::kBinary, kVfp, true},
    // big-endian with the sign bit flipped, as the next two
    {'I', "long", 4, Storage::kBinary, kDbase7, true},
    {'+', "autoincrement", 4, Storage::kBinary, kDbase7, true},
    {'O', "double", 8, Storage::kBinary, kDbase7, true},
    {'@', "timestamp", 8, Storage::kBinary, kDbase7, true},
    // a shorter value's length in the last byte, flagged in _NullFlags
    {'V', "varchar", 0, Storage::kText, kVfp, true},
    {'Q', "varbinary", 0, Storage::kBinary, kVfp, true},
    {'W', "blob", 4, Storage::kBinary, kVfp, true},
    // the system field _NullFlags
    {'0', "null flags", 0, Storage::kBinary, kVfp, true},
}};

}  // namespace

std::span<const VersionFacts> Versions() {
  return kVersions;
}

const VersionFacts* FindVersion(uint8_t version) {
  auto found = std::find_if(kVersions.begin(), kVersions.end(),
                            [version](const VersionFacts& v) { return v.Version == version; });
  return found == kVersions.end() ? nullptr : &*found;
}

bool Accepts(TableKinds kinds, uint8_t version) {
  const VersionFacts* facts = FindVersion(version);
  // Unknown bytes are refused before the kinds are looked at. Rows marked DbaseThree are marked
  // Readable as well, so the family's open takes whatever the narrower one takes.
  if (facts == nullptr) return false;
  return kinds == TableKinds::kDbaseThree ? facts->DbaseThree : facts->Readable;
}

std::string AcceptedVersions(TableKinds kinds) {
  std::string list;
  for (const VersionFacts& v : kVersions) {
    // Asking Accepts keeps this text in step with what an open really takes; the order is that of
    // the rows.
    if (!Accepts(kinds, v.Version)) continue;
    if (!list.empty()) list += ", ";
    list += HexByte(v.Version);
  }
  return list;
}

std::span<const FieldTypeFacts> FieldTypes() {
  return kFieldTypes;
}

const FieldTypeFacts* FindFieldType(char letter, Family writer) {
  auto found = std::find_if(kFieldTypes.begin(), kFieldTypes.end(), [&](const FieldTypeFacts& t) {
    return t.Letter == letter && (t.Families & Bit(writer)) != 0;
  });
  return found == kFieldTypes.end() ? nullptr : &*found;
}

Descriptor ParseDescriptor(std::span<const uint8_t> bytes, DescriptorForm form) {
  const DescriptorLayout& layout = LayoutOf(form);
  Descriptor d;
  // Too few bytes give the default descriptor, with an empty name and width 0, so no offset below
  // is read outside the span.
  if (bytes.size() < layout.Size) return d;
  for (std::size_t k = 0; k < layout.NameSize && bytes[k] != 0; ++k) {
    d.Name.push_back(static_cast<char>(bytes[k]));
  }
  d.Type = static_cast<char>(bytes[layout.TypeAt]);
  d.Width = bytes[layout.WidthAt];
  d.Decimals = bytes[layout.DecimalsAt];
  d.Flags = bytes[layout.FlagsAt];
  return d;
}

bool WidenCharacterFields(DescriptorWalk& walk, uint16_t recordLength) {
  // Both sums begin at 1 for the deletion flag. A C field of width 44 with 1 in the decimals byte
  // adds 44 to the first and 44 + 256 = 300 to the second.
  uint32_t stored = 1;
  uint32_t widened = 1;
  bool any = false;
  for (const Descriptor& d : walk.Fields) {
    stored += d.Width;
    const bool wide = d.Type == 'C' && d.Decimals != 0;
    widened += wide ? d.Width + 256u * d.Decimals : d.Width;
    any = any || wide;
  }
  // Widths that already add up as stored win, so a C field that merely has a decimals byte set is
  // left alone. The walk is changed after this point only, hence a refusal leaves it whole.
  if (!any || stored == recordLength || widened != recordLength) return false;
  uint32_t offset = 1;
  for (Descriptor& d : walk.Fields) {
    if (d.Type == 'C' && d.Decimals != 0) {
      // The width has to be taken before Decimals is cleared. The largest result, 255 + 256 x 255
      // = 65535, just fits 16 bits.
      d.Width = static_cast<uint16_t>(d.Width + 256u * d.Decimals);
      d.Decimals = 0;
    }
    // Offsets are set for fields of other types too, since a widened field moves those behind it.
    d.Offset = offset;
    offset += d.Width;
  }
  return true;
}

DescriptorWalk WalkDescriptors(std::span<const uint8_t> header, uint16_t headerLength,
                               DescriptorForm form) {
  const DescriptorLayout& layout = LayoutOf(form);
  const std::size_t end = std::min<std::size_t>(header.size(), headerLength);
  DescriptorWalk walk;
  uint32_t offset = 1;
  for (std::size_t at = layout.FirstAt;; at += layout.Size) {
    // The terminator is looked for before the room is checked: in a 33-byte header it stands at
    // 32, where no descriptor would fit.
    if (at < end && header[at] == kTerminator) {
      walk.Terminator = static_cast<int64_t>(at);
      break;
    }
    // With a header length of 97, a descriptor at 64 still fits, as 64 + 32 + 1 = 97, and the
    // terminator is expected at 96.
    if (at + layout.Size + 1 > headerLength) break;  // no room for it and the terminator
    // The header length promises this descriptor but the bytes end first. Stopping here also keeps
    // the subspan below within the span.
    if (at + layout.Size > header.size()) {
      walk.Cut = true;
      break;
    }
    Descriptor d = ParseDescriptor(header.subspan(at, layout.Size), form);
    d.Offset = offset;
    offset += d.Width;
    walk.Fields.push_back(std::move(d));
  }
  return walk;
}

DescriptorForm DescriptorFormOf(const VersionFacts& facts, std::span<const uint8_t> header,
                                uint16_t headerLength, uint16_t recordLength) {
  if (facts.Version != 0x04) return facts.Descriptors;
  auto fits = [&](DescriptorForm form) {
    DescriptorWalk walk = WalkDescriptors(header, headerLength, form);
    if (walk.Terminator < 0 || walk.Cut || walk.Fields.empty()) return false;
    // As in a record, the count begins with the deletion flag; a form fits only when its widths
    // give exactly the record length.
    uint32_t used = 1;
    for (const Descriptor& d : walk.Fields) used += d.Width;
    return used == recordLength;
  };
  // The 48-byte form is tried first, so it is also chosen if both forms should fit.
  if (fits(DescriptorForm::k48)) return DescriptorForm::k48;
  return fits(DescriptorForm::k32) ? DescriptorForm::k32 : DescriptorForm::k48;
}

const char* KindName(const VersionFacts& facts, DescriptorForm form) {
  return facts.Version == 0x04 && form == DescriptorForm::k32 ? "dBASE IV" : facts.Kind;
}

Family WriterOf(const VersionFacts& facts, DescriptorForm form) {
  // The condition has to stay the same as in KindName, or the name shown and the field types would
  // disagree. As dBASE IV, such a table has no I, +, O or @ fields.
  return facts.Version == 0x04 && form == DescriptorForm::k32 ? Family::kDbase4 : facts.Writer;
}

uint32_t TextPointerBlock(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  std::size_t last = text.find_last_not_of(' ');
  std::string_view digits = text.substr(first, last - first + 1);
  // The limit of ten digits also keeps the sum below far from overflowing 64 bits.
  if (digits.size() > static_cast<std::size_t>(kTextPointerWidth)) return 0;
  int64_t value = 0;
  for (char c : digits) {
    // Blanks at the ends are gone by now, so a blank inside, as in "1 2", is refused here like a
    // sign or a letter.
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value > 0x7FFFFFFF ? 0 : static_cast<uint32_t>(value);
}

uint32_t BinaryPointerBlock(std::span<const uint8_t> bytes) {
  if (bytes.size() < static_cast<std::size_t>(kBinaryPointerWidth)) return 0;
  // The casts come before the shifts because a byte is promoted to signed int, and a high byte
  // shifted by 24 would reach its sign bit. Unlike text pointers, values above 7FFFFFFFh are
  // returned as they are.
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

HeaderDate ReadHeaderDate(std::span<const uint8_t> header) {
  HeaderDate date;
  if (header.size() < kDateAt + kDateSize) return date;
  const int year = header[kDateAt];
  // Bytes 26 and 126 both give 2026, the first as two digits of the year, the second as year -
  // 1900.
  date.Year = year < 80 ? 2000 + year : 1900 + year;
  date.Month = header[kDateAt + 1];
  date.Day = header[kDateAt + 2];
  return date;
}

void WriteHeaderDate(std::span<uint8_t> header, int year, int month, int day) {
  if (header.size() < kDateAt + kDateSize) return;
  // 2024 is stored as 124. Years from 1980 to 2155 read back unchanged; 1979 would be stored as 79
  // and read as 2079.
  header[kDateAt] = static_cast<uint8_t>((year - 1900) & 0xFF);
  header[kDateAt + 1] = static_cast<uint8_t>(month);
  header[kDateAt + 2] = static_cast<uint8_t>(day);
}

std::string DateText(const HeaderDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
  return text;
}

std::string HexByte(uint8_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // The high half of the byte comes first, so 0x8B gives "8Bh".
  return std::string{kDigits[value >> 4], kDigits[value & 0x0F], 'h'};
}

}  // namespace engine::table_format
