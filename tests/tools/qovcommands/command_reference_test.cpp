#include "tools/qovcommands/command_reference.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace qov::tools {
namespace {

TEST(CommandReference, CommittedPageIsWhatTheTableGives) {
  std::ifstream in(std::string(QOV_SOURCE_DIR) + "/docs/commands.md", std::ios::binary);
  ASSERT_TRUE(in) << "docs/commands.md is missing";
  const std::string committed{std::istreambuf_iterator<char>(in), {}};
  EXPECT_TRUE(committed == CommandReference())
      << "docs/commands.md differs from the command table; write it again with\n"
         "  build/tools/qovcommands/qovcommands > docs/commands.md";
}

}  // namespace
}  // namespace qov::tools
