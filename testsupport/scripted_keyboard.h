// A keyboard for screen tests: it hands out a script of keys one at a time and lets the test look
// at the screen at every key read. Once the script is used up it answers Esc, as the headless
// keyboard does; a screen that still reads keys after many Esc presses would loop for ever, so
// the test then fails and the test program stops.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace testsupport {

class ScriptedKeyboard : public platform::ScreenBackend {
 public:
  // Called with the screen as it stands at each key read, before the key is given.
  using Look = std::function<void(const platform::Console&)>;

  ScriptedKeyboard(std::vector<uint16_t> keys, Look look);

  void Present(const platform::Console&, bool) override {}
  uint16_t ReadKey(const platform::Console& console) override;
  bool KeyPressed() override { return true; }
  void Bell() override {}
  void Close() override {}

 private:
  std::vector<uint16_t> keys_;
  std::size_t next_ = 0;
  int escapes_ = 0;
  Look look_;
};

// Makes the console read its keys from `keys`, with `look` at every read.
void ScriptKeys(std::vector<uint16_t> keys, ScriptedKeyboard::Look look = {});

// The keys that type `text` (code page 437).
std::vector<uint16_t> KeysFor(const std::string& text);

// The key lists one after the other.
std::vector<uint16_t> JoinKeys(std::initializer_list<std::vector<uint16_t>> parts);

}  // namespace testsupport
