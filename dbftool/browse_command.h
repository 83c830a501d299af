// dbftool browse: the table browse, record edit form and memo editor of catalog on any table.
//
//   dbftool browse TABLE
//
// The table is opened as every station opens it (deny none, records written under their locks),
// so several browses, catalog and any other program of the engine may work on it at once. Leaving
// the browse with F10 or Esc closes the table; the exit status tells whether this run changed it.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace dbftool {

// Exit status of a browse that wrote nothing new: no record's content and no memo changed.
inline constexpr int kBrowseUnchanged = 0;
// Exit status of a browse that changed the table: a record written with a content other than it
// had (its fields or its deletion mark), or a memo stored. Failures end with other statuses.
inline constexpr int kBrowseChanged = 1;

// Registers the subcommand "browse" with its help; TABLE goes into `table`.
CLI::App* AddBrowseCommand(CLI::App& app, std::string& table, const std::string& tableHelp);

// Starts the screens (screen::Start: the terminal, given back by the last exit procedure, and the
// engine with the screens' modules). Call it after platform::Start. Without a terminal
// (standard input or output is no terminal, or one that cannot show the screen, which is said on
// standard error) the browse runs on the headless screen, where every key read answers Esc.
void StartBrowseScreen();

// Browses `table` (as TableName takes it; of any kind that dump reads) until F10 or Esc, closes it
// and ends the program with kBrowseChanged or kBrowseUnchanged. Call it after StartBrowseScreen.
// `encoding` is the value of
// --encoding (empty: the table's code page is found as dbftool/table_encoding.h says).
[[noreturn]] void RunBrowse(const std::string& table, const std::string& encoding = "");

}  // namespace dbftool
