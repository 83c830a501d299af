// Module state that outlives every exit procedure.
//
// The exit procedures run from std::atexit when a program returns from main or calls std::exit,
// and statics made after that hook was registered are destroyed before it runs. Every module's
// state object is therefore made on first use and never destroyed: an exit procedure always
// finds the work areas, the open-file registry and the screen whole, however the program ends.
// What such a state owns is still given back by the module's own exit procedure (tables closed,
// locks released), never by a destructor at the end of the process.
//
//   WorkAreaState& WorkAreas() {
//     static platform::ModuleState<WorkAreaState> state;
//     return *state;
//   }
#pragma once

#include <new>
#include <utility>

namespace platform {

template <typename T>
class ModuleState {
 public:
  template <typename... Args>
  explicit ModuleState(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;
  ~ModuleState() = default;  // deliberately leaves the object alone

  T& operator*() { return *Get(); }
  T* operator->() { return Get(); }
  T* Get() { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace platform
