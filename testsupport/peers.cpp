/*
 * Has Python's dbfread module read a table in a child process and turns the outcome into a
 * PeerReading. Both readers go through RunDbfread, which sets NotInstalled or leaves the default
 * Failed; the callers raise that to Read once the exit status, and for the counts also the output,
 * is good.
 */
#include "testsupport/peers.h"

#include <sstream>

#include "testsupport/test_support.h"

namespace testsupport {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
// Must equal the status in the scripts' sys.exit(77), which is how a missing module is told from a
// table that could not be read.
constexpr int kNotInstalled = 77;

// Prints "<header count> <records read>".
const char* const kReadWhole = R"(
import sys
try:
    import dbfread
except ImportError:
    sys.exit(77)
t = dbfread.DBF(sys.argv[1], encoding='cp437', load=True)
for r in t.records + t.deleted:
    for v in r.values():
        pass
print(t.header.numrecords, len(t.records) + len(t.deleted))
)";

// json.dumps raises on dates and Decimals, so plain() converts them first.
const char* const kReadValues = R"(
import sys, json, datetime, decimal
try:
    import dbfread
except ImportError:
    sys.exit(77)
t = dbfread.DBF(sys.argv[1], encoding='cp437', load=True)
def plain(v):
    if isinstance(v, (datetime.date, datetime.datetime)):
        return v.isoformat()
    if isinstance(v, decimal.Decimal):
        return float(v)
    return v
for deleted, records in ((False, t.records), (True, t.deleted)):
    for r in records:
        print(json.dumps({'deleted': deleted, 'fields': {k: plain(v) for k, v in r.items()}}))
)";

// Runs one of the scripts above on the table.
PeerReading RunDbfread(const char* script, const std::string& table, const std::string& cwd,
                       ProcessResult& r) {
  // With -c, Python puts the next argument in sys.argv[1], where the scripts look for the table.
  r = RunProcess(kPython, {"-c", script, table}, cwd);
  PeerReading reading;
  reading.Output = r.Out + r.Err;
  if (r.ExitCode == kNotInstalled) reading.Result = PeerReading::NotInstalled;
  return reading;
}

}  // namespace

PeerReading ReadValuesWithDbfread(const std::string& table, const std::string& cwd) {
  ProcessResult r;
  PeerReading reading = RunDbfread(kReadValues, table, cwd, r);
  if (r.ExitCode == 0) {
    reading.Result = PeerReading::Read;
    // Drops the standard error text, so that a warning cannot land among the JSON lines.
    reading.Output = r.Out;
  }
  return reading;
}

PeerReading ReadWithDbfread(const std::string& table, const std::string& cwd) {
  ProcessResult r;
  PeerReading reading = RunDbfread(kReadWhole, table, cwd, r);
  if (reading.Result == PeerReading::NotInstalled) return reading;
  std::istringstream counts(r.Out);
  // Output such as "12 12" fills both counts; if either number is missing, the result stays
  // Failed.
  if (r.ExitCode == 0 && counts >> reading.HeaderCount >> reading.RecordsRead) {
    reading.Result = PeerReading::Read;
  }
  return reading;
}

bool HaveDbfread() {
  return RunProcess(kPython, {"-c", "import dbfread"}, "/").ExitCode == 0;
}

}  // namespace testsupport
