// Starts the operating-system layer and the engine, creates the table DIRECTORY/PEOPLE.DBF, appends
// two records, reads them back and prints one line per record. Every failure of the engine ends the
// program with a run-time error (exit code and one line on standard error), as in catalog.
//   table_example DIRECTORY
#include <cstdio>
#include <string>

#include "engine/commands/engine_start.h"
#include "engine/convert/strings.h"
#include "engine/table/dbf_creator.h"
#include "engine/table/dbf_table.h"
#include "platform/platform_start.h"
#include "platform/runtime.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: table_example DIRECTORY\n", stderr);
    return 2;
  }
  platform::Start("table_example");
  engine::Start();

  const std::string name = std::string(argv[1]) + "/people";
  {
    engine::DbfCreator creator(name);  // writes PEOPLE.DBF
    creator.AddField("NAME", 'C', 20, 0);
    creator.AddField("BOOKS", 'N', 5, 0);
    creator.AddField("ACTIVE", 'L', 1, 0);
    creator.Done();
  }

  engine::DbfTable table(name);
  table.OpenTable();
  const struct {
    const char* name;
    double books;
    bool active;
  } people[] = {{"Ada", 12, true}, {"Blaise", 3, false}};
  for (const auto& person : people) {
    table.BlankRecord();
    table.PutTextByName("NAME", person.name);
    table.PutNumberByName("BOOKS", person.books);
    table.PutLogicalByName("ACTIVE", person.active);
    table.AppendRecord();
  }

  for (int64_t n = 1; n <= table.RecordCount(); ++n) {
    table.GoTo(n);
    std::printf("%lld %s %g %s\n", static_cast<long long>(n),
                engine::TrimRight(table.GetTextByName("NAME")).c_str(),
                table.GetNumberByName("BOOKS"), table.GetLogicalByName("ACTIVE") ? "T" : "F");
  }
  table.Close();
  platform::Halt(0);
}
