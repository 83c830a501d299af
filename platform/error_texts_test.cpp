#include "platform/error_texts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/platform_start.h"
#include "platform/runtime.h"

namespace platform {
namespace {

using testing::ExitedWithCode;

TEST(ErrorTextRegistryTest, FindsWhatWasAddedAndListsItInOrder) {
  constexpr ErrorText kFirst[] = {{1003, "no such field"}, {2, "file not found"}};
  constexpr ErrorText kSecond[] = {{1008, "no table in use"}};
  ErrorTextRegistry registry;
  EXPECT_EQ(registry.Find(2), nullptr);
  registry.Add(kFirst);
  registry.Add(kSecond);
  EXPECT_STREQ(registry.Find(2), "file not found");
  EXPECT_STREQ(registry.Find(1008), "no table in use");
  EXPECT_EQ(registry.Find(3), nullptr);
  std::vector<int> codes;
  for (const ErrorText& entry : registry.All()) codes.push_back(entry.Code);
  EXPECT_EQ(codes, (std::vector<int>{2, 1003, 1008}));
  EXPECT_TRUE(registry.Conflicts().empty());
}

// A table registered from two places is the same texts twice: no conflict. Another text for a
// known code is one, and the first text stays.
TEST(ErrorTextRegistryTest, ReportsACodeRegisteredWithTwoTexts) {
  constexpr ErrorText kTable[] = {{1001, "not a valid table file"}};
  constexpr ErrorText kClash[] = {{1001, "bad table"}, {1002, "record number out of range"}};
  ErrorTextRegistry registry;
  registry.Add(kTable);
  registry.Add(kTable);
  EXPECT_TRUE(registry.Conflicts().empty());
  registry.Add(kClash);
  EXPECT_EQ(registry.Conflicts(),
            (std::vector<std::string>{"code 1001: \"not a valid table file\" and \"bad table\""}));
  EXPECT_STREQ(registry.Find(1001), "not a valid table file");
  EXPECT_STREQ(registry.Find(1002), "record number out of range");
}

// The platform's own codes are registered by its start-up (not by the linking of a unit: before
// platform::Start a program knows no text), and a code that no started layer registered is an
// unknown error; the exit code is its low byte all the same.
TEST(ErrorTextRegistryTest, ThePlatformsStartRegistersItsCodes) {
  EXPECT_EXIT(
      {
        RegisteredErrorTexts() = ErrorTextRegistry{};
        Runtime().Reset();
        StartRuntime("prog");
        RunError(2);
      },
      ExitedWithCode(2), "^prog: run-time error 2 \\(unknown error\\)\n$");
  EXPECT_EXIT(
      {
        RegisteredErrorTexts() = ErrorTextRegistry{};
        Runtime().Reset();
        Start("prog");
        RunError(2);
      },
      ExitedWithCode(2), "^prog: run-time error 2 \\(file not found\\)\n$");
  RegisteredErrorTexts() = ErrorTextRegistry{};
  RegisterPlatformErrorTexts();
  RegisterPlatformErrorTexts();  // a second start adds nothing and clashes with nothing
  // Every text is checked against doc/errors.md by errors_doc_tests; here, that the platform's
  // start registers them, by their numbers as users see them.
  const std::vector<std::pair<int, const char*>> wanted = {
      {2, "file not found"},     {5, "file access denied"}, {32, "sharing violation"},
      {101, "disk write error"}, {203, "heap overflow"},    {255, "interrupted"}};
  for (const auto& [code, text] : wanted) EXPECT_EQ(RunTimeErrorText(code), text) << code;
  for (const ErrorText& e : RegisteredErrorTexts().All()) {  // the platform's codes only
    EXPECT_GE(e.Code, 1);
    EXPECT_LE(e.Code, 255) << e.Text;
  }
  EXPECT_TRUE(RegisteredErrorTexts().Conflicts().empty());
  EXPECT_EQ(RunTimeErrorText(1001), "unknown error");
  EXPECT_EXIT(
      {
        Runtime().Reset();
        StartRuntime("prog");
        RunError(1001);
      },
      ExitedWithCode(233), "^prog: run-time error 1001 \\(unknown error\\)\n$");
}

// A program's own error with more to say than its text: the detail in its place.
TEST(ErrorTextRegistryTest, ADetailedRunErrorSaysTheDetail) {
  EXPECT_EXIT(
      {
        Runtime().Reset();
        StartRuntime("prog");
        InstallExitProcedure([] { std::fprintf(stderr, "x"); });
        ReportOnExit("a report");
        RunErrorDetailed(65, "input line 3 is no record");
      },
      ExitedWithCode(65),
      "^xprog: a report\nprog: run-time error 65 \\(input line 3 is no record\\)\n$");
}

}  // namespace
}  // namespace platform
