#include "tools/qovcommands/recipes.h"

#include <iterator>

namespace qov::tools {
namespace {

// Revision 1 of the product on the setup's own engine: a folder, installed and recorded.
constexpr std::string_view kFirstRevision = R"([product]
code = {5A1C0000-0000-4000-8000-000000000001}
name = Recipe Demo
revision = {5A1C0000-0000-4000-8000-0000000000A1}

[statement]
command = Set Variable
param = NATIVE_ENGINE
param = TRUE

[statement]
command = Create Folder
param = C:\Recipe\one

[statement]
command = Apply Changes
param =
param = RESULT
param = TRUE
param = FALSE

[statement]
command = Write to Text File
param = C:\result.txt
param = $RESULT$
param = FALSE
)";

// Revision 2: the installed revision's undo log replayed (its folder goes, its entries go), then
// the new install.
constexpr std::string_view kSecondRevision = R"([product]
code = {5A1C0000-0000-4000-8000-000000000001}
name = Recipe Demo
revision = {5A1C0000-0000-4000-8000-0000000000A2}

[statement]
command = Set Variable
param = NATIVE_ENGINE
param = TRUE

[statement]
command = Set Variable
param = NATIVE_LOGGING
param = $NATIVE_OLDLOG$

[statement]
command = Apply Changes
param =
param = REMOVED
param = FALSE
param = TRUE

[statement]
command = Set Variable
param = NATIVE_LOGGING
param =

[statement]
command = Create Folder
param = C:\Recipe\two

[statement]
command = Apply Changes
param =
param = RESULT
param = TRUE
param = FALSE

[statement]
command = Does File/Folder Exist
param = ONE
param = C:\Recipe\one
param = FALSE

[statement]
command = Write to Text File
param = C:\result.txt
param = removed $REMOVED$, installed $RESULT$, the old folder there: $ONE$
param = FALSE
)";

// One script for every kind of run of one revision.
constexpr std::string_view kKindsOfRun = R"([product]
code = {5A1C0000-0000-4000-8000-000000000002}
name = Recipe Kinds
revision = {5A1C0000-0000-4000-8000-0000000000B1}

[statement]
command = Set Variable
param = NATIVE_ENGINE
param = TRUE

[statement]
command = Set Variable
param = RUN
param = install

[statement]
command = If
param = MAINTENANCE
param = 0
param = TRUE

[statement]
command = Set Variable
param = RUN
param = modify

[statement]
command = If
param = REPAIR
param = 0
param = TRUE

[statement]
command = Set Variable
param = RUN
param = repair

[statement]
command = End

[statement]
command = If
param = REMOVE
param = 0
param = TRUE

[statement]
command = Set Variable
param = RUN
param = removal

[statement]
command = End

[statement]
command = End

[statement]
command = If
param = RUN
param = 0
param = removal

[statement]
command = Apply Changes
param =
param = RESULT
param = FALSE
param = TRUE

[statement]
command = Else

[statement]
command = Create Folder
param = C:\Recipe\kinds

[statement]
command = Apply Changes
param =
param = RESULT
param = TRUE
param = FALSE

[statement]
command = End

[statement]
command = Write to Text File
param = C:\result.txt
param = $RUN$ $RESULT$
param = FALSE
)";

// A silent run installs only when the command line accepts the licence.
constexpr std::string_view kSilentLicence = R"([product]
code = {5A1C0000-0000-4000-8000-000000000003}
name = Recipe Licence
revision = {5A1C0000-0000-4000-8000-0000000000C1}

[statement]
command = Set Variable
param = NATIVE_ENGINE
param = TRUE

[statement]
command = If
param = LICENSE
param = 0
param = TRUE

[statement]
command = Create Folder
param = C:\Recipe\licensed

[statement]
command = Apply Changes
param =
param = RESULT
param = TRUE
param = FALSE

[statement]
command = Write to Text File
param = C:\result.txt
param = $RESULT$
param = FALSE

[statement]
command = Else

[statement]
command = Write to Text File
param = C:\result.txt
param = the licence was not accepted
param = FALSE

[statement]
command = Terminate with Exit Code
param = 1602

[statement]
command = End
)";

// Media mode 2: the group's files come from a downloaded archive whose top folder is the
// statement's media folder.
constexpr std::string_view kDownload = R"([product]
code = {5A1C0000-0000-4000-8000-000000000004}
name = Recipe Download
revision = {5A1C0000-0000-4000-8000-0000000000D1}
mediamode = 2

[filetable]
group = 0000D001
file = Docs\0000D001\00000001\readme.txt

[statement]
command = Set Variable
param = NATIVE_ENGINE
param = TRUE

[statement]
command = Web Media Block
param = Docs
param = http://downloads.example.com/Docs.zip

[statement]
command = Install Files
group = 0000D001
media = Docs\
param = readme.txt
param = FALSE|
param = C:\Recipe\docs
param = FALSE
param = FALSE
param = FALSE
param = TRUE
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE

[statement]
command = Apply Changes
param =
param = RESULT
param = TRUE
param = FALSE

[statement]
command = Does File/Folder Exist
param = THERE
param = C:\Recipe\docs\readme.txt
param = TRUE

[statement]
command = Write to Text File
param = C:\result.txt
param = $RESULT$ $THERE$
param = FALSE
)";

const TRecipe kRecipes[] = {
    {"Upgrading a product of the setup's own engine",
     "A new revision (the same `code`, another `revision`) finds the installed revision's undo "
     "log in NATIVE_OLDLOG. Pointing NATIVE_LOGGING at it makes \"Apply Changes\" with parameter "
     "4 `TRUE` replay that log, which takes the old revision's changes and its engine cache "
     "away; setting NATIVE_LOGGING back to empty then lets the install that follows keep a log "
     "of its own, which its own removal replays later. The second run below finds the first "
     "revision's folder gone:",
     {{kFirstRevision, "", 0, "COMPLETE\r\n"},
      {kSecondRevision, "", 0,
       "removed COMPLETE, installed COMPLETE, the old folder there: FALSE\r\n"}}},
    {"Telling an install, a Modify, a repair and a removal apart",
     "The cached setup started again runs the same script. MAINTENANCE is `TRUE` when this very "
     "revision is installed; the Uninstall entry starts the setup with `REMOVE=TRUE "
     "MODIFY=FALSE`, and a repair is started with `REPAIR=TRUE` (the engine only sets REPAIR: "
     "the script decides what a repair does, here the install again). Any other maintenance run "
     "is a Modify: the script shows its pages and installs what is chosen again. The runs "
     "below are one after another on one machine:",
     {{kKindsOfRun, "", 0, "install COMPLETE\r\n"},
      {kKindsOfRun, "", 0, "modify COMPLETE\r\n"},
      {kKindsOfRun, "REPAIR=TRUE", 0, "repair COMPLETE\r\n"},
      {kKindsOfRun, "REMOVE=TRUE MODIFY=FALSE", 0, "removal COMPLETE\r\n"}}},
    {"A silent run and the licence",
     "A silent run shows no licence page, so nothing ticks its box: the script checks LICENSE "
     "itself, which the command line sets (`setup /s LICENSE=TRUE`). Here a silent run without "
     "it installs nothing and ends with 1602, which the shell sees as 66:",
     {{kSilentLicence, "", 1602 & 0xFF, "the licence was not accepted\r\n"},
      {kSilentLicence, "LICENSE=TRUE", 0, "COMPLETE\r\n"}}},
    {"Downloading the files of a group",
     "With `mediamode = 2` a statement reads its files from the media folder its `media =` "
     "names, fetched into the engine cache before it runs. \"Web Media Block\" names the "
     "archive of a media folder and the addresses it is downloaded from (a copy beside the "
     "program is taken first); the archive's top folder is the media folder, and below it the "
     "files lie where `[filetable]` says. An archive with a password needs a `[webmedia]` line "
     "with the password as the engine keeps it; one without needs none.",
     {{kDownload, "", 0, "COMPLETE TRUE\r\n"}},
     "The archive `Docs.zip` holds the one file `Docs/0000D001/00000001/readme.txt`; the test "
     "serves it at the address the script names.",
     "Docs.zip",
     {{"Docs/0000D001/00000001/readme.txt", "read me\r\n"}}},
};

}  // namespace

std::span<const TRecipe> Recipes() { return kRecipes; }

std::string RecipesSection() {
  std::string page =
      "# Recipes\n\nWhole scripts that use several commands together; a test builds "
      "each and runs it silent (`setup /s` and the arguments shown) on a fresh "
      "machine, one run after another.\n\n";
  for (const TRecipe& recipe : kRecipes) {
    page += "## " + std::string(recipe.Title) + "\n\n" + std::string(recipe.Text) + "\n\n";
    std::string_view shown;
    int n = 0;
    for (const TRecipeRun& run : recipe.Runs) {
      ++n;
      if (run.Script != shown) {
        page += "```\n" + std::string(run.Script) + "```\n\n";
        shown = run.Script;
      }
      std::string result(run.Result);
      while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
      page += std::to_string(n) + ". `setup /s" +
              (run.Arguments.empty() ? "" : " " + std::string(run.Arguments)) + "` ends with " +
              std::to_string(run.ExitCode) + "; C:\\result.txt holds `" + result + "`.\n\n";
    }
    if (!recipe.After.empty()) page += std::string(recipe.After) + "\n\n";
  }
  return page;
}

}  // namespace qov::tools
