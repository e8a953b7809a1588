#include "tools/qovcommands/command_reference.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tools/qovcommands/variable_reference.h"

namespace qov::tools {
namespace {

// The pages in docs/ that qovcommands prints: each committed page is what the tables give now.
TEST(ReferencePages, CommittedPagesAreWhatTheTablesGive) {
  const struct {
    const char* page;
    std::string (*print)();
    const char* option;  // of qovcommands
  } pages[] = {
      {"commands.md", CommandReference, ""},
      {"variables.md", VariableReference, " --variables"},
  };
  for (const auto& p : pages) {
    std::ifstream in(std::string(QOV_SOURCE_DIR) + "/docs/" + p.page, std::ios::binary);
    ASSERT_TRUE(in) << "docs/" << p.page << " is missing";
    const std::string committed{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(committed == p.print())
        << "docs/" << p.page << " differs from the table it is printed from; write it again with\n"
        << "  build/tools/qovcommands/qovcommands" << p.option << " > docs/" << p.page;
  }
}

}  // namespace
}  // namespace qov::tools
