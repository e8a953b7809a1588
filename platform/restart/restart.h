#pragma once
// Restarts of the emulated machine are simulated: nothing ever restarts the host. What a program
// leaves for the next start is recorded where Windows keeps it, and tools/qovboot performs it:
//
//   - a restart request (ExitWindowsEx): the file "restart-requested" in the prefix, one line per
//     request ("<flags in hex> <program>");
//   - files to rename or delete at the next start (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT):
//     PendingFileRenameOperations, a REG_MULTI_SZ of pairs under the key
//     HKLM\System\CurrentControlSet\Control\Session Manager (64-bit view): source "\??\C:\path",
//     then the target ("\??\..." to rename, "!\??\..." to rename over an existing file, empty to
//     delete);
//   - commands to run at the next logon: values of ...\CurrentVersion\RunOnce (run once, each
//     deleted before it starts) and ...\CurrentVersion\Run (every logon), under HKLM and HKCU.
//
// At the simulated start (PerformStartup) the pending renames and deletes come first, in the
// order they were recorded, then the RunOnce entries (HKLM, then HKCU), then the Run entries.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform {

inline constexpr std::string_view kSessionManagerKey =
    "System\\CurrentControlSet\\Control\\Session Manager";
inline constexpr std::string_view kPendingFileRenameOperations = "PendingFileRenameOperations";
inline constexpr std::string_view kRunOnceKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// ExitWindowsEx flags.
inline constexpr std::uint32_t kEwxLogoff = 0x0;
inline constexpr std::uint32_t kEwxShutdown = 0x1;
inline constexpr std::uint32_t kEwxReboot = 0x2;

// Records a restart request of `program`; the host is never restarted. Errors as writing a file.
WinError RequestRestart(std::uint32_t ewxFlags, std::string_view program);
// The recorded requests' lines, oldest first; empty when none.
std::vector<std::string> RestartRequests();
bool RestartRequested();

struct PendingRename {
  std::string from;              // Windows path
  std::string to;                // Windows path; empty: delete `from`
  bool replaceExisting = false;  // rename over an existing target

  bool operator==(const PendingRename&) const = default;
};

// The value's bytes <-> its operations. Decoding takes pairs until the bytes end (a trailing
// source without a target is dropped); "\??\" and "!" are taken off.
std::vector<PendingRename> DecodePendingRenames(std::string_view multiSz);
std::string EncodePendingRenames(const std::vector<PendingRename>& renames);

// MoveFileEx(from, to, MOVEFILE_DELAY_UNTIL_REBOOT [| MOVEFILE_REPLACE_EXISTING]): appends the
// operation (paths normalised). An empty `to` deletes. Errors of the path or of the registry.
WinError MoveFileAtRestart(std::string_view from, std::string_view to,
                           bool replaceExisting = false);
std::vector<PendingRename> PendingRenames();
// Takes back every pending operation whose source is `from` (an install rolled back before the
// restart); the value goes with its last operation. Errors of the path or of the registry.
WinError CancelMoveFileAtRestart(std::string_view from);

// What one step of the simulated start did.
struct StartupStep {
  std::string what;  // "rename C:\a -> C:\b", "delete C:\a", "RunOnce HKLM Name: <command>", ...
  WinError error = kErrorSuccess;
  int exitCode = 0;  // of a command that was started and waited for
};

// Starts a command of RunOnce / Run; the default starts it with StartProcess and waits for it.
using StartupCommandRunner = std::function<WinError(const std::string& commandLine, int& exitCode)>;

// Performs the simulated start: the pending operations (the value is removed once they ran; one
// that fails is reported and dropped, as Windows drops it), the RunOnce entries (each deleted
// before its command starts), then the Run entries; and clears the restart request.
std::vector<StartupStep> PerformStartup(const StartupCommandRunner& runner = {});

}  // namespace qov::platform
