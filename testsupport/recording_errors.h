// A test double of any engine object (anything whose virtual Error(int, int) reports a failure):
// its Error records (code, info) and returns, so that the operation goes on as it does after a
// reported failure, and the test looks at what was reported.
#pragma once

#include <utility>
#include <vector>

namespace testsupport {

using ErrorList = std::vector<std::pair<int, int>>;

// Base's constructors are kept. An object whose constructor reports errors records them only
// when it is built in two steps (the engine's Defer... constructors, then the deferred step),
// since Error is not yet this one while Base is constructed.
template <class Base>
class RecordingErrors : public Base {
 public:
  using Base::Base;
  void Error(int code, int info) override { Errors.push_back({code, info}); }
  ErrorList Errors;
};

}  // namespace testsupport
