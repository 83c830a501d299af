// The binary field values of Visual FoxPro tables, as their bytes in a record and as one
// canonical text each, which reads back to the same bytes:
//
//   I  integer    4 bytes, a little-endian two's-complement int32     "-5"
//   B  double     8 bytes, a little-endian IEEE 754 double            "3.25", "1e+300"
//                 (the shortest text that reads back to the same double; "nan", "inf", "-inf")
//   Y  currency   8 bytes, a little-endian int64 counting 1/10000     "12.3456", "-0.0001"
//                 (always 4 decimals)
//   T  datetime   4 bytes little-endian Julian day number, then 4 bytes little-endian
//                 milliseconds since midnight                          "2024-02-29T13:45:06.789"
//                 (always the milliseconds; day 0 is an empty datetime: "")
//   memo pointer  Visual FoxPro: 4 bytes little-endian block number (M, G, P, W, and Q memos);
//                 FoxPro 2: 10 ASCII digits, right-aligned, blank for none
//
// The datetime's calendar is the Gregorian one carried back (the proleptic calendar of ISO 8601
// and of the peers that read these tables); Julian day 1721426 is 0001-01-01. The dates of
// D fields keep the engine's own calendar (engine/convert/dates.h), which agrees with this one
// from year 1 to 3999.
//
// Decoding takes exactly the field's bytes and answers false for bytes that no canonical text
// stands for: a datetime whose day lies outside the years 1 to 9999 or whose milliseconds reach
// a whole day (86400000) or more, or day 0 with milliseconds other than 0. Encoding answers
// false for a text that is none of the field's values (or out of its range) and leaves the bytes
// alone then; an empty text encodes as all bytes 00h (the value 0, the empty datetime).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine {

bool DecodeVfpInteger(std::span<const uint8_t, 4> bytes, std::string& text);
bool EncodeVfpInteger(std::string_view text, std::span<uint8_t, 4> bytes);

bool DecodeVfpDouble(std::span<const uint8_t, 8> bytes, std::string& text);
bool EncodeVfpDouble(std::string_view text, std::span<uint8_t, 8> bytes);

bool DecodeVfpCurrency(std::span<const uint8_t, 8> bytes, std::string& text);
bool EncodeVfpCurrency(std::string_view text, std::span<uint8_t, 8> bytes);

// The text: YYYY-MM-DDTHH:MM:SS.mmm. Encoding also takes the seconds without their fraction or
// with 1 to 3 digits of it, a blank in place of the T, and a date alone (midnight).
bool DecodeVfpDateTime(std::span<const uint8_t, 8> bytes, std::string& text);
bool EncodeVfpDateTime(std::string_view text, std::span<uint8_t, 8> bytes);

// The Julian day number of a Gregorian date, and back (proleptic; no range check).
int64_t JulianDayOf(int64_t year, int month, int day);
void DateOfJulianDay(int64_t julianDay, int64_t& year, int& month, int& day);

// The block number a Visual FoxPro memo pointer holds (0 for none).
uint32_t VfpMemoBlock(std::span<const uint8_t, 4> bytes);
void PutVfpMemoBlock(uint32_t block, std::span<uint8_t, 4> bytes);

}  // namespace engine
