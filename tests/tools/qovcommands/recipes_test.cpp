#include "tools/qovcommands/recipes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/setup_scenario.h"

namespace qov::testing {
namespace {

namespace fs = std::filesystem;

class RecipeRuns : public SetupScenario, public ::testing::WithParamInterface<std::size_t> {};

// Every recipe of the reference is built as it stands and run, one run after another on one
// fresh machine; each run ends as the page says and leaves in C:\result.txt what it says.
TEST_P(RecipeRuns, EachRunEndsAndWritesWhatThePageSays) {
  const tools::TRecipe& recipe = tools::Recipes()[GetParam()];
  SCOPED_TRACE(std::string(recipe.Title));
  int n = 0;
  for (const tools::TRecipeRun& run : recipe.Runs) {
    SCOPED_TRACE("run " + std::to_string(++n));
    fs::remove(Drive("result.txt"));
    const fs::path setup = BuildNext(std::string(run.Script));
    std::vector<std::string> args = {"60", setup.string(), "/s", "/l=" + Log().string()};
    std::istringstream words{std::string(run.Arguments)};
    for (std::string word; words >> word;) args.push_back(word);
    const RunResult result = RunProgram("/usr/bin/timeout", args);
    EXPECT_EQ(result.exitCode, run.ExitCode) << result.output;
    EXPECT_EQ(ReadFile(Drive("result.txt")), run.Result) << result.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Reference, RecipeRuns,
                         ::testing::Range<std::size_t>(0, tools::Recipes().size()));

}  // namespace
}  // namespace qov::testing
