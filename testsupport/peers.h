// The dBASE tools of other authors that the tests read tables with, to show that what this engine
// leaves on disk is a table to them too.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// A table as python3-dbfread read it.
struct PeerReading {
  enum Outcome { Read, NotInstalled, Failed };
  Outcome Result = Failed;
  uint32_t HeaderCount = 0;  // the count of records its header gives
  uint32_t RecordsRead = 0;  // the records it read, deleted ones included
  std::string Output;        // what the peer said (its traceback when it failed)
};

// Reads the table `table` (a path, relative to `cwd` unless absolute) whole with python3-dbfread:
// every record, every memo loaded, so that a memo link leading nowhere fails the reading.
PeerReading ReadWithDbfread(const std::string& table, const std::string& cwd = "/");

// Reads the table as above and gives each record's values as python3-dbfread sees them, one JSON
// line a record in Output, first the records that are not deleted, then the deleted ones, each in
// file order: {"deleted": false, "fields": {"NAME": "text", "N": 12.5, "D": "2024-05-17", ...}}.
// Numbers are its int or float (a Decimal as a float), dates ISO texts, logicals true, false or
// null, texts and memos strings (memos with their CR LF), what it gives as None null.
PeerReading ReadValuesWithDbfread(const std::string& table, const std::string& cwd = "/");

// Whether python3-dbfread is installed.
bool HaveDbfread();

}  // namespace testsupport
