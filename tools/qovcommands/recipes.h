#pragma once
// The recipes at the end of the command reference: what a setup author does with several
// commands together (an upgrade, telling the kinds of run apart, a silent run's licence, pages,
// media), each a whole script that a test builds and runs, once or more, on a fresh machine.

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
  // Started without "/s" on qovdemo, whose autopilot shows the pages and clicks Next on each.
  bool Autopilot = false;
  // The copy in the engine cache is started (C:\ProgramData\{revision}\setup), as the Uninstall
  // entry starts it, instead of the setup just built.
  bool FromCache = false;
};

// A file that the recipe's runs read: in the archive they download, or in the data folder.
struct TRecipeFile {
  std::string_view Path;  // with "/"
  std::string_view Content;
};

// A page of the recipe: its form in qovform's text syntax and its rules file.
struct TRecipePage {
  std::string_view Name;
  std::string_view Form;
  std::string_view Rules = {};
};

struct TRecipe {
  std::string_view Title;
  std::string_view Text;  // Markdown before the scripts
  std::initializer_list<TRecipeRun> Runs;
  std::string_view After = {};  // Markdown after them
  // A zip archive that the test serves at kRecipeDownloads + "/" + ArchiveName.
  std::string_view ArchiveName = {};
  std::initializer_list<TRecipeFile> Archive = {};
  std::initializer_list<TRecipePage> Pages = {};
  // Files of the data folder beside the program (`data/`), where `[filetable]` paths lie.
  std::initializer_list<TRecipeFile> Data = {};
  // Built with `qovbuild --package`: the installer package beside the program.
  bool Package = false;
};

// Where the scripts download from; the test serves there what a recipe's Archive holds.
inline constexpr std::string_view kRecipeDownloads = "http://downloads.example.com";

std::span<const TRecipe> Recipes();

// The section of the reference: each recipe with its scripts and what each run gives.
std::string RecipesSection();

}  // namespace qov::tools
