// dbftool: looks into and writes dBASE tables through the table engine, from the command line.
//
//   dbftool info TABLE        the header and the field table
//   dbftool dump TABLE        every record as one JSON object per line
//   dbftool create TABLE [--memo83] NAME:TYPE[:WIDTH[:DECIMALS]]...
//   dbftool append TABLE      records from standard input, one JSON object per line
//   dbftool browse TABLE      the table, its records and memos, browsed and edited on screen
//
// TABLE is a path without extension, as the engine takes it; a trailing ".dbf" in any case is
// dropped. Every failure of the engine ends the program as a run-time error: exit code the low
// byte of the code, one line on standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace dbftool {

// Exit code and run-time error code of an append whose input holds a line that is no record.
inline constexpr int kMalformedInput = 65;

// TABLE as the engine takes it: without a trailing ".dbf" in any case.
std::string TableName(const std::string& argument);

// One field of a new table.
struct FieldSpec {
  std::string Name;
  char Type = 'C';
  int Width = 0;
  int Decimals = 0;
};

// Parses NAME:TYPE[:WIDTH[:DECIMALS]]. The name has 1 to 10 characters; the type is one of
// C, N, F, D, L, M (either case); C, N and F need a width of 1 to 255 and may have decimals
// below the width; D, L and M have their fixed widths, and a width given for them is ignored.
// Throws std::invalid_argument with the reason.
FieldSpec ParseFieldSpec(const std::string& text);

// Checks a whole field list: at least one field and at most 2046, no name twice, a record of at
// most 65534 bytes (the table engine opens nothing larger). Throws std::invalid_argument with the
// reason.
void CheckFieldList(const std::vector<FieldSpec>& fields);

// Writes the version byte, date of last update, record count, header and record lengths, then
// one line per field: number, name, type, width, decimals.
void Info(const std::string& table, std::ostream& out);

// Writes every record, deleted ones included, in file order, one JSON object per line. With
// `noMemos` the memo file is not opened (it may be missing): memo fields show their block numbers
// only and "memos" is empty.
void Dump(const std::string& table, std::ostream& out, bool noMemos = false);

// Creates the table (replacing one of that name) with the given fields; a table with memo
// fields gets a memo file in the second block format (version 8Bh), or with `memo83` in the
// first block format (version 83h).
void Create(const std::string& table, const std::vector<FieldSpec>& fields, bool memo83);

// The outcome of an append: the records written, and for input that stopped at a malformed
// line, its number (from 1) and what is wrong with it.
struct AppendResult {
  int32_t Appended = 0;
  int BadLine = 0;
  std::string Problem;
};

// Gives the next input line (without its line end) and true, or false at the end of the input.
using LineSource = std::function<bool(std::string& line)>;

// The lines of standard input, read through the platform's file services: while it waits for
// input, SIGINT, SIGTERM and SIGHUP end the program (a pipe that nobody writes cannot hold it).
// A failed read is a run-time error.
bool ReadInputLine(std::string& line);

// Appends one record per input line (blank lines are skipped). Stops at the first line that is
// no record for this table; the records before it stay appended. Between two lines is a safe
// point for signals; when the program ends there, the table is closed by an exit procedure.
AppendResult Append(const std::string& table, const LineSource& nextLine);

// The program: parses the command line, starts the run-time support, the date module and the
// disk file module, runs the command and ends the program.
int Main(int argc, char** argv);

}  // namespace dbftool
