// The work areas: 40 numbered places, each holding at most one open table; the selected area's
// table is the current table on which every command acts. Tables opened here report their errors
// through the replaceable ErrorHook, and every table still open is closed when the program ends.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/table/dbf_table.h"

namespace engine {

constexpr int kWorkAreaCount = 40;
constexpr int kNoCurrentTable = 1008;  // run-time error: a command found no current table

// Adds the text of kNoCurrentTable to the registry of error texts (engine::Start does).
void RegisterCommandErrorTexts();

// A table as the work areas open it: the hooks come before the built-in behaviour.
class AreaTable : public DbfTable {
 public:
  // Reads the structure of `name` (Error already goes through ErrorHook) and sets default hooks.
  // The table is one of the kinds `kinds` names: 03h, 83h, 8Bh, F5h unless the caller asks for
  // the family's readable kinds (table_format::TableKinds).
  explicit AreaTable(const std::string& name,
                     table_format::TableKinds kinds = table_format::TableKinds::kDbaseThree);
  // Closes the table while its hooks still exist, so that a failure of the header rewrite
  // reaches ErrorHook; nothing that the hook throws leaves the destructor.
  ~AreaTable() override;

  // Calls ErrorHook with both numbers.
  void Error(int code, int info) override;
  // False when FilterHook declines the record; otherwise the built-in test.
  bool IsVisible() const override;
  // ParseKeyHook first; when it declines, the built-in parser.
  void ParseKey(const std::string& expression, KeyDescriptor& key) override;
  // BuildKeyHook first; when it declines, the built-in builder.
  std::string BuildKey(KeyDescriptor key) override;
  // An operation for an extension: nothing in this tree calls it. The six values mean what the
  // extension that installs NotifyHook makes of them; they are handed to it in this order.
  void Notify(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e, int16_t f);

  std::function<bool()> FilterHook;
  std::function<bool(const std::string& expression, KeyDescriptor& key)> ParseKeyHook;
  std::function<bool(std::string& text, const KeyDescriptor& key)> BuildKeyHook;
  std::string Alias;  // at most 10 characters, set by Use
};

using ErrorHookProc = std::function<void(int code, int info)>;
using NotifyHookProc = std::function<void(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t)>;

// Module state of the command layer.
struct WorkAreaState {
  std::array<std::unique_ptr<AreaTable>, kWorkAreaCount + 1> Areas;  // [1] to [40]
  int CurrentArea = 1;
  AreaTable* CurrentTable = nullptr;
  ErrorHookProc ErrorHook;
  NotifyHookProc NotifyHook;
  // Closes every table and goes back to the start-up state (default hooks, area 1 selected).
  void Reset();
};
WorkAreaState& WorkAreas();

// The default ErrorHook: ends the program with run-time error `code`.
void DefaultErrorHook(int code, int info);

// Start-up of the command layer: installs the exit procedure that closes every table, sets the
// default hooks, empties the areas and selects area 1.
void StartCommandLayer();

// Makes area 1 to 40 current; any other number changes nothing.
void Select(int area);
// Closes the current area's table and, for a non-empty name, opens the table `name` (a path
// without extension) in it as the current table. Its alias is the last component of the name,
// upper-cased, without trailing blanks, cut to 10 characters. The table is one of the kinds
// `kinds` names; a table of another kind is refused with (1001, 1204), the note naming its kind
// and the kinds read. catalog opens the classic kinds (the default); dbftool browse the family's.
void Use(const std::string& name,
         table_format::TableKinds kinds = table_format::TableKinds::kDbaseThree);
// Closes the tables of all 40 areas.
void CloseAll();
// Ends the program with run-time error 1008 when no table is current.
void RequireTable();
// The current table; RequireTable first.
AreaTable& Current();

}  // namespace engine
