/*
 * Opens the files of a table, checks them for damage and gathers what it finds, with the figures
 * needed to mend them. OpenTableFiles fills a TableFiles with handles and names, ScanTable reads
 * through them into a TableScan, and CloseTableFiles ends the use. The scan goes from header to
 * descriptors to records to memo file, and each stage leaves in the TableScan what the next one
 * needs: the field layout, then the memo references, then the owner of each memo block. A stage
 * whose basis cannot be used ends the scan early. Damage becomes a Finding through the Reporter,
 * while a failing file operation goes to platform::RunError.
 */
#include "dbftool/table_scan.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <span>

#include "dbftool/fpt_scan.h"
#include "dbftool/table_encoding.h"
#include "engine/base/byte_coding.h"
#include "engine/convert/dates.h"
#include "engine/convert/strings.h"
#include "engine/memo/memo_file.h"
#include "engine/table/dbase7_fields.h"
#include "engine/table/dbase7_header.h"
#include "engine/table/name_as_typed.h"
#include "engine/table/pack_recovery.h"
#include "engine/table/table_format.h"
#include "platform/clock.h"
#include "platform/dos_errors.h"
#include "platform/error_notes.h"
#include "platform/names.h"
#include "platform/runtime.h"

namespace dbftool {
namespace {

namespace format = engine::table_format;
constexpr uint8_t kEndMark = format::kEndMark;
// About 1 MiB of records is read at a time, so memory use does not grow with the table.
constexpr std::size_t kRecordChunk = 1 << 20;
// Lines of one kind beyond this many are summed up in one line.
constexpr int kLinesPerKind = 50;
// The largest signed 32-bit number. It bounds the block numbers taken from text references and
// also the count of memo blocks, and with that the size of BlockOwner.
constexpr int64_t kMaxBlockNumber = 0x7FFFFFFF;

// At least two digits, more when the value needs them: 26 gives 1Ah.
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02Xh", value);
  return text;
}

// Goes through the table text of the running command, so SetTableText has to come first; before
// that the bytes are shown as code page 437.
std::string Quoted(const std::string& bytes) {
  return "\"" + CurrentTableText().ForMessage(bytes) + "\"";
}

// Takes off blanks only. Zero bytes and tabs stay, so a field filled with them does not count as
// empty in the checks below.
std::string Trim(const std::string& s) {
  std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  std::size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

// An empty text gives false, so callers that accept blank fields test for emptiness themselves.
bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts an optional sign, digits and at most one point, with at least one digit. With
// `floating`, "12.5E-3" passes: at the E a digit has been seen, the minus is skipped and "3" is
// all digits. Without it the same text fails at the E. "." fails for want of a digit, and "5."
// passes.
bool IsNumberText(const std::string& text, bool floating) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else if (floating && (c == 'e' || c == 'E') && digits) {
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '-' || text[j] == '+')) ++j;
      return j < text.size() && AllDigits(text.substr(j));
    } else {
      return false;
    }
  }
  return digits;
}

// A date as the engine reads it; eight zeros are how several writers leave a date empty.
bool IsDateText(const std::string& text) {
  return text == "00000000" || engine::IsRecordDate(text);
}

// The letters of the FoxPro family's fields besides C, N, F, D, L, M ('0' is _NullFlags).
constexpr const char* kFoxProTypes = "C, N, F, D, L, M, G, P";
constexpr const char* kVisualTypes = "C, N, F, D, L, M, G, P, I, B, Y, T, V, Q, W";

// Holds just the letters that the switch in ScanDescriptors has no case for. '0' is accepted here
// although the type lists shown in messages leave it out.
bool IsFoxProType(char type, bool visual) {
  const std::string letters = visual ? "GPIBYTVQW0" : "GP0";
  return letters.find(type) != std::string::npos;
}

// The width a FoxPro field of `type` must have (0: any), `dbase` the dBASE rule's.
int FoxProWidth(char type, bool visual, int dbase) {
  // Memo-like fields hold a 4-byte number in the visual versions and ten characters of text in the
  // others. For I, B, Y and T outside the visual versions no width is demanded, since
  // ScanDescriptors reports the type itself there.
  switch (type) {
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      return visual ? 4 : 10;
    case 'I':
      return visual ? 4 : 0;
    case 'B':
    case 'Y':
    case 'T':
      return visual ? 8 : 0;
    default:
      return dbase;
  }
}

// Both ends belong to the range, so callers pass the last block and not the one after it.
std::string BlockRange(int64_t first, int64_t last) {
  return first == last ? "block " + std::to_string(first)
                       : "blocks " + std::to_string(first) + " to " + std::to_string(last);
}

// Collects the findings, at most kLinesPerKind lines of each kind.
class Reporter {
 public:
  explicit Reporter(TableScan& scan) : scan_(scan) {}
  // Adds one summary line for each kind that ran over the limit, so the Findings are complete only
  // once the Reporter is gone. The summary copies the first line held back and so keeps its
  // Warning and Repairable marks. With 1000 lines of one kind, 50 stand in full and one says "950
  // more lines".
  ~Reporter() {
    for (const auto& [kind, extra] : extra_) {
      Finding f = extra.Sample;
      f.Where = "more";
      f.What = std::to_string(extra.Count) + " more lines like the above: " + kind;
      scan_.Findings.push_back(f);
    }
  }
  // A copy would write the summary lines a second time when it is destroyed.
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  void Add(const std::string& kind, const std::string& file, const std::string& where,
           const std::string& what, bool repairable = false, bool warning = false) {
    Finding f{file, where, what, warning, repairable};
    // Counted before the comparison, so the 50th line of a kind is still written and the 51st is
    // the first one held back.
    if (++counts_[kind] > kLinesPerKind) {
      Extra& e = extra_[kind];
      if (e.Count++ == 0) e.Sample = f;
      return;
    }
    scan_.Findings.push_back(std::move(f));
  }

 private:
  struct Extra {
    int64_t Count = 0;
    Finding Sample;
  };
  // Written to in the destructor too, so the TableScan must outlive the Reporter.
  TableScan& scan_;
  std::map<std::string, int64_t> counts_;
  std::map<std::string, Extra> extra_;
};

// Reads the field descriptors into scan.Fields, reports what is wrong with them, and decides
// whether the records can be cut into fields. Expects the lengths and the version from the header
// to be in `scan` already.
void ScanDescriptors(const TableFiles& files, TableScan& scan, Reporter& report) {
  const std::string& file = files.DbfName;
  // Capped at the file size because ScanTable lets a header length that reaches past the end of
  // the file come this far.
  int64_t headerEnd = std::min<int64_t>(scan.HeaderLength, scan.DbfSize);
  std::vector<uint8_t> header =
      ReadRange(files.Dbf, file, 0, static_cast<std::size_t>(std::max<int64_t>(headerEnd, 32)));
  // The descriptors end at the first 0Dh that stands where a descriptor would begin. The header
  // may hold more after the terminator (FoxPro-family writers leave 263 bytes, any writer may
  // pad): that room holds no field and is no damage. Descriptors that the file does not hold
  // whole are not read.
  const format::VersionFacts* facts = format::FindVersion(scan.Version);
  // A version that is not known has been reported by ScanTable; its descriptors are still read, as
  // the 32-byte form, so that the scan can say more about the file.
  const format::DescriptorForm form =
      facts == nullptr
          ? format::DescriptorForm::k32
          : format::DescriptorFormOf(*facts, header, scan.HeaderLength, scan.RecordLength);
  scan.Dbase7 = form == format::DescriptorForm::k48;
  format::DescriptorWalk walk = format::WalkDescriptors(header, scan.HeaderLength, form);
  // Has to come before the loop below, which takes the widths from `walk` for the field offsets
  // and for the sum compared with the record length.
  format::WidenCharacterFields(walk, scan.RecordLength);
  if (scan.Dbase7 && walk.Terminator >= 0) {
    // dBASE 7 keeps its field properties after the terminator, within the header length.
    const engine::dbase7::FieldProperties properties = engine::dbase7::ReadFieldProperties(
        header, static_cast<std::size_t>(walk.Terminator) + 1, scan.HeaderLength);
    if (!properties.Damage.empty()) {
      report.Add("field properties", file, "header", properties.Damage);
    }
  }
  if (walk.Terminator < 0) {
    // Checked only without a terminator, because a header that has one may hold padding after it.
    // Two fields need 33 + 2 * 32 = 97 bytes; a length of 100 leaves (100 - 33) % 32 = 3 and is
    // reported.
    if (!scan.Dbase7 && scan.HeaderLength >= format::kMinHeaderLength &&
        (scan.HeaderLength - format::kMinHeaderLength) % format::kLayout32.Size != 0) {
      report.Add("header length", file, "header",
                 "header length " + std::to_string(scan.HeaderLength) +
                     " is not 33 + 32 bytes for each field");
    }
    // When the header reaches past the end of the file, ScanTable has already said so, and a
    // missing terminator would be the same damage told twice.
    if (scan.HeaderLength <= scan.DbfSize) {
      report.Add("terminator", file, "header",
                 "no descriptor terminator 0Dh before the end of the header (byte " +
                     std::to_string(scan.HeaderLength) + ")");
    }
  }

  std::set<std::string> names;
  // Byte 0 of a record is its deletion flag, so the first field starts at 1. Widths of 10 and 8
  // give the offsets 1 and 11 and a needed length of 19.
  int offset = 1;
  const bool foxPro = engine::IsFoxProVersion(scan.Version);
  const bool visual = engine::IsVisualFoxPro(scan.Version);
  std::vector<std::array<uint8_t, 32>> raw;
  for (std::size_t i = 0; i < walk.Fields.size(); ++i) {
    const format::Descriptor& d = walk.Fields[i];
    // FoxProRecord works out its layout from the raw descriptors, so each one is kept whole beside
    // the parsed form, in the same order.
    if (foxPro) {
      const std::size_t at = format::kLayout32.FirstAt + i * format::kLayout32.Size;
      raw.emplace_back();
      std::copy_n(header.begin() + static_cast<std::ptrdiff_t>(at), raw.back().size(),
                  raw.back().begin());
    }
    ScannedField field;
    field.Name = d.Name;
    field.Type = d.Type;
    field.Width = d.Width;
    field.Decimals = d.Decimals;
    field.Offset = offset;
    offset += field.Width;
    std::string where = "field " + std::to_string(i + 1) +
                        (field.Name.empty() ? std::string() : " (" + Quoted(field.Name) + ")");
    if (Trim(field.Name).empty()) {
      // Names are compared in upper case, so two that differ only in case count as the same.
      report.Add("field name", file, where, "the field has no name");
    } else if (!names.insert(engine::UpperCase(field.Name)).second) {
      report.Add("field name", file, where, "the name is given to an earlier field too");
    }
    const bool binary = scan.Dbase7 && engine::dbase7::IsBinaryType(field.Type);
    // The width that the type prescribes, 0 where it prescribes none. The dBASE 7 binary types are
    // asked first, and for a FoxPro table the result is only what FoxProWidth falls back on.
    int wanted = binary              ? engine::dbase7::BinaryWidth(field.Type)
                 : field.Type == 'D' ? 8
                 : field.Type == 'L' ? 1
                 : field.Type == 'M' ? 10
                                     : 0;
    if (foxPro) wanted = FoxProWidth(field.Type, visual, wanted);
    // Width 0 has its own line, so the comparison with the wanted width is skipped for it.
    if (field.Width == 0) {
      report.Add("field width", file, where, "width 0");
    } else if (wanted != 0 && field.Width != wanted) {
      report.Add("field width", file, where,
                 std::string("a field of type ") + field.Type + " is " + std::to_string(wanted) +
                     " wide, not " + std::to_string(field.Width));
    }
    switch (field.Type) {
      case 'C':
      case 'D':
      case 'L':
        break;
      case 'M':
        if (foxPro) break;  // its .FPT is looked at with the records
        if (!files.MemoExpected) {
          report.Add("memo field", file, where,
                     "a memo field in a table of version " + Hex(scan.Version) +
                         ", which has no memo file");
        }
        break;
      case 'N':
      case 'F':
        // The decimal point takes a column too: a width of 5 has room for 4 decimals, as in
        // ".1234", but not for 5.
        if (field.Decimals > 0 && field.Decimals >= field.Width) {
          report.Add("field decimals", file, where,
                     std::to_string(field.Decimals) + " decimals do not fit a width of " +
                         std::to_string(field.Width));
        }
        break;
      default:
        // A type not known is only a warning, since its width still gives its place in the record
        // and its bytes can be shown.
        if (foxPro && IsFoxProType(field.Type, visual)) break;
        if (binary) break;  // any bytes are a value (all zeros: none)
        report.Add("field type", file, where,
                   "type " + Hex(static_cast<uint8_t>(field.Type)) + " is none of " +
                       (foxPro ? std::string(visual ? kVisualTypes : kFoxProTypes)
                               : std::string("C, N, F, D, L, M")) +
                       ": shown as its bytes",
                   false, true);
    }
    // Fields with findings are kept as well: MemoReference::Field is an index into this list, and
    // the offsets of later fields count their widths.
    scan.Fields.push_back(field);
  }
  if (foxPro) {
    // Once scan.FoxPro is set, ScanRecords and ScanTable take the FoxPro path. The layout is kept
    // even when it has a problem to report.
    auto layout = std::make_shared<engine::FoxProRecord>(scan.Version, raw);
    if (!layout->Problem().empty()) report.Add("field layout", file, "header", layout->Problem());
    scan.FoxPro = std::move(layout);
  }
  int needed = offset;
  if (needed != scan.RecordLength) {
    report.Add("record length", file, "header",
               "record length " + std::to_string(scan.RecordLength) + ", the fields need " +
                   std::to_string(needed) + " (1 + their widths)");
  }
  // A record longer than its fields can still be cut up, as no field reaches past its end. With 19
  // bytes needed, a record length of 20 is reported but read, while one of 18 leaves only the
  // deletion flags to be checked.
  scan.FieldsUsable = needed <= scan.RecordLength;
}

// Checks the text of one field by its type. Text that does not suit its type is a warning, but a
// memo reference that is no block number is a problem, because the memo cannot be found. `index`
// is the field's place in scan.Fields.
void CheckFieldText(const ScannedField& field, int index, const std::string& text, int64_t record,
                    bool deleted, const TableFiles& files, TableScan& scan, Reporter& report) {
  std::string where = "record " + std::to_string(record) + ", field " + Quoted(field.Name);
  std::string trimmed = Trim(text);
  switch (field.Type) {
    case 'N':
    case 'F':
      // A blank field is an empty value and not an error. Only an F field may have an exponent.
      if (!trimmed.empty() && !IsNumberText(trimmed, field.Type == 'F')) {
        report.Add("no number", files.DbfName, where, Quoted(text) + " is no number", false, true);
      }
      break;
    case 'D':
      if (!trimmed.empty() && !IsDateText(text)) {
        report.Add("no date", files.DbfName, where, Quoted(text) + " is no date (YYYYMMDD)", false,
                   true);
      }
      break;
    case 'L':
      // A logical field of another width has been reported with its descriptor, so it is not
      // reported again for each record.
      if (text.size() == 1 && std::string("TtFfYyNn? ").find(text[0]) == std::string::npos) {
        report.Add("no logical", files.DbfName, where,
                   Quoted(text) + " is none of T, F, Y, N, ? or blank", false, true);
      }
      break;
    case 'M': {
      if (trimmed.empty()) break;
      // The order matters: digits only and at most ten of them is what keeps std::stoll from
      // throwing. Ten digits can still reach 9999999999, hence the last comparison.
      if (!AllDigits(trimmed) || trimmed.size() > 10 || std::stoll(trimmed) > kMaxBlockNumber) {
        report.Add("memo reference", files.DbfName, where, Quoted(text) + " is no block number");
        break;
      }
      int64_t block = std::stoll(trimmed);
      // Block 0 is the header of the memo file, so the number 0 stands for no memo.
      if (block == 0) break;
      // Kept for ScanMemoFile, which runs after the last record and works out how many blocks the
      // memo takes. Memos of deleted records are kept too, so their blocks count as used.
      MemoReference ref;
      ref.Record = record;
      ref.Field = index;
      ref.Block = block;
      ref.Deleted = deleted;
      scan.Memos.push_back(ref);
      break;
    }
    default: {
      // Whether the bytes are text depends on the table's code page, so the table text must be set
      // before the scan.
      const std::string problem = CurrentTableText().Problem(text);
      if (!problem.empty()) {
        report.Add("code page", files.DbfName, where, Quoted(text) + ": " + problem, false, true);
      }
      break;
    }
  }
}

// The fields of a FoxPro record by their kind: a value its bytes do not stand for, the texts of
// text-like fields as in dBASE tables, and the memos it links (for the .FPT's scan).
void CheckFoxProRecord(std::span<const uint8_t> record, int64_t number, bool deleted,
                       const TableFiles& files, TableScan& scan, Reporter& report) {
  const engine::FoxProRecord& layout = *scan.FoxPro;
  for (std::size_t i = 0; i < layout.Fields().size(); ++i) {
    const engine::FoxProField& f = layout.Fields()[i];
    const engine::FoxProRecord::Value v = layout.Get(record, i);
    // A null value has no content to check, whatever bytes the field holds.
    if (v.Is == engine::FoxProRecord::Value::kNull) continue;
    const std::string where = "record " + std::to_string(number) + ", field " + Quoted(f.Name);
    if (v.Is == engine::FoxProRecord::Value::kInvalid) {
      report.Add("no value", files.DbfName, where,
                 std::string("type ") + f.Facts.Type + ": " + v.Text + " (read as empty)", true);
      continue;
    }
    if (f.IsMemo()) {
      const uint32_t block = layout.MemoBlock(record, i);
      const std::string trimmed = Trim(v.Text);
      // A reference kept as text that is not blank and yet gives block 0 is reported. In a binary
      // field 0 just means that there is no memo.
      if (block == 0 && !trimmed.empty() && !f.BinaryCoded) {
        report.Add("memo reference", files.DbfName, where, Quoted(v.Text) + " is no block number");
      }
      // Gathered here and handed to ScanFptFile by ScanTable when the records are done.
      if (block != 0) scan.FptMemos.push_back({number, f.Name, block});
      continue;
    }
    if (f.BinaryCoded || f.Facts.VarLength()) continue;
    // Dresses the FoxPro field as a ScannedField so that the dBASE text checks serve for it too.
    // Memo fields have left the loop by now.
    ScannedField text;
    text.Name = f.Name;
    text.Type = f.Facts.Type;
    text.Width = f.Width;
    text.Offset = f.Offset;
    CheckFieldText(text, static_cast<int>(i), v.Text, number, deleted, files, scan, report);
  }
}

// ScanTable must have made sure that the record length is not 0 and that the header ends within
// the file; the divisions and the read positions here rely on it.
void ScanRecords(const TableFiles& files, TableScan& scan, Reporter& report) {
  const std::string& file = files.DbfName;
  int64_t data = scan.DbfSize - scan.HeaderLength;
  // The file size decides how many records there are, not the count in the header. A header of 97,
  // records of 20 and a file of 298 bytes leave 201 bytes of data: 10 records and a rest of 1, the
  // end mark at byte 297, which is DataEnd.
  scan.Records = data / scan.RecordLength;
  int64_t rest = data % scan.RecordLength;
  scan.DataEnd = scan.HeaderLength + scan.Records * scan.RecordLength;
  if (scan.HeaderCount != scan.Records) {
    scan.CountWrong = true;
    report.Add("count", file, "header",
               "the header counts " + std::to_string(scan.HeaderCount) +
                   " records, the file holds " + std::to_string(scan.Records),
               true);
  }
  std::string endWhere = "byte " + std::to_string(scan.DataEnd);
  if (rest == 0 && engine::IsFoxProVersion(scan.Version)) {
    // python3-dbf ends its FoxPro tables so; every reader reads them to their last record.
    scan.TailWrong = true;
    report.Add("end mark", file, endWhere,
               "no end mark 1Ah after the last record (other FoxPro writers leave none too)", true,
               true);
  } else if (rest == 0) {
    scan.TailWrong = true;
    report.Add("end mark", file, endWhere, "no end mark 1Ah after the last record", true);
  } else {
    std::vector<uint8_t> tail = ReadRange(files.Dbf, file, static_cast<uint64_t>(scan.DataEnd),
                                          static_cast<std::size_t>(rest));
    // A single byte that is the end mark is the sound ending and falls through both branches
    // without a finding.
    if (rest == 1 && tail[0] != kEndMark) {
      scan.TailWrong = true;
      report.Add("end mark", file, endWhere,
                 Hex(tail[0]) + " after the last record, not the end mark 1Ah", true);
    } else if (rest > 1) {
      scan.TailWrong = true;
      // An end mark after a torn record is not part of it: a rest of 8 bytes whose last is 1Ah
      // makes 7 bytes of record.
      int64_t torn = tail.back() == kEndMark ? rest - 1 : rest;
      report.Add("torn record", file, endWhere,
                 "torn record " + std::to_string(scan.Records + 1) + ": " + std::to_string(torn) +
                     " of " + std::to_string(scan.RecordLength) + " bytes" +
                     (torn < rest ? ", then the end mark" : ", no end mark"),
                 true);
    }
  }

  // Record lengths come from a 16-bit number, so a chunk holds at least 16 records.
  std::size_t perChunk = std::max<std::size_t>(1, kRecordChunk / scan.RecordLength);
  for (int64_t first = 1; first <= scan.Records; first += static_cast<int64_t>(perChunk)) {
    // Asked once for each chunk, so that a scan of a large table need not run to its end before a
    // signal is heeded.
    platform::CheckSignals();
    int64_t n = std::min<int64_t>(static_cast<int64_t>(perChunk), scan.Records - first + 1);
    std::vector<uint8_t> chunk = ReadRange(
        files.Dbf, file, static_cast<uint64_t>(scan.HeaderLength + (first - 1) * scan.RecordLength),
        static_cast<std::size_t>(n * scan.RecordLength));
    for (int64_t k = 0; k < n; ++k) {
      int64_t record = first + k;
      const uint8_t* r = chunk.data() + k * scan.RecordLength;
      std::string where = "record " + std::to_string(record);
      bool deleted = r[0] == '*';
      if (deleted) ++scan.Deleted;
      // The scan goes on behind a misplaced end mark, since the records were counted from the file
      // size, and this record's fields are still checked.
      if (r[0] == kEndMark) {
        report.Add("misplaced end mark", file, where,
                   "the end mark 1Ah stands in place of the deletion flag (byte " +
                       std::to_string(scan.HeaderLength + (record - 1) * scan.RecordLength) + ")");
      } else if (r[0] != ' ' && !deleted) {
        report.Add("deletion flag", file, where,
                   "deletion flag " + Hex(r[0]) + " is neither blank nor *");
      }
      // The deletion flags have been looked at by now. They need only the record length, not the
      // field layout.
      if (!scan.FieldsUsable) continue;
      if (scan.FoxPro) {
        CheckFoxProRecord(std::span<const uint8_t>(r, scan.RecordLength), record, deleted, files,
                          scan, report);
        continue;
      }
      for (std::size_t i = 0; i < scan.Fields.size(); ++i) {
        const ScannedField& f = scan.Fields[i];
        // Stays inside the record because FieldsUsable says that the last field ends within the
        // record length.
        std::string text(reinterpret_cast<const char*>(r + f.Offset),
                         static_cast<std::size_t>(f.Width));
        CheckFieldText(f, static_cast<int>(i), text, record, deleted, files, scan, report);
      }
    }
  }
}

// Gives a full block even where the file ends inside it, with `fill` for the bytes not there. The
// memo scan fills with the end mark, the other callers with 0. MemoBlockSize must not be 0, or
// every block would be read from the start of the file.
std::vector<uint8_t> ReadBlock(const TableFiles& files, int64_t block, uint8_t fill) {
  return ReadRange(files.Dbt, files.DbtName, static_cast<uint64_t>(block * files.MemoBlockSize),
                   static_cast<std::size_t>(files.MemoBlockSize), fill);
}

// 8Bh: walks the free list from the header, marking its runs.
void ScanFreeList(const TableFiles& files, TableScan& scan, Reporter& report) {
  const std::string& file = files.DbtName;
  int64_t end = scan.MemoBlocks;
  // The list ends with a link equal to the number of blocks in the file, so a head that already
  // has this value means an empty list.
  int64_t cur = scan.MemoHead;
  std::string from = "header";
  std::set<int64_t> starts;
  for (int64_t runs = 0; cur != end; ++runs) {
    // `from` is taken by reference and names the place whose link or length is wrong: the header
    // first, then the run being walked.
    auto damaged = [&](const std::string& what) {
      scan.FreeListWrong = true;
      report.Add("free list", file, from, what, true);
    };
    if (runs > end) {  // cannot happen without a loop, which is caught below; a bound anyway
      damaged("the free list has more runs than the file has blocks");
      return;
    }
    if (cur < 1) {
      damaged("the free list links to block 0, the header");
      return;
    }
    if (cur > end) {
      damaged("the free list links to block " + std::to_string(cur) +
              ", past the end of the file (" + std::to_string(end) + " blocks)");
      return;
    }
    // Finds a link back to the first block of a run already walked. A link into the middle of one
    // is caught further down by the block owners.
    if (starts.count(cur) != 0) {
      damaged("the free list loops back to the run at block " + std::to_string(cur));
      return;
    }
    std::vector<uint8_t> b = ReadBlock(files, cur, 0);
    if (b[0] == 0xFF && b[1] == 0xFF) {
      scan.FreeTailFrom = cur;  // a memo written at the end before the list was moved past it
      return;
    }
    int64_t link = engine::U32At(b.data());
    int64_t length = engine::U32At(b.data() + 4);
    from = "free run at block " + std::to_string(cur);
    if (length == 0) {
      damaged("a free run of 0 blocks");
      return;
    }
    // The run is cut at the end of the file and the walk goes on, so its real blocks are still
    // marked and its link followed. With 100 blocks in the file, a run of 10 at block 95 is
    // reported and then counted as 5.
    if (cur + length > end) {
      damaged("the run of " + std::to_string(length) +
              " blocks reaches past the end of the file (" + std::to_string(end) + " blocks)");
      length = end - cur;
    }
    int64_t overlapped = 0;
    for (int64_t k = cur; k < cur + length; ++k) {
      // A negative owner is the first block of the run that holds the block. Blocks of an earlier
      // run keep their owner and the rest get this one's, so after an overlap at most the blocks
      // of later runs stay unmarked.
      int64_t& owner = scan.BlockOwner[static_cast<std::size_t>(k)];
      if (owner < 0 && overlapped == 0) overlapped = -owner;
      if (owner == 0) owner = -cur;
    }
    if (overlapped != 0) {
      damaged("the run overlaps the free run at block " + std::to_string(overlapped));
      return;
    }
    starts.insert(cur);
    cur = link;
  }
}

// The blocks of the memo at `block` and whether it is readable, per format.
void ScanMemo(const TableFiles& files, TableScan& scan, MemoReference& ref, Reporter& report) {
  const std::string& file = files.DbtName;
  const ScannedField& field = scan.Fields[static_cast<std::size_t>(ref.Field)];
  std::string where = "record " + std::to_string(ref.Record) + ", field " + Quoted(field.Name);
  std::string blockText = "block " + std::to_string(ref.Block);
  int64_t end = scan.MemoBlocks;
  // Blocks count from 0, so a file of 10 blocks ends with block 9. Returning here also keeps the
  // index into BlockOwner below within its range.
  if (ref.Block >= end) {
    report.Add(
        "memo past end", files.DbfName, where,
        blockText + " lies past the end of the memo file (" + std::to_string(end) + " blocks)");
    return;
  }
  int64_t blocks = 0;
  std::vector<uint8_t> b = ReadBlock(files, ref.Block, kEndMark);
  if (scan.MemoSecond) {
    if (b[0] != 0xFF || b[1] != 0xFF) {
      report.Add("no memo start", files.DbfName, where,
                 blockText + " does not start a memo (no FFh FFh)");
    } else {
      uint32_t length = engine::U32At(b.data() + 4);
      unsigned offset = engine::U16At(b.data() + 2);
      // The text starts after the 8 bytes of the memo's own header and must lie within the length,
      // which is counted from the same start. A wrong offset is reported, but the length still
      // tells which blocks the memo takes.
      if (offset < 8 || offset > length) {
        report.Add("memo header", file, "block " + std::to_string(ref.Block),
                   "memo of " + where + ": text offset " + std::to_string(offset) +
                       " does not fit its length " + std::to_string(length));
      }
      blocks = BlocksOfLength(length, files.MemoBlockSize);
      if (ref.Block + blocks > end) {
        report.Add("memo past end", file, "block " + std::to_string(ref.Block),
                   "the memo of " + where + " (" + std::to_string(length) +
                       " bytes) runs past the end of the file");
        // 0 marks a memo that could not be read; KeepDamagedMemo looks for that value.
        blocks = 0;
      }
    }
  } else {
    // The first format stores no length, so the memo is followed block by block up to its end
    // mark. The block that holds the mark counts as one of its blocks.
    for (int64_t k = ref.Block; k < end; ++k) {
      if (k != ref.Block) b = ReadBlock(files, k, kEndMark);
      // Only the bytes the file holds: the fill of a short last block is no end mark.
      int64_t held = std::min<int64_t>(files.MemoBlockSize, scan.DbtSize - k * files.MemoBlockSize);
      ++blocks;
      if (std::find(b.begin(), b.begin() + held, kEndMark) != b.begin() + held) break;
      if (k + 1 == end) {
        report.Add("memo end", file, "block " + std::to_string(ref.Block),
                   "the memo of " + where + " has no end mark 1Ah before the end of the file");
        blocks = 0;
      }
    }
    // In this format MemoHead is the next block to be written. A memo at block 5 with 3 blocks
    // ends before block 8; with a next free block of 7 its last block would be written over.
    if (blocks > 0 && ref.Block + blocks > scan.MemoHead) {
      scan.NextFreeWrong = true;
      report.Add("memo in free space", files.DbfName, where,
                 BlockRange(ref.Block, ref.Block + blocks - 1) +
                     " lie at or past the memo file's next free block " +
                     std::to_string(scan.MemoHead) + ", where the next memo is written",
                 true);
    }
  }
  ref.Blocks = blocks;
  // A memo that cannot be read keeps its first block: nothing is handed out over it.
  int64_t span = std::max<int64_t>(blocks, 1);
  // Only the first other record and the first free run met are named, one line each, however many
  // blocks are affected.
  int64_t sharedWith = 0, freeRun = 0;
  for (int64_t k = ref.Block; k < ref.Block + span; ++k) {
    int64_t& owner = scan.BlockOwner[static_cast<std::size_t>(k)];
    if (owner > 0 && owner != ref.Record && sharedWith == 0) sharedWith = owner;
    if (owner < 0 && freeRun == 0) freeRun = -owner;
    // The first record to claim a block keeps it, but a free run gives way to a record, so that
    // the block counts as used when the free space is mended.
    if (owner <= 0) owner = ref.Record;
  }
  if (sharedWith != 0) {
    report.Add("shared memo", files.DbfName, where,
               "its memo at " + blockText + " shares blocks with the memo of record " +
                   std::to_string(sharedWith));
  }
  if (freeRun != 0) {
    scan.FreeListWrong = true;
    report.Add(
        "memo in free run", files.DbfName, where,
        "its memo at " + blockText + " lies in the free run at block " + std::to_string(freeRun),
        true);
  }
}

// 8Bh: a memo that a record links but whose own block header is damaged (no memo start, or a
// length past the end of the file) has no length to go by. Its blocks are kept for it: from its
// first block on, every block that no other memo uses and that does not start a memo of its
// own, up to the end of the file; a free run that the list claims there loses those blocks (the
// list is built anew without them). So the free space mended never hands them out, and the
// memo's bytes stay as they are for whoever mends it.
void KeepDamagedMemo(const TableFiles& files, TableScan& scan, const MemoReference& ref,
                     Reporter& report) {
  // Memos that ScanMemo could measure need nothing more, and references outside the file have no
  // blocks to keep.
  if (ref.Blocks > 0 || ref.Block < 1 || ref.Block >= scan.MemoBlocks) return;
  int64_t freeRun = 0;
  // The first block is left out because ScanMemo has already given it to the record.
  for (int64_t k = ref.Block + 1; k < scan.MemoBlocks; ++k) {
    int64_t& owner = scan.BlockOwner[static_cast<std::size_t>(k)];
    if (owner > 0) break;
    std::vector<uint8_t> b = ReadBlock(files, k, 0);
    if (b[0] == 0xFF && b[1] == 0xFF) break;
    if (owner < 0 && freeRun == 0) freeRun = -owner;
    owner = ref.Record;
  }
  if (freeRun != 0) {
    scan.FreeListWrong = true;
    const ScannedField& field = scan.Fields[static_cast<std::size_t>(ref.Field)];
    report.Add("memo in free run", files.DbfName,
               "record " + std::to_string(ref.Record) + ", field " + Quoted(field.Name),
               "its damaged memo at block " + std::to_string(ref.Block) +
                   " reaches into the free run at block " + std::to_string(freeRun),
               true);
  }
}

void ScanMemoFile(const TableFiles& files, TableScan& scan, Reporter& report) {
  const std::string& file = files.DbtName;
  int rc = platform::FileLength(files.Dbt, scan.DbtSize);
  if (rc != platform::dos::kOk) platform::RunError(rc, file);
  // The first 4 bytes hold the block number that both formats begin with; without them there is
  // nothing to scan.
  if (scan.DbtSize < 4) {
    report.Add("memo header", file, "header",
               "a memo file of " + std::to_string(scan.DbtSize) + " bytes has no header");
    return;
  }
  // OpenTableFiles sets 0 when the header holds a block length that cannot be used. Going on would
  // divide by it.
  if (files.MemoBlockSize == 0) {
    report.Add("block length", file, "header",
               "block length " + std::to_string(files.HeaderBlockSize) + " is no multiple of " +
                   std::to_string(engine::kMinMemoBlockSize) + " up to " +
                   std::to_string(engine::kMaxMemoBlockSize) + ": the memos cannot be found");
    return;
  }
  // Rounded up, so a short last block counts: 1000 bytes in blocks of 512 make 2.
  scan.MemoBlocks = (scan.DbtSize + files.MemoBlockSize - 1) / files.MemoBlockSize;
  if (scan.MemoBlocks > kMaxBlockNumber) scan.MemoBlocks = kMaxBlockNumber;
  // One entry for each block: 0 while nobody has claimed it, the record number once a memo covers
  // it, and minus the first block of the run while it lies in a free run.
  scan.BlockOwner.assign(static_cast<std::size_t>(scan.MemoBlocks), 0);
  std::vector<uint8_t> header = ReadBlock(files, 0, 0);
  // The next free block in the first format, the first run of the free list in the second.
  scan.MemoHead = engine::U32At(header.data());
  if (scan.MemoSecond) {
    // Has to run before the memos are scanned, because ScanMemo tells a memo in a free run by the
    // negative owners set here.
    ScanFreeList(files, scan, report);
  } else {
    if (scan.MemoHead != scan.MemoBlocks) {
      scan.NextFreeWrong = true;
      report.Add("next free", file, "header",
                 "the next free block is " + std::to_string(scan.MemoHead) +
                     ", the file ends at block " + std::to_string(scan.MemoBlocks),
                 true);
    }
  }
  for (MemoReference& ref : scan.Memos) ScanMemo(files, scan, ref, report);
  if (scan.MemoSecond) {
    // A second pass, once the blocks of the readable memos are known. Done in one pass, a damaged
    // memo could take blocks that belong to a memo scanned after it.
    for (const MemoReference& ref : scan.Memos) KeepDamagedMemo(files, scan, ref, report);
  }

  int64_t used = 0;
  // Counts blocks and not memos, so a block shared by two records counts once.
  for (int64_t owner : scan.BlockOwner) used += owner > 0 ? 1 : 0;
  scan.NextFreeWanted = scan.MemoBlocks;
  for (const MemoReference& ref : scan.Memos) {
    // A reference past the end of the file pushes the value up as well: with 10 blocks and a
    // record that links block 15 it becomes at least 16, so a new memo does not land where that
    // record points.
    scan.NextFreeWanted =
        std::max(scan.NextFreeWanted, ref.Block + std::max<int64_t>(1, ref.Blocks));
  }
  if (scan.MemoSecond) {
    // When the free list ended at a memo written at the end of the file, the blocks from there on
    // are not counted as lost.
    int64_t lostEnd = scan.FreeTailFrom > 0 ? scan.FreeTailFrom : scan.MemoBlocks;
    // Starts at 1, since block 0 is the header and has no owner. Neighbouring lost blocks are put
    // together in one finding.
    for (int64_t k = 1; k < lostEnd; ++k) {
      if (scan.BlockOwner[static_cast<std::size_t>(k)] != 0) continue;
      int64_t last = k;
      while (last + 1 < lostEnd && scan.BlockOwner[static_cast<std::size_t>(last + 1)] == 0) {
        ++last;
      }
      scan.FreeListWrong = true;
      report.Add("lost blocks", file, BlockRange(k, last),
                 "neither used by a record nor in the free list", true);
      k = last;
    }
  } else {
    // Takes the header block and the used blocks from those before the next free one: with 10
    // blocks, a next free block of 10 and 7 used, 10 - 1 - 7 = 2 are unused. The lower bound of 0
    // is for used blocks that lie past the next free one.
    int64_t unused =
        std::max<int64_t>(0, std::min(scan.MemoBlocks, int64_t{scan.MemoHead}) - 1 - used);
    if (unused > 0) {
      report.Add("unused blocks", file, "memo file",
                 std::to_string(unused) +
                     " blocks are used by no record (the first block format never reuses space; "
                     "pack gives it back)",
                 false, true);
    }
  }
}

}  // namespace

int64_t BlocksOfLength(uint32_t length, int64_t blockSize) {
  // A length that fills its blocks exactly takes one more: with blocks of 512, 511 bytes make 1
  // block and 512 make 2. A length of 0 still takes 1.
  return static_cast<int64_t>(length) / blockSize + 1;
}

// Returns exactly `count` bytes; those past the end of the file hold `fill` and raise no error. A
// caller that must tell them apart has to compare with the file size, as ScanMemo does for its
// last block.
std::vector<uint8_t> ReadRange(platform::FileHandle handle, const std::string& name,
                               uint64_t offset, std::size_t count, uint8_t fill) {
  std::vector<uint8_t> bytes(count, fill);
  std::size_t got = 0;
  int rc = platform::ReadBytes(handle, offset, bytes.data(), count, got);
  if (rc != platform::dos::kOk) platform::RunError(rc, name);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), fill);
  return bytes;
}

void WriteRange(platform::FileHandle handle, const std::string& name, uint64_t offset,
                const std::vector<uint8_t>& bytes) {
  std::size_t put = 0;
  int rc = platform::WriteBytes(handle, offset, bytes.data(), bytes.size(), put);
  // A write that stops short without an error code is treated as a disk write error, so a
  // half-written range does not pass for success.
  if (rc == platform::dos::kOk && put < bytes.size()) rc = platform::dos::kDiskWriteError;
  if (rc != platform::dos::kOk) platform::RunError(rc, name);
}

// CloseTableFiles ignores what closing returns, so a failure to get written data to disk has to
// come out here.
void CommitFile(platform::FileHandle handle, const std::string& name) {
  if (platform::CommitHandle(handle) != 0) platform::RunError(platform::dos::kDiskWriteError, name);
}

namespace {

// Ends with the open's error about `name`; a refused open of a file that could be opened for
// reading says why it is read-only here, a sharing violation what the open wanted.
[[noreturn]] void OpenRefused(int rc, const std::string& name, uint8_t mode) {
  using namespace platform::open_mode;
  // After a refused open for writing, tries to open the same file for reading only. If that works,
  // the file is there and merely read-only, and the message can say so. The trial handle is closed
  // again at once.
  platform::FileHandle probe = 0;
  bool readable = rc == platform::dos::kAccessDenied && (mode & kAccessMask) != kRead &&
                  platform::OpenFile(name, static_cast<uint8_t>(kRead | kDenyNone), probe) ==
                      platform::dos::kOk;
  if (readable) (void)platform::CloseFile(probe);
  const bool memo = name.size() >= 4 && engine::UpperCase(name.substr(name.size() - 4)) == ".DBT";
  platform::ErrorSubject about(
      name, readable ? platform::kReadOnlyNote
            : rc == platform::dos::kSharingViolation
                ? platform::SharingViolationNote(memo ? "memo file" : "table", "this open", mode)
                : "");
  platform::RunError(rc);
}

// True when a pack holds the table file it set aside (past its commit point, until it has put the
// new one in place).
bool SetAsideByPack(const std::string& table) {
  platform::FileHandle old = 0;
  const std::string oldName = platform::ResolveName(table + ".DBF" + engine::kPackOldSuffix);
  int rc =
      platform::OpenFile(oldName, platform::open_mode::kRead | platform::open_mode::kDenyNone, old);
  if (rc == platform::dos::kOk) (void)platform::CloseFile(old);  // only looked at
  // Only a file that is held counts. One that opens, such as a leftover that no program holds,
  // gives false.
  return rc == platform::dos::kSharingViolation;
}

// True when the file is there (held by another program or not).
bool Present(const std::string& name) {
  platform::FileHandle handle = 0;
  int rc = platform::OpenFile(platform::ResolveName(name),
                              platform::open_mode::kRead | platform::open_mode::kDenyNone, handle);
  if (rc == platform::dos::kOk) (void)platform::CloseFile(handle);  // only looked at
  // Errors other than a file or path not found, such as a sharing violation or denied access,
  // still show that something is there.
  return rc != platform::dos::kFileNotFound && rc != platform::dos::kPathNotFound;
}

}  // namespace

// Returns with the table file open, or ends with the open's error. A missing memo file is not an
// error here: its handle stays 0 and its name is filled in, and ScanTable reports it where one is
// needed.
void OpenTableFiles(const std::string& table, uint8_t mode, TableFiles& files,
                    const std::string& extension) {
  files.Table = table;
  // While a pack holds the table (or has its file set aside), the open waits a little for the
  // pack to end, then answers 32; two that open at once both back off a random while, so that one
  // of them gets it.
  constexpr int kRounds = 200;
  std::minstd_rand jitter(std::random_device{}());
  int rc = platform::dos::kOk;
  for (int round = 0;; ++round) {
    files.DbfName = platform::ResolveName(table + ".DBF");
    rc = platform::OpenFile(files.DbfName, mode, files.Dbf);
    if (rc == platform::dos::kOk) {
      files.DbfName = platform::ResolveName(table + ".DBF");  // as it is spelled now
      break;
    }
    // A table file not found may be one that a pack is just replacing. SetAsideByPack sees a pack
    // still at work; Present sees the new file if it was put in place after the failed open. In
    // both cases another round is worth it.
    bool wait =
        rc == platform::dos::kSharingViolation ||
        (rc == platform::dos::kFileNotFound && (SetAsideByPack(table) || Present(table + ".DBF")));
    if (!wait) break;
    if (round + 1 == kRounds) {
      rc = platform::dos::kSharingViolation;
      break;
    }
    platform::PauseMilliseconds(1 + static_cast<unsigned>(jitter() % 8));
  }
  if (rc != platform::dos::kOk) {
    files.Dbf = 0;
    if (rc == platform::dos::kFileNotFound) files.DbfName = table + extension;  // as typed
    OpenRefused(rc, files.DbfName, mode);
  }
  std::vector<uint8_t> version = ReadRange(files.Dbf, files.DbfName, 0, 1);
  const format::VersionFacts* facts = format::FindVersion(version[0]);
  files.MemoExpected =
      facts != nullptr && format::Accepts(format::TableKinds::kFamily, version[0]) &&
      (facts->Memo == format::MemoKind::kDbtFirst || facts->Memo == format::MemoKind::kDbtSecond);
  if (engine::IsFoxProVersion(version[0])) {
    // Looked for with every FoxPro table, before it is known whether it has memo fields. ScanTable
    // complains about a missing one only if there are such fields.
    files.FptName = platform::ResolveName(table + ".FPT");
    rc = platform::OpenFile(files.FptName, mode, files.Fpt);
    if (rc == platform::dos::kFileNotFound) {
      files.Fpt = 0;
      // Named beside the table file as that is spelled on disk (t.fpt beside t.dbf).
      const std::size_t stem = files.DbfName.size() - 4;
      std::string fptExtension = files.DbfName.substr(stem);
      const char* fpt = ".FPT";
      // Copies the case letter by letter, leaving the dot: a table file ending in ".Dbf" gives
      // ".Fpt".
      for (std::size_t i = 1; i < 4; ++i) {
        const bool lower = fptExtension[i] >= 'a' && fptExtension[i] <= 'z';
        fptExtension[i] = lower ? static_cast<char>(fpt[i] - 'A' + 'a') : fpt[i];
      }
      files.FptName = files.DbfName.substr(0, stem) + fptExtension;
    } else if (rc != platform::dos::kOk) {
      files.Fpt = 0;
      OpenRefused(rc, files.FptName, mode);
    }
    return;
  }
  if (!files.MemoExpected) return;
  files.DbtName = platform::ResolveName(table + ".DBT");
  rc = platform::OpenFile(files.DbtName, mode, files.Dbt);
  if (rc == platform::dos::kFileNotFound) {
    files.Dbt = 0;
    // A missing memo file is named beside the table file as that is spelled on disk (t.dbt).
    const std::size_t stem = files.DbfName.size() - 4;
    files.DbtName =
        files.DbfName.substr(0, stem) + engine::MemoExtensionOf(files.DbfName.substr(stem));
  } else if (rc != platform::dos::kOk) {
    files.Dbt = 0;
    OpenRefused(rc, files.DbtName, mode);
  } else if (facts->Memo == format::MemoKind::kDbtSecond) {
    std::vector<uint8_t> sizeBytes =
        ReadRange(files.Dbt, files.DbtName, engine::kBlockSizeAt, 2, 0);
    files.HeaderBlockSize = engine::U16At(sizeBytes.data());
    // A block length of 0 in the header means the default size. One that is not allowed becomes 0
    // here, which ScanMemoFile takes as a sign to stop, while HeaderBlockSize keeps the number for
    // its message.
    files.MemoBlockSize = files.HeaderBlockSize == 0                       ? engine::kMemoBlockSize
                          : engine::IsMemoBlockSize(files.HeaderBlockSize) ? files.HeaderBlockSize
                                                                           : 0;
  }
}

// Handles of 0 are skipped and closed ones set to 0, so a second call does nothing.
void CloseTableFiles(TableFiles& files) {
  if (files.Fpt != 0) (void)platform::CloseFile(files.Fpt);  // only read
  files.Fpt = 0;
  if (files.Dbt != 0) (void)platform::CloseFile(files.Dbt);  // read or written and committed
  if (files.Dbf != 0) (void)platform::CloseFile(files.Dbf);
  files.Dbt = files.Dbf = 0;
}

// Counts lines and not cases of damage: past the limit of a kind, its summary line counts as one.
int TableScan::Problems() const {
  return static_cast<int>(
      std::count_if(Findings.begin(), Findings.end(), [](const Finding& f) { return !f.Warning; }));
}

int TableScan::Warnings() const {
  return static_cast<int>(Findings.size()) - Problems();
}

// A warning that could be mended, like the end mark missing from a FoxPro table, is not counted
// here.
int TableScan::RepairableProblems() const {
  return static_cast<int>(std::count_if(Findings.begin(), Findings.end(), [](const Finding& f) {
    return !f.Warning && f.Repairable;
  }));
}

void ScanTable(const TableFiles& files, TableScan& scan) {
  // Clears the results of an earlier scan, so the same TableScan can be used again after a repair.
  scan = TableScan{};
  // Declared before the first return, so its destructor adds the summary lines on whichever way
  // the function ends.
  Reporter report(scan);
  const std::string& file = files.DbfName;
  int rc = platform::FileLength(files.Dbf, scan.DbfSize);
  if (rc != platform::dos::kOk) platform::RunError(rc, file);
  if (scan.DbfSize < 32) {
    report.Add(
        "header", file, "header",
        "a file of " + std::to_string(scan.DbfSize) + " bytes is too short for a header (32)");
    return;
  }
  std::vector<uint8_t> header = ReadRange(files.Dbf, file, 0, format::kHeaderSize);
  scan.Version = header[format::kVersionAt];
  scan.HeaderCount = engine::U32At(header.data() + format::kRecordCountAt);
  scan.HeaderLength = engine::U16At(header.data() + format::kHeaderLengthAt);
  scan.RecordLength = engine::U16At(header.data() + format::kRecordLengthAt);
  // Not a reason to stop: the lengths in the header may still be good, and the descriptors and
  // records can be checked by them.
  if (!format::Accepts(format::TableKinds::kFamily, scan.Version)) {
    report.Add("version", file, "byte 0",
               "version " + Hex(scan.Version) + " is none of " +
                   format::AcceptedVersions(format::TableKinds::kFamily));
  }
  const format::VersionFacts* facts = format::FindVersion(scan.Version);
  // Decides which of the two memo layouts ScanMemoFile and ScanMemo go by.
  scan.MemoSecond = facts != nullptr && facts->Memo == format::MemoKind::kDbtSecond;
  if (scan.HeaderLength < format::kMinHeaderLength) {
    report.Add("header length", file, "header",
               "header length " + std::to_string(scan.HeaderLength) + " is below 33");
    return;
  }
  if (scan.HeaderLength > scan.DbfSize) {
    report.Add("header length", file, "header",
               "header length " + std::to_string(scan.HeaderLength) +
                   " reaches past the end of the file (" + std::to_string(scan.DbfSize) +
                   " bytes)");
  }
  ScanDescriptors(files, scan, report);
  // Descriptors can be checked without a sound record length, but records cannot: they need a
  // length to divide by and data after the header.
  if (scan.RecordLength == 0 || scan.HeaderLength > scan.DbfSize) {
    if (scan.RecordLength == 0) report.Add("record length", file, "header", "record length 0");
    return;
  }
  scan.RecordsReadable = true;
  ScanRecords(files, scan, report);
  if (scan.FoxPro) {
    const bool memoFields = std::any_of(scan.FoxPro->Fields().begin(), scan.FoxPro->Fields().end(),
                                        [](const engine::FoxProField& f) { return f.IsMemo(); });
    if (!memoFields) return;
    if (files.Fpt == 0) {
      report.Add("memo file", files.FptName, "memo file", "the memo file is missing");
      return;
    }
    std::vector<FptReference> references;
    references.reserve(scan.FptMemos.size());
    for (const TableScan::FoxProMemo& m : scan.FptMemos) {
      references.push_back({m.Record, m.Field, m.Block});
    }
    // Adds to the Findings directly and not through the Reporter, so kLinesPerKind is not applied
    // here, and the summary lines of this Reporter come after these findings.
    ScanFptFile(files.Fpt, files.FptName, files.DbfName, references, scan.Findings);
    return;
  }
  // Whether a .DBT must be there follows from the version byte, so a missing one is reported even
  // if no field is a memo field.
  if (files.MemoExpected) {
    if (files.Dbt == 0) {
      report.Add("memo file", files.DbtName, "memo file", "the memo file is missing");
      return;
    }
    ScanMemoFile(files, scan, report);
  }
}

}  // namespace dbftool
