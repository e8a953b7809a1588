#pragma once
// Processes of the emulated machine are real processes. A Windows command line is split as
// Windows splits it (command_line.h) and its program is found on the host:
//
//   - a path ("C:\App\tool.exe", "Z:\usr\bin\env", "/usr/bin/env") maps to its host file; a host
//     executable there (ELF, or a script starting with "#!") runs as it is;
//   - otherwise the program map of the prefix names the host program that stands in for the
//     Windows one: the registry key HKLM\Software\Qov\Programs (64-bit view), value name = a full
//     Windows path or a bare file name ("regsvr32.exe"), data = the host path. A full path is
//     looked up first, then its file name;
//   - a bare name without a mapping is searched on the host's PATH;
//   - anything else fails as a missing program does (kErrorFileNotFound), or kErrorBadExeFormat
//     for a file that exists but is no host program.
//
// The child gets the arguments after the program name exactly as they were split, the
// environment of this process, and the program name as written as its argv[0].

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform {

inline constexpr std::string_view kProgramMapKey = "Software\\Qov\\Programs";

// Adds or replaces a mapping; `windowsProgram` is a full Windows path or a bare file name.
WinError MapProgram(std::string_view windowsProgram, const std::filesystem::path& hostProgram);
WinError UnmapProgram(std::string_view windowsProgram);

// The host program that runs for the first word of a command line (see above).
WinError ResolveProgram(std::string_view program, std::filesystem::path& hostProgram);

// A started process (RAII: the destructor neither waits nor kills; an unwaited child is reaped
// by Wait or left to the system when this process ends). Move-only.
struct ProcessOptions;

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Started() const { return pid_ > 0; }
  // Whether its end has been waited for (and the exit code read).
  bool Reaped() const { return reaped_; }

  // Waits for the end (forever without a timeout); true when it ended, with its exit code (a
  // process ended by a signal gives 128 + the signal, as a shell reports it).
  bool Wait(std::optional<std::chrono::milliseconds> timeout, int& exitCode);
  // Ends the process at once (SIGKILL) and reaps it.
  void Terminate();

 private:
  friend WinError StartProcess(std::string_view, std::string_view, const ProcessOptions&,
                               ChildProcess&);
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A host account the child runs as (only a root process can switch to it).
struct HostIdentity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

// The host account of that name with its groups; nothing when the host has no such user.
std::optional<HostIdentity> LookUpHostIdentity(std::string_view userName);
std::optional<HostIdentity> LookUpHostIdentity(uid_t uid);

struct ProcessOptions {
  // Exactly these NAME=value variables; none: this process's environment.
  std::optional<std::vector<std::string>> environment = {};
  // Runs the child under this account; kErrorAccessDenied unless this process is root.
  std::optional<HostIdentity> identity = {};
  // Started hidden, as a program without a window: what it writes to its standard output and
  // error goes nowhere, never onto this process's.
  bool hidden = false;
  // Descriptors of this process that the child keeps open under the same numbers.
  std::vector<int> handedDescriptors = {};
};

// A descriptor (a lock this process holds) that every child it starts and waits for is handed,
// as a nested install runs inside its parent's; Stop... ends that. Not handed to a child that
// is not waited for.
void HandToWaitedChildren(int descriptor);
void StopHandingToChildren(int descriptor);
// The descriptors handed now.
std::vector<int> DescriptorsForWaitedChildren();

// CreateProcess: starts the command line with `workingFolder` (a Windows path; empty = the
// current folder) as its current folder. kErrorDirectory when that folder does not exist.
WinError StartProcess(std::string_view commandLine, std::string_view workingFolder,
                      ChildProcess& child);
WinError StartProcess(std::string_view commandLine, std::string_view workingFolder,
                      const ProcessOptions& options, ChildProcess& child);

// A step on host files that waits for a program to end: the files it runs from are taken away
// and what was set aside for it is put back.
struct FileStep {
  enum class Kind { Delete, RenameNoReplace };
  Kind kind = Kind::Delete;
  std::filesystem::path from;
  std::filesystem::path to;  // the new name of a rename, which must not exist
};

// Takes the steps in order; a failed one does not stop the rest. Only system calls, so a forked
// child can run it.
void TakeFileSteps(std::span<const FileStep> steps);

// Takes the steps once the process `pid` (a child of this one, not yet waited for) has ended,
// from a watcher process of its own that outlives this one. A Windows program's files cannot
// go while it runs; here they could, and the program would lose them. False when no watcher
// could be started: then nothing is taken, and what the program needs stays.
bool TakeFileStepsWhenEnded(pid_t pid, std::span<const FileStep> steps);

}  // namespace qov::platform
