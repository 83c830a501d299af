// dbftool: looks into and writes dBASE tables through the table engine, from the command line.
//
//   dbftool info TABLE        the header and the field table
//   dbftool dump TABLE        every record as one JSON object per line, or as CSV
//   dbftool create TABLE [--memo83] NAME:TYPE[:WIDTH[:DECIMALS]]...
//   dbftool append TABLE      records from standard input, JSON lines or CSV
//   dbftool browse TABLE      the table, its records and memos, browsed and edited on screen
//
// TABLE is a path without extension, as the engine takes it; a trailing ".dbf" in any case is
// dropped, and a table is found whatever the case of its name. create names the files as typed.
// Every failure of the engine ends the program as a run-time error: exit code the low byte of
// the code, one line on standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace dbftool {

// Exit code and run-time error code of an append whose input holds a line that is no record.
inline constexpr int kMalformedInput = 65;

// Exit code of a command line that names no subcommand or one that does not exist (CLI11's
// codes of a missing and of an unexpected argument); its usage goes to standard error.
inline constexpr int kNoSubcommand = 106;
inline constexpr int kUnknownSubcommand = 109;
// Exit code of an option value that turns out wrong for the table (--fields naming no field):
// CLI11's code of an invalid value.
inline constexpr int kInvalidOption = 105;

// Adds the texts of dbftool's own codes above to the registry of error texts.
void RegisterDbftoolErrorTexts();

// TABLE as the engine takes it: without a trailing ".dbf" in any case.
std::string TableName(const std::string& argument);

// The files that create writes for TABLE, named as typed: the path without a trailing ".dbf"
// and the extension of the table file. A trailing ".dbf" keeps its case; without one the
// extension is ".DBF" when the file's own name has letters, all upper case, and ".dbf"
// otherwise. The memo file's extension follows the table file's (.dbt, .DBT).
struct CreatedNames {
  std::string Name;
  std::string Extension;
};
CreatedNames CreatedTableFiles(const std::string& argument);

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

// Writes the version byte, date of last update, record count, header and record lengths, the
// code page and where it comes from (dbftool/table_encoding.h), then one line per field:
// number, name, type, width, decimals. `encoding` is the value of --encoding (empty: none).
void Info(const std::string& table, std::ostream& out, const std::string& encoding = "");

enum class Format { Json, Csv };

// What dump writes: the records' form; the fields (named in any case; empty: all of them, in
// table order); whether deleted records are left out; the CSV column of the deletion flag;
// the table's own bytes instead of UTF-8 (CSV only).
struct DumpOptions {
  Format Form = Format::Json;
  std::vector<std::string> Fields;
  bool NoDeleted = false;
  bool DeletedColumn = false;
  bool Raw = false;
  // The memo file is not opened (it may be missing): memo fields show their block numbers only
  // and "memos" is empty.
  bool NoMemos = false;
  // A condition of dbftool/where_expression.h: only the records that meet it (empty: all).
  std::string Where;
  // JSON in the typed form (dbftool/typed_records.h) instead of the raw one.
  bool Typed = false;
  // The table's code page as --encoding names it (empty: found as table_encoding.h says).
  std::string Encoding;
};

// Writes every record (without the deleted ones with NoDeleted), in file order: one JSON object
// per line, or a CSV header row and one row per record; with Where only the records that meet it.
// A name in Fields that names no field throws std::invalid_argument, a Where that does not parse
// or fit the table WhereError, before anything is written. A text that is no text of the table's
// code page ends the program with run-time error kTextNotInCodePage, naming record and field.
void Dump(const std::string& table, std::ostream& out, const DumpOptions& options = {});

// Creates the table (replacing one of that name) with the given fields; a table with memo
// fields gets a memo file in the second block format (version 8Bh), or with `memo83` in the
// first block format (version 83h). Byte 29 names its code page: 437 (01h), or the page that
// `encoding` names (engine/convert/code_pages.h); a page without a language driver id (UTF-8,
// ISO 8859-2, ...) is named in a .cpg file beside the table, and byte 29 is 00h. A .cpg file
// left from a table of that name is removed. An `encoding` that names no code page throws
// std::invalid_argument before anything is written.
void Create(const std::string& table, const std::vector<FieldSpec>& fields, bool memo83,
            const std::string& encoding = "");

// How append reads its input: JSON lines or CSV; values that do not fit fitted (and counted)
// instead of refused; CSV texts as the table's own bytes instead of UTF-8; JSON in the typed form;
// the table's code page as --encoding names it (empty: found as table_encoding.h says).
struct AppendOptions {
  Format Form = Format::Json;
  bool Lenient = false;
  bool Raw = false;
  bool Typed = false;
  std::string Encoding;
};

// The outcome of an append: the records written, the values that --lenient fitted, and for
// input that stopped at a malformed line, its number (from 1) and what is wrong with it.
struct AppendResult {
  int32_t Appended = 0;
  int32_t Changed = 0;
  int BadLine = 0;
  std::string Problem;
};

// Gives the next input line (without its line end) and true, or false at the end of the input.
using LineSource = std::function<bool(std::string& line)>;

// The lines of standard input, read through the platform's file services: while it waits for
// input, SIGINT, SIGTERM and SIGHUP end the program (a pipe that nobody writes cannot hold it).
// A failed read is a run-time error.
bool ReadInputLine(std::string& line);

// Appends one record per input line (blank lines are skipped), or per CSV row after the header
// row. Stops at the first record that is no record for this table (a value that does not fit
// its field included: that record stores nothing); the records before it stay appended. Between
// two records is a safe point for signals; when the program ends there, the table is closed by
// an exit procedure.
AppendResult Append(const std::string& table, const LineSource& nextLine,
                    const AppendOptions& options = {});

// The program: parses the command line, starts the run-time support, the date module and the
// disk file module, runs the command and ends the program.
int Main(int argc, char** argv);

}  // namespace dbftool
