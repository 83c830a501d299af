// The project's side of the engine comparisons, as whole processes (compare.py times them against
// the floors and the peers):
// - engine_sides create NAME: a new, empty catalogue table NAME.dbf (NOM C12, ATTR C4, CHEMIN C79)
// - engine_sides append NAME N: N records appended as a station appends (blank, 3 puts, append)
// - engine_sides read NAME: every record, three fields each, with the read cache on; the fields
//   through TextViewByNumber, views of the record buffer, into which each record is copied once
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/table/dbf_creator.h"
#include "engine/table/dbf_table.h"

namespace {

int Create(const std::string& name) {
  engine::DbfCreator creator(name);
  creator.AddField("NOM", 'C', 12, 0);
  creator.AddField("ATTR", 'C', 4, 0);
  creator.AddField("CHEMIN", 'C', 79, 0);
  creator.Done();
  return 0;
}

int Append(const std::string& name, long n) {
  engine::DbfTable table(name);
  table.OpenTable();
  const std::string attr = "ATTR", chemin = "/data/some/directory";
  char nom[24] = "FILE";
  for (long i = 0; i < n; ++i) {
    // The name formatted as the floor formats it (bench/floors.cpp).
    char* end = std::to_chars(nom + 4, nom + sizeof nom, i).ptr;
    table.BlankRecord();
    table.PutTextByNumber(1, std::string(nom, end));
    table.PutTextByNumber(2, attr);
    table.PutTextByNumber(3, chemin);
    table.AppendRecord();
  }
  table.Close();
  return 0;
}

int Read(const std::string& name) {
  engine::DbfTable table(name);
  table.OpenTable();
  table.SetReadCache(true);
  table.GoTo(1);
  unsigned long long check = 0;
  long seen = 0;
  while (!table.AtEof()) {
    std::string_view nom = table.TextViewByNumber(1);
    std::string_view attr = table.TextViewByNumber(2);
    std::string_view chemin = table.TextViewByNumber(3);
    static_cast<void>(attr);
    check += static_cast<unsigned>(static_cast<unsigned char>(nom[4])) +
             static_cast<unsigned char>(chemin[0]);
    table.Skip(1);
    ++seen;
  }
  table.Close();
  std::printf("%ld records, check %llu\n", seen, check);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "create" && argc == 3) return Create(argv[2]);
  if (what == "append" && argc == 4) return Append(argv[2], std::atol(argv[3]));
  if (what == "read" && argc == 3) return Read(argv[2]);
  std::fprintf(stderr, "usage: engine_sides create NAME | append NAME N | read NAME\n");
  return 2;
}
