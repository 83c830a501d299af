#include "engine/commands/engine_start.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/base_object.h"
#include "engine/base/disk_file_module.h"
#include "engine/commands/work_areas.h"
#include "engine/memo/memo_file.h"
#include "engine/table/dbf_table.h"
#include "platform/error_texts.h"
#include "platform/platform_start.h"
#include "platform/runtime.h"

namespace engine {
namespace {

using testing::ExitedWithCode;

// A program as it starts: nothing registered or started yet.
void Restart() {
  platform::RegisteredErrorTexts() = platform::ErrorTextRegistry{};
  platform::Runtime().Reset();
  EngineStart().Reset();
}

// The engine's texts come from its start, whichever of its units a program links: a program that
// raises an engine code without engine::Start knows no text for it, one that started shows the
// text of each layer's code.
TEST(EngineStartTest, RegistersTheTextsOfEveryLayer) {
  EXPECT_EXIT(
      {
        Restart();
        platform::Start("prog");
        platform::RunError(table_error::kBadTable);
      },
      ExitedWithCode(table_error::kBadTable & 0xFF),
      "^prog: run-time error 1001 \\(unknown error\\)\n$");
  struct Case {
    int code;
    const char* text;
  } cases[] = {{2, "file not found"},
               {error::kCollectionIndex, "collection index out of range"},
               {memo_error::kDamaged, "damaged memo file"},
               {table_error::kBadTable, "not a valid table file"},
               {kNoCurrentTable, "no table in use"}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          Restart();
          platform::Start("prog");
          Start();
          platform::RunError(c.code);
        },
        ExitedWithCode(c.code & 0xFF),
        "^prog: run-time error " + std::to_string(c.code) + " \\(" + c.text + "\\)\n$")
        << c.code;
  }
}

// Only the first call starts the modules: a second installs no second exit procedure and leaves
// the open files' registry as it is. After a reset it starts again.
TEST(EngineStartTest, StartsOnceUntilReset) {
  Restart();
  Start();
  const std::size_t procedures = platform::Runtime().ExitChain.size();
  EXPECT_EQ(procedures, 2u);  // the disk files' locks, the command layer's tables
  DiskFiles().SharingActive = true;
  Start();
  EXPECT_EQ(platform::Runtime().ExitChain.size(), procedures);
  EXPECT_TRUE(DiskFiles().SharingActive);
  EXPECT_TRUE(platform::RegisteredErrorTexts().Conflicts().empty());

  platform::Runtime().Reset();
  EngineStart().Reset();
  Start();
  EXPECT_EQ(platform::Runtime().ExitChain.size(), procedures);
  EXPECT_FALSE(DiskFiles().SharingActive);
  platform::Runtime().Reset();
  DiskFiles().Reset();
  WorkAreas().Reset();
  EngineStart().Reset();
}

}  // namespace
}  // namespace engine
