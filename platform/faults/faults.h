#pragma once
// Fault injection for tests. CI runs as root, so file modes cannot stage "access denied"; instead
// QOV_FAULTS names objects (Windows paths or registry keys) that fail with a chosen error:
//
//   QOV_FAULTS="C:\Data\a.txt=access_denied;HKLM\Software\Locked=access_denied;
//               C:\Big=disk_full:1024;C:\App\x.dll=in_use;C:\Slow=slow:200"
//
// Rules are separated by ";" (or a newline); a rule matches its object and everything below it,
// case ignored. Production never sets the variable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform {

enum class FaultKind { AccessDenied, DiskFull, InUse, Slow };

struct Fault {
  FaultKind kind;
  std::string object;     // as written in the rule
  std::uint64_t arg = 0;  // disk_full: bytes that still fit; slow: delay in milliseconds

  // The Win32 error the faulted operation reports (slow faults report success).
  WinError Error() const;
};

// Parses a rule list; throws std::invalid_argument naming the bad rule.
std::vector<Fault> ParseFaults(std::string_view text);

// True when QOV_FAULTS holds anything: callers skip building the names a rule could match.
bool AnyFaults();

// The first rule of QOV_FAULTS that covers the object, if any. The variable is read on every
// call so that a test can change it between steps; an unparsable value is reported once on
// stderr and ignored.
std::optional<Fault> FindFault(std::string_view object);

// How a host path is named for the rules. The path mapper, which knows the drives, sets it (to
// its host-to-Windows mapping) so that a rule on a Windows path also covers what is written
// through the host path below it; until then a host path is only "Z:" + the path.
using HostPathNaming = std::string (*)(const std::filesystem::path& hostPath);
void SetHostPathNaming(HostPathNaming naming);

// The first rule that covers a host path under its Windows name or as "Z:" + the path.
std::optional<Fault> FindFaultForHostPath(const std::filesystem::path& hostPath);

// Holds the run for a slow fault's delay. When QOV_FAULTS_STALLED names a host file, the fault's
// object is first appended to it as a line: a test that kills the stalled run knows it got there.
void Stall(const Fault& fault);

// Sleeps for a slow fault covering the object and returns the error of any other fault
// (kErrorSuccess when none applies). Disk-full faults are left to the writer, which knows how
// many bytes it has written.
WinError CheckFault(std::string_view object);

}  // namespace qov::platform
