#pragma once
// Starting other programs: through the shell (ShellExecuteAndWait), as a plain process with an
// environment of its own, optionally as another account (RunProgram, RunAsUser), and with the
// rights of the user who started an elevated setup (RunNonElevated).
//
// Processes are real host processes (platform/process). The emulated machine has no windows,
// so a show mode is accepted and has no effect. Results are the process's exit code or one of
// the negative failure codes below; nothing is shown to the user here.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/launcher.h"

namespace qov::actions {

inline constexpr std::int32_t kLaunchShellFailed = -1;   // shell start failed; logon missing
inline constexpr std::int32_t kLaunchShellProcess = -7;  // the invoking user's process
inline constexpr std::int32_t kLaunchShellToken = -8;
inline constexpr std::int32_t kLaunchTokenDuplicate = -9;
inline constexpr std::int32_t kLaunchCreateFailed = -11;
// The exit code the system reports while a process still runs (STILL_ACTIVE).
inline constexpr std::int32_t kStillActive = 259;
// "Run Program As"'s user name that asks for a non-elevated start.
inline constexpr std::string_view kNonElevatedUser = "$TAVO_UAC$";

// Asked once a second while a launch waits: true ends the wait (the program runs on) and the
// result is the exit code at that moment.
using TLaunchAbandoned = std::function<bool()>;

// Lines NAME=value separated by CR LF (a lone LF too) -> the new process's variables, in order;
// empty lines are dropped. An empty text gives none: the process inherits this one's.
std::optional<std::vector<std::string>> EnvironmentFromText(std::string_view text);

// The command line that opens a document as the shell does, from the file types in
// HKEY_CLASSES_ROOT ("Create File Type" writes them): the type of the document's extension, its
// "open" verb, else its default verb (the default value of its Shell key, else its first verb
// with a command). "%1" and "%L" in the command become the quoted document, "%*" nothing; a
// command without a place for the document gets it appended. Nothing when no verb has a command.
std::optional<std::string> DocumentCommandLine(std::string_view document);

// The command line that hands a document no program of the machine opens to the host's opener
// of its type (xdg-open, found on PATH), with the document's host path. Nothing for a path the
// machine cannot map.
std::optional<std::string> HostOpenerCommandLine(std::string_view document);

// Starts File (a program; a Windows or host path, or a name of the program map; or a document,
// opened by DocumentCommandLine, else by HostOpenerCommandLine) with the command-line Parameters in
// Folder (empty: the current folder). Without Wait the result is the exit code at that moment
// (kStillActive while it runs). kLaunchShellFailed when it cannot start. `afterEnd` is taken once
// the program has ended: before the return when it has ended by then (or never started), else by a
// watcher of the process (platform::TakeFileStepsWhenEnded).
std::int32_t ShellExecuteAndWait(std::string_view file, std::string_view parameters,
                                 std::string_view folder, bool visible, bool wait,
                                 const TLaunchAbandoned& abandoned = {},
                                 std::span<const platform::FileStep> afterEnd = {});

// Starts CommandLine with the environment of EnvironmentText; a non-empty User goes through
// RunAsUser. kLaunchCreateFailed when it cannot start.
std::int32_t RunProgram(std::string_view domain, std::string_view user, std::string_view password,
                        std::string_view commandLine, std::string_view environmentText, bool wait,
                        int showMode, const TLaunchAbandoned& abandoned = {});

// As another account of the emulated machine: the password is checked against the machine's
// accounts (a wrong one, or an unknown account: kLaunchCreateFailed), and the program runs as
// the host account of that name. Only a root setup can switch accounts; any other gets
// kLaunchShellFailed, as a system without the logon function does. The password is neither
// kept nor written anywhere.
std::int32_t RunAsUser(std::string_view domain, std::string_view user, std::string_view password,
                       std::string_view commandLine, std::string_view environmentText, bool wait,
                       int showMode, const TLaunchAbandoned& abandoned = {});

// From an elevated (root) setup started by another user through sudo or pkexec, runs the
// program as that user; otherwise as RunProgram without a user. kLaunchShellProcess when that
// user is no longer known to the host.
std::int32_t RunNonElevated(std::string_view commandLine, std::string_view environmentText,
                            bool wait, int showMode, const TLaunchAbandoned& abandoned = {});

// The uid of the user who started this elevated process (SUDO_UID, PKEXEC_UID); nothing when
// the process is not root or nobody else started it.
std::optional<unsigned> InvokingUserId();

}  // namespace qov::actions
