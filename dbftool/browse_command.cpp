#include "dbftool/browse_command.h"

#include <CLI/CLI.hpp>

#include "dbftool/dbftool.h"
#include "dbftool/table_encoding.h"
#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "platform/cp437.h"
#include "platform/runtime.h"
#include "screen/browse/browse.h"
#include "screen/browse/screens_start.h"
#include "screen/browse/text_on_screen.h"
#include "screen/toolkit/keyboard.h"

namespace dbftool {

CLI::App* AddBrowseCommand(CLI::App& app, std::string& table, const std::string& tableHelp) {
  CLI::App* browse =
      app.add_subcommand("browse", "Browses and edits a table, its memos too, in the terminal.");
  browse->add_option("TABLE", table, tableHelp)->required();
  browse->footer(
      "Shows the table as a list (F1 shows the keys); F2 edits the record under the cursor in a\n"
      "form, F3 or Ctrl-F searches the list for a text, F10 or Esc in the list ends. Needs a\n"
      "terminal of at least 80 x 25; without one every key is Esc. The keys and screens in full:\n"
      "man dbftool.\n"
      "Exit status: 0 when the table was left unchanged, 1 when this run changed it, otherwise\n"
      "the status of a run-time error.");
  return browse;
}

void StartBrowseScreen() {
  screen::Start();
}

void RunBrowse(const std::string& table, const std::string& encoding) {
  screen::SetColours(14, 11, 1, 1, 7);
  engine::Select(1);
  engine::Use(TableName(table), engine::table_format::TableKinds::kFamily);  // as dump reads
  engine::CacheOff();  // every page shows what the other stations have written
  // The screens hold code page 437: a table in another page is shown as far as 437 has its
  // characters, and what is typed is stored in its page.
  UseTableCodePage(engine::Current(), encoding);
  const TableText& text = CurrentTableText();
  if (!text.Is437()) {
    screen::TableTextOnScreen().Shown = [&text](const std::string& bytes) {
      return text.ForScreen(bytes);
    };
    screen::TableTextOnScreen().Stored = [&text](const std::string& cells, std::string& bytes) {
      return platform::Utf8ToCp437(text.FromUtf8(platform::Cp437ToUtf8(cells), bytes));
    };
  }
  screen::Browse(engine::Current());
  engine::CloseAll();
  platform::Halt(screen::BrowseScreen().TableChanged ? kBrowseChanged : kBrowseUnchanged);
}

}  // namespace dbftool
