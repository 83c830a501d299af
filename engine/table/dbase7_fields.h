// The binary field types of dBASE 7 tables (version 04h, 8Ch): how their bytes hold a value, and
// the canonical text of each value that reads back to the same bytes.
//
//   I  long           4 bytes: the signed value, big-endian, with its sign bit flipped (so that
//                     the bytes sort as the numbers do): 1 is 80 00 00 01, -1 is 7F FF FF FF
//   +  autoincrement  4 bytes, as I; the next value to assign is in the field's descriptor
//   O  double         8 bytes: the IEEE double, big-endian; a value whose sign bit is clear gets
//                     it set, a value whose sign bit is set gets all 64 bits inverted (again so
//                     that the bytes sort as the numbers do): 1.0 is BF F0 00 .. 00
//   @  timestamp      8 bytes, as O: the double is the number of milliseconds since the start of
//                     day 0 of the Julian day count, so day number N (engine/convert/dates.h,
//                     1 January 2000 is 2451545) at midnight is N * 86,400,000
// All bytes 00h is no value (blank) in each of them: a blank I cannot be told from -2^31, which
// is therefore no value an I field holds.
//
// These letters mean other things in other kinds of table (Visual FoxPro's I is little-endian and
// unflipped, its O does not exist): the codecs here are for dBASE 7 tables only.
//
// Canonical texts (what dump shows, what append takes back):
//   I, +  the value in decimal ("-12"); blank ""
//   O     the shortest decimal text that reads back to the same double ("0.1", "-2.5e-300",
//         "-0", "inf", "-inf", "nan"); blank "". A NaN reads back as the quiet NaN 7FF8...0,
//         so a NaN with another payload is the one value whose bytes do not come back.
//   @     ISO 8601 date and time with milliseconds, "2024-05-17T13:45:07.250"; a double that is
//         no whole number of milliseconds or whose day lies outside the engine's calendar is
//         shown as O shows it (a number of milliseconds), which reads back as well; blank "".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine::dbase7 {

constexpr std::size_t kLongSize = 4;
constexpr std::size_t kDoubleSize = 8;
constexpr double kMillisecondsPerDay = 86400000.0;

// Whether every byte is 00h: the field holds no value.
bool IsBlank(std::span<const uint8_t> bytes);

// I and +. nullopt for a blank field (or fewer than 4 bytes).
std::optional<int32_t> DecodeLong(std::span<const uint8_t> bytes);
// Writes `value` into the first 4 bytes; false (nothing written) for -2^31, which would read as
// blank, and for fewer than 4 bytes.
bool EncodeLong(int32_t value, std::span<uint8_t> bytes);

// O and @. nullopt for a blank field (or fewer than 8 bytes).
std::optional<double> DecodeDouble(std::span<const uint8_t> bytes);
// Writes `value` into the first 8 bytes; false for fewer than 8 bytes.
bool EncodeDouble(double value, std::span<uint8_t> bytes);

// A timestamp as a day number and the milliseconds of that day.
struct Timestamp {
  int32_t Day = 0;
  int32_t Millisecond = 0;  // 0 to 86,399,999
};
// The timestamp of a @ field's double when it is a whole number of milliseconds on a day of the
// engine's calendar; nullopt otherwise.
std::optional<Timestamp> TimestampOf(double milliseconds);
double MillisecondsOf(const Timestamp& t);

// Canonical texts of a field of type `letter` (I, +, O or @) from its bytes, and back. The
// parse answers false for a text that is no value of the type (nothing written then); "" writes
// a blank field. A letter of another type gives "" and false.
std::string FieldText(char letter, std::span<const uint8_t> bytes);
bool ParseFieldText(char letter, std::string_view text, std::span<uint8_t> bytes);

// Whether `letter` is one of the four binary types of dBASE 7, and its width.
bool IsBinaryType(char letter);
uint8_t BinaryWidth(char letter);

}  // namespace engine::dbase7
