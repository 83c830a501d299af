#include "dbftool/dbftool.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <set>
#include <stdexcept>

#include "dbftool/browse_command.h"
#include "dbftool/check_command.h"
#include "dbftool/json_records.h"
#include "dbftool/pack_command.h"
#include "engine/base/disk_file_module.h"
#include "engine/convert/dates.h"
#include "engine/convert/strings.h"
#include "engine/table/dbf_creator.h"
#include "engine/table/dbf_table.h"
#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace dbftool {
namespace {

constexpr int kMaxNameLength = 10;
constexpr int kMaxWidth = 255;

const char* const kExitStatusText =
    "Exit status: 0 when the command succeeded. A failure ends the program as a run-time error:\n"
    "one line on standard error, for example \"dbftool: run-time error 2 (file not found)\", and\n"
    "the low byte of the code as exit status: 2 file not found (a table or its memo file),\n"
    "3 path not found, 5 access denied, 1001 (exit status 233) not a table file, 1005 (237) "
    "damaged\n"
    "memo file, 65 a line of the input of append that is no record (the line number is named on\n"
    "standard error; the records before it stay appended), 101 disk write error (a full disk or a\n"
    "file-size limit; the record that failed is not in the table, the records before it are).\n"
    "SIGINT, SIGTERM and SIGHUP end the program with exit status 255 and the line \"dbftool:\n"
    "stopped by signal N\", after the table has been closed (every record appended before stays,\n"
    "counted). Mistakes on the command line are reported as usage errors, with the exit status of\n"
    "the command-line parser (105 to 109). browse ends with 1 when it changed the table.";

bool EndsWithDbf(const std::string& s) {
  if (s.size() < 4) return false;
  return engine::UpperCase(s.substr(s.size() - 4)) == ".DBF";
}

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

std::vector<std::string> SplitAtColons(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return parts;
}

// "YYYY-MM-DD" of the header's date bytes, the year byte counted from 1900.
std::string HeaderDate(const std::array<uint8_t, 32>& header) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1900 + header[1], header[2], header[3]);
  return text;
}

// Ends the program for a malformed input line: the exit procedures, then one line in the form
// of a run-time error, naming the line.
[[noreturn]] void MalformedInput(const AppendResult& result) {
  platform::RuntimeState& rt = platform::Runtime();
  rt.Messages.push_back(rt.ProgramName + ": run-time error " + std::to_string(kMalformedInput) +
                        " (standard input line " + std::to_string(result.BadLine) +
                        " is no record: " + result.Problem + "; " +
                        std::to_string(result.Appended) + " records appended before it)");
  platform::Halt(kMalformedInput);
}

// The table that a command works on. When the program ends in the middle of the command (a
// signal, a run-time error), an exit procedure closes it as the end of the command would: a
// changed header is rewritten and the memo file closed before the locks are released.
engine::DbfTable* g_workingTable = nullptr;

class WorkingTable {
 public:
  explicit WorkingTable(engine::DbfTable& table) { g_workingTable = &table; }
  ~WorkingTable() { g_workingTable = nullptr; }
  WorkingTable(const WorkingTable&) = delete;
  WorkingTable& operator=(const WorkingTable&) = delete;
};

void CloseWorkingTable() {
  engine::DbfTable* table = g_workingTable;
  g_workingTable = nullptr;
  if (table != nullptr) table->Close();
}

}  // namespace

bool ReadInputLine(std::string& line) {
  static std::string pending;  // read but not yet handed out
  static bool atEnd = false;
  line.clear();
  while (true) {
    std::string::size_type newline = pending.find('\n');
    if (newline != std::string::npos) {
      line.assign(pending, 0, newline);
      pending.erase(0, newline + 1);
      return true;
    }
    if (atEnd) {
      if (pending.empty()) return false;
      line.swap(pending);
      pending.clear();
      return true;
    }
    char chunk[4096];
    std::size_t got = 0;
    int rc = platform::ReadStandardInput(chunk, sizeof chunk, got);
    if (rc != platform::dos::kOk) platform::RunError(rc);
    if (got == 0) atEnd = true;
    pending.append(chunk, got);
  }
}

std::string TableName(const std::string& argument) {
  return EndsWithDbf(argument) ? argument.substr(0, argument.size() - 4) : argument;
}

FieldSpec ParseFieldSpec(const std::string& text) {
  std::vector<std::string> parts = SplitAtColons(text);
  if (parts.size() < 2 || parts.size() > 4) {
    throw std::invalid_argument("\"" + text + "\" is not NAME:TYPE[:WIDTH[:DECIMALS]]");
  }
  FieldSpec spec;
  spec.Name = engine::UpperCase(parts[0]);
  if (spec.Name.empty() || spec.Name.size() > kMaxNameLength) {
    throw std::invalid_argument("the field name \"" + parts[0] + "\" must have 1 to 10 characters");
  }
  for (char c : spec.Name) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) {
      throw std::invalid_argument("the field name \"" + parts[0] +
                                  "\" may hold printable ASCII characters only, no blanks");
    }
  }
  if (parts[1].size() != 1) {
    throw std::invalid_argument("the type \"" + parts[1] + "\" of " + spec.Name +
                                " is not one letter");
  }
  spec.Type = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
  switch (spec.Type) {
    case 'D':
      spec.Width = 8;
      return spec;
    case 'L':
      spec.Width = 1;
      return spec;
    case 'M':
      spec.Width = 10;
      return spec;
    case 'C':
    case 'N':
    case 'F':
      break;
    default:
      throw std::invalid_argument("the type " + parts[1] + " of " + spec.Name +
                                  " is none of C, N, F, D, L, M");
  }
  if (parts.size() < 3) throw std::invalid_argument("the field " + spec.Name + " needs a width");
  spec.Width = ParseNumber(parts[2], "the width");
  if (spec.Width < 1 || spec.Width > kMaxWidth) {
    throw std::invalid_argument("the width of " + spec.Name + " must be 1 to 255");
  }
  if (parts.size() == 4) spec.Decimals = ParseNumber(parts[3], "the decimals");
  if (spec.Decimals < 0 || (spec.Decimals > 0 && spec.Decimals >= spec.Width)) {
    throw std::invalid_argument("the decimals of " + spec.Name + " must be below its width");
  }
  return spec;
}

void CheckFieldList(const std::vector<FieldSpec>& fields) {
  if (fields.empty()) throw std::invalid_argument("a table needs at least one field");
  if (fields.size() > static_cast<std::size_t>(engine::kMaxFields)) {
    throw std::invalid_argument(std::to_string(fields.size()) + " fields are more than the " +
                                std::to_string(engine::kMaxFields) + " a table can hold");
  }
  std::set<std::string> names;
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

void Info(const std::string& name, std::ostream& out) {
  engine::DbfTable table(TableName(name));
  const std::array<uint8_t, 32>& header = table.Header();
  char line[128];
  std::snprintf(line, sizeof line, "%02Xh", header[0]);
  out << "version:       " << line << '\n';
  out << "last update:   " << HeaderDate(header) << '\n';
  out << "records:       " << table.RecordCount() << '\n';
  out << "header length: " << table.HeaderLength() << '\n';
  out << "record length: " << table.RecordLength() << '\n';
  out << "fields:        " << table.NumFields() << '\n';
  for (int16_t n = 1; n <= table.NumFields(); ++n) {
    std::snprintf(line, sizeof line, "%5d  %-10s  %c  %3u  %2u", n,
                  platform::Cp437ToUtf8(table.FieldName(n)).c_str(), table.FieldType(n),
                  table.FieldWidth(n), table.FieldDecimals(n));
    out << line << '\n';
  }
}

void Dump(const std::string& name, std::ostream& out, bool noMemos) {
  engine::DbfTable table =
      noMemos ? engine::DbfTable(TableName(name), engine::DbfTable::WithoutMemoFile{})
              : engine::DbfTable(TableName(name));
  WorkingTable working(table);
  table.OpenTable();
  const int64_t count = table.RecordCount();
  for (int64_t n = 1; n <= count; ++n) {
    platform::CheckSignals();
    table.GoTo(n);
    out << RecordToJson(table).dump() << '\n';
  }
}

void Create(const std::string& name, const std::vector<FieldSpec>& fields, bool memo83) {
  const std::string table = TableName(name);
  auto build = [&fields](engine::DbfCreator& creator) {
    for (const FieldSpec& f : fields) {
      creator.AddField(f.Name, f.Type, static_cast<int16_t>(f.Width),
                       static_cast<int16_t>(f.Decimals));
    }
    creator.Done();
  };
  if (memo83) {
    engine::DbfCreator creator(table);
    build(creator);
  } else {
    engine::DbfCreator creator(engine::InitMemo8B, table);
    build(creator);
  }
}

AppendResult Append(const std::string& name, const LineSource& nextLine) {
  engine::DbfTable table(TableName(name));
  WorkingTable working(table);
  table.OpenTable();
  AppendResult result;
  std::string line;
  int lineNumber = 0;
  while (nextLine(line)) {
    platform::CheckSignals();
    ++lineNumber;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    RecordInput input;
    try {
      input = ParseRecordLine(line, table);
    } catch (const InputError& e) {
      result.BadLine = lineNumber;
      result.Problem = e.what();
      break;
    }
    AppendRecordInput(input, table);
    ++result.Appended;
  }
  return result;
}

int Main(int argc, char** argv) {
  CLI::App app{
      "Looks into and writes dBASE tables (.DBF, with their .DBT memo files) through the table "
      "engine of catalog.",
      "dbftool"};
  app.footer(kExitStatusText);
  app.require_subcommand(1, 1);

  const std::string tableHelp =
      "the table: a path without extension (a trailing .dbf in any case is dropped)";
  std::string table;

  CLI::App* info = app.add_subcommand("info", "Shows the header and the fields of a table.");
  info->add_option("TABLE", table, tableHelp)->required();
  info->footer(
      "Shows the version byte (hex), the date of the last update (the year byte counted from\n"
      "1900), the record count, the header and record lengths, then one line per field: its\n"
      "number, name, type, width and decimals.");

  CLI::App* dump = app.add_subcommand("dump", "Writes every record as one JSON object per line.");
  dump->add_option("TABLE", table, tableHelp)->required();
  bool noMemos = false;
  dump->add_flag("--no-memos", noMemos,
                 "do not open the memo file (it may be missing): memo fields show their block "
                 "numbers only");
  dump->footer(
      "Writes every record, deleted ones included, in file order, one JSON object a line:\n"
      "  {\"recno\": 1, \"deleted\": false, \"fields\": {\"NAME\": \"raw text\", ...},\n"
      "   \"memos\": {\"NOTE\": \"text\"}}\n"
      "A field's text is its bytes as stored, blanks kept. \"memos\" holds each memo field whose\n"
      "record has a memo: its text whole, each hard line end (CR LF) a newline, lines of any\n"
      "length as they are, a word wrap of another editor joined as that editor shows it. Code\n"
      "page 437 is shown as UTF-8. With --no-memos the memo file is not read, so a table whose\n"
      "memo file is missing dumps too: memo fields show their block numbers.");

  bool memo83 = false;
  std::vector<std::string> fieldTexts;
  CLI::App* create = app.add_subcommand("create", "Creates an empty table.");
  create->add_option("TABLE", table, tableHelp)->required();
  create->add_flag("--memo83", memo83, "a memo file in the first block format (version 83h)");
  create
      ->add_option("FIELD", fieldTexts,
                   "NAME:TYPE[:WIDTH[:DECIMALS]], in field order; NAME has 1 to 10 characters")
      ->required();
  create->footer(
      "TYPE is C (character), N or F (numeric), which need a WIDTH of 1 to 255 and may have\n"
      "DECIMALS below it, or D (date), L (logical), M (memo), whose widths are 8, 1 and 10.\n"
      "At most 2046 fields, and a record (1 + the widths) of at most 65534 bytes: the engine\n"
      "opens no larger table. An existing table of that name is replaced. Only the file's own\n"
      "name is upper-cased (d/t gives d/T.DBF), the directories keep their spelling. A table\n"
      "with a memo field gets a memo file (.DBT) in the second block format (version 8Bh), or with "
      "--memo83 in the first (83h).\n"
      "Example: dbftool create sales NAME:C:20 PRICE:N:8:2 DAY:D PAID:L NOTE:M");

  CLI::App* append =
      app.add_subcommand("append", "Appends records read from standard input as JSON lines.");
  append->add_option("TABLE", table, tableHelp)->required();
  append->footer(
      "Reads one JSON object a line, in the form that dump writes, and appends each record as\n"
      "it comes: \"recno\" is ignored, a missing field is blank, \"deleted\" and \"memos\" may\n"
      "be left out, and the value of a memo field under \"fields\" is ignored (the memo comes\n"
      "from \"memos\"). Texts are UTF-8, stored in code page 437 (a character that it lacks\n"
      "becomes ?); a text longer than its field is cut as the engine cuts it (C, D, L keep\n"
      "their start, the other types their end). A memo text is stored as it is, each newline\n"
      "as CR LF, and dump gives it back exactly; it cannot hold the character U+001A (1Ah, the\n"
      "end of a memo's text) nor be longer than 16,776,695 bytes. Blank lines are\n"
      "skipped. At the first line that is no record for the table the append stops with\n"
      "run-time error 65 (exit status 65), naming the line; the records before it stay.");

  bool repair = false;
  CLI::App* check = app.add_subcommand(
      "check", "Reports every inconsistency of a table and its memo file, one line each.");
  check->add_option("TABLE", table, tableHelp)->required();
  check->add_flag("--repair", repair,
                  "mend what can be mended without guessing, with the table held alone");
  check->footer(
      "Reads the table file and its memo file byte by byte and writes one line per problem,\n"
      "\"FILE: WHERE: WHAT\" (\"warning:\" before WHAT for content that is read anyway, such\n"
      "as text in a numeric field), then a summary line. --repair mends the record count, the\n"
      "end mark, a torn last record (cut off) and the memo file's free space (built anew from\n"
      "the blocks that no record uses), says what it changed, one line each, and checks again.\n"
      "Exit status: 0 clean, 1 problems found (after --repair: left), else a run-time error.");

  std::string pauseAt;
  CLI::App* pack = app.add_subcommand(
      "pack", "Removes the deleted records and writes the memo file anew without unused blocks.");
  pack->add_option("TABLE", table, tableHelp)->required();
  pack->add_option("--pause-at", pauseAt)->group("");  // for the crash tests
  pack->footer(
      "Writes the new table and memo files beside the old ones and renames them into place, so\n"
      "that a crash leaves the old table or the new one whole (the next dbftool command finishes\n"
      "an interrupted pack). The table is held alone meanwhile. A damaged table is not packed:\n"
      "the problems are listed and the exit status is 1.");

  CLI::App* browse = AddBrowseCommand(app, table, tableHelp);

  std::vector<FieldSpec> fields;
  try {
    app.parse(argc, argv);
    if (create->parsed()) {
      try {
        for (const std::string& text : fieldTexts) fields.push_back(ParseFieldSpec(text));
        CheckFieldList(fields);
      } catch (const std::invalid_argument& e) {
        throw CLI::ValidationError("FIELD", e.what());
      }
    }
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  platform::StartRuntime("dbftool");
  if (browse->parsed()) StartBrowseScreen();  // the terminal is given back last
  engine::StartDateModule();
  engine::StartDiskFileModule();
  platform::InstallExitProcedure(CloseWorkingTable);
  if (!create->parsed()) RecoverInterruptedPack(TableName(table), std::cerr);

  int status = 0;
  if (info->parsed()) {
    Info(table, std::cout);
  } else if (dump->parsed()) {
    Dump(table, std::cout, noMemos);
  } else if (create->parsed()) {
    Create(table, fields, memo83);
  } else if (append->parsed()) {
    AppendResult result = Append(table, ReadInputLine);
    if (result.BadLine != 0) MalformedInput(result);
  } else if (check->parsed()) {
    status = Check(TableName(table), repair, std::cout);
  } else if (pack->parsed()) {
    status = Pack(TableName(table), pauseAt, std::cout);
  } else if (browse->parsed()) {
    RunBrowse(table);
  }
  std::cout.flush();
  platform::CheckSignals();  // one that interrupted the output ends the program as a signal
  // Output that did not all reach its file (a full disk, a closed pipe) is no success.
  if (!std::cout) platform::RunError(platform::dos::kDiskWriteError, "standard output");
  platform::Halt(status);
}

}  // namespace dbftool
