// libFuzzer target: dbftool's commands on a table, its memo file and its .cpg made from the input.
//
// Input: as table_fuzz.cpp's, a 2-byte little-endian word, the table file (.DBF) and the memo
// file (written as both .DBT and .FPT). The word's low 15 bits are the table file's length L;
// with its top bit set the last byte of the input is a length C and the C bytes before it are a
// .cpg file beside the table (taken off the memo file), so the seeds of table_fuzz.cpp are seeds
// here too. The commands run as dbftool runs them, their output discarded: info, dump (JSON,
// typed JSON, CSV), check (the byte-wise scan of the table, its .DBT and its .FPT), then
// check --repair and check again. A run-time error that a command ends with is an expected
// outcome of a damaged file; crashes, sanitizer reports, leaks, hangs and any other exception
// (which dbftool would report as an unexpected failure) are findings.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "dbftool/check_command.h"
#include "dbftool/dbftool.h"
#include "engine/commands/engine_start.h"
#include "platform/runtime.h"

namespace {

// A run-time error, thrown by the error trap.
struct EngineError {
  int Code;
};

bool WriteFile(const std::string& path, const uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

template <typename Command>
void RunCommand(Command command) {
  std::ostringstream out;
  try {
    command(out);
  } catch (const EngineError&) {
    // A damaged file, reported as dbftool reports it.
  }
}

void RunCommands(const std::string& name) {
  RunCommand([&](std::ostream& out) { dbftool::Info(name, out); });
  RunCommand([&](std::ostream& out) { dbftool::Dump(name, out); });
  RunCommand([&](std::ostream& out) {
    dbftool::DumpOptions typed;
    typed.Typed = true;
    dbftool::Dump(name, out, typed);
  });
  RunCommand([&](std::ostream& out) {
    dbftool::DumpOptions csv;
    csv.Form = dbftool::Format::Csv;
    csv.DeletedColumn = true;
    dbftool::Dump(name, out, csv);
  });
  RunCommand([&](std::ostream& out) { (void)dbftool::Check(name, false, out); });
  RunCommand([&](std::ostream& out) { (void)dbftool::Check(name, true, out); });
  RunCommand([&](std::ostream& out) { (void)dbftool::Check(name, false, out); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dbftool::RegisterDbftoolErrorTexts();
  engine::Start();  // no run-time: a failure is the trap's, not a program's end
  platform::Runtime().ErrorTrap = [](int code) { throw EngineError{code}; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool withCpg = (data[1] & 0x80) != 0;
  std::size_t tableSize = static_cast<std::size_t>(data[0] | (data[1] & 0x7F) << 8);
  data += 2;
  size -= 2;
  std::size_t cpgSize = 0;
  if (withCpg && size > 0) {
    cpgSize = data[size - 1];
    --size;
    if (cpgSize > size) cpgSize = size;
  }
  const uint8_t* cpg = data + size - cpgSize;
  size -= cpgSize;
  if (tableSize > size) tableSize = size;

  std::string pattern = (std::filesystem::temp_directory_path() / "dbftool_fuzz.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::string dir = pattern;
  const std::string name = dir + "/T";
  if (!WriteFile(name + ".DBF", data, tableSize)) std::abort();
  if (size > tableSize && (!WriteFile(name + ".DBT", data + tableSize, size - tableSize) ||
                           !WriteFile(name + ".FPT", data + tableSize, size - tableSize))) {
    std::abort();
  }
  if (withCpg && !WriteFile(name + ".cpg", cpg, cpgSize)) std::abort();
  RunCommands(name);
  std::filesystem::remove_all(dir);
  return 0;
}
