#include "dbftool/browse_command.h"

#include <CLI/CLI.hpp>

#include "dbftool/dbftool.h"
#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "screen/browse/browse.h"
#include "screen/browse/edit_form.h"
#include "screen/toolkit/keyboard.h"

namespace dbftool {

CLI::App* AddBrowseCommand(CLI::App& app, std::string& table, const std::string& tableHelp) {
  CLI::App* browse =
      app.add_subcommand("browse", "Browses and edits a table, its memos too, in the terminal.");
  browse->add_option("TABLE", table, tableHelp)->required();
  browse->footer(
      "Shows the table as a list, one record a row (arrows, PgUp, PgDn, Tab and Shift-Tab move,\n"
      "Ctrl-Home and Ctrl-End go to the first and last page, F1 shows the keys). F2 edits the\n"
      "record under the cursor in a form, one field a row: C, N, F, D and L fields with their\n"
      "type's rules, a memo field (M) after its question \"Edit ?\" is answered Y in the memo\n"
      "editor (F10 keeps the text, Esc drops it), fields of other types shown as stored and not\n"
      "edited. In the form F9 marks the record deleted or recalls it, F10 (or PgUp on the first\n"
      "field, PgDn on the last) writes it, Esc leaves it unwritten. F3 or Ctrl-F in the list\n"
      "searches: Enter goes to the next record after the cursor that shows the text typed (any\n"
      "case, memos left out), Enter again to the one after, Esc closes the prompt. F10 or Esc in\n"
      "the list ends.\n"
      "Other stations may use the table at the same time: each record is written under its lock.\n"
      "The screen needs a terminal of at least 80 x 25; without a terminal every key is Esc.\n"
      "Exit status: 0 when the table was left unchanged, 1 when this run changed it (a record\n"
      "written with new content or deletion mark, or a memo stored), and otherwise the status of\n"
      "a run-time error, with its line on standard error, as for every command.");
  return browse;
}

void StartBrowseScreen() {
  platform::StartConsole();
}

void RunBrowse(const std::string& table) {
  engine::StartCommandLayer();
  screen::StartKeyboard();
  screen::StartEditScreens();
  screen::SetColours(14, 11, 1, 1, 7);
  engine::Select(1);
  engine::Use(TableName(table));
  engine::CacheOff();  // every page shows what the other stations have written
  screen::Browse(engine::Current());
  engine::CloseAll();
  platform::Halt(screen::BrowseScreen().TableChanged ? kBrowseChanged : kBrowseUnchanged);
}

}  // namespace dbftool
