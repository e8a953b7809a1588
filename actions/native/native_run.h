#pragma once
// What one native run shares between the engine that starts its phases and the worker that runs
// them: the phase names, the queue, and the outcome the worker tells at its end. The engine owns
// the run; the worker needs this of it and nothing more.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qov::actions {

inline constexpr std::string_view kPhaseUninstall = "UNINSTALL";
inline constexpr std::string_view kPhaseRollback = "ROLLBACK";
inline constexpr std::string_view kPhaseDelayedInstall = "DELAYEDINSTALL";

// Four lines per queued action: command, statement number, parameters (comma text), platform.
extern std::vector<std::string> NativeActionQueue;
extern std::int64_t NativeQueueWeight;
// 1 success, 0 stopped by a cancel, -1 an unexpected error; told by the worker at its end, on
// the main thread.
extern std::atomic<int> NativeResult;
extern std::string NativeErrorText;
// Set by a rollback that had to finish a removal this run began (an upgrade's replay of the
// version it replaces): what the user must be told, since that version is gone.
extern std::string NativeRemovalNote;
inline constexpr std::string_view kRemovalFinishedNote =
    "the version installed before had already been removed by this run and could not be put "
    "back: it is no longer installed";
extern std::atomic<bool> NativeRebootRequired;
extern std::atomic<bool> NativeThreadDone;

}  // namespace qov::actions
