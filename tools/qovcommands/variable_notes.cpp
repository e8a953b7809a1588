/*
 * The text of the "what it holds" column of the predefined variables' reference, one note per
 * variable, kept apart from the engine's own table. VariableReference walks the engine's table in
 * its order and looks each name up here. Because of that, the notes may stand in any order. Each
 * name must appear exactly once and must name a variable the run sets, or building the page
 * throws. The texts are Markdown and go into a table cell unchanged, so a backtick here shows as
 * code on the page.
 */
#include "tools/qovcommands/variable_reference.h"

namespace qov::tools {
namespace {

// Flags are "TRUE" or "FALSE".
constexpr TVariableNote kNotes[] = {
    {"TAVO_TIMEOUT", "Seconds a web download waits for data before it gives up."},
    {"TAVO_PLUGIN_TIMEOUT",
     "Seconds a plug-in command may work without reporting progress where nobody can cancel it "
     "(a silent run, a page without Cancel); then it is told to stop, and ended 5 s later. "
     "Where the page shown offers Cancel, the user decides."},
    {"TAVO_COMPRESS_INSTALLER_CACHE", "Whether the engine cache folder is kept compressed."},
    {"TAVO_DISABLE_ROLLBACK",
     "`TRUE`: the installer package's install runs without a rollback (DISABLEROLLBACK=1)."},
    {"TAVO_DISABLE_VISTA_RESTART_MANAGER",
     "`TRUE`: the installer is told not to use the restart manager."},
    {"NATIVE_ENGINE",
     "`TRUE`: the installation commands and \"Apply Changes\" use the setup's own engine; "
     "otherwise the installer package."},
    {"NATIVE_LOGGING",
     "Where the own engine keeps its undo log (a path and base name); empty: in the engine "
     "cache."},
    {"NATIVE_ROLLBACK", "`TRUE`: the own engine takes a failed install back."},
    {"NATIVE_ERROR",
     "What the own engine does when a step fails: `PROMPT` asks, `ABORT` ends the install and "
     "takes it back, `RETRY` tries again, `IGNORE` goes on."},
    {"NATIVE_OVERWRITE",
     "What the own engine does with a file already at the target: `PROMPT` asks, `ALWAYS` "
     "replaces, `NEVER` keeps it."},
    {"NATIVE_OVERWRITE_OLDER",
     "`TRUE`: the own engine may replace a file at the target that is not older than the "
     "setup's too (asked, or at once with NATIVE_OVERWRITE `ALWAYS`); otherwise such a file "
     "stays."},
    {"NATIVE_PROGRESS", "The own engine's progress in the phase that runs, in per cent."},
    {"DELAYUNTIL_APPLYCHANGES",
     "`TRUE`: the own engine queues every installation statement until \"Apply Changes\"; "
     "otherwise a statement outside that phase acts at once."},
    {"IISHOST", "The IIS server the IIS commands act on."},
    {"OVERRIDECACHE",
     "Another root for the engine cache; when the script changes it, the run looks up what is "
     "installed again."},
    {"TAVOLOGO", "`TRUE`: window captions show the setup's title alone."},
    {"SELECTED", "For the script and its pages; the engine only sets it."},
    {"WINDOWHANDLE", "The window of the page shown without waiting (\"Display Dialog\"); 0 else."},
    {"EXEFILE", "The setup program's path."},
    {"EXEDIR", "The setup program's folder, with its closing `\\`."},
    {"PROGRESSTEXT", "The text the progress page shows; setting it refreshes the page."},
    {"PROGRESSMODE", "How the progress page's bar and the taskbar show progress."},
    {"CUSTOM_TASKBAR_PROGRESS_ENABLED",
     "`TRUE`: the taskbar shows the script's own progress (the two variables below)."},
    {"CUSTOM_TASKBAR_PROGRESS_PERCENT", "The taskbar progress the script shows."},
    {"CUSTOM_TASKBAR_PROGRESS_MAX", "The maximum of the taskbar progress the script shows."},
    {"ABORT",
     "`TRUE` once the user cancelled; setting it cancels (it mirrors the engine's cancel "
     "flag) as the user's Cancel does: the run ends before its next installation statement or "
     "\"Apply Changes\", takes back what the own engine did in it, and ends with 1602; setting it "
     "`FALSE` takes the cancel back."},
    {"PROGRESS", "The progress page's position (0 to 100); setting it refreshes the page."},
    {"LASTERROR", "The text of the last error an installation phase reported."},
    {"LICENSE",
     "`TRUE` once the licence is accepted; the licence page's check box writes it, a silent run "
     "takes it from the command line."},
    {"USERNAME", "The machine's registered owner."},
    {"USERCOMPANY", "The machine's registered organisation."},
    {"COPYWEBLOCK", "Which web media blocks are copied into the engine cache."},
    {"REBOOTCOMPUTER",
     "`TRUE` when an installation phase needs a restart to finish (a file in use)."},
    {"RUNAPP",
     "For the script and its pages (a finish page's \"start the program\" box, say); "
     "the engine only sets it."},
    {"WIZARD", "For the script and its pages; the engine only sets it."},
    {"VERSION", "The product version (`[product]` version)."},
    {"SILENT",
     "`TRUE` in a silent run (`/s`); setting it changes the mode from the next "
     "statement on."},
    {"LOGGED", "The trace log's path (`/l=`); empty without one."},
    {"CMDLINE", "The setup's command line."},
    {"REBOOTNOW", "For the script and its pages; the engine only sets it."},
    {"SFXPATH",
     "The folder of the self-extracting package that started the setup, with `\\`; empty "
     "without one."},
    {"SFXFILE", "The file name of that package."},
    {"GPOPATH",
     "The folder of the group-policy package that started the setup, with `\\`; empty "
     "without one."},
    {"SETUPPATH",
     "Where the setup came from: the text `$GPOPATH$`, `$SFXPATH$` or `$EXEDIR$`, the first "
     "that is not empty."},
    {"COMPLETE", "For the script; the engine only sets it."},
    {"NEWLINE", "A line break; write `$NEWLINE$` in a text."},
    {"MINIMUM",
     "For the script and its pages (a minimal install's choice); the engine only "
     "sets it."},
    {"PERSONALIZED",
     "For the script and its pages (a custom install's choice); the engine only "
     "sets it."},
    {"MODIFY",
     "`FALSE` in a removal that the Uninstall entry started (`MODIFY=FALSE`); on the own road "
     "a removal with `TRUE` keeps the engine cache."},
    {"GLASS", "`TRUE` where the desktop draws glass behind windows (never on this system)."},
    {"REPAIR", "For the script and its pages (a repair's choice); the engine only sets it."},
    {"REMOVE",
     "`TRUE` in a run that should remove the product: the Uninstall entry's command gives "
     "`REMOVE=TRUE`."},
    {"ROOTDIR", "The setup program's folder, with `\\`."},
    {"TITLE", "The product name (`[product]` name); the Uninstall entry is named after it."},
    {"COMPANY", "The publisher (`[product]` publisher)."},
    {"ADVERTISE",
     "`TRUE`: \"Apply Changes\" advertises the installer package instead of "
     "installing it."},
    {"DATE", "Today's date, in the system's short form."},
    {"TIME", "The time of day, in the system's long form."},
    {"TEMPDIR", "The user's folder for temporary files, with `\\`."},
    {"ABORTONERROR",
     "`TRUE`: a statement that fails (a plug-in's, a worker's) ends the run; otherwise "
     "ABORTEDONERROR is set and the run goes on."},
    {"ABORTEDONERROR", "`TRUE` after a statement failed while ABORTONERROR was not `TRUE`."},
    {"SAVEDATA", "`TRUE`: a removal keeps the engine cache (the setup's copy and selections)."},
    {"SUPPORTDIR", "The run's support folder, where its resources (pages, pictures) lie."},
    {"MSIFILE", "The installer package's path in the support folder."},
    {"PRODUCTCODE", "The product code (`[product]` code, or the instance's)."},
    {"REVISIONCODE", "The revision code (`[product]` revision, or the instance's)."},
    {"UNINSTALLLINK",
     "The program the Uninstall entry starts: the setup's copy in the engine "
     "cache."},
    {"ENGINECACHE", "The engine cache folder of this revision, with `\\`."},
    {"DATADIR",
     "The folder the setup's file groups are read from (`data\\` beside the "
     "program, or the engine cache)."},
    {"NEEDSUPGRADE", "`TRUE` when another revision of the product is installed by the installer."},
    {"MAINTENANCE",
     "`TRUE` when this very revision is installed: the run is a maintenance or removal run."},
    {"TARGETDIR",
     "The folder the product installs into, with `\\`: `Program Files (x86)\\` + TITLE on a "
     "first install, the installed one in maintenance."},
    {"STARTMENU", "The Start menu folder's name: TITLE on a first install."},
    {"ALLUSERS",
     "`TRUE` for an install for every user (an administrator's run): the machine's keys and "
     "folders; otherwise the user's."},
    {"NATIVE_OLDLOG",
     "The undo log of an older revision that the own engine installed; empty without one. Its "
     "replay stands once this run's install is in: a run that ends without it puts that "
     "revision back."},
    {"RECOMMENDEDUPGRADE", "`TRUE` when NATIVE_OLDLOG names an older revision's log."},
    {"NEWINSTANCE",
     "`TRUE` when the product is installed already and this setup is no instance of its own "
     "yet (\"Transform Instance\" makes one)."},
    {"LANGUAGE", "The language chosen for the setup's texts; empty without translations."},
};

}  // namespace

// Returns a view of the static array, so the span stays valid for the whole program and no copy is
// made. VariableReference matches these names byte for byte through a std::map of string_views,
// not ignoring case as the engine does: a note spelled "Title" would not meet the variable TITLE
// and would throw as a note without a variable. A missing note throws for the variable instead.
std::span<const TVariableNote> VariableNotes() { return kNotes; }

}  // namespace qov::tools
