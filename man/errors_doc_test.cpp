// doc/errors.md against the registry of error texts that the programs link, and the programs'
// binaries against the layers they use: each holds the texts that its layers register.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbftool/browse_command.h"
#include "dbftool/dbftool.h"
#include "dbftool/pack_command.h"
#include "engine/base/base_object.h"
#include "engine/commands/engine_start.h"
#include "engine/commands/work_areas.h"
#include "engine/memo/memo_file.h"
#include "engine/table/dbf_table.h"
#include "platform/dos_errors.h"
#include "platform/error_texts.h"
#include "platform/runtime.h"
#include "testsupport/test_support.h"

namespace {

// The registry as the start-up of the three programs leaves it: the engine's texts (with the
// platform's, all that purge registers) and dbftool's own.
platform::ErrorTextRegistry& ProgramsTexts() {
  engine::RegisterEngineErrorTexts();
  dbftool::RegisterDbftoolErrorTexts();
  return platform::RegisteredErrorTexts();
}

using testing::ExitedWithCode;

struct DocRow {
  int Status;
  std::string Text;
};

// The rows of the page's tables: a run-time error's (Code | Status | Text | Programs | Meaning)
// by code, and the other exit statuses (Status | Programs | Meaning).
struct ErrorsPage {
  std::map<int, DocRow> Codes;
  std::set<int> OtherStatuses;
  std::vector<std::string> Problems;
};

ErrorsPage ReadErrorsPage() {
  ErrorsPage page;
  std::istringstream in(testsupport::ReadText(CATALOG_SOURCE_DIR "/doc/errors.md"));
  const std::regex number("[0-9]+");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| ", 0) != 0) continue;
    std::vector<std::string> cells;
    std::string::size_type start = 1;
    for (std::string::size_type bar; (bar = line.find(" |", start)) != std::string::npos;) {
      std::string cell = line.substr(start, bar - start);
      cell.erase(0, cell.find_first_not_of(' '));
      cells.push_back(cell);
      start = bar + 2;
    }
    if (cells.empty() || !std::regex_match(cells[0], number)) continue;  // a heading row
    int first = std::stoi(cells[0]);
    if (cells.size() == 5 && std::regex_match(cells[1], number)) {
      if (!page.Codes.emplace(first, DocRow{std::stoi(cells[1]), cells[2]}).second) {
        page.Problems.push_back("code " + cells[0] + " is listed twice");
      }
    } else if (cells.size() == 3) {
      if (!page.OtherStatuses.insert(first).second) {
        page.Problems.push_back("exit status " + cells[0] + " is listed twice");
      }
    } else {
      page.Problems.push_back("a row of neither table: " + line);
    }
  }
  return page;
}

TEST(ErrorsDocTest, ListsEveryRegisteredCodeWithItsText) {
  ErrorsPage page = ReadErrorsPage();
  EXPECT_EQ(page.Problems, std::vector<std::string>{});
  for (const platform::ErrorText& entry : ProgramsTexts().All()) {
    auto row = page.Codes.find(entry.Code);
    if (row == page.Codes.end()) {
      ADD_FAILURE() << "doc/errors.md has no row for code " << entry.Code << " (" << entry.Text
                    << ")";
      continue;
    }
    EXPECT_EQ(row->second.Text, entry.Text) << entry.Code;
    EXPECT_EQ(row->second.Status, entry.Code & 0xFF) << entry.Code;
  }
}

// The statuses that are no run-time error: success, dbftool's results, and the codes of its
// command-line parser that it does not define itself (CLI11's RequiresError and ExcludesError).
TEST(ErrorsDocTest, NamesNoCodeThatNoProgramGives) {
  ErrorsPage page = ReadErrorsPage();
  for (const auto& [code, row] : page.Codes) {
    EXPECT_NE(ProgramsTexts().Find(code), nullptr)
        << "doc/errors.md lists code " << code << " (" << row.Text << "), which is not registered";
  }
  const std::set<int> others = {0, dbftool::kBrowseChanged, dbftool::kPackedNotCommitted, 107, 108};
  EXPECT_EQ(page.OtherStatuses, others);
}

TEST(ErrorsDocTest, NoCodeIsRegisteredWithTwoTexts) {
  EXPECT_EQ(ProgramsTexts().Conflicts(), std::vector<std::string>{});
}

TEST(RuntimeDeathTest, ExitCodeIsTheLowByteOfTheErrorCode) {
  struct Case {
    int code;
    int exit;
    const char* text;
  } cases[] = {{1001, 233, "not a valid table file"},
               {1008, 240, "no table in use"},
               {213, 213, "collection index out of range"},
               {33, 33, "lock violation"}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          platform::Runtime().Reset();
          platform::StartRuntime("prog");
          ProgramsTexts();
          platform::RunError(c.code);
        },
        ExitedWithCode(c.exit),
        std::string("run-time error ") + std::to_string(c.code) + " \\(" + c.text)
        << c.code;
  }
}

// A layer's registration is linked into every program that uses the layer: its texts are in the
// program's binary (registered by the start-up calls that the program makes). The texts of the
// codes raised in the tests of the programs (2, 3, 5, 1001, 1005, 65 ...) are checked there as the
// lines the programs write.
TEST(ErrorsDocTest, EveryProgramHoldsTheTextsOfItsLayers) {
  const std::vector<int> platformCodes = {platform::dos::kFileNotFound,
                                          platform::dos::kHeapOverflow};
  const std::vector<int> baseCodes = {engine::error::kCollectionIndex,
                                      engine::error::kCollectionOverflow};
  const std::vector<int> memoCodes = {engine::memo_error::kDamaged, engine::memo_error::kTooLong};
  const std::vector<int> tableCodes = {
      engine::table_error::kBadTable, engine::table_error::kBadRecordNumber,
      engine::table_error::kNoSuchField, engine::table_error::kWrongFieldType,
      engine::table_error::kBadKeyField};
  const std::vector<int> commandCodes = {engine::kNoCurrentTable};
  const std::vector<int> dbftoolCodes = {dbftool::kMalformedInput, dbftool::kInvalidOption,
                                         dbftool::kNoSubcommand, dbftool::kUnknownSubcommand};
  struct Program {
    const char* path;
    std::vector<std::vector<int>> layers;
  } programs[] = {
      {CATALOG_EXE, {platformCodes, baseCodes, memoCodes, tableCodes, commandCodes}},
      {PURGE_EXE, {platformCodes}},
      {DBFTOOL_EXE, {platformCodes, baseCodes, memoCodes, tableCodes, commandCodes, dbftoolCodes}},
  };
  for (const Program& program : programs) {
    const std::string binary = testsupport::ReadText(program.path);
    ASSERT_FALSE(binary.empty()) << program.path;
    for (const std::vector<int>& layer : program.layers) {
      for (int code : layer) {
        const char* text = ProgramsTexts().Find(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_NE(binary.find(std::string(text) + '\0'), std::string::npos)
            << program.path << " lacks the text of " << code << " (" << text << ")";
      }
    }
  }
}

}  // namespace
