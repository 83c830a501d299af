// ScopeExit: runs an action when the scope is left, on every path, an exception included, unless
// dismissed. For giving back what an operation holds (a lock range) when an error trap throws
// past it; the normal path dismisses the guard and gives it back itself, reporting failures.
//
//   ScopeExit release([this] { ReleaseLock(); });
//   WriteAt(...);           // may report an error through a trap that throws
//   release.Dismiss();
//   ReleaseLock();
#pragma once

#include <utility>

namespace engine {

template <typename Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  // What the action throws while the scope is left ends here: a destructor lets nothing out.
  ~ScopeExit() {
    if (!active_) return;
    try {
      action_();
    } catch (...) {
    }
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  void Dismiss() { active_ = false; }

 private:
  Action action_;
  bool active_ = true;
};

}  // namespace engine
