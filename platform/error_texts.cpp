/*
 * Keeps one text per error code in an ordered map, which gives All its increasing order.
 */
#include "platform/error_texts.h"

#include <cstring>

#include "platform/module_state.h"

namespace platform {

// Stores the text pointers without copying, so the strings must outlive the registry.
void ErrorTextRegistry::Add(std::span<const ErrorText> texts) {
  for (const ErrorText& entry : texts) {
    auto [known, added] = texts_.emplace(entry.Code, entry.Text);
    // On a known code emplace leaves the first text in place; strcmp compares contents because
    // equal literals may have different addresses.
    if (added || std::strcmp(known->second, entry.Text) == 0) continue;
    conflicts_.push_back("code " + std::to_string(entry.Code) + ": \"" + known->second +
                         "\" and \"" + entry.Text + "\"");
  }
}

const char* ErrorTextRegistry::Find(int code) const {
  auto found = texts_.find(code);
  return found == texts_.end() ? nullptr : found->second;
}

std::vector<ErrorText> ErrorTextRegistry::All() const {
  std::vector<ErrorText> all;
  for (const auto& [code, text] : texts_) all.push_back({code, text});
  return all;
}

ErrorTextRegistry& RegisteredErrorTexts() {
  static ModuleState<ErrorTextRegistry> state;
  return *state;
}

}  // namespace platform
