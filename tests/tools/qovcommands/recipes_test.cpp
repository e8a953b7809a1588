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

// The script's revision code, which names the engine cache folder.
std::string Revision(const std::string& script) {
  const std::string key = "\nrevision = ";
  const std::size_t at = script.find(key) + key.size();
  return script.substr(at, script.find('\n', at) - at);
}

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
    for (const tools::TRecipeFile& file : recipe.Archive) {
      items.push_back({.name = std::string(file.Path), .data = std::string(file.Content)});
    }
    const fs::path archive = dir_.Path() / recipe.ArchiveName;
    MakeArchive(archive, ArchiveFormat::Zip, items);
    server.Serve("/" + std::string(recipe.ArchiveName), {.Body = ReadFile(archive)});
  }
  // The pages as the reference makes them: each form text through qovform.
  SetupFiles files;
  for (const tools::TRecipePage& page : recipe.Pages) {
    const std::string name(page.Name);
    const fs::path text = dir_.Path() / (name + ".txt");
    const fs::path form = dir_.Path() / (name + ".dfm");
    WriteFile(text, std::string(page.Form));
    const RunResult made =
        RunProgram(BuildFile("tools/qovform/qovform"), {text.string(), form.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    files.resources[name + ".dfm"] = ReadFile(form);
    files.resources[name + ".dfm.qovf"] = std::string(page.Rules);
  }
  for (const tools::TRecipeFile& file : recipe.Data) {
    files.data[std::string(file.Path)] = std::string(file.Content);
  }
  files.package = recipe.Package;
  int n = 0;
  for (const tools::TRecipeRun& run : recipe.Runs) {
    SCOPED_TRACE("run " + std::to_string(++n));
    fs::remove(Drive("result.txt"));
    std::string script(run.Script);
    const std::string downloads(tools::kRecipeDownloads);
    for (auto at = script.find(downloads); at != std::string::npos; at = script.find(downloads))
      script.replace(at, downloads.size(), server.Url(""));
    files.stub = run.Autopilot ? BuildFile("tools/qovdemo/qovdemo") : fs::path();
    const fs::path setup = run.FromCache ? Drive("ProgramData/" + Revision(script) + "/setup")
                                         : BuildNext(script, files);
    std::vector<std::string> args = {"60", setup.string(), "/l=" + Log().string()};
    if (!run.Autopilot) args.push_back("/s");
    std::istringstream words{std::string(run.Arguments)};
    for (std::string word; words >> word;) args.push_back(word);
    const fs::path pictures = dir_.Path() / ("pages" + std::to_string(n));
    const RunResult result =
        RunProgram("/usr/bin/timeout", args,
                   {{"QT_QPA_PLATFORM", "offscreen"}, {"QOV_PAGE_PICTURES", pictures.string()}});
    EXPECT_EQ(result.exitCode, run.ExitCode) << result.output;
    EXPECT_EQ(ReadFile(Drive("result.txt")), run.Result) << result.output;
    // The autopilot was shown each page, not answered in its place.
    if (run.Autopilot) {
      std::size_t shown = 0;
      for (const auto& picture : fs::directory_iterator(pictures))
        shown += picture.is_regular_file();
      EXPECT_EQ(shown, recipe.Pages.size()) << result.output;
    }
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
