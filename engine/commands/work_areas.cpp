#include "engine/commands/work_areas.h"

#include <exception>
#include <limits>

#include "engine/convert/strings.h"
#include "platform/error_texts.h"
#include "platform/module_state.h"
#include "platform/runtime.h"

namespace engine {
namespace {

constexpr std::size_t kAliasLength = 10;

// The text of the command layer's code.
constexpr platform::ErrorText kCommandErrorTexts[] = {
    {kNoCurrentTable, "no table in use"},
};

std::string AliasOf(const std::string& name) {
  std::string upper = UpperCase(TrimRight(name));
  std::string::size_type cut = upper.find_last_of('/');
  std::string last = cut == std::string::npos ? upper : upper.substr(cut + 1);
  return last.substr(0, kAliasLength);
}

// Takes the table out of its area and closes it: a failure while closing reaches ErrorHook, and
// whatever the hook throws goes on to the caller with the table already out of the area (so it
// can never be closed twice) and destroyed.
void CloseArea(std::unique_ptr<AreaTable>& area) {
  WorkAreaState& s = WorkAreas();
  std::unique_ptr<AreaTable> closing = std::move(area);
  if (s.CurrentTable == closing.get()) s.CurrentTable = nullptr;
  closing->Close();
}

}  // namespace

AreaTable::AreaTable(const std::string& name, table_format::TableKinds kinds)
    : DbfTable(name, DeferStructure{}) {
  AcceptKinds(kinds);
  FilterHook = [] { return true; };
  ParseKeyHook = [](const std::string&, KeyDescriptor&) { return false; };
  BuildKeyHook = [](std::string&, const KeyDescriptor&) { return false; };
  SetRecordLimit(std::numeric_limits<CommandRecordNo>::max());  // the command layer's width
  ReadStructure(name);
}

AreaTable::~AreaTable() {
  try {
    Close();
  } catch (...) {  // the hook has had the error
  }
}

void AreaTable::Error(int code, int info) {
  platform::ErrorSubject about(SubjectName(), ErrorNote(code, info));
  const ErrorHookProc& hook = WorkAreas().ErrorHook;
  if (hook) {
    hook(code, info);
  } else {
    DefaultErrorHook(code, info);
  }
}

bool AreaTable::IsVisible() const {
  if (FilterHook && !FilterHook()) return false;
  return BuiltInIsVisible();
}

void AreaTable::ParseKey(const std::string& expression, KeyDescriptor& key) {
  if (ParseKeyHook && ParseKeyHook(expression, key)) return;
  BuiltInParseKey(expression, key);
}

std::string AreaTable::BuildKey(KeyDescriptor key) {
  std::string text;
  if (BuildKeyHook && BuildKeyHook(text, key)) return text;
  return BuiltInBuildKey(key);
}

void AreaTable::Notify(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e, int16_t f) {
  if (WorkAreas().NotifyHook) WorkAreas().NotifyHook(a, b, c, d, e, f);
}

void DefaultErrorHook(int code, int /*info*/) {
  platform::RunError(code);
}

void WorkAreaState::Reset() {
  for (auto& area : Areas) area.reset();
  CurrentTable = nullptr;
  CurrentArea = 1;
  ErrorHook = DefaultErrorHook;
  NotifyHook = [](int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {};
}

WorkAreaState& WorkAreas() {
  static platform::ModuleState<WorkAreaState> state;
  return *state;
}

void RegisterCommandErrorTexts() {
  platform::RegisteredErrorTexts().Add(kCommandErrorTexts);
}

void StartCommandLayer() {
  platform::InstallExitProcedure([] { CloseAll(); });
  WorkAreas().Reset();
}

void Select(int area) {
  if (area < 1 || area > kWorkAreaCount) return;
  WorkAreaState& s = WorkAreas();
  s.CurrentArea = area;
  s.CurrentTable = s.Areas[static_cast<std::size_t>(area)].get();
  // No order is ever attached to a table, so there is nothing to bring back to its record.
}

void Use(const std::string& name, table_format::TableKinds kinds) {
  WorkAreaState& s = WorkAreas();
  auto& area = s.Areas[static_cast<std::size_t>(s.CurrentArea)];
  s.CurrentTable = nullptr;
  if (area) CloseArea(area);
  if (name.empty()) return;
  auto table = std::make_unique<AreaTable>(name, kinds);
  table->OpenTable();
  table->Alias = AliasOf(name);
  area = std::move(table);
  s.CurrentTable = area.get();
}

void CloseAll() {
  WorkAreaState& s = WorkAreas();
  // Every area is closed even when the hook throws for one of them; the first exception then
  // goes on to the caller.
  std::exception_ptr first;
  for (int i = 1; i <= kWorkAreaCount; ++i) {
    auto& area = s.Areas[static_cast<std::size_t>(i)];
    if (!area) continue;
    try {
      CloseArea(area);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  s.CurrentTable = nullptr;
  if (first) std::rethrow_exception(first);
}

void RequireTable() {
  if (WorkAreas().CurrentTable == nullptr) platform::RunError(kNoCurrentTable);
}

AreaTable& Current() {
  RequireTable();
  return *WorkAreas().CurrentTable;
}

}  // namespace engine
