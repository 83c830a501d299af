// The files' names of a table as a user typed them.
#pragma once

#include <string>

namespace engine {

// For tools that name tables as their users type them: the path keeps its spelling whole and
// `Extension` (".dbf" in any case) is appended for the table file; the memo file gets the same
// extension with its last letter t for f, in the same case (people.dbf and people.dbt, People.DBF
// and People.DBT). A file that exists is found in whatever case it has; the spelling names the
// files that are created, and those that a message names when they are missing.
struct NameAsTyped {
  std::string Extension = ".dbf";
};

// The memo file's extension beside a table file's: the last letter f becomes t in its case.
inline std::string MemoExtensionOf(const std::string& tableExtension) {
  std::string memo = tableExtension;
  if (!memo.empty() && (memo.back() == 'f' || memo.back() == 'F')) {
    memo.back() = memo.back() == 'f' ? 't' : 'T';
  }
  return memo;
}

// The .FPT's extension beside a table file's (FoxPro tables), letter by letter in its case:
// .dbf gives .fpt, .DBF gives .FPT.
inline std::string FptExtensionOf(const std::string& tableExtension) {
  std::string fpt = ".FPT";
  for (std::size_t i = 1; i < fpt.size() && i < tableExtension.size(); ++i) {
    const char c = tableExtension[i];
    if (c >= 'a' && c <= 'z') fpt[i] = static_cast<char>(fpt[i] - 'A' + 'a');
  }
  return fpt;
}

}  // namespace engine
