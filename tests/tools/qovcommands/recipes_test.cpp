#include "tools/qovcommands/recipes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/actions/media/archive_maker.h"
#include "tests/support/loopback_http_server.h"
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
  // The recipe's archive, served where its scripts download it from.
  tests::TLoopbackHttpServer server(false);
  if (!recipe.ArchiveName.empty()) {
    std::vector<ArchiveItem> items;
    for (const tools::TArchiveFile& file : recipe.Archive) {
      items.push_back({.name = std::string(file.Path), .data = std::string(file.Content)});
    }
    const fs::path archive = dir_.Path() / recipe.ArchiveName;
    MakeArchive(archive, ArchiveFormat::Zip, items);
    server.Serve("/" + std::string(recipe.ArchiveName), {.Body = ReadFile(archive)});
  }
  int n = 0;
  for (const tools::TRecipeRun& run : recipe.Runs) {
    SCOPED_TRACE("run " + std::to_string(++n));
    fs::remove(Drive("result.txt"));
    std::string script(run.Script);
    const std::string downloads(tools::kRecipeDownloads);
    for (auto at = script.find(downloads); at != std::string::npos; at = script.find(downloads))
      script.replace(at, downloads.size(), server.Url(""));
    const fs::path setup = BuildNext(script);
    std::vector<std::string> args = {"60", setup.string(), "/s", "/l=" + Log().string()};
    std::istringstream words{std::string(run.Arguments)};
    for (std::string word; words >> word;) args.push_back(word);
    const RunResult result = RunProgram("/usr/bin/timeout", args);
    EXPECT_EQ(result.exitCode, run.ExitCode) << result.output;
    EXPECT_EQ(ReadFile(Drive("result.txt")), run.Result) << result.output;
  }
  // The archive came over the network, not from somewhere else.
  if (!recipe.ArchiveName.empty()) {
    EXPECT_FALSE(server.Requests().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Reference, RecipeRuns,
                         ::testing::Range<std::size_t>(0, tools::Recipes().size()));

}  // namespace
}  // namespace qov::testing
