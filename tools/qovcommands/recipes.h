#pragma once
// The recipes at the end of the command reference: what a setup author does with several
// commands together (an upgrade, telling the kinds of run apart, a silent run's licence), each a
// whole script that a test builds and runs, once or more, on a fresh machine.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace qov::tools {

// One run of a recipe: the setup built from the script, started silent with the arguments; it
// ends with the exit code, and C:\result.txt then holds the text (a line a "Write to Text File").
struct TRecipeRun {
  std::string_view Script;
  std::string_view Arguments = {};  // after "/s", separated by blanks
  int ExitCode = 0;                 // as the shell sees it (the low 8 bits)
  std::string_view Result = {};
};

// A file of an archive that the recipe's runs download.
struct TArchiveFile {
  std::string_view Path;  // inside the archive, with "/"
  std::string_view Content;
};

struct TRecipe {
  std::string_view Title;
  std::string_view Text;  // Markdown before the scripts
  std::initializer_list<TRecipeRun> Runs;
  std::string_view After = {};  // Markdown after them
  // A zip archive that the test serves at kRecipeDownloads + "/" + ArchiveName.
  std::string_view ArchiveName = {};
  std::initializer_list<TArchiveFile> Archive = {};
};

// Where the scripts download from; the test serves there what a recipe's Archive holds.
inline constexpr std::string_view kRecipeDownloads = "http://downloads.example.com";

std::span<const TRecipe> Recipes();

// The section of the reference: each recipe with its scripts and what each run gives.
std::string RecipesSection();

}  // namespace qov::tools
