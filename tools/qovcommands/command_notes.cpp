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
     "the run to stop, TAVO_TIMEOUT sets the time a worker may take.",
     "the text, its variables replaced."},
    {.Name = "Mathematics",
     .Does = "Computes with the two numbers by the operation's code (adding, dividing, "
             "random numbers and others).",
     .Stores = "the result, or empty when an operand is no number or the operation cannot be "
               "done.",
     .Example = "[statement]\n"
                "command = Mathematics\n"
                "param = 17\n"
                "param = 5\n"
                "param = 4\n"
                "param = LEFT\n",
     .ExampleVariable = "LEFT",
     .ExampleStores = "2"},
    {.Name = "Evaluate Expression",
     .Does = "Evaluates a condition: operands are texts in double quotes or `$NAME$` references "
             "(which become their values in double quotes), compared with `=`, `<>`, `<`, `<=`, "
             "`>`, `>=` (as numbers when both sides are whole numbers, else as texts, case "
             "counting), joined with `and` and `or` in lower case (left to right, no precedence) "
             "and grouped with parentheses. `qovbuild` refuses a condition that cannot be read, "
             "such as `$A$ = \"x\" AND $N$ > 2` (upper-case `AND`, a number without quotes).",
     .Stores = "`TRUE` or `FALSE`, or `ERROR` when the expression breaks once its variables are "
               "in (a value holding a double quote).",
     .Example = "[statement]\n"
                "command = Set Variable\n"
                "param = A\n"
                "param = x\n"
                "\n"
                "[statement]\n"
                "command = Set Variable\n"
                "param = N\n"
                "param = 10\n"
                "\n"
                "[statement]\n"
                "command = Evaluate Expression\n"
                "param = $A$ = \"x\" and $N$ > \"9\"\n"
                "param = MATCHES\n",
     .ExampleVariable = "MATCHES",
     .ExampleStores = "TRUE"},
    {"Get Temporary File", "Makes an empty file of its own in the user's temporary folder.",
     "its path."},
    {"Localization Variable", "Sets a variable whose value the language in force translates.",
     "the text in the language in force, its variables replaced."},
    {"Convert Path", "Turns the path a variable holds into its short or its long form.",
     "the converted path in the same variable."},
    {.Name = "Convert Case",
     .Does = "Turns the text a variable holds into upper or lower case.",
     .Stores = "the converted text in the same variable.",
     .Example = "[statement]\n"
                "command = Set Variable\n"
                "param = NAME\n"
                "param = Setup.Exe\n"
                "\n"
                "[statement]\n"
                "command = Convert Case\n"
                "param = NAME\n"
                "param = FALSE\n",
     .ExampleVariable = "NAME",
     .ExampleStores = "setup.exe"},
    {.Name = "Replace String",
     .Does = "Replaces a text in a variable's value: the first occurrence, or every one.",
     .Stores = "the new text in the same variable.",
     .Example = "[statement]\n"
                "command = Set Variable\n"
                "param = LIST\n"
                "param = a;b;c\n"
                "\n"
                "[statement]\n"
                "command = Replace String\n"
                "param = LIST\n"
                "param = ;\n"
                "param = ,\n"
                "param = FALSE\n"
                "param = TRUE\n",
     .ExampleVariable = "LIST",
     .ExampleStores = "a,b,c"},
    {.Name = "Extract Path",
     .Does = "Keeps one part of the path a variable holds: its folder, file name, "
             "extension, drive and so on, by part number.",
     .Stores = "the part in the same variable.",
     .Example = "[statement]\n"
                "command = Set Variable\n"
                "param = FILE\n"
                "param = C:\\Program Files\\App\\app.exe\n"
                "\n"
                "[statement]\n"
                "command = Extract Path\n"
                "param = FILE\n"
                "param = 3\n",
     .ExampleVariable = "FILE",
     .ExampleStores = "C:\\Program Files\\App\\"},
    {.Name = "Parse String",
     .Does = "Splits a text at a delimiter into a first and a second part.",
     .Stores = "the two parts; with no delimiter in the text, the whole text in the first.",
     .Example = "[statement]\n"
                "command = Parse String\n"
                "param = a,b,c\n"
                "param = ,\n"
                "param = HEAD\n"
                "param = TAIL\n"
                "param = 1\n"
                "param = FALSE\n"
                "param = FALSE\n",
     .ExampleVariable = "HEAD",
     .ExampleStores = "a,b"},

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
    {"Display Dialog",
     "Shows a wizard page (a form file of the resources) and waits for the user. With parameter "
     "4 naming a variable (`NAME` or `$NAME$`) the page is skipped, shown not and storing "
     "nothing, while that variable's truth is what parameter 6 says: with parameter 6 `TRUE` "
     "the page is skipped while the variable is `TRUE`, else while it is not. Parameter 5 is not "
     "read.",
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
    {.Name = "Does File/Folder Exist",
     .Does = "Looks whether a file or a folder exists.",
     .Stores = "`TRUE` or `FALSE`.",
     .Example = "[statement]\n"
                "command = Does File/Folder Exist\n"
                "param = THERE\n"
                "param = C:\\Windows\n"
                "param = FALSE\n",
     .ExampleVariable = "THERE",
     .ExampleStores = "TRUE"},
    {"Get File Version", "Reads the version number of a program file.",
     "`a.b.c.d`, or `0.0.0.0` when the file has none."},
    {"Check File Version",
     "Compares a file's version with a version number or with another file's.",
     "`TRUE` when the file's version is the greater, else `FALSE`."},
    {.Name = "Check Disk Space",
     .Does = "Reads the size of the drive a path lies on: its free space (the bytes the setup may "
             "use) when parameter 3 is `TRUE`, else its whole size. Compare the number with what "
             "the setup needs (an If with operator 2, greater than).",
     .Stores = "the number of bytes, in decimal; `0` when the drive cannot be read (it does not "
               "exist).",
     .Example = "[statement]\n"
                "command = Check Disk Space\n"
                "param = FREE\n"
                "param = Q:\\\n"
                "param = TRUE\n",
     .ExampleVariable = "FREE",
     .ExampleStores = "0"},
    {"Delete Files Recursive", "Deletes the files matching a mask in a folder and below it."},
    {.Name = "Get INI File Settings",
     .Does = "Reads a key of a section of an INI file.",
     .Stores = "the value, or empty when it is missing.",
     .Example = "[statement]\n"
                "command = Get INI File Settings\n"
                "param = PORT\n"
                "param = C:\\nothing.ini\n"
                "param = Server\n"
                "param = Port\n",
     .ExampleVariable = "PORT",
     .ExampleStores = ""},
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
    {"Read Registry", "Reads a registry value.",
     "the value as text (a REG_MULTI_SZ's items joined by `$NEWLINE$`), or empty when the key "
     "or the value is missing or its type cannot be read."},
    {.Name = "Check Registry",
     .Does = "Reads a registry value as \"Read Registry\" does, and says why when it cannot.",
     .Stores = "the value as text, or the word for what is missing: `NO$KEY` (no such key), "
               "`NO$VALUE` (no such value), `UNKNOWN$TYPE` (a type read as no text, such as "
               "REG_QWORD).",
     .Example = "[statement]\n"
                "command = Check Registry\n"
                "param = FOUND\n"
                "param = 2\n"
                "param = Software\\No Such Product\n"
                "param = Version\n",
     .ExampleVariable = "FOUND",
     .ExampleStores = "NO$KEY"},
    {"Delete Registry", "Deletes a registry value or key; a missing one is no error."},
    {.Name = "Get OS or SP Level",
     .Does = "Reads the Windows version or service pack of the machine.",
     .Stores = "`NT4`, `2000`, `XP`, `2003`, `VISTA`, `2008`, `SEVEN`, `2008R2`, `METRO`, "
               "`SERVER8` or `UNKNOWN`; for the service pack, its number.",
     .Example = "[statement]\n"
                "command = Get OS or SP Level\n"
                "param = WINDOWS\n"
                "param = TRUE\n",
     .ExampleVariable = "WINDOWS",
     .ExampleStores = "SEVEN"},
    {.Name = "Get Environment",
     .Does = "Reads an environment variable of the setup's process, or with an empty name the "
             "whole environment (`NAME=VALUE` texts joined by `$NEWLINE$`).",
     .Stores = "its value; for a name that is not defined, the name between percent signs "
               "(`%NAME%`).",
     .Example = "[statement]\n"
                "command = Get Environment\n"
                "param = NO_SUCH_NAME\n"
                "param = VALUE\n",
     .ExampleVariable = "VALUE",
     .ExampleStores = "%NO_SUCH_NAME%"},
    {.Name = "Check Process",
     .Does = "Looks whether a program is running (by its file name, case ignored).",
     .Stores = "`TRUE` or `FALSE`.",
     .Example = "[statement]\n"
                "command = Check Process\n"
                "param = nosuchprogram.exe\n"
                "param = RUNNING\n",
     .ExampleVariable = "RUNNING",
     .ExampleStores = "FALSE"},
    {.Name = "Terminate Process",
     .Does = "Ends the first running process of a program (by its file name, case ignored).",
     .Stores = "`TRUE` when no process of that name runs afterwards (also when none ran), "
               "`FALSE` when one still runs; nothing when no result variable is named.",
     .Example = "[statement]\n"
                "command = Terminate Process\n"
                "param = nosuchprogram.exe\n"
                "param = ENDED\n",
     .ExampleVariable = "ENDED",
     .ExampleStores = "TRUE"},
    {.Name = "Check Service",
     .Does = "Reads the state of a service.",
     .Stores = "`STOPPED`, `STARTING`, `STOPPING`, `RUNNING`, `CONTINUE_PENDING`, "
               "`PAUSE_PENDING`, `PAUSED`, or `NOTINSTALLED` when there is no such service.",
     .Example = "[statement]\n"
                "command = Check Service\n"
                "param = NoSuchService\n"
                "param =\n"
                "param = STATE\n",
     .ExampleVariable = "STATE",
     .ExampleStores = "NOTINSTALLED"},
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
    {.Name = "Get Folder Location",
     .Does = "Reads the path of a special folder (Program Files, the Start menu, "
             "the desktop and others), for the user or for all users.",
     .Stores = "the path, ending in `\\`.",
     .Example = "[statement]\n"
                "command = Get Folder Location\n"
                "param = WINDIR\n"
                "param = 25\n"
                "param = FALSE\n",
     .ExampleVariable = "WINDIR",
     .ExampleStores = "C:\\Windows\\"},
    {"Set Environment",
     "Sets, adds to or removes an environment variable of the user or the "
     "machine."},
    {"Write Registry",
     "Writes a registry value, creating its key. Parameter 6 `TRUE` writes a string (REG_SZ); "
     "else parameter 7 names the type: `TRUE` an integer (REG_DWORD; the data a whole number), "
     "`EXPANDSTRING` a string with variables (REG_EXPAND_SZ), `APPEND` or `PREPEND` an item put "
     "after or before the items of a multi-string (REG_MULTI_SZ), `BINARY` bytes given as hex "
     "digits, two a byte (REG_BINARY). The setup builder refuses any other name, and data those "
     "types cannot hold."},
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
     "`TRUE`), or removes the installed product (parameter 4 `TRUE`). Parameter 1 names the "
     "progress page, but the statement shows none: the progress reaches the page the script "
     "showed without waiting before it. An upgrade is a removal and an install in one run (see "
     "Recipes at the end of this page, also for a progress page). A successful install "
     "also records the product: the setup's copy in its engine cache, the Uninstall entry "
     "named by TITLE and the one named by the product code, and the engine-cache key; a "
     "removal takes them away. The script writes no Uninstall entry of its own "
     "(`tools/qovbuild/README.md`, \"Installing and removing\").",
     "`COMPLETE`, `CANCEL`, `ERROR` or `REBOOT` (done, the user stopped it, it failed and was "
     "taken back, done but a file waits for the next start)."},
    {"Apply Patch", "Applies a patch to the installed product.",
     "`COMPLETE`, `CANCEL`, `ERROR` or `REBOOT`, as \"Apply Changes\" does; `ERROR` on the own "
     "engine's road, which applies no patch."},
    {.Name = "Is MSI Setup Installed",
     .Does = "Looks whether a Windows Installer product is installed.",
     .Stores = "`TRUE` or `FALSE`.",
     .Example = "[statement]\n"
                "command = Is MSI Setup Installed\n"
                "param = {00000000-0000-0000-0000-0000000000AB}\n"
                "param = INSTALLED\n",
     .ExampleVariable = "INSTALLED",
     .ExampleStores = "FALSE"},
    {"Transform Instance",
     "Gives the setup a new product identity, to install another copy beside an existing one."},
    {"Set 64 Bit Mode", "Makes the commands after it write to the 64-bit registry and folders."},
    {"Schedule Task", "Creates a scheduled task."},
    {"Delete Scheduled Task", "Deletes a scheduled task."},
    {"Find All Files", "Lists the files matching a mask in a folder and below it.", "the list."},
    {.Name = "Extract 7Zip Archive",
     .Does = "Unpacks an archive (zip, 7z or tar, told by its content) into a folder, making the "
             "folder.",
     .Stores = "`SUCCESS`, or the reason it failed (such as `The archive file was not found`); "
               "empty when the run gave up waiting for it; nothing when no result variable is "
               "named.",
     .Example = "[statement]\n"
                "command = Extract 7Zip Archive\n"
                "param = C:\\nothere.7z\n"
                "param = C:\\unpacked\n"
                "param = UNPACKED\n"
                "param =\n"
                "param = FALSE\n"
                "param = FALSE\n",
     .ExampleVariable = "UNPACKED",
     .ExampleStores = "The archive file was not found"},
    {"Run Program",
     "Runs a program, waiting for it when asked; a document opens with the program its file type "
     "names in the machine's registry, and one of a type no program of the machine opens is "
     "handed to the desktop's opener (`xdg-open`). A setup of the same product that this run "
     "waits for (an older revision's uninstaller, say) runs inside this run; any other run of the "
     "product ends with 1618 while this one lasts.",
     "its exit code when a result variable is named."},
    {"Run Program As", "Runs a program as another user.",
     "its exit code when a result variable is named."},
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
