/*
 * Feeds a screen a fixed list of keys and shows the console to the test's callback before each
 * one. ScriptKeys installs such a keyboard as the console's backend; KeysFor and JoinKeys build
 * its list.
 */
#include "testsupport/scripted_keyboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace testsupport {

namespace {
constexpr int kMostEscapes = 1000;
}

ScriptedKeyboard::ScriptedKeyboard(std::vector<uint16_t> keys, Look look)
    : keys_(std::move(keys)), look_(std::move(look)) {}

uint16_t ScriptedKeyboard::ReadKey(const platform::Console& console) {
  if (look_) look_(console);
  if (next_ < keys_.size()) return keys_[next_++];
  // Only reads past the script count: 1000 get Esc and the next one aborts. ADD_FAILURE alone just
  // records the failure and returns, so the screen's loop would go on.
  if (++escapes_ > kMostEscapes) {
    ADD_FAILURE() << "the screen still reads keys after " << kMostEscapes << " Esc";
    std::abort();
  }
  return platform::key::kEsc;
}

void ScriptKeys(std::vector<uint16_t> keys, ScriptedKeyboard::Look look) {
  platform::TheConsole().Backend =
      std::make_unique<ScriptedKeyboard>(std::move(keys), std::move(look));
}

std::vector<uint16_t> KeysFor(const std::string& text) {
  std::vector<uint16_t> codes;
  for (char c : text) codes.push_back(platform::BiosKeyForChar(static_cast<uint8_t>(c)));
  return codes;
}

std::vector<uint16_t> JoinKeys(std::initializer_list<std::vector<uint16_t>> parts) {
  std::vector<uint16_t> keys;
  for (const std::vector<uint16_t>& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

}  // namespace testsupport
