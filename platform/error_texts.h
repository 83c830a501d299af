// The texts of the run-time error codes, each registered by the layer that defines its codes.
//
// A layer keeps a table of its codes beside the header that defines them and adds it to the
// registry from its start-up call, which every program using the layer makes (platform::Start,
// engine::Start, a program's own start for its codes):
//
//   constexpr platform::ErrorText kTexts[] = {{kNoCurrentTable, "no table in use"}};
//   platform::RegisteredErrorTexts().Add(kTexts);
//
// Adding a table again changes nothing, so a start-up may run more than once. The registry is
// module state made on first use and never destroyed, so a run-time error raised while the
// program ends still finds its text. RunTimeErrorText (dos_errors.h) answers from it. Every code
// that a program can show is described for its users in doc/errors.md.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct ErrorText {
  int Code;
  const char* Text;  // a short English meaning, as shown in "run-time error N (TEXT)"
};

class ErrorTextRegistry {
 public:
  // Adds `texts`. A code already registered with the same text (a table registered from two
  // places) changes nothing; a code registered with another text is a programming error: the
  // first text stays and the clash is recorded in Conflicts().
  void Add(std::span<const ErrorText> texts);
  // The text of `code`, or null when no layer registered it.
  const char* Find(int code) const;
  // Every registered code with its text, in increasing order of code.
  std::vector<ErrorText> All() const;
  // One line per code registered with two different texts; empty when there is none.
  const std::vector<std::string>& Conflicts() const { return conflicts_; }

 private:
  std::map<int, const char*> texts_;
  std::vector<std::string> conflicts_;
};

// The registry of the program (a test may empty it by assigning ErrorTextRegistry{}).
ErrorTextRegistry& RegisteredErrorTexts();

}  // namespace platform
