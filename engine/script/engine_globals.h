#pragma once
// Engine globals of the interpreter's unit that the start-up, the run set-up, the component store
// and the runtime services share. The start-up fills the command-line values and folders before
// the first statement; they are not changed while workers run, but SilentMode, which the run loop
// refreshes from SILENT and workers read.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qov::engine {

// True when the switch s or qn was given (and later per SILENT).
extern std::atomic<bool> SilentMode;

// True when no question may be put to a person: a silent run, or a window side with nobody to
// see it. Such questions get the answers of a silent run.
bool NobodyToAsk();

// Upper-cased name, value, name, value, ... of the NAME=VALUE arguments.
extern std::vector<std::string> CommandLineAssignments;

// SUPPORTDIR, with a trailing "\".
extern std::string SupportFolder;

// The engine cache folder name of the installed copy (maintenance with MediaMode 3).
extern std::string InstalledCacheFolderName;

// Total size of the components the installed copy's stored selection marks as selected.
extern std::int64_t InstalledComponentsSize;

// The component store's lists: line i of the first three describes component i.
extern std::vector<std::string> ComponentNames;
extern std::vector<std::string> ComponentStates;
extern std::vector<std::string> ComponentDescriptions;
extern std::vector<std::string> DeletedComponents;

// The web download's receive time-out in seconds (0: no time-out), from TAVO_TIMEOUT. Media
// workers read it.
inline constexpr std::int32_t kDefaultDownloadTimeoutSeconds = 10;
extern std::atomic<std::int32_t> DownloadTimeoutSeconds;

// Empties every global above (the unit's finalization, and test isolation).
void ResetEngineGlobals();

}  // namespace qov::engine
