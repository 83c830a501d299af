/*
 * Brings up the engine's layers behind a run-once flag kept in module state, with the error texts
 * registered before any module starts.
 */
#include "engine/commands/engine_start.h"

#include "engine/base/base_object.h"
#include "engine/base/disk_file_module.h"
#include "engine/commands/work_areas.h"
#include "engine/convert/dates.h"
#include "engine/memo/memo_file.h"
#include "engine/table/table_errors.h"
#include "platform/dos_errors.h"
#include "platform/module_state.h"

namespace engine {

EngineStartState& EngineStart() {
  static platform::ModuleState<EngineStartState> state;
  return *state;
}

void RegisterEngineErrorTexts() {
  platform::RegisterPlatformErrorTexts();
  RegisterBaseErrorTexts();
  RegisterMemoErrorTexts();
  RegisterTableErrorTexts();
  RegisterCommandErrorTexts();
}

void Start() {
  EngineStartState& state = EngineStart();
  if (state.Started) return;
  state.Started = true;
  RegisterEngineErrorTexts();
  StartDateModule();
  // Exit procedures run last-installed first, so starting the disk files before the command layer
  // lets the tables close before the locks go.
  StartDiskFileModule();
  StartCommandLayer();
}

}  // namespace engine
