// The .DBF file format: where the header keeps what, the kinds of table of the dBASE family by
// their version byte, the field type letters, the two forms of a field descriptor, the memo
// pointer forms and the header's date. The table, the creator and dbftool's scanner all take
// these facts from here.
//
// Header (all numbers little-endian):
//    0  1  version byte (VersionFacts)
//    1  3  date of the last update: year byte, month, day (ReadHeaderDate, WriteHeaderDate)
//    4  4  record count
//    8  2  header length: the first record's offset
//   10  2  record length: 1 (the deletion flag) + the field widths
//   28  1  table flags: production index (dBASE IV/7); 01h index, 02h memo, 04h container
//          (Visual FoxPro)
//   29  1  language driver id (code page)
// Then the descriptors (from byte 32, or 68 for dBASE 7), the terminator 0Dh, in Visual FoxPro
// 263 bytes of database container name; the records from the header length on, each one
// deletion flag (blank or '*') and the fields; the end mark 1Ah.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::table_format {

// Header layout.
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kVersionAt = 0;
constexpr std::size_t kDateAt = 1;
constexpr std::size_t kDateSize = 3;
constexpr std::size_t kRecordCountAt = 4;
constexpr std::size_t kHeaderLengthAt = 8;
constexpr std::size_t kRecordLengthAt = 10;
constexpr std::size_t kTableFlagsAt = 28;
constexpr std::size_t kLanguageDriverAt = 29;
// The shortest header that describes a table: 32 bytes and the terminator.
constexpr int kMinHeaderLength = 33;
constexpr uint8_t kTerminator = 0x0D;
constexpr uint8_t kEndMark = 0x1A;
constexpr uint8_t kLiveFlag = ' ';
constexpr uint8_t kDeletedFlag = '*';
// The database container's name that Visual FoxPro keeps after the terminator.
constexpr int kContainerAreaSize = 263;

// Version bytes that the engine writes.
constexpr uint8_t kPlain = 0x03;       // no memo field
constexpr uint8_t kMemo83 = 0x83;      // memo file .DBT, first block format
constexpr uint8_t kMemo8B = 0x8B;      // memo file .DBT, second block format
constexpr uint8_t kMemoNoFile = 0xF5;  // FoxPro 2: memo file .FPT, which is not read

// The family of programs that writes a kind of table: which field type letters it has and what
// they mean (a bit each, so that a field type names the families it exists in).
enum class Family : uint16_t {
  kDbase3 = 1 << 0,  // dBASE III, FoxBASE+, Clipper
  kDbase4 = 1 << 1,
  kDbase5 = 1 << 2,
  kDbase7 = 1 << 3,
  kFoxBase = 1 << 4,
  kFoxPro = 1 << 5,  // FoxPro 2
  kVisualFoxPro = 1 << 6,
  kClipperSix = 1 << 7,
};
constexpr uint16_t Bit(Family f) {
  return static_cast<uint16_t>(f);
}

enum class MemoKind : uint8_t {
  kNone,
  kDbtFirst,   // .DBT, dBASE III blocks: the text up to 1Ah 1Ah
  kDbtSecond,  // .DBT, dBASE IV blocks: FFFFh 0800h, a length, the text; a free list
  kFpt,        // .FPT, FoxPro blocks: a type and a big-endian length
  kSmt,        // .SMT, HiPer-SIx
};

enum class DescriptorForm : uint8_t { k32, k48 };

// One kind of table by its version byte.
struct VersionFacts {
  uint8_t Version;
  const char* Kind;  // the name shown to users
  Family Writer;
  MemoKind Memo;
  DescriptorForm Descriptors;
  bool ContainerArea;  // kContainerAreaSize bytes follow the terminator
  bool Readable;       // this engine reads it when asked for the whole family
  bool DbaseThree;     // one of the kinds every program of this system reads (03h 83h 8Bh F5h)
};

// Every version byte of the family that a user meets, in ascending order.
std::span<const VersionFacts> Versions();
// The facts of `version`, null for a byte that no kind of table has.
const VersionFacts* FindVersion(uint8_t version);

// Which kinds an open accepts.
enum class TableKinds : uint8_t {
  kDbaseThree,  // 03h, 83h, 8Bh, F5h: what catalog and the command layer have always read
  kFamily,      // every version whose facts say Readable
};
// Whether an open for `kinds` reads a table of `version`.
bool Accepts(TableKinds kinds, uint8_t version);
// "03h, 83h, 8Bh, F5h": the versions an open for `kinds` reads.
std::string AcceptedVersions(TableKinds kinds);

// A field type letter in the families it exists in, with what its bytes hold.
enum class Storage : uint8_t { kText, kBinary };
struct FieldTypeFacts {
  char Letter;
  const char* Name;
  uint8_t Width;  // the width every field of the type has; 0: the descriptor gives it
  Storage Stored;
  uint16_t Families;  // Bit(Family) of each family that has it with this meaning
  bool Read;          // the engine reads it today
};
std::span<const FieldTypeFacts> FieldTypes();
// The facts of `letter` in a table written by `writer`; null when the family has no such type.
const FieldTypeFacts* FindFieldType(char letter, Family writer);

// Where a descriptor keeps what, by form.
struct DescriptorLayout {
  uint16_t FirstAt;  // the first descriptor's offset in the file
  uint8_t Size;
  uint8_t NameSize;
  uint8_t TypeAt;
  uint8_t WidthAt;
  uint8_t DecimalsAt;
  uint8_t FlagsAt;  // 32: Visual FoxPro field flags; 48: the production index flag
};
constexpr DescriptorLayout kLayout32{32, 32, 11, 11, 16, 17, 18};
constexpr DescriptorLayout kLayout48{68, 48, 32, 32, 33, 34, 37};
constexpr const DescriptorLayout& LayoutOf(DescriptorForm form) {
  return form == DescriptorForm::k48 ? kLayout48 : kLayout32;
}

// One field as its descriptor gives it.
struct Descriptor {
  std::string Name;  // up to the first zero byte, all NameSize bytes when there is none
  char Type = 'C';
  uint16_t Width = 0;  // above 255 only for a character field widened (WidenCharacterFields)
  uint8_t Decimals = 0;
  uint8_t Flags = 0;
  uint32_t Offset = 0;  // in the record, the deletion flag being byte 0: 1 + the widths before
};

// The descriptors of a header, read from its first bytes as the file holds them.
struct DescriptorWalk {
  std::vector<Descriptor> Fields;
  int64_t Terminator = -1;  // the offset of the terminator 0Dh, -1 when none was met
  // A descriptor's place before the terminator, within the header length, runs past the bytes
  // the file holds: the header contradicts the file.
  bool Cut = false;
};
// Walks the descriptors of `form` in `header` (the file's bytes from offset 0, as many as it
// holds up to the header length): they end at a terminator that stands where a descriptor
// would begin, where a descriptor and the terminator after it would not fit `headerLength`, or
// where `header` ends (Cut). Nothing outside `header` is read.
DescriptorWalk WalkDescriptors(std::span<const uint8_t> header, uint16_t headerLength,
                               DescriptorForm form);
// Character fields wider than 255 (Clipper, FoxPro, python3-dbf's clp tables) keep the width's
// high byte in the decimals byte. When the widths as stored do not add up to `recordLength` and
// the widths of the C fields read so (width + 256 x decimals, no decimals) do, the walk's C fields
// are widened and the offsets moved; otherwise nothing changes. Answers whether it widened.
bool WidenCharacterFields(DescriptorWalk& walk, uint16_t recordLength);
// The descriptor of `form` at `bytes` (LayoutOf(form).Size bytes), its offset left 0.
Descriptor ParseDescriptor(std::span<const uint8_t> bytes, DescriptorForm form);

// The form in which a header of `facts`' version holds its descriptors. Version 04h is both
// dBASE 7's (48-byte descriptors from byte 68) and what Perl's XBase writes for a dBASE IV table
// without memo (32-byte descriptors from byte 32): the form whose walk ends at a terminator with
// fields that make up `recordLength` is the one, the 48-byte form when neither does (the header
// is then refused for what it contradicts). Other versions have the form of their facts.
DescriptorForm DescriptorFormOf(const VersionFacts& facts, std::span<const uint8_t> header,
                                uint16_t headerLength, uint16_t recordLength);
// The kind's name for users: the facts' Kind, but "dBASE IV" for a 04h header of 32-byte
// descriptors.
const char* KindName(const VersionFacts& facts, DescriptorForm form);
// The family whose field types a table of `facts` in `form` has: dBASE IV for such a 04h header.
Family WriterOf(const VersionFacts& facts, DescriptorForm form);

// Memo pointers. In .DBT and FoxPro 2 tables the field holds the first block's number as up to
// 10 ASCII digits, blank-padded (blank: no memo); in Visual FoxPro, 4 bytes little-endian.
constexpr int kTextPointerWidth = 10;
constexpr int kBinaryPointerWidth = 4;
// The block number of a text pointer: its digits, blanks around them dropped. 0 for a blank
// field and for text that is no number of at most 10 digits up to 7FFFFFFFh.
uint32_t TextPointerBlock(std::string_view text);
// The block number of a binary pointer (0: no memo); 0 for fewer than 4 bytes.
uint32_t BinaryPointerBlock(std::span<const uint8_t> bytes);

// The header's date. The year byte is the year - 1900 as dBASE writes it; writers that store
// two digits (FoxPro and others) give years from 2000 as 0 to 79. So a byte below 80 is taken
// as 2000 + byte, any other as 1900 + byte, as python3-dbfread does.
struct HeaderDate {
  int Year = 0;
  int Month = 0;
  int Day = 0;
};
// From the 3 date bytes at kDateAt of `header` (which holds at least kHeaderSize bytes).
HeaderDate ReadHeaderDate(std::span<const uint8_t> header);
// Puts year - 1900 (its low byte), month and day at kDateAt of `header`.
void WriteHeaderDate(std::span<uint8_t> header, int year, int month, int day);
// "YYYY-MM-DD".
std::string DateText(const HeaderDate& date);

// "30h".
std::string HexByte(uint8_t value);

}  // namespace engine::table_format
