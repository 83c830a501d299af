// The tests' way of running dbftool: the real program in a scratch directory of the test's own,
// as a user runs it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/test_support.h"

namespace dbftool_test {

class DbftoolFixture : public ::testing::Test {
 protected:
  // Runs dbftool with `args` in the scratch directory, `input` on its standard input.
  testsupport::ProcessResult Run(const std::vector<std::string>& args,
                                 const std::string& input = "") {
    return testsupport::RunProcess(DBFTOOL_EXE, args, dir_.Path(), input);
  }

  // Runs a command that must succeed, quietly: its standard output.
  std::string Ok(const std::vector<std::string>& args, const std::string& input = "") {
    testsupport::ProcessResult r = Run(args, input);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    return r.Out;
  }

  // dbftool create TABLE FIELDS... (--memo83 for a memo file of the first block format).
  void Create(const std::string& table, std::vector<std::string> fields, bool memo83 = false) {
    std::vector<std::string> args = {"create", table};
    if (memo83) args.push_back("--memo83");
    args.insert(args.end(), fields.begin(), fields.end());
    Ok(args);
  }

  testsupport::TempDir dir_;
};

}  // namespace dbftool_test
