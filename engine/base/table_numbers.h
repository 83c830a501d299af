// The numbers the table engine counts in: one type for each quantity, in the width the engine
// keeps it, from the memo file up to the screens and dbftool.
//
//   FieldNo          a field of a table, from 1 to NumFields() (at most 2,046: the header length
//                    is 16 bits); 0 for none.
//   RecordNo         a record of a table, from 1 to the format's count (an unsigned 32-bit
//                    number), and record counts and moves; 0 before the first positioning.
//                    Negative values are GoTo's movement codes.
//   BlockNo          a block of a memo file, from 0 (its header); the digits of a memo field read
//                    as a 32-bit number. A memo is known by its first block; 0 is no memo.
//   CommandRecordNo  a record number of the command layer (RecNo, RecCount, Go): 32 bits, signed.
//                    The work areas' tables serve at most INT32_MAX records (their record limit),
//                    so every record number they hold has this width.
//
// Plain aliases, not wrapping structs: field and record numbers are literals in hundreds of
// calls and tests and take part in arithmetic everywhere (offsets, loops, counts), so a wrapper
// would bring an explicit conversion to nearly every one of them and hide the few that matter.
// What the aliases give is one width per quantity: a value passed between layers keeps its type,
// -Wconversion reports any narrowing left, and the one narrowing the layers need, record numbers
// into the command layer's width, is checked in one place (NarrowRecordNo, engine/commands).
// The widths the files dictate (the 16-bit field number kept in a descriptor, the 32-bit record
// count of the header, the 32-bit links of the memo file) are converted where the bytes are coded.
#pragma once

#include <cstdint>

namespace engine {

using FieldNo = int16_t;
using RecordNo = int64_t;
using BlockNo = int32_t;
using CommandRecordNo = int32_t;

}  // namespace engine
