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

// Revision 2: after the licence check, the installed revision's undo log replayed (its folder
// goes, its entries go), then the new install.
constexpr std::string_view kSecondRevision = R"([product]
code = {5A1C0000-0000-4000-8000-000000000001}
name = Recipe Demo
revision = {5A1C0000-0000-4000-8000-0000000000A2}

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

[statement]
command = Else

[statement]
command = Does File/Folder Exist
param = ONE
param = C:\Recipe\one
param = FALSE

[statement]
command = Write to Text File
param = C:\result.txt
param = the licence was not accepted, the old folder there: $ONE$
param = FALSE

[statement]
command = Terminate with Exit Code
param = 1602

[statement]
command = End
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

// A repair that finds a vital file changed since the install: refused, unless the script (or the
// command line) lets the own engine replace a file that is not older than the setup's.
constexpr std::string_view kRepairVital = R"([product]
code = {5A1C0000-0000-4000-8000-00000000000A}
name = Recipe Vital
revision = {5A1C0000-0000-4000-8000-0000000000A1}

[filetable]
group = 0000E001
file = OFFLINE\0000E001\00000001\app.txt

[statement]
command = Set Variable
param = NATIVE_ENGINE
param = TRUE

[statement]
command = If
param = REPAIR
param = 0
param = TRUE

[statement]
command = Write to Text File
param = C:\Recipe\vital\app.txt
param = changed by the user
param = FALSE

[statement]
command = End

[statement]
command = Install Files
group = 0000E001
param = app.txt
param = FALSE|
param = C:\Recipe\vital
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
command = Read from Text File
param = C:\Recipe\vital\app.txt
param = LINE

[statement]
command = Write to Text File
param = C:\result.txt
param = $RESULT$: $LINE$
param = FALSE
)";

// A Modify that drops a feature: on the own road its files go only because the script deletes
// them, on the package road the installer takes them; the road comes from the command line.
constexpr std::string_view kModifyDrops = R"([product]
code = {5A1C0000-0000-4000-8000-00000000000B}
name = Recipe Modify
revision = {5A1C0000-0000-4000-8000-0000000000B7}

[filetable]
group = 0000F001
file = OFFLINE\0000F001\00000001\app.txt
group = 0000F002
file = OFFLINE\0000F002\00000001\sample.txt

[statement]
command = Set Variable
param = ROAD
param = $ROAD$

[statement]
command = Set Variable
param = NATIVE_ENGINE
param = $ROAD$

[statement]
command = Set Variable
param = SAMPLES
param = $SAMPLES$

[statement]
command = If
param = REMOVE
param = 0
param = TRUE

[statement]
command = Apply Changes
param =
param = RESULT
param = FALSE
param = TRUE

[statement]
command = Write to Text File
param = C:\result.txt
param = removed $RESULT$
param = FALSE

[statement]
command = Terminate with Exit Code
param = 0

[statement]
command = End

[statement]
command = Install Files
group = 0000F001
param = app.txt
param = FALSE|
param = C:\Recipe\modify
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE

[statement]
command = If
param = SAMPLES
param = 0
param = TRUE

[statement]
command = Install Files
group = 0000F002
param = sample.txt
param = FALSE|
param = C:\Recipe\modify
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE

[statement]
command = Else If
param = ROAD
param = 0
param = TRUE

[statement]
command = Delete Files
param = C:\Recipe\modify
param = sample.txt
param = TRUE
param = FALSE

[statement]
command = End

[statement]
command = Apply Changes
param =
param = RESULT
param = TRUE
param = FALSE

[statement]
command = Does File/Folder Exist
param = THERE
param = C:\Recipe\modify\sample.txt
param = TRUE

[statement]
command = Write to Text File
param = C:\result.txt
param = $RESULT$ samples there: $THERE$
param = FALSE
)";

// The same download on the installer package's road, built with --package.
constexpr std::string_view kPackageDownload = R"([product]
code = {5A1C0000-0000-4000-8000-000000000009}
name = Recipe Package Download
revision = {5A1C0000-0000-4000-8000-0000000000D9}
mediamode = 2

[filetable]
group = 0000D001
file = Docs\0000D001\00000001\readme.txt

[statement]
command = Set Variable
param = NATIVE_ENGINE
param = FALSE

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
param = C:\Recipe\package docs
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
param = C:\Recipe\package docs\readme.txt
param = TRUE

[statement]
command = Write to Text File
param = C:\result.txt
param = $RESULT$ $THERE$
param = FALSE
)";

// A page with a feature tree, the install of what it leaves chosen, and a progress page shown
// while "Apply Changes" works.
constexpr std::string_view kFeatures = R"([product]
code = {5A1C0000-0000-4000-8000-000000000005}
name = Recipe Features
revision = {5A1C0000-0000-4000-8000-0000000000E1}

[statement]
command = Set Variable
param = NATIVE_ENGINE
param = TRUE

[statement]
command = Define Component
param = Program
param = TRUE
param = The program itself.

[statement]
command = Define Component
param = Samples
param = FALSE
param = Examples to start from.

[statement]
command = Display Dialog
param = Features
param = CHOICE
param = TRUE

[statement]
command = Get Component State
param = Program
param = PROGRAM

[statement]
command = Get Component State
param = Samples
param = SAMPLES

[statement]
command = If
param = PROGRAM
param = 0
param = TRUE

[statement]
command = Create Folder
param = C:\Recipe\program

[statement]
command = End

[statement]
command = If
param = SAMPLES
param = 0
param = TRUE

[statement]
command = Create Folder
param = C:\Recipe\samples

[statement]
command = End

[statement]
command = Display Dialog
param = Progress
param =
param = FALSE

[statement]
command = Set Variable
param = PROGRESSTEXT
param = Installing

[statement]
command = Apply Changes
param = Progress
param = RESULT
param = TRUE
param = FALSE

[statement]
command = Hide Dialog

[statement]
command = Write to Text File
param = C:\result.txt
param = $CHOICE$, program $PROGRAM$, samples $SAMPLES$, $RESULT$
param = FALSE
)";

constexpr std::string_view kFeaturesPage = R"(object Features: TPoolTemplate
  Caption = 'Recipe Features'
  ClientHeight = 240
  ClientWidth = 400
  object treFeatures: TTreeView
    Tag = 1
    Left = 16
    Top = 16
    Width = 180
    Height = 160
  end
  object txtDescription: TStaticText
    Tag = 2
    Left = 208
    Top = 16
    Width = 176
    Height = 160
    AutoSize = False
  end
  object btnNext: TButton
    Tag = 1
    Left = 224
    Top = 200
    Width = 75
    Height = 25
    Caption = '&Next >'
  end
  object btnCancel: TButton
    Tag = 3
    Left = 309
    Top = 200
    Width = 75
    Height = 25
    Caption = 'Cancel'
  end
end
)";

constexpr std::string_view kProgressPage = R"(object Progress: TPoolTemplate
  Caption = 'Recipe Features'
  ClientHeight = 120
  ClientWidth = 400
  object txtStatus: TStaticText
    Tag = 1
    Left = 16
    Top = 16
    Width = 368
    Height = 17
    AutoSize = False
  end
  object barProgress: TProgressBar
    Tag = 1
    Left = 16
    Top = 48
    Width = 368
    Height = 17
  end
end
)";

// A page that a variable skips: parameter 4 names it, parameter 6 says for which truth.
constexpr std::string_view kSkippedPage = R"([product]
code = {5A1C0000-0000-4000-8000-000000000006}
name = Recipe Skip
revision = {5A1C0000-0000-4000-8000-0000000000F1}

[statement]
command = Set Variable
param = SKIPWELCOME
param = $SKIPWELCOME$

[statement]
command = Set Variable
param = WELCOME
param = skipped

[statement]
command = Display Dialog
param = Welcome
param = WELCOME
param = TRUE
param = $SKIPWELCOME$
param =
param = TRUE

[statement]
command = Write to Text File
param = C:\result.txt
param = $WELCOME$
param = FALSE
)";

constexpr std::string_view kWelcomePage = R"(object Welcome: TPoolTemplate
  Caption = 'Recipe Skip'
  ClientHeight = 120
  ClientWidth = 400
  object lblWelcome: TLabel
    Left = 16
    Top = 16
    Width = 368
    Height = 13
    Caption = 'Welcome.'
  end
  object btnNext: TButton
    Tag = 1
    Left = 309
    Top = 80
    Width = 75
    Height = 25
    Caption = '&Next >'
  end
end
)";

// The group's files read from the data folder beside the program, in media mode 0 and in 3.
constexpr std::string_view kBesideMode0 = R"([product]
code = {5A1C0000-0000-4000-8000-000000000007}
name = Recipe Beside 0
revision = {5A1C0000-0000-4000-8000-000000000071}
mediamode = 0

[filetable]
group = 0000E001
file = OFFLINE\0000E001\00000001\app.txt

[statement]
command = Set Variable
param = NATIVE_ENGINE
param = TRUE

[statement]
command = Install Files
group = 0000E001
param = app.txt
param = FALSE|
param = C:\Recipe\beside0
param = FALSE
param = FALSE
param = FALSE
param = FALSE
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
command = Write to Text File
param = C:\result.txt
param = $MAINTENANCE$ $RESULT$
param = FALSE
)";

constexpr std::string_view kBesideMode3 = R"([product]
code = {5A1C0000-0000-4000-8000-000000000008}
name = Recipe Beside 3
revision = {5A1C0000-0000-4000-8000-000000000081}
mediamode = 3

[filetable]
group = 0000E001
file = OFFLINE\0000E001\00000001\app.txt

[statement]
command = Set Variable
param = NATIVE_ENGINE
param = TRUE

[statement]
command = Install Files
group = 0000E001
param = app.txt
param = FALSE|
param = C:\Recipe\beside3
param = FALSE
param = FALSE
param = FALSE
param = FALSE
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
command = Write to Text File
param = C:\result.txt
param = $MAINTENANCE$ $RESULT$
param = FALSE
)";

const TRecipe kRecipes[] = {
    {"Upgrading a product of the setup's own engine",
     "A new revision (the same `code`, another `revision`) finds the installed revision's undo "
     "log in NATIVE_OLDLOG. Pointing NATIVE_LOGGING at it makes \"Apply Changes\" with parameter "
     "4 `TRUE` replay that log, which takes the old revision's changes and its engine cache "
     "away; setting NATIVE_LOGGING back to empty then lets the install that follows keep a log "
     "of its own, which its own removal replays later. The replay comes after every page and "
     "check, just before the statements that install: the replay would otherwise take away what "
     "those that run at once installed where both revisions install the same thing, and a run "
     "that ends before its install (a cancel, a licence not accepted) leaves the old revision "
     "untouched. A run that ends without its install after the replay all the same "
     "puts the old revision back whole, still listed. Below, the second run (silent, without "
     "the licence) leaves the first revision as it was; the third finds its folder gone:",
     {{kFirstRevision, "", 0, "COMPLETE\r\n"},
      {kSecondRevision, "", 1602 & 0xFF,
       "the licence was not accepted, the old folder there: TRUE\r\n"},
      {kSecondRevision, "LICENSE=TRUE", 0,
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
    {.Title = "Downloading the files of a group on the installer package's road",
     .Text =
         "The same download with NATIVE_ENGINE `FALSE`: the setup is built with `qovbuild "
         "--package`, which makes the package's rows from the group's files and reads them from "
         "the data folder (`--data`, by default `data/` beside the program). It refuses a "
         "`[filetable]` file that is not there (\"the file group's file ... is missing\"), so "
         "the file that the archive holds is laid there as well, at the same path below the "
         "data folder; the run still fetches the archive before \"Install Files\":",
     .Runs = {{.Script = kPackageDownload, .Result = "COMPLETE TRUE\r\n"}},
     .ArchiveName = "Docs.zip",
     .Archive = {{"Docs/0000D001/00000001/readme.txt", "read me\r\n"}},
     .Data = {{"Docs/0000D001/00000001/readme.txt", "read me\r\n"}},
     .Package = true},
    {.Title = "A repair over a changed vital file",
     .Text =
         "A vital file (\"Install Files\" parameter 7 `TRUE`) that was changed after the install "
         "is newer than the setup's copy. A repair on the own engine does not replace it: it "
         "ends with 1603 (67 for the shell), the install is taken back and the changed file "
         "stays, and the run's error line and the trace log name the file. NATIVE_OVERWRITE "
         "`ALWAYS` with NATIVE_OVERWRITE_OLDER `TRUE` (docs/variables.md), set by the script or "
         "on the command line, let it replace the file. Each repair below first changes the file, "
         "as a user would:",
     .Runs = {{.Script = kRepairVital, .Result = "COMPLETE: the app\r\n"},
              {.Script = kRepairVital, .Arguments = "REPAIR=TRUE", .ExitCode = 1603 & 0xFF},
              {.Script = kRepairVital,
               .Arguments = "REPAIR=TRUE NATIVE_OVERWRITE=ALWAYS NATIVE_OVERWRITE_OLDER=TRUE",
               .Result = "COMPLETE: the app\r\n"}},
     .Data = {{"OFFLINE/0000E001/00000001/app.txt", "the app\r\n"}}},
    {.Title = "A Modify that drops a feature",
     .Text =
         "A Modify runs the script again. On the installer package's road the installer takes "
         "away the files of a feature whose \"Install Files\" the Modify skips, as it does "
         "for an upgrade run without the feature (the package marks every component to go when "
         "its statement no longer runs). On the setup's own engine only what the statements do "
         "changes: the feature keeps the files the install put there, and to take them away the "
         "script deletes them itself (\"Delete Files\", an installing statement like the "
         "others); the removal later takes away what is left. Here SAMPLES stands for the "
         "feature's tick (a page's feature tree gives it through \"Get Component State\") and "
         "ROAD for NATIVE_ENGINE, both from the command line; the setup is built with "
         "`--package` for the installer package's road:",
     .Runs = {{.Script = kModifyDrops,
               .Arguments = "ROAD=TRUE SAMPLES=TRUE",
               .Result = "COMPLETE samples there: TRUE\r\n"},
              {.Script = kModifyDrops,
               .Arguments = "ROAD=TRUE SAMPLES=FALSE",
               .Result = "COMPLETE samples there: FALSE\r\n"},
              {.Script = kModifyDrops,
               .Arguments = "ROAD=TRUE REMOVE=TRUE MODIFY=FALSE",
               .Result = "removed COMPLETE\r\n"},
              {.Script = kModifyDrops,
               .Arguments = "ROAD=FALSE SAMPLES=TRUE",
               .Result = "COMPLETE samples there: TRUE\r\n"},
              {.Script = kModifyDrops,
               .Arguments = "ROAD=FALSE SAMPLES=FALSE",
               .Result = "COMPLETE samples there: FALSE\r\n"},
              {.Script = kModifyDrops,
               .Arguments = "ROAD=FALSE REMOVE=TRUE MODIFY=FALSE",
               .Result = "removed COMPLETE\r\n"}},
     .Data = {{"OFFLINE/0000F001/00000001/app.txt", "the app\r\n"},
              {"OFFLINE/0000F002/00000001/sample.txt", "a sample\r\n"}},
     .Package = true},
    {.Title = "A page of features and a progress page",
     .Text =
         "A `TTreeView` with `Tag = 1` on a page lists the components that \"Define Component\" "
         "made, each chosen as its parameter 2 says (the user changes a node's state from the menu "
         "of its icon); what is chosen then is what \"Get Component State\" reads after the page. "
         "A `TStaticText` with `Tag = 2` shows the description of "
         "the feature chosen in the tree. \"Apply Changes\" shows no page itself: its parameter 1 "
         "names the progress page (on the installer package's road the installer runs in that "
         "page's folder), and the page that shows the progress is the one the script showed "
         "without waiting (\"Display Dialog\" with parameter 3 `FALSE`), whose `TProgressBar` and "
         "`TStaticText` with `Tag = 1` follow PROGRESS and PROGRESSTEXT until \"Hide Dialog\". The "
         "run below is started without `/s` on `qovdemo` (`qovbuild --stub .../qovdemo`), which "
         "shows each page and clicks its Next as a user who keeps the ticks would:",
     .Runs = {{.Script = kFeatures,
               .Result = "NEXT, program TRUE, samples FALSE, COMPLETE\r\n",
               .Autopilot = true}},
     .Pages = {{"Features", kFeaturesPage}, {"Progress", kProgressPage}}},
    {.Title = "A page that a variable skips",
     .Text =
         "\"Display Dialog\" skips its page while the variable its parameter 4 names (`NAME` or "
         "`$NAME$`) has the truth its parameter 6 gives (`TRUE`: while it is `TRUE`; anything "
         "else: while it is not); a skipped page stores nothing, so the result variable keeps "
         "what it held. Parameter 5 is not read. A silent run shows no page and stores `NEXT`, "
         "but the condition holds there too. SKIPWELCOME comes from the command line; the "
         "script sets it from itself so that the builder knows it (docs/variables.md):",
     .Runs = {{.Script = kSkippedPage, .Result = "NEXT\r\n"},
              {.Script = kSkippedPage, .Arguments = "SKIPWELCOME=TRUE", .Result = "skipped\r\n"},
              {.Script = kSkippedPage, .Result = "NEXT\r\n", .Autopilot = true}},
     .Pages = {{"Welcome", kWelcomePage}}},
    {.Title = "Files beside the program: media modes 0, 1 and 3",
     .Text =
         "On the setup's own engine, with `mediamode` 0 (the default) or 1, which the engine does "
         "not tell apart, a run "
         "reads a group's files from the data folder beside the program, where `[filetable]` "
         "says; a run of the copy in the engine cache (the program the Uninstall entry starts) "
         "reads them from the folder the product was installed from, while it is there. With 3 "
         "a run that finds the product installed (a repair, a Modify) reads them only from a "
         "data folder that holds an empty file named by the product code, as `--package` writes "
         "it; the engine cache has no such folder, so a repair started from there finds no "
         "files: it ends with 1603 (67 for the shell) and installs nothing. Run 5 is the setup "
         "beside its data again. Both scripts differ in their codes and `mediamode` only:",
     .Runs = {{.Script = kBesideMode0, .Result = "FALSE COMPLETE\r\n"},
              {.Script = kBesideMode0,
               .Arguments = "REPAIR=TRUE",
               .Result = "TRUE COMPLETE\r\n",
               .FromCache = true},
              {.Script = kBesideMode3, .Result = "FALSE COMPLETE\r\n"},
              {.Script = kBesideMode3,
               .Arguments = "REPAIR=TRUE",
               .ExitCode = 1603 & 0xFF,
               .FromCache = true},
              {.Script = kBesideMode3, .Arguments = "REPAIR=TRUE", .Result = "TRUE COMPLETE\r\n"}},
     .Data = {{"OFFLINE/0000E001/00000001/app.txt", "the app\r\n"},
              {"{5A1C0000-0000-4000-8000-000000000008}", ""}}},
};

}  // namespace

std::span<const TRecipe> Recipes() { return kRecipes; }

std::string RecipesSection() {
  std::string page =
      "# Recipes\n\nWhole scripts that use several commands together; a test builds "
      "each and runs it silent (`setup /s` and the arguments shown), or on the "
      "autopilot where it says so, on a fresh machine, one run after another.\n\n";
  for (const TRecipe& recipe : kRecipes) {
    page += "## " + std::string(recipe.Title) + "\n\n" + std::string(recipe.Text) + "\n\n";
    for (const TRecipePage& form : recipe.Pages) {
      const std::string name(form.Name);
      page += "The page `" + name + "`: `qovform " + name + ".txt res/" + name +
              ".dfm` makes its form file from this text, and `res/" + name + ".dfm.qovf` " +
              (form.Rules.empty() ? "is empty" : "holds its rules") + ":\n\n```\n" +
              std::string(form.Form) + "```\n\n";
      if (!form.Rules.empty()) page += "```\n" + std::string(form.Rules) + "```\n\n";
    }
    if (recipe.Data.size() != 0) {
      page += "The data folder beside the program holds";
      const char* separator = " ";
      for (const TRecipeFile& file : recipe.Data) {
        page += separator + ("`data/" + std::string(file.Path) + "`") +
                (file.Content.empty() ? " (empty)" : "");
        separator = " and ";
      }
      page += ".\n\n";
    }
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
      page += std::to_string(n) + ". `setup" + (run.Autopilot ? "" : " /s") +
              (run.Arguments.empty() ? "" : " " + std::string(run.Arguments)) + "`" +
              (run.Autopilot ? " on the autopilot" : "") +
              (run.FromCache ? " from the engine cache" : "") + " ends with " +
              std::to_string(run.ExitCode) +
              (result.empty() ? "; it writes no C:\\result.txt"
                              : "; C:\\result.txt holds `" + result + "`") +
              ".\n\n";
    }
    if (!recipe.After.empty()) page += std::string(recipe.After) + "\n\n";
  }
  return page;
}

}  // namespace qov::tools
