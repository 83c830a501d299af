/*
 * Parses the command line, starts the run-time and the engine, and runs one command on one table:
 * info, dump, create and append are carried out here, while check, pack and browse are handed on.
 * Usage errors are found before the run-time starts and are returned as exit codes; from then on a
 * failure ends the program as a run-time error. Dump and Append open the table, register it for
 * closing at an early exit, settle its code page and only then read names or values. Dump gathers
 * whole records in a buffer that also reaches the output when the program ends midway, and Append
 * takes its lines from a source that Main binds to standard input. The working table, the running
 * dump and the unread input are static state, so one command at a time can use them.
 */
#include "dbftool/dbftool.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "dbftool/browse_command.h"
#include "dbftool/check_command.h"
#include "dbftool/csv_records.h"
#include "dbftool/json_records.h"
#include "dbftool/pack_command.h"
#include "dbftool/standard_output.h"
#include "dbftool/table_encoding.h"
#include "dbftool/typed_records.h"
#include "dbftool/where_expression.h"
#include "engine/base/disk_file_module.h"
#include "engine/commands/engine_start.h"
#include "engine/convert/code_pages.h"
#include "engine/convert/strings.h"
#include "engine/table/dbase7_header.h"
#include "engine/table/dbf_creator.h"
#include "engine/table/dbf_table.h"
#include "engine/table/table_format.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/error_texts.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/platform_start.h"
#include "platform/runtime.h"

namespace dbftool {
namespace {

#ifndef DBFTOOL_VERSION
#error "DBFTOOL_VERSION comes from the project's version in CMakeLists.txt"
#endif
constexpr const char* kVersion = DBFTOOL_VERSION;

// The texts of dbftool's own exit codes (dbftool.h). 65 is shown with the line and the reason in
// their place; the usage errors, reported before the run-time starts, by their own lines.
constexpr platform::ErrorText kDbftoolErrorTexts[] = {
    {kMalformedInput, "malformed input"},
    {kTextNotInCodePage, "text not in the table's code page"},
    {kUnknownCodePage, "unknown code page"},
    {kInvalidOption, "invalid option value"},
    {kNoSubcommand, "missing argument"},
    {kUnknownSubcommand, "unexpected argument"},
};

// A limit for fields being created only: a dBASE 7 table that is read may have longer names.
constexpr int kMaxNameLength = 10;
// The width of a field is one byte in the descriptors that create writes.
constexpr int kMaxWidth = 255;

// Why --typed takes JSON only.
const char* const kTypedCsvText =
    "applies to --format json only (CSV has no null and no types: its values are already "
    "trimmed, its dates YYYY-MM-DD)";

const char* const kExitStatusText =
    "Exit status: 0 when the command succeeded. A failure ends the program as a run-time error,\n"
    "one line on standard error (\"dbftool: run-time error 2 (file not found)\") and the low\n"
    "byte of the code as exit status: 2 file not found, 3 path not found, 5 access denied, 1001\n"
    "(233) not a table file, 1005 (237) damaged memo file, 65 a line of the input of append that\n"
    "is no record for the table, 101 disk write error; 255 stopped by a signal; 105 to 109 usage\n"
    "errors. browse ends with 1 when it changed the table, check when it found problems.\n"
    "Every command, format and exit status in full: man dbftool.";

// Compares without regard to case. The length is tested first because size() - 4 would wrap around
// for a shorter text.
bool EndsWithDbf(const std::string& s) {
  if (s.size() < 4) return false;
  return engine::UpperCase(s.substr(s.size() - 4)) == ".DBF";
}

// The whole text must be one decimal number: "12x" stops at the x, " 12" and "+12" do not start as
// a number for from_chars, and a value beyond int sets ec. A minus sign passes, so callers check
// the range. The exception becomes a usage error in Main.
int ParseNumber(const std::string& text, const char* what) {
  int value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [end, ec] = std::from_chars(first, last, value);
  if (text.empty() || ec != std::errc() || end != last) {
    throw std::invalid_argument(std::string(what) + " \"" + text + "\" is not a number");
  }
  return value;
}

// Keeps empty parts, so "PRICE:N:8:2" gives four parts, "A:" gives "A" and "", and an empty text
// gives one empty part. ParseFieldSpec relies on this to tell a missing part from an empty one.
std::vector<std::string> SplitAtColons(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t colon = text.find(':', start);
    // Without a further colon the count becomes huge, and substr cuts it to what is left.
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return parts;
}

// dbftool reads every kind of the family that the engine reads.
TableKind KindNamed(const std::string& name) {
  // Whatever is neither foxpro nor vfp gives kDbase3, including no --kind at all. dbase3 and
  // dbase4 share that kind, and Create tells them apart by its memo83 argument; Main refuses
  // dbase7 before it gets here.
  const std::string lower = CLI::detail::to_lower(name);
  return lower == "foxpro" ? TableKind::kFoxPro
         : lower == "vfp"  ? TableKind::kVisualFoxPro
                           : TableKind::kDbase3;
}

// With true the table opens without its memo file, so a lost one does not matter: Info asks for
// this every time, Dump for --no-memos.
engine::TableOpening FamilyOpening(bool withoutMemoFile = false) {
  return engine::TableOpening{engine::table_format::TableKinds::kFamily, withoutMemoFile};
}

// Ends the program for a malformed input line: run-time error 65, its line naming the input line.
[[noreturn]] void MalformedInput(const AppendResult& result) {
  platform::RunErrorDetailed(kMalformedInput,
                             "standard input line " + std::to_string(result.BadLine) +
                                 " is no record: " + result.Problem + "; " +
                                 std::to_string(result.Appended) + " records appended before it");
}

// The table that a command works on. When the program ends in the middle of the command (a
// signal, a run-time error), an exit procedure closes it as the end of the command would: a
// changed header is rewritten and the memo file closed before the locks are released.
engine::DbfTable* g_workingTable = nullptr;

// Registers a table for CloseWorkingTable for the length of a scope. It must be declared after the
// table: it is then destroyed first, and the pointer is gone before the table is. There is one
// pointer, so two of these must not overlap.
class WorkingTable {
 public:
  explicit WorkingTable(engine::DbfTable& table) { g_workingTable = &table; }
  ~WorkingTable() { g_workingTable = nullptr; }
  WorkingTable(const WorkingTable&) = delete;
  WorkingTable& operator=(const WorkingTable&) = delete;
};

// The pointer is cleared before Close, so that a Close which itself ends the program cannot lead
// to a second one on the same table.
void CloseWorkingTable() {
  engine::DbfTable* table = g_workingTable;
  g_workingTable = nullptr;
  if (table != nullptr) table->Close();
}

}  // namespace

// Hands out standard input line by line without the '\n'; a '\r' stays. A last line without a
// newline still counts as a line, and false comes only when nothing is left. What has been read
// ahead is kept in statics between calls, so no other code may read standard input beside it.
bool ReadInputLine(std::string& line) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  static std::string pending;      // read but not yet handed out, from `start` on
  static std::size_t start = 0;    // the beginning of the next line in pending
  static std::size_t scanned = 0;  // pending holds no line end between start and here
  static bool atEnd = false;
  line.clear();
  while (true) {
    // The search starts at scanned, not at start, so that a line of many chunks is not searched
    // from its beginning after each read.
    std::string::size_type newline = pending.find('\n', scanned);
    if (newline != std::string::npos) {
      if (start == 0 && newline >= kChunk) {
        // A long line is handed out as it lies, without a copy; what follows it stays.
        line.swap(pending);
        // The tail must be copied back before line is cut: after the swap, line holds the only
        // copy of it. With a newline at 70000 in 131072 bytes, 61071 bytes go back to pending.
        pending.assign(line, newline + 1);
        line.resize(newline);
        start = scanned = 0;
        return true;
      }
      line.assign(pending, start, newline - start);
      start = scanned = newline + 1;
      return true;
    }
    // What is left has no newline and is the last line. Afterwards pending is empty and start is
    // 0, so the next call returns false.
    if (atEnd) {
      if (start == pending.size()) return false;
      pending.erase(0, start);
      line.swap(pending);
      pending.clear();
      start = scanned = 0;
      return true;
    }
    // The lines handed out leave before more is read, so that pending holds one line at most.
    pending.erase(0, start);
    start = 0;
    // What pending still holds was searched without finding a newline, so the next search begins
    // with the new bytes.
    scanned = pending.size();
    pending.resize(scanned + kChunk);
    std::size_t got = 0;
    int rc = platform::ReadStandardInput(pending.data() + scanned, kChunk, got);
    // Cut back to what was really read before the error is looked at; otherwise the zero bytes
    // added by resize would count as input.
    pending.resize(scanned + got);
    if (rc != platform::dos::kOk) platform::RunError(rc);
    // Reading nothing means the end of the input. The loop goes round once more to hand out an
    // unfinished last line.
    if (got == 0) atEnd = true;
  }
}

void RegisterDbftoolErrorTexts() {
  platform::RegisteredErrorTexts().Add(kDbftoolErrorTexts);
}

// "sales.dbf" and "sales.DBF" both give "sales", while "sales.old" stays whole: other extensions
// belong to the name.
std::string TableName(const std::string& argument) {
  return EndsWithDbf(argument) ? argument.substr(0, argument.size() - 4) : argument;
}

// The table file's extension as the argument spells it, for the name of a table that is missing.
engine::NameAsTyped TypedSpelling(const std::string& argument) {
  // An argument without an extension gets the one create would choose for it, so a missing SALES
  // is reported as SALES.DBF and a missing sales as sales.dbf.
  return {CreatedTableFiles(argument).Extension};
}

// Turns "price:n:8:2" into PRICE, N, 8 and 2. Types of a fixed width return from the switch,
// before the width is looked at; C, N and F go on and must give one. Each refusal is an
// invalid_argument, which Main shows as a usage error for FIELD.
FieldSpec ParseFieldSpec(const std::string& text, TableKind kind) {
  std::vector<std::string> parts = SplitAtColons(text);
  if (parts.size() < 2 || parts.size() > 4) {
    throw std::invalid_argument("\"" + text + "\" is not NAME:TYPE[:WIDTH[:DECIMALS]]");
  }
  FieldSpec spec;
  // Stored in capitals, which is also what lets CheckFieldList find "Name" and "NAME" as the same
  // field.
  spec.Name = engine::UpperCase(parts[0]);
  if (spec.Name.empty() || spec.Name.size() > kMaxNameLength) {
    throw std::invalid_argument("the field name \"" + parts[0] + "\" must have 1 to 10 characters");
  }
  // Accepts 21h to 7Eh. A byte of a UTF-8 letter lies above that and is refused, so a created name
  // reads the same in every code page that extends ASCII.
  for (char c : spec.Name) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) {
      throw std::invalid_argument("the field name \"" + parts[0] +
                                  "\" may hold printable ASCII characters only, no blanks");
    }
  }
  // Also catches an empty type, as in "A:", before its first character is read.
  if (parts[1].size() != 1) {
    throw std::invalid_argument("the type \"" + parts[1] + "\" of " + spec.Name +
                                " is not one letter");
  }
  spec.Type = platform::AsciiUpper(parts[1][0]);
  switch (spec.Type) {
    case 'D':
      spec.Width = 8;
      return spec;
    case 'L':
      spec.Width = 1;
      return spec;
    case 'M':
      // Visual FoxPro stores the memo's block number as a 4-byte integer, the other kinds as ten
      // characters of text.
      spec.Width = kind == TableKind::kVisualFoxPro ? 4 : 10;
      return spec;
    case 'I':
    case 'B':
    case 'Y':
    case 'T':
      // Outside Visual FoxPro these types leave the switch without a width and meet the refusal
      // below, as an unknown letter does; the letters listed there depend on the kind in the same
      // way.
      if (kind != TableKind::kVisualFoxPro) break;
      spec.Width = spec.Type == 'I' ? 4 : 8;
      return spec;
    case 'C':
    case 'N':
    case 'F':
      break;
    default:
      break;
  }
  if (spec.Type != 'C' && spec.Type != 'N' && spec.Type != 'F') {
    throw std::invalid_argument("the type " + parts[1] + " of " + spec.Name +
                                " is none of C, N, F, D, L, M" +
                                (kind == TableKind::kVisualFoxPro ? ", I, B, Y, T" : ""));
  }
  if (parts.size() < 3) throw std::invalid_argument("the field " + spec.Name + " needs a width");
  spec.Width = ParseNumber(parts[2], "the width");
  if (spec.Width < 1 || spec.Width > kMaxWidth) {
    throw std::invalid_argument("the width of " + spec.Name + " must be 1 to 255");
  }
  if (parts.size() == 4) spec.Decimals = ParseNumber(parts[3], "the decimals");
  // Decimals of 0 suit every width, even 1. Otherwise they must be smaller than the width: 8:2
  // passes, 2:2 does not.
  if (spec.Decimals < 0 || (spec.Decimals > 0 && spec.Decimals >= spec.Width)) {
    throw std::invalid_argument("the decimals of " + spec.Name + " must be below its width");
  }
  return spec;
}

// Checks what only the whole list can show: the number of fields, names given twice and the record
// length. It expects specs from ParseFieldSpec, with names in capitals and widths set.
void CheckFieldList(const std::vector<FieldSpec>& fields) {
  if (fields.empty()) throw std::invalid_argument("a table needs at least one field");
  if (fields.size() > static_cast<std::size_t>(engine::kMaxFields)) {
    throw std::invalid_argument(std::to_string(fields.size()) + " fields are more than the " +
                                std::to_string(engine::kMaxFields) + " a table can hold");
  }
  std::set<std::string> names;
  // Starts at 1 for the deletion flag before the fields. The example in the help of create gives 1
  // + 20 + 8 + 8 + 1 + 10 = 48.
  long recordLength = 1;
  for (const FieldSpec& field : fields) {
    if (!names.insert(field.Name).second) {
      throw std::invalid_argument("the field name " + field.Name + " is given twice");
    }
    recordLength += field.Width;
  }
  if (recordLength > engine::kMaxRecordLength) {
    throw std::invalid_argument("a record of " + std::to_string(recordLength) +
                                " bytes is longer than " +
                                std::to_string(engine::kMaxRecordLength));
  }
}

// Reads the header and the descriptors but no record, so it neither calls OpenTable nor registers
// a working table. Unlike Dump and Append it goes on when the code page is unknown and shows that
// as a line of its output.
void Info(const std::string& name, std::ostream& out, const std::string& encoding) {
  // The header and the fields are all it shows: a table whose memo file is lost is described too.
  engine::DbfTable table(TableName(name), FamilyOpening(true), TypedSpelling(name));
  const TableCodePage page = FindTableCodePage(table, encoding);
  // With an unknown page the text setting stays as it was, and the names below are shown through
  // that.
  if (page.Page != nullptr) SetTableText(*page.Page);
  const std::array<uint8_t, 32>& header = table.Header();
  namespace format = engine::table_format;
  // Shared by the version line and the field lines; snprintf cuts a text that would not fit.
  char line[160];
  // Null for a version byte that the engine's list does not have, which then shows as "?". The
  // production index test below checks for null again.
  const format::VersionFacts* facts = format::FindVersion(header[0]);
  std::snprintf(line, sizeof line, "%02Xh (%s)", header[0],
                facts ? format::KindName(*facts, table.Descriptors()) : "?");
  out << "version:       " << line << '\n';
  const engine::FoxProRecord* foxPro = table.FoxPro();
  if (foxPro != nullptr && !table.DbcBacklink().empty()) {
    // A byte of the path that is no text of the table's code page shows as \xNN.
    out << "database:      " << CurrentTableText().ForMessage(table.DbcBacklink()) << '\n';
  }
  out << "last update:   " << format::DateText(format::ReadHeaderDate(header)) << '\n';
  out << "records:       " << table.RecordCount() << '\n';
  out << "header length: " << table.HeaderLength() << '\n';
  out << "record length: " << table.RecordLength() << '\n';
  if (page.Page != nullptr) {
    out << "code page:     " << page.Page->Name << " (" << page.Description() << ")\n";
  } else {
    out << "code page:     unknown (" << page.CpgName << " names \"" << page.CpgText << "\")\n";
  }
  // dBASE IV and 7 flag a production index (.MDX) at byte 28; no other kind sets it.
  if (header[format::kTableFlagsAt] != 0 && facts != nullptr &&
      (facts->Writer == format::Family::kDbase4 || facts->Writer == format::Family::kDbase7)) {
    out << "production index: yes (.MDX)\n";
  }
  if (table.IsDbase7()) {
    // The driver's id at byte 29 is the code page's line; dBASE 7 names the driver too.
    out << "language driver name: " << engine::dbase7::LanguageDriverName(table.HeaderBytes())
        << '\n';
    // The terminator follows the last 48-byte descriptor: six fields from byte 68 put it at 356,
    // and the properties structure begins one byte later. The structure is optional, so its line
    // appears only when one was found.
    const std::size_t terminator =
        format::kLayout48.FirstAt +
        std::size_t{format::kLayout48.Size} * static_cast<std::size_t>(table.NumFields());
    const engine::dbase7::FieldProperties properties = engine::dbase7::ReadFieldProperties(
        table.HeaderBytes(), terminator + 1, table.HeaderLength());
    if (properties.Present) {
      out << "field properties: " << properties.Standard << " standard, " << properties.Custom
          << " custom, " << properties.Referential << " referential integrity\n";
    }
  }
  out << "fields:        " << table.NumFields() << '\n';
  for (engine::FieldNo n = 1; n <= table.NumFields(); ++n) {
    // The name is padded to ten characters but not cut, so a longer dBASE 7 name shifts the
    // columns after it.
    std::snprintf(line, sizeof line, "%5d  %-10s  %c  %3u  %2u", n,
                  CurrentTableText().ForMessage(table.FieldName(n)).c_str(), table.FieldType(n),
                  table.FieldWidth(n), table.FieldDecimals(n));
    out << line;
    if (foxPro != nullptr) {
      const engine::FoxProFieldFacts field = table.FieldFacts(n);
      if (field.Flags != 0) out << "  " << engine::FoxProFlagNames(field.Flags);
      if (field.AutoIncrement()) {
        out << " (next " << field.AutoNext << ", step " << static_cast<int>(field.AutoStep) << ')';
      }
    }
    out << '\n';
  }
}

namespace {

// Dump's output: whole records gathered in one large text, handed to the stream a block at a
// time. The whole records gathered reach the stream however the dump ends: when Dump returns or
// throws, and from an exit procedure when the program ends inside it (a signal, a run-time error
// such as a damaged memo), as they would have from the stream's own buffer; of a record cut short
// nothing is written.
class DumpOutput {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  // The exit procedure is installed once for the whole program and goes through current_, so it
  // finds the dump that is running, or none. The stream must outlive this object.
  explicit DumpOutput(std::ostream& out) : out_(out) {
    static bool installed = false;
    if (!installed) {
      platform::InstallExitProcedure([] {
        if (current_ != nullptr) current_->Flush();
      });
      installed = true;
    }
    // A quarter more than a block, so that a record which crosses the limit seldom makes the text
    // grow anew.
    text_.reserve(kBlock + kBlock / 4);
    current_ = this;
  }
  // Runs on return and on an exception alike. Flush writes only up to whole_, so a record that the
  // exception cut short is left out.
  ~DumpOutput() {
    Flush();
    current_ = nullptr;
  }
  DumpOutput(const DumpOutput&) = delete;
  DumpOutput& operator=(const DumpOutput&) = delete;

  // The text to append records to; Done after each whole one.
  std::string& Text() { return text_; }
  // Moves the mark behind the record just appended. Without this call, text in the buffer counts
  // as unfinished and is dropped by the next Flush.
  void Done() {
    whole_ = text_.size();
    if (whole_ >= kBlock) Flush();
  }

 private:
  // Writes up to the mark and discards the rest. From Done there is no rest; at an early end it is
  // the unfinished record.
  void Flush() {
    out_.write(text_.data(), static_cast<std::streamsize>(whole_));
    text_.clear();
    whole_ = 0;
  }

  // The dump now running, or null. Only one may exist at a time, since a second would take its
  // place and clear it at its end.
  static inline DumpOutput* current_ = nullptr;
  std::ostream& out_;
  std::string text_;
  std::size_t whole_ = 0;  // the length of the whole records in text_
};

// Ends the program for a text that is no text of the table's code page: run-time error
// kTextNotInCodePage, naming the record (the one in the buffer) and the field.
[[noreturn]] void TextNotInCodePage(engine::DbfTable& table,
                                    const std::vector<engine::FieldNo>& numbers,
                                    const UndefinedText& e) {
  // The exception does not say where the text stood, so the fields are tried again in output
  // order: first the name, then the value in the current record, then the memo. The first one with
  // a problem gives the place; if none has one, the message carries only the exception's own text.
  const TableText& page = CurrentTableText();
  std::string where;
  for (engine::FieldNo n : numbers) {
    const std::string label = "field " + page.ForMessage(engine::TrimRight(table.FieldName(n)));
    if (!page.Problem(table.FieldName(n)).empty()) {
      where = "the name of " + label;
      break;
    }
    // Before the first GoTo there is no record to look into, and only the names can be at fault,
    // as when the CSV header row is built.
    if (table.RecordNumber() == 0) continue;
    if (!page.Problem(table.GetTextByNumber(n)).empty()) {
      where = "record " + std::to_string(table.RecordNumber()) + ", " + label;
      break;
    }
    // Tried last, as it has to load the memo, and only for M fields.
    if (table.FieldType(n) == 'M' && !page.Problem(LoadMemoText(table, n)).empty()) {
      where = "record " + std::to_string(table.RecordNumber()) + ", the memo of " + label;
      break;
    }
  }
  platform::RunErrorDetailed(
      kTextNotInCodePage,
      (where.empty() ? "" : where + ": ") + e.what() +
          "; --encoding NAME names another code page, dump --format csv --raw shows the bytes");
}

// Writes the CSV header row, if that is the form, and then each record that passes the filters. It
// appends straight to the buffer and calls Done after each whole row, so an exception in the
// middle of a record leaves a remainder that is never written.
void DumpRecords(engine::DbfTable& table, const std::vector<engine::FieldNo>& numbers,
                 const DumpOptions& options, std::optional<WhereExpression>& where,
                 DumpOutput& output, const std::function<std::string(const std::string&)>& text) {
  std::string& lines = output.Text();
  // The header row comes before the loop, so a table without records still gives one row that
  // append can read.
  if (options.Form == Format::Csv) {
    std::vector<std::string> header;
    for (engine::FieldNo n : numbers) header.push_back(text(engine::TrimRight(table.FieldName(n))));
    if (options.DeletedColumn) header.push_back(kDeletedColumn);
    lines += CsvRow(header);
    output.Done();
  }
  // The records are read in file order, a cache block at a time.
  table.SetReadCache(true);
  RecordJsonWriter json(table, numbers);
  TypedRecordWriter typed(table, numbers);
  const engine::RecordNo count = table.RecordCount();
  for (engine::RecordNo n = 1; n <= count; ++n) {
    // Asked between records, where the buffer ends with a whole one.
    platform::CheckSignals();
    table.GoTo(n);
    // Comes before the condition, so that --where is not evaluated for records that are left out
    // anyway.
    if (options.NoDeleted && table.IsDeleted()) continue;
    if (where && !where->Matches(table)) continue;
    // Tested before the form: Main refuses --typed together with CSV, so a typed dump is JSON.
    if (options.Typed) {
      typed.Append(lines);
      lines += '\n';
    } else if (options.Form == Format::Json) {
      json.Append(lines);
      lines += '\n';
    } else {
      std::vector<std::string> values;
      for (engine::FieldNo field : numbers) values.push_back(text(CsvValue(table, field)));
      if (options.DeletedColumn) values.push_back(table.IsDeleted() ? "T" : "F");
      lines += CsvRow(values);
    }
    output.Done();
  }
}

}  // namespace

// The steps depend on each other: the code page must be set before field names are matched, and
// the table must be open before the condition is bound to it and records are read.
void Dump(const std::string& name, std::ostream& out, const DumpOptions& options) {
  engine::DbfTable table(TableName(name), FamilyOpening(options.NoMemos), TypedSpelling(name));
  WorkingTable working(table);
  UseTableCodePage(table, options.Encoding);
  const TableText& page = CurrentTableText();
  std::vector<engine::FieldNo> numbers;
  // The fields come out in the order asked for, and a name given twice gives two columns. An
  // unknown one throws invalid_argument, which Main reports as an error of --fields before
  // anything is written.
  for (const std::string& wanted : options.Fields) {
    const engine::FieldDescriptor* field = table.FindField(page.FromUtf8Replacing(wanted));
    if (field == nullptr) throw std::invalid_argument("the table has no field \"" + wanted + "\"");
    numbers.push_back(field->Number());
  }
  if (options.Fields.empty()) {
    for (engine::FieldNo n = 1; n <= table.NumFields(); ++n) numbers.push_back(n);
  }
  // CSV texts are UTF-8, or the table's own bytes with --raw.
  auto text = [&options, &page](const std::string& bytes) {
    return options.Raw ? bytes : page.ToUtf8(bytes);
  };
  table.OpenTable();
  std::optional<WhereExpression> where;
  if (!options.Where.empty()) {
    where.emplace(options.Where);
    where->Bind(table);
  }
  // Declared outside the try block, so it is still alive in the handler: TextNotInCodePage ends
  // the program there, and the exit procedure can still write the whole records gathered so far.
  DumpOutput output(out);
  try {
    DumpRecords(table, numbers, options, where, output, text);
  } catch (const UndefinedText& e) {
    TextNotInCodePage(table, numbers, e);
  }
}

namespace {

// The .cpg file of a new table: written, holding the page's name, for a page without a language
// driver id; else removed when one is left from an earlier table of that name, which it would
// describe wrongly. The extension's case follows the table file's.
void WriteCpgFile(const CreatedNames& files, const engine::CodePage& page) {
  // Only ".DBF" gives ".CPG"; mixed case such as ".Dbf" gives ".cpg".
  const bool upper = files.Extension == ".DBF";
  const std::string cpg = files.Name + (upper ? ".CPG" : ".cpg");
  if (page.Driver != engine::kNoLanguageDriver) {
    // Opening the file is the test for its existence, so a table without a .cpg file is no error.
    // A file that is there but cannot be deleted ends the program.
    const std::string found = platform::ResolveName(cpg);
    platform::FileHandle handle = 0;
    if (platform::OpenFile(found, platform::open_mode::kRead, handle) != platform::dos::kOk) {
      return;  // none there
    }
    (void)platform::CloseFile(handle);  // opened for reading only: nothing to lose
    platform::RunErrorUnlessOk(platform::DeleteFile(found), found);
    return;
  }
  platform::FileHandle handle = 0;
  platform::RunErrorUnlessOk(platform::CreateFile(cpg, handle), cpg);
  const std::string text(page.CpgText);
  std::size_t written = 0;
  int rc = platform::WriteBytes(handle, 0, text.data(), text.size(), written);
  // A short write without an error code means that the disk is full, so it is turned into a write
  // error here.
  if (rc == platform::dos::kOk && written != text.size()) rc = platform::dos::kDiskWriteError;
  if (rc == platform::dos::kOk)
    rc = platform::CommitHandle(handle) == 0 ? 0 : platform::dos::kDiskWriteError;
  // The file is closed even after a failed write, but the earlier error is the one reported; the
  // result of the close counts only when everything before it went well.
  const int closed = platform::CloseFile(handle);
  platform::RunErrorUnlessOk(rc != platform::dos::kOk ? rc : closed, cpg);
}

}  // namespace

// An extension that was typed is kept as it is: "Sales.Dbf" gives "Sales" and ".Dbf". Without one,
// the case of the name decides: "SALES" gives ".DBF", while "Sales" and "2024" give ".dbf".
CreatedNames CreatedTableFiles(const std::string& argument) {
  if (EndsWithDbf(argument)) {
    return {argument.substr(0, argument.size() - 4), argument.substr(argument.size() - 4)};
  }
  // Only the last part of the path counts, so "data/SALES" gets ".DBF". Without a slash, npos + 1
  // is 0 and the whole argument is taken.
  const std::string own = argument.substr(argument.find_last_of('/') + 1);
  bool letters = false, lower = false;
  for (char c : own) {
    letters = letters || std::isalpha(static_cast<unsigned char>(c));
    lower = lower || std::islower(static_cast<unsigned char>(c));
  }
  return {argument, letters && !lower ? ".DBF" : ".dbf"};
}

// Expects fields that passed ParseFieldSpec and CheckFieldList for the same kind. The kind and
// memo83 choose the creator, and the same steps then fill it: language driver, fields, Done.
void Create(const std::string& name, const std::vector<FieldSpec>& fields, bool memo83,
            const std::string& encoding, TableKind kind) {
  const CreatedNames files = CreatedTableFiles(name);
  const engine::NameAsTyped spelling{files.Extension};
  const engine::CodePage* named =
      encoding.empty() ? &engine::Cp437Page() : engine::CodePageNamed(encoding);
  if (named == nullptr) {
    throw std::invalid_argument("\"" + encoding + "\" names no code page that dbftool knows");
  }
  const engine::CodePage& page = *named;
  auto build = [&fields, &page](engine::DbfCreator& creator) {
    creator.SetLanguageDriver(page.Driver);
    for (const FieldSpec& f : fields) {
      // Widths reach 255 at most, so the narrowing to 16 bits loses nothing.
      creator.AddField(f.Name, f.Type, static_cast<int16_t>(f.Width),
                       static_cast<int16_t>(f.Decimals));
    }
    creator.Done();
  };
  if (kind == TableKind::kFoxPro) {
    engine::DbfCreator creator(engine::InitFoxPro, files.Name, spelling);
    build(creator);
  } else if (kind == TableKind::kVisualFoxPro) {
    engine::DbfCreator creator(engine::InitVisualFoxPro, files.Name, spelling);
    // memo83 is looked at only for the dBASE kind. Main sets it for --kind dbase3 too, so the last
    // branch serves dbase4 and no --kind.
    build(creator);
  } else if (memo83) {
    engine::DbfCreator creator(files.Name, spelling);
    build(creator);
  } else {
    engine::DbfCreator creator(engine::InitMemo8B, files.Name, spelling);
    build(creator);
  }
  // Written last, when the creator has finished and gone out of scope: a creation that fails ends
  // before the .cpg file of an earlier table is touched.
  WriteCpgFile(files, page);
}

// Reads records until the source ends or one is wrong. A wrong one is not thrown on but returned,
// with its line and problem, so that the table is closed the usual way and the records before it
// stay. Each form supplies a next function, and one loop stores what it gives.
AppendResult Append(const std::string& name, const LineSource& nextLine,
                    const AppendOptions& options) {
  engine::DbfTable table(TableName(name), FamilyOpening(), TypedSpelling(name));
  WorkingTable working(table);
  UseTableCodePage(table, options.Encoding);
  table.OpenTable();
  const InputOptions input{options.Lenient, options.Raw, options.Typed};
  AppendResult result;
  // Each record is read and checked whole before anything of it is stored.
  int lineNumber = 0;
  std::function<bool(RecordInput&)> next;
  std::string line;
  if (options.Form == Format::Json) {
    next = [&](RecordInput& record) {
      // Blank lines are passed over but counted, so that an error names the line as an editor
      // would. '\r' counts as blank for input with \r\n ends.
      do {
        if (!nextLine(line)) return false;
        ++lineNumber;
      } while (line.find_first_not_of(" \t\r") == std::string::npos);
      // The line is moved out, so the source must fill the string afresh each time; ReadInputLine
      // clears it first.
      record = ParseRecordLine(std::move(line), table, input, result.Changed);
      return true;
    };
  }
  CsvReader reader(nextLine);
  std::optional<CsvColumns> columns;
  std::vector<std::string> values;
  if (options.Form == Format::Csv) {
    next = [&](RecordInput& record) {
      try {
        // The header row is read at the first call, inside the handler, so that a wrong column
        // name is reported with its line like a wrong value. Input without a row ends the append
        // with nothing added.
        while (!columns) {
          if (!reader.Next(values)) return false;
          // With --raw these three bytes are kept, since there the text is the table's own bytes
          // and not UTF-8.
          if (!values.empty() && !values[0].empty() && values[0].rfind("\xEF\xBB\xBF", 0) == 0 &&
              !options.Raw) {
            values[0].erase(0, 3);  // a byte order mark before the header
          }
          columns.emplace(values, table, input);
        }
        if (!reader.Next(values)) return false;
        lineNumber = reader.Line();
        record = columns->Record(values, input, result.Changed);
      } catch (const InputError&) {
        // The reader may fail before the number was taken over, in the header or in the middle of
        // a row, so it is fetched again here.
        lineNumber = reader.Line();
        throw;
      }
      return true;
    };
  }
  while (true) {
    platform::CheckSignals();
    RecordInput record;
    try {
      if (!next(record)) break;
    } catch (const InputError& e) {
      result.BadLine = lineNumber;
      result.Problem = e.what();
      break;
    }
    // Outside the try block: only a record that was read whole gets here, so an InputError cannot
    // leave half a record behind.
    AppendRecordInput(record, table);
    ++result.Appended;
  }
  return result;
}

// Works in three stages: declare the options, parse and check them together, then start the
// run-time and run the command. The second stage returns usage errors as exit codes; after the
// start the program ends through Halt or a run-time error instead, so that the exit procedures
// run.
int Main(int argc, char** argv) {
  CLI::App app{
      "Looks into and writes dBASE tables (.DBF, with their .DBT memo files) through the table "
      "engine of catalog.",
      "dbftool"};
  app.footer(kExitStatusText);
  app.require_subcommand(1, 1);
  app.set_version_flag("--version", std::string("dbftool ") + kVersion,
                       "Shows the version of dbftool and exits");

  const std::string tableHelp =
      "the table: a path without extension (a trailing .dbf in any case is dropped), found "
      "whatever the case of its name";
  // One variable serves every subcommand, since exactly one can be given; encoding is shared in
  // the same way.
  std::string table;
  const std::map<std::string, Format> formats = {{"json", Format::Json}, {"csv", Format::Csv}};
  std::string dumpFormat = "json";
  std::string appendFormat = "json";

  std::string encoding;
  const std::string encodingHelp =
      "NAME: the table's code page (1252, 850, 866, ISO-8859-1, UTF-8, ...), whatever its "
      "byte 29 or a .cpg file beside it says";
  CLI::App* info = app.add_subcommand("info", "Shows the header and the fields of a table.");
  info->add_option("TABLE", table, tableHelp)->required();
  info->add_option("--encoding", encoding, encodingHelp);
  info->footer(
      "Shows the version byte, the last update, the record count, the header and record\n"
      "lengths, and one line per field. More: man dbftool.");

  DumpOptions dumpOptions;
  std::string dumpFields;
  CLI::App* dump =
      app.add_subcommand("dump", "Writes every record as one JSON object per line, or as CSV.");
  dump->add_option("TABLE", table, tableHelp)->required();
  dump->add_flag("--no-memos", dumpOptions.NoMemos,
                 "do not open the memo file (it may be missing): memo fields show their block "
                 "numbers only");
  dump->add_option("--format", dumpFormat, "json (the default) or csv")
      ->check(CLI::IsMember({"json", "csv"}, CLI::ignore_case));
  dump->add_option("--fields", dumpFields, "A,B,...: only these fields (any case), in this order");
  CLI::Option* noDeleted =
      dump->add_flag("--no-deleted", dumpOptions.NoDeleted, "leaves the deleted records out");
  dump->add_flag("--deleted", dumpOptions.DeletedColumn,
                 "CSV: a last column _deleted, T for a deleted record and F for another")
      ->excludes(noDeleted);
  dump->add_flag("--raw", dumpOptions.Raw, "CSV: the table's bytes as they are, not UTF-8");
  dump->add_option("--encoding", encoding, encodingHelp);
  dump->add_option("--where", dumpOptions.Where,
                   "EXPR: only the records that meet the condition (see below)");
  dump->add_flag("--typed", dumpOptions.Typed, "JSON: each field's value typed (see below)");
  dump->footer(
      "Writes every record in file order (--no-deleted leaves the deleted ones out). JSON: one\n"
      "object a line, {\"recno\": 1, \"deleted\": false, \"fields\": {...}, \"memos\": {...}};\n"
      "CSV: a header row of the field names, then one row per record. Texts are UTF-8 unless\n"
      "--raw. What dump writes, append reads back as it was. --typed: each JSON value typed,\n"
      "12.50, \"2024-05-17\", true, null for a blank value; append --typed reads it back.\n"
      "--where EXPR keeps the records that meet a condition, for example\n"
      "\"NOM $ 'JPG' AND CHEMIN $ 'PHOTOS'\" (= <> < > <= >= $, AND, OR, NOT, parentheses;\n"
      "'text', numbers, dates {2026-12-31}, .T. and .F.); a wrong expression is a usage error\n"
      "(105) naming its column. The formats and the language in full: man dbftool.");

  bool memo83 = false;
  std::vector<std::string> fieldTexts;
  CLI::App* create = app.add_subcommand("create", "Creates an empty table.");
  create
      ->add_option("TABLE", table,
                   "the table: a path, with or without .dbf; its files are named as typed")
      ->required();
  create->add_flag("--memo83", memo83, "a memo file in the first block format (version 83h)");
  create->add_option("--encoding", encoding,
                     "NAME: the code page of the table's text (default 437), named in byte 29 "
                     "or, for a page without a language driver id (UTF-8), in a .cpg file");
  std::string createKind;  // none: dbase4
  create
      ->add_option("--kind", createKind,
                   "dbase4 (the default: 03h, with memo fields 8Bh), dbase3 (03h or 83h, as "
                   "--memo83), foxpro (FoxPro 2: 03h, or F5h with an .FPT) or vfp (Visual FoxPro "
                   "30h, with an .FPT); dbase7 tables are read and appended to, not created")
      ->check(CLI::IsMember({"dbase3", "dbase4", "dbase7", "foxpro", "vfp"}, CLI::ignore_case));
  create
      ->add_option("FIELD", fieldTexts,
                   "NAME:TYPE[:WIDTH[:DECIMALS]], in field order; NAME has 1 to 10 characters")
      ->required();
  create->footer(
      "TYPE is C (character), N or F (numeric), which need a WIDTH of 1 to 255 and may have\n"
      "DECIMALS below it, or D (date), L (logical), M (memo), whose widths are 8, 1 and 10.\n"
      "--kind vfp adds I (integer), B (double), Y (currency) and T (datetime); M is 4 wide there.\n"
      "An existing table of that name is replaced. Names, limits and memo formats: man dbftool.\n"
      "Example: dbftool create sales NAME:C:20 PRICE:N:8:2 DAY:D PAID:L NOTE:M");

  AppendOptions appendOptions;
  CLI::App* append = app.add_subcommand(
      "append", "Appends records read from standard input as JSON lines or CSV.");
  append->add_option("TABLE", table, tableHelp)->required();
  append->add_option("--format", appendFormat, "json (the default) or csv")
      ->check(CLI::IsMember({"json", "csv"}, CLI::ignore_case));
  append->add_flag("--lenient", appendOptions.Lenient,
                   "fits a value that does not fit its field as the engine does (cut, '?') "
                   "instead of refusing it, and says how many it changed");
  append->add_flag("--raw", appendOptions.Raw,
                   "CSV: texts are the table's bytes (as dump --raw writes them), not UTF-8");
  append->add_flag("--typed", appendOptions.Typed,
                   "JSON in the typed form that dump --typed writes");
  append->add_option("--encoding", encoding, encodingHelp);
  append->footer(
      "Reads records in the form that dump writes (JSON, or CSV with a header row naming the\n"
      "fields). Every value must fit its field exactly; at the first record that is no record\n"
      "for the table the append stops with run-time error 65 (exit status 65), naming the input\n"
      "line and the field, and the records before it stay. --lenient fits such values instead.\n"
      "The rules of each field type: man dbftool.");

  bool repair = false;
  CLI::App* check = app.add_subcommand(
      "check", "Reports every inconsistency of a table and its memo file, one line each.");
  check->add_option("TABLE", table, tableHelp)->required();
  check->add_flag("--repair", repair,
                  "mend what can be mended without guessing, with the table held alone");
  check->add_option("--encoding", encoding, encodingHelp);
  check->footer(
      "Writes one line per problem, \"FILE: WHERE: WHAT\", then a summary line; --repair mends\n"
      "what it can, says what it changed and checks again. What is checked and mended: man "
      "dbftool.\n"
      "Exit status: 0 clean, 1 problems found (after --repair: left), else a run-time error.");

  std::string pauseAt;
  CLI::App* pack = app.add_subcommand(
      "pack", "Removes the deleted records and writes the memo file anew without unused blocks.");
  pack->add_option("TABLE", table, tableHelp)->required();
  pack->add_option("--pause-at", pauseAt)->group("");  // for the crash tests
  pack->footer(
      "Writes the new files beside the old ones and renames them into place: a crash leaves the\n"
      "old table or the new one whole. A damaged table is not packed: the problems are listed and\n"
      "the exit status is 1. More: man dbftool.");

  CLI::App* browse = AddBrowseCommand(app, table, tableHelp);
  browse->add_option("--encoding", encoding, encodingHelp);

  // Filled while the arguments are checked, so that a wrong FIELD is a usage error and no file has
  // been touched.
  std::vector<FieldSpec> fields;
  try {
    app.parse(argc, argv);
    // The checks above took either case.
    dumpOptions.Form = formats.at(CLI::detail::to_lower(dumpFormat));
    appendOptions.Form = formats.at(CLI::detail::to_lower(appendFormat));
    if (create->parsed()) {
      const std::string kind = CLI::detail::to_lower(createKind);
      // The option accepts dbase7 so that this message can say why it is refused, instead of
      // listing it as an unknown kind.
      if (kind == "dbase7") {
        throw CLI::ValidationError("--kind",
                                   "dbase7: creating dBASE 7 tables is not supported "
                                   "(dbase3, dbase4, foxpro and vfp are)");
      }
      try {
        // --memo83 alone, or with dbase3, passes; next to any other kind, dbase4 included, it is
        // refused.
        if (memo83 && !kind.empty() && kind != "dbase3") {
          throw CLI::ValidationError("--memo83", "applies to --kind dbase3 only");
        }
        memo83 = memo83 || kind == "dbase3";
        for (const std::string& text : fieldTexts) {
          fields.push_back(ParseFieldSpec(text, KindNamed(createKind)));
        }
        CheckFieldList(fields);
      } catch (const std::invalid_argument& e) {
        // Gives the texts of ParseFieldSpec and CheckFieldList the form of a usage error. The
        // --memo83 error passes this handler by, as a CLI error is no invalid_argument.
        throw CLI::ValidationError("FIELD", e.what());
      }
    }
    if (dump->parsed()) {
      if (dumpOptions.Form == Format::Json && (dumpOptions.Raw || dumpOptions.DeletedColumn)) {
        throw CLI::ValidationError(dumpOptions.Raw ? "--raw" : "--deleted",
                                   "applies to --format csv only (JSON is always UTF-8 and "
                                   "always has \"deleted\")");
      }
      if (!dumpOptions.Where.empty()) {
        try {
          // Parsed only for its syntax, so that a mistake shows as a usage error with a pointer to
          // the column. Dump parses it again and binds it to the table, since field names can be
          // checked only there.
          WhereExpression parsed(dumpOptions.Where);
        } catch (const WhereError& e) {
          throw CLI::ValidationError(
              "--where",
              std::string(e.what()) + "\n" + WhereError::Pointer(dumpOptions.Where, e.Column()));
        }
      }
      if (!dumpFields.empty()) dumpOptions.Fields = CLI::detail::split(dumpFields, ',');
      // Blanks around the names are dropped, so "A, B" means the same as "A,B".
      for (std::string& f : dumpOptions.Fields) f = CLI::detail::trim_copy(f);
    }
    if (!encoding.empty() && engine::CodePageNamed(encoding) == nullptr) {
      throw CLI::ValidationError("--encoding", "\"" + encoding +
                                                   "\" names no code page that dbftool knows (" +
                                                   engine::KnownCodePageNames() + ")");
    }
    dumpOptions.Encoding = appendOptions.Encoding = encoding;
    if (append->parsed() && appendOptions.Raw && appendOptions.Form == Format::Json) {
      throw CLI::ValidationError("--raw", "applies to --format csv only (JSON is UTF-8)");
    }
    const bool typedCsv =
        (dump->parsed() && dumpOptions.Typed && dumpOptions.Form == Format::Csv) ||
        (append->parsed() && appendOptions.Typed && appendOptions.Form == Format::Csv);
    if (typedCsv) {
      throw CLI::ValidationError("--typed", kTypedCsvText);
    }
  } catch (const CLI::ParseError& e) {
    // Exit code 0 is --help or --version, which CLI prints itself. Once a subcommand was
    // recognised, its own message is the better one; only without one does the search below run.
    if (e.get_exit_code() == 0 || !app.get_subcommands().empty()) return app.exit(e);
    // No subcommand, or one that does not exist: the usage on standard error.
    std::string problem = "a subcommand is required";
    int code = kNoSubcommand;
    // The first argument that is no option is taken for the mistyped subcommand: "dbftool dmup
    // sales" names "dmup". With options only, or nothing, the message stays that one is required.
    for (int i = 1; i < argc; ++i) {
      if (argv[i][0] == '-') continue;
      problem = std::string("\"") + argv[i] + "\" is no subcommand";
      code = kUnknownSubcommand;
      break;
    }
    std::cerr << "dbftool: " << problem << "\n\n" << app.help();
    return code;
  }

  platform::Start("dbftool");
  // Must come before a command can fail with one of dbftool's own codes, as their texts are looked
  // up in what is registered here.
  RegisterDbftoolErrorTexts();
  platform::Runtime().WaysOut[engine::kMissingMemoNote] = "--no-memos reads the table without it";
  WriteStandardOutputThroughPlatform();
  if (browse->parsed()) StartBrowseScreen();
  engine::Start();
  platform::InstallExitProcedure(CloseWorkingTable);
  // Settles what a pack that was cut off left behind, before a command opens the table. create is
  // left out, as it replaces the table.
  if (!create->parsed()) RecoverInterruptedPack(TableName(table), std::cerr);

  // Set by check and pack only; the other commands leave it at 0 unless they end the program
  // themselves.
  int status = 0;
  // Every failure is a run-time error with its line: an exception that no command turned into
  // one (a fault of the program) ends it as invalid function, with what it says.
  try {
    if (info->parsed()) {
      Info(table, std::cout, encoding);
    } else if (dump->parsed()) {
      try {
        Dump(table, std::cout, dumpOptions);
      } catch (const WhereError& e) {
        platform::ReportOnExit(std::string("--where: ") + e.what() + "\n" +
                               WhereError::Pointer(dumpOptions.Where, e.Column()));
        platform::Halt(kInvalidOption);
      } catch (const std::invalid_argument& e) {
        platform::ReportOnExit(std::string("--fields: ") + e.what());
        platform::Halt(kInvalidOption);
      }
    } else if (create->parsed()) {
      Create(table, fields, memo83, encoding, KindNamed(createKind));
    } else if (append->parsed()) {
      AppendResult result = Append(table, ReadInputLine, appendOptions);
      // Reported before the bad line is dealt with, because MalformedInput does not return and the
      // count would be lost.
      if (appendOptions.Lenient) {
        platform::ReportOnExit(
            "--lenient changed " + std::to_string(result.Changed) +
            (result.Changed == 1 ? " value to fit its field" : " values to fit their fields"));
      }
      // Lines count from 1, so 0 means that the input was read to its end.
      if (result.BadLine != 0) MalformedInput(result);
    } else if (check->parsed()) {
      status = Check(TableName(table), repair, std::cout, TypedSpelling(table).Extension, encoding);
    } else if (pack->parsed()) {
      status = Pack(TableName(table), pauseAt, std::cout, TypedSpelling(table).Extension);
    } else if (browse->parsed()) {
      RunBrowse(table, encoding);
    }
  } catch (const std::bad_alloc&) {
    // Has its own handler ahead of the general one, which would otherwise take it as a
    // std::exception and call it an unexpected failure.
    platform::RunError(platform::dos::kHeapOverflow);
  } catch (const std::exception& e) {
    platform::RunErrorDetailed(platform::dos::kInvalidFunction,
                               std::string("unexpected failure: ") + Shortened(e.what()));
  }
  // Flushed before the stream is tested: text still in the buffer could fail later, after a status
  // of success had been settled.
  std::cout.flush();
  platform::CheckSignals();  // one that interrupted the output ends the program as a signal
  // Output that did not all reach its file (a full disk, a closed pipe) is no success.
  if (!std::cout) platform::RunError(platform::dos::kDiskWriteError, "standard output");
  platform::Halt(status);
}

}  // namespace dbftool
