// What each script command does and the words it stores, in this project's words. The command
// table gives the names and the parameters; a note a command, so the reference cannot miss one.

#include "tools/qovcommands/command_reference.h"

namespace qov::tools {
namespace {

const TCommandNote kNotes[] = {
    // Variables and text.
    {"Set Variable",
     "Sets a variable to a text, with the variables in it replaced. A few names "
     "steer the run: PROGRESS and PROGRESSTEXT move the progress page, ABORT asks "
     "the run to stop, TAVO_TIMEOUT sets the time a worker may take."},
    {"Mathematics",
     "Computes with the two numbers by the operation's code (adding, dividing, "
     "random numbers and others).",
     "the result, or empty when an operand is no number or the operation cannot be done."},
    {"Evaluate Expression", "Evaluates a condition such as `$A$ = \"x\" AND $N$ > 2`.",
     "`TRUE` or `FALSE`, or `ERROR` when the expression breaks once its variables are in."},
    {"Get Temporary File", "Makes an empty file of its own in the user's temporary folder.",
     "its path."},
    {"Localization Variable", "Sets a variable whose value the language in force translates."},
    {"Convert Path", "Turns the path a variable holds into its short or its long form.",
     "the converted path in the same variable."},
    {"Convert Case", "Turns the text a variable holds into upper or lower case.",
     "the converted text in the same variable."},
    {"Replace String", "Replaces every occurrence of a text in a variable's value.",
     "the new text in the same variable."},
    {"Extract Path",
     "Keeps one part of the path a variable holds: its folder, file name, "
     "extension, drive and so on, by part number.",
     "the part in the same variable."},
    {"Parse String", "Splits a text at a delimiter into a first and a second part.",
     "the two parts."},

    // Flow.
    {"If",
     "Runs the statements up to the matching Else If, Else or End when its comparison of "
     "a variable with a value holds.",
     ""},
    {"Else If", "Another comparison, tried when the ones before it in the same If failed."},
    {"Else", "Starts the statements that run when no comparison of the If held."},
    {"End", "Closes an If or a Wizard Loop."},
    {"While", "Repeats the statements up to its Wend while its comparison holds."},
    {"Wend", "Closes a While."},
    {"Repeat", "Repeats the statements up to its Until until the comparison there holds."},
    {"Until", "Closes a Repeat; the loop ends when its comparison holds."},
    {"Break", "Leaves the innermost While or Repeat."},
    {"Continue", "Goes on with the next round of the innermost While or Repeat."},
    {"Wizard Loop",
     "Shows the Display Dialog statements up to its End as wizard pages; Back and "
     "Next move between them."},
    {"Label", "Marks a place that GoTo Label jumps to. Not inside a loop or an If."},
    {"GoTo Label", "Goes on at the Label of that name."},
    {"Comment", "Does nothing; a note for the reader of the script."},
    {"Ignore", "Does nothing; a statement switched off."},
    {"Terminate Install", "Ends the run, undoing what it changed."},
    {"Terminate with Exit Code", "Ends the run with the given exit code (0 when it is no number)."},

    // Wizard pages.
    {"Display Dialog", "Shows a wizard page (a form file of the resources) and waits for the user.",
     "the button that closed it: `NEXT`, `BACK`, `CANCEL`, or `NOTMODAL` for a page that does not "
     "wait."},
    {"Hide Dialog", "Hides the page that Display Dialog left open."},
    {"MessageBox",
     "Shows a message with an icon (0 information, 1 question, 2 warning, 3 error) and buttons "
     "(0 Abort-Retry-Ignore, 1 OK, 2 OK-Cancel, 3 Retry-Cancel, 4 Yes-No, 5 Yes-No-Cancel) and "
     "stores the button the user chose. A silent run shows nothing and stores nothing.",
     "`OK`, `CANCEL`, `ABORT`, `RETRY`, `IGNORE`, `YES` or `NO`."},
    {"MessageBalloon",
     "Shows a balloon at the tray icon (icon 0 information, 1 warning, 2 error) for 10 to 30 "
     "seconds; where the shell shows no balloons, a balloon of the setup's own in the corner of "
     "the screen. Nothing in a silent run."},
    {"System Tray",
     "Each parameter that is exactly `TRUE`: hides the page shown now into the tray (with the "
     "tray icon), shows the tray icon, brings the page back, or removes the icon and brings the "
     "page back. A desktop without a notification area shows no icon."},

    // Files.
    {"Does File/Folder Exist", "Looks whether a file or a folder exists.", "`TRUE` or `FALSE`."},
    {"Get File Version", "Reads the version number of a program file.",
     "`a.b.c.d`, or `0.0.0.0` when the file has none."},
    {"Check File Version",
     "Compares a file's version with a version number or with another file's.",
     "`TRUE` when the file's version is the greater, else `FALSE`."},
    {"Check Disk Space", "Looks whether the drive of a path has the given free space.",
     "`TRUE` or `FALSE`."},
    {"Delete Files Recursive", "Deletes the files matching a mask in a folder and below it."},
    {"Get INI File Settings", "Reads a key of a section of an INI file.",
     "the value, or empty when it is missing."},
    {"Read from Text File", "Reads a text file one line a statement.",
     "the line; the end variable is set to `TRUE` at the end of the file."},
    {"Write to Text File",
     "Adds a line at the end (or the start) of a text file, making the file "
     "when it is missing."},
    {"Get XML File Settings", "Reads an element's text or an attribute from an XML file.",
     "the value, or empty when it is missing."},
    {"Edit XML File", "Adds, changes or removes an element or an attribute in an XML file."},

    // Components.
    {"Define Component", "Defines a component (a part the user may choose) with its description."},
    {"Delete Component", "Removes a component."},
    {"Set Component State", "Selects or clears a component."},
    {"Get Component State", "Reads whether a component is selected.", "`TRUE` or `FALSE`."},
    {"Set Component Space", "Sets the disk space a component needs."},
    {"Get Component Space", "Reads the disk space a component needs.", "the size in bytes."},
    {"Set Component Choice", "Says whether the user may change a component's selection."},
    {"Set Component Visibility", "Shows or hides a component on the wizard pages."},
    {"Save Feature Selections", "Writes the component selections to a file."},
    {"Load Feature Selections", "Reads the component selections from a file."},

    // The machine.
    {"Read Registry", "Reads a registry value.", "the value as text, or empty when it is missing."},
    {"Check Registry", "Looks whether a registry key or value exists.", "`TRUE` or `FALSE`."},
    {"Delete Registry", "Deletes a registry value or key; a missing one is no error."},
    {"Get OS or SP Level", "Reads the Windows version or service pack of the machine.",
     "`NT4`, `2000`, `XP`, `2003`, `VISTA`, `2008`, `SEVEN`, `2008R2`, `METRO`, `SERVER8` or "
     "`UNKNOWN`; for the service pack, its number."},
    {"Get Environment", "Reads an environment variable.", "its value, or empty."},
    {"Check Process", "Looks whether a program is running.", "`TRUE` or `FALSE`."},
    {"Terminate Process", "Ends the running processes of a program.",
     "`TRUE` when one ended, else `FALSE`."},
    {"Check Service", "Reads the state of a service.",
     "`STOPPED`, `STARTING`, `STOPPING`, `RUNNING`, `CONTINUE_PENDING`, `PAUSE_PENDING`, "
     "`PAUSED`, or `NOTINSTALLED` when there is no such service."},
    {"Terminate Program", "Closes the windows whose title (or class) contains the given parts."},
    {"System Restore", "Begins or ends a restore point around the changes of the run.",
     "the restore point's sequence number, or a word such as `DISABLED` when it cannot be made."},
    {"Register Library", "Registers (or unregisters) a COM library.",
     "`TRUE` or `FALSE` when a result variable is named."},
    {"Reboot Computer", "Asks for a restart when the run ends."},
    {"Reboot and Resume", "Asks for a restart and runs the setup again after it."},
    {"Reboot and Login", "Asks for a restart with an automatic logon."},
    {"Get System Settings",
     "Reads a setting of the machine (screen size, colours, memory, user "
     "rights and others) by number.",
     "the setting, or empty when it is unknown."},
    {"Get Folder Location",
     "Reads the path of a special folder (Program Files, the Start menu, "
     "the desktop and others), for the user or for all users.",
     "the path, ending in `\\`."},
    {"Set Environment",
     "Sets, adds to or removes an environment variable of the user or the "
     "machine."},
    {"Write Registry", "Writes a registry value, creating its key."},
    {"Edit INI File", "Writes or removes a key of an INI file."},

    // Installation.
    {"Web Media Block",
     "Names an archive of the setup's files and the addresses it is downloaded "
     "from."},
    {"Install Files", "Installs the files of a file group into a target folder."},
    {"Copy/Move Local Files", "Copies or moves files that are already on the machine."},
    {"Delete Files", "Deletes files, folders or both that match a path."},
    {"Create Folder", "Creates a folder, with the folders above it."},
    {"Create Shortcut", "Creates a shortcut to a program or a file."},
    {"Advertised Shortcut", "Creates a shortcut that installs its target on first use."},
    {"Create File Type", "Registers a file extension with the program that opens it."},
    {"Advertised File Type", "Registers a file extension whose program is installed on first use."},
    {"Install Service", "Installs a file group and the service that runs its program."},
    {"Control Service", "Starts or stops a service, or stops and deletes it."},
    {"Create ODBC DSN", "Creates an ODBC data source."},
    {"Install ODBC Driver", "Installs a file group and registers the ODBC driver it carries."},
    {"Install Assembly",
     "Installs the assemblies of a file group into the assembly cache or a folder."},
    {"Remove Assemblies", "Removes assemblies from the assembly cache."},
    {"Generate Native Images",
     "Compiles an assembly ahead of time (or removes its native images) with the .NET "
     "Framework's tool, the newest Framework's first; a failing tool is named in the trace log "
     "and the next older one runs."},
    {"Run .NET Installer Class",
     "Runs (or undoes) the installer classes of an assembly with the .NET Framework's tool, "
     "the newest Framework's first."},
    {"Register Assembly",
     "Registers (or unregisters) an assembly for COM with the .NET Framework's tool, the newest "
     "Framework's first; a display name is looked for in the assembly cache."},
    {"Apply Changes",
     "Carries out the changes queued by the installation commands before it (parameter 3 "
     "`TRUE`), or removes the installed product (parameter 4 `TRUE`). A successful install "
     "also records the product: the setup's copy in its engine cache, the Uninstall entry "
     "named by TITLE and the one named by the product code, and the engine-cache key; a "
     "removal takes them away. The script writes no Uninstall entry of its own "
     "(`tools/qovbuild/README.md`, \"Installing and removing\").",
     "`COMPLETE`, `CANCEL`, `ERROR` or `REBOOT` (done, the user stopped it, it failed and was "
     "taken back, done but a file waits for the next start)."},
    {"Apply Patch", "Applies a patch to the installed product."},
    {"Is MSI Setup Installed", "Looks whether a Windows Installer product is installed.",
     "`TRUE` or `FALSE`."},
    {"Transform Instance",
     "Gives the setup a new product identity, to install another copy beside an existing one."},
    {"Set 64 Bit Mode", "Makes the commands after it write to the 64-bit registry and folders."},
    {"Schedule Task", "Creates a scheduled task."},
    {"Delete Scheduled Task", "Deletes a scheduled task."},
    {"Find All Files", "Lists the files matching a mask in a folder and below it.", "the list."},
    {"Extract 7Zip Archive", "Unpacks an archive into a folder."},
    {"Run Program", "Runs a program, waiting for it when asked.",
     "its exit code when a result variable is named."},
    {"Run Program As", "Runs a program as another user."},
    {"Run Light Mode Setup",
     "Builds a program from this setup and a light-mode data file and runs it; the data file "
     "gets its name back afterwards.",
     "its exit code, or `-1` when the program could not be built."},

    // Users, shares and the shell.
    {"Create User", "Creates a user account."},
    {"Delete User", "Deletes a user account."},
    {"Create Group", "Creates a user group."},
    {"Delete Group", "Deletes a user group."},
    {"Create Share", "Shares a folder."},
    {"Delete Share", "Stops sharing a folder."},
    {"Set Access Control",
     "Gives accounts rights on a file, folder, share, registry key, service or printer, or resets "
     "its access list."},
    {"Create Media Center", "Adds an entry to the media centre."},
    {"Delete Media Center", "Removes an entry from the media centre."},
    {"Create Games Explorer", "Adds a game to the games folder."},
    {"Delete Games Explorer", "Removes a game from the games folder."},

    // IIS.
    {"Create IIS Site", "Creates a web site."},
    {"Delete IIS Site", "Deletes a web site."},
    {"Control IIS Site", "Starts, stops or pauses a web site."},
    {"Create Virtual Folder", "Creates a virtual folder of a web site."},
    {"Delete Virtual Folder", "Deletes a virtual folder of a web site."},
    {"Get IIS Site List", "Lists the web sites.", "the list."},
    {"Get IIS Site Index", "Finds the number of a web site by its name.", "the number."},
    {"Get IIS Property", "Reads a property of a web site or a virtual folder.", "the value."},
    {"Set IIS Property", "Sets a property of a web site or a virtual folder."},
    {"IIS Anonymous User", "Reads the account that anonymous visitors of a site run as.",
     "the account's name."},
};

}  // namespace

std::span<const TCommandNote> CommandNotes() { return kNotes; }

}  // namespace qov::tools
