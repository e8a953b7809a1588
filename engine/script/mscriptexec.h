#pragma once
// The engine unit's run entry and the globals that the program's main block fills before the run:
// command-line settings, the program's folders and the process exit code.

#include <functional>
#include <string>
#include <vector>

#include "engine/script/engine_globals.h"  // SilentMode, CommandLineAssignments, SupportFolder
#include "engine/script/hashed_string_list.h"
#include "engine/script/script_globals.h"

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

// The main block's call into the interpreter. The interpreter's statements are not built yet:
// the run executes no statement.
void RunScript(const THashedStringList& commands, const THashedStringList& headers,
               const THashedStringList& flags, const std::string& msiFile,
               const TStatementHook& statementHook, const TParameterPools& pools,
               const THashedStringList& statementMedia);

}  // namespace qov::engine
