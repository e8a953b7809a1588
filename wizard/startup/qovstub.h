#pragma once
// The setup program's main block: command line, support folder, language file, the compiled
// script appended to the program, the resource archive, dialog preloading, the run and its tail.

#include <string>
#include <string_view>
#include <vector>

namespace qov::wizard {

// Exit codes the main block sets.
inline constexpr int kExitRuntimeError = 11;     // an error escaped the run
inline constexpr int kExitNoScript = 13;         // nothing appended to the program
inline constexpr int kExitResourceMissing = 14;  // the resource archive is not there
inline constexpr int kExitResourceDamaged = 15;  // it cannot be extracted
// An error before the guarded part of the main block (the run-time library's "unhandled").
inline constexpr int kExitUnhandledError = 217;
// qov.lib cannot be loaded: the loader's STATUS_DLL_NOT_FOUND (the shell sees its low byte, 53).
inline constexpr int kExitLibraryMissing = static_cast<int>(0xC0000135u);

inline constexpr std::string_view kForInternalUseOnly = "For internal use only";

// What the process was started with.
struct TStartupContext {
  std::string ProgramPath;          // Windows path of the program file
  std::string CommandLine;          // the whole command line, program first
  std::vector<std::string> Params;  // parameters 1 to ParamCount
};

// Runs the main block and returns the exit code the process is to end with. Message boxes go
// through the current UI port. The archive library must be loaded before (LoadArchiveLibrary).
// Errors before the script is read (a TEMP folder that cannot be made) are thrown.
int RunMainBlock(const TStartupContext& context);

// The file a support folder gets when it is made: it tells this program's folders from folders of
// the same name that others made.
inline constexpr std::string_view kSupportFolderMark = ".qovstub-run";

// The first free support folder TempFolder + "qov" + N (N from 1), created and marked; with a
// trailing "\". A name that is taken (a folder, a file, or one another setup creates at the same
// moment) is skipped. The process holds a lock on the folder until the run removes it (or the
// process ends); the marked support folders that no live process holds, left by killed runs, are
// removed first. A folder without the mark is never removed.
std::string CreateSupportFolder(std::string_view tempFolder);

}  // namespace qov::wizard
