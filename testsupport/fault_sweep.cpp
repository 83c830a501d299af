/*
 * Sweeps injected faults over a command by first learning how many calls it makes, then rerunning
 * it with one fault plan at a time. The plan travels in an environment variable, so the program
 * under test needs no extra arguments.
 */
#include "testsupport/fault_sweep.h"

#include <stdexcept>

namespace testsupport {

ProcessResult RunWithFault(const SweepCommand& command, const std::string& value) {
  // env takes leading NAME=value arguments as settings for the program it starts, so the test's
  // own environment stays unchanged.
  std::vector<std::string> args = {"CATALOG_FAULT=" + value, command.Program};
  args.insert(args.end(), command.Args.begin(), command.Args.end());
  return RunProcess("/usr/bin/env", args, command.Cwd, command.Input);
}

uint64_t SweepFaults(const SweepCommand& command,
                     const std::function<void(const ProcessResult&)>& counted,
                     const std::function<void(const SweepPoint&)>& check) {
  TempDir counts;
  std::string countFile = counts / "counts";
  if (command.Prepare) command.Prepare();
  ProcessResult first = RunWithFault(command, "count:" + countFile);
  if (first.ExitCode != 0) {
    throw std::runtime_error("the counting run failed (" + std::to_string(first.ExitCode) +
                             "): " + first.Err);
  }
  // Must come before the loop, whose Prepare may replace the files this run left.
  counted(first);
  uint64_t calls = CountFromFile(countFile, command.Kind);
  // Calls count from 1: 3 calls with the four default actions give 12 runs, and 0 calls give none.
  for (uint64_t at = 1; at <= calls; ++at) {
    for (FaultAction action : command.Actions) {
      SweepPoint point;
      point.Plan = FaultPlan{command.Kind, at, action};
      if (command.Prepare) command.Prepare();
      point.Result = RunWithFault(command, FaultPlanText(point.Plan));
      check(point);
    }
  }
  return calls;
}

}  // namespace testsupport
