#pragma once
// The engine unit's run entry and the globals that the program's main block fills before the run:
// command-line settings, the program's folders and the process exit code.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/script/engine_globals.h"  // SilentMode, CommandLineAssignments, SupportFolder
#include "engine/script/hashed_string_list.h"
#include "engine/script/script_globals.h"
#include "engine/script/statement_view.h"

namespace qov::engine {

// Set by the command line (the main block parses it; the interpreter applies the presets).
extern std::string CommandLineText;  // CMDLINE: the command line without the program path
extern std::string GpoPackagePath;
extern std::string SfxPackagePath;
extern std::string SourceFolderSwitch;

// Windows paths; the folders end in "\".
extern std::string ProgramFolder;  // EXEDIR
extern std::string ProgramBaseName;
extern std::string TempFolder;
extern std::string ResourceArchivePath;
extern std::string DataFolder;
extern std::string ProgramDataFolder;

// The code the process ends with: 0 at start, set by the main block's failures and by the script.
extern int ProcessExitCode;

// Called before each statement that is not disabled, with its number; false ends the run.
using TStatementHook = std::function<bool(int statementNumber)>;

// The interpreter unit's run globals (set by the run set-up and the statement loop).
extern std::string SelectedLanguage;  // LANGUAGE in force; '' for none
extern std::string LoadedLanguage;    // the language whose translations are loaded
extern std::string LastOverrideCache;
extern std::string DefaultTargetFolder;
extern std::string RootFolder;  // the program's folder
extern std::string TargetPlatform;
extern std::string ScriptProductCode;
extern std::string MediaSourceFolder;
extern std::string MediaFetchSourceFolder;
extern std::string CurrentMsiFile;
extern std::uintptr_t ActiveDialogHandle;  // the dialog shown; 0 for none
// What the shortcut statements ask of the shell once the shortcuts exist: pin requests
// ("shortcut|marks|target"; marks "7" taskbar, "X" Start menu, "8" Start screen), those the
// installed version made, shortcut and AppUserModel ID pairs, shortcuts kept out of the "newly
// installed" highlight.
extern std::vector<std::string> PinRequests;
extern std::vector<std::string> PreviousPinRequests;
extern std::vector<std::string> ShortcutAppIds;
extern std::vector<std::string> ShortcutsExcludedFromNewInstall;
extern bool RemovedThisRun;    // an "Apply Changes" removed the product
extern bool InstalledThisRun;  // an "Apply Changes" installed it
// The user cancelled the setup on one of its pages (and said Yes when asked): nothing is installed
// from then on, and the run ends with kExitUserCancelled unless the script set a code.
extern bool UserCancelled;
// A page of the wizard was on the screen in this run: a run that fails or is cancelled then says
// how it ended before its window goes.
extern bool PagesShownThisRun;
// The media folders this run fetched into the data folder (ending in "\"); a run whose install
// failed takes them away again when it ends.
extern std::vector<std::string> MediaFetchedThisRun;
// Why the latest install of this run failed (and was taken back), or its latest removal did not
// finish; empty when none failed or a later one succeeded. The run then ends with
// kExitInstallFailed unless the script set a code.
extern std::string InstallFailureReason;
extern bool NewInstance;
// The new codes of "Transform Instance" are still to be written into the installer package.
extern bool NewInstanceApplied;
// The package the installer phase wrote for the new instance (its own product and package
// codes); the engine cache keeps this one rather than the package beside the program. "" until
// then.
extern std::string InstanceMsiPath;

// The exit code of a run that a statement's error ended (the engine's "runtime error"), unless
// the script had already set a non-zero one.
inline constexpr int kExitScriptRuntimeError = 11;
// The exit code of a run whose install failed and was taken back, when the script went on to
// its end without setting a code of its own: the installer's "fatal error during installation",
// so that a caller never reads the failure as a success.
inline constexpr int kExitInstallFailed = 1603;
// The exit code of a run the user cancelled: the installer's "user cancelled installation", so
// that whoever started the setup never reads the cancel as an install.
inline constexpr int kExitUserCancelled = 1602;
// The exit code of a script that fails validation.
inline constexpr int kExitValidationFailed = 314;

// Ends the process at once with the code (validation failure): no clean-up runs. Tests replace
// it; the replacement must not return normally (it throws).
using TProcessTerminator = void (*)(int exitCode);
void SetProcessTerminator(TProcessTerminator terminator);
void TerminateProcessNow(int exitCode);
// The end of a run (WriteRunEnd); a shown run that failed or was cancelled after its pages were
// on the screen also says how it ended, in a box where one can be shown, else on stderr.
void EndShownRun(int exitCode);

// The interpreter: run set-up, then every statement until the end of the script or a statement
// that ends the run. Returns normally but for a failed validation.
// `statements`, when given, were read over these same lists (the start-up's, for its dialog
// preload): where they found the statements' parameters is not looked for again.
void ExecuteScript(const THashedStringList& commands, const THashedStringList& headers,
                   const THashedStringList& flags, const std::string& msiFile,
                   const TStatementHook& statementHook, const TParameterPools& pools,
                   const THashedStringList& statementMedia,
                   std::optional<TStatementList> statements = std::nullopt);

// The main block's call into the interpreter: ExecuteScript, then the engine cache's tidying
// and the saving of the component selections.
void RunScript(const THashedStringList& commands, const THashedStringList& headers,
               const THashedStringList& flags, const std::string& msiFile,
               const TStatementHook& statementHook, const TParameterPools& pools,
               const THashedStringList& statementMedia,
               std::optional<TStatementList> statements = std::nullopt);

}  // namespace qov::engine
