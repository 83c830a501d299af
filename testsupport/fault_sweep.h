// Sweeps of a command over its writing calls: the command (a test copy of a program that reads
// CATALOG_FAULT, see fault_file_system.h) is run once counting its calls, then once per call of
// the swept kind with each fault action at that call, its files set up anew before every run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/fault_file_system.h"
#include "testsupport/test_support.h"

namespace testsupport {

struct SweepCommand {
  std::string Program;
  std::vector<std::string> Args;
  std::string Cwd;
  std::string Input;  // its standard input
  // Sets the files up as the command expects to find them; run before every run of the command.
  std::function<void()> Prepare;
  FaultKind Kind = FaultKind::Any;  // the calls swept
  std::vector<FaultAction> Actions = {FaultAction::NoSpace, FaultAction::IoError, FaultAction::Half,
                                      FaultAction::Kill};
};

struct SweepPoint {
  FaultPlan Plan;
  ProcessResult Result;  // ExitCode -1: the process was killed
  std::string Name() const { return FaultPlanText(Plan); }
};

// Runs `command` with CATALOG_FAULT set to `value`.
ProcessResult RunWithFault(const SweepCommand& command, const std::string& value);

// Runs the command once counting (after Prepare; it must end with status 0, the outcome is
// handed to `counted`), then once per call and action, handing each result to `check`, which
// looks at the files the run left. Answers the number of calls swept.
uint64_t SweepFaults(const SweepCommand& command,
                     const std::function<void(const ProcessResult&)>& counted,
                     const std::function<void(const SweepPoint&)>& check);

}  // namespace testsupport
