/*
 * Gathers machine facts for script commands: the environment block joined with the newline token,
 * the browser version from the machine registry, and memory figures. The memory figures come from
 * /proc/meminfo and /proc/self/statm. ReadMemoryStatus reads both files afresh on every call, and
 * MemoryStatusMB turns one snapshot into a single figure, so GetMemoryStatusMB reads everything
 * again each time.
 */
#include "commands/system_queries.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string_view>

#include "engine/script/runtime_services.h"
#include "engine/script/system_helpers.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/environment.h"
#include "platform/registry/registry.h"

namespace qov::engine {
namespace {

constexpr std::string_view kInternetExplorerKey = "SOFTWARE\\Microsoft\\Internet Explorer";
// The user space of a 32-bit process that is not large-address aware.
constexpr std::uint64_t kUserSpace32 = 0x7FFE0000u;
constexpr std::uint64_t kMegabyte = 1048576;

// Rounds to the nearest megabyte, with a tie going to the even number: 1572864 bytes gives whole 1
// and rest 524288 (exactly half), and 1 is odd, so 2. For 2621440 bytes the tie stays at 2.
std::uint64_t RoundToMegabytes(std::uint64_t bytes) {
  const std::uint64_t whole = bytes / kMegabyte;
  const std::uint64_t rest = bytes % kMegabyte;
  if (rest > kMegabyte / 2 || (rest == kMegabyte / 2 && whole % 2 == 1)) return whole + 1;
  return whole;
}

// The values of /proc/meminfo in bytes ("MemTotal:  16318596 kB"); 0 for one that is missing.
std::uint64_t MemInfoBytes(const std::string& text, std::string_view key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The prefix check alone would let a longer name that starts with the key match, so the
    // character right after the key must be ':'.
    if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() ||
        line[key.size()] != ':') {
      continue;
    }
    // The first matching line wins, and a value that does not parse leaves kilobytes at 0.
    std::istringstream value(line.substr(key.size() + 1));
    std::uint64_t kilobytes = 0;
    value >> kilobytes;
    return kilobytes * 1024;
  }
  return 0;
}

// The resident size of this process in bytes, 0 when it cannot be read.
std::uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  // statm gives the total size and then the resident size, both in pages, so the second figure is
  // multiplied by the page size.
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

platform::EnvironmentBlock ProgramEnvironment() {
  return platform::ProgramEnvironment(platform::MachineRegistry(), IsWow64());
}

std::string GetEnvironmentBlock() {
  std::string block;
  for (const auto& [name, value] : ProgramEnvironment()) {
    // The separator goes only between entries, so a single variable gives "NAME=value" with no
    // token.
    if (!block.empty()) block.append(kNewLineToken);
    block.append(name).append("=").append(value);
  }
  return block;
}

std::string GetInternetExplorerVersion() {
  try {
    platform::RegValue value;
    if (platform::MachineRegistry().QueryValue(platform::RegRoot::LocalMachine,
                                               kInternetExplorerKey, "Version",
                                               value) != platform::kErrorSuccess) {
      return {};
    }
    return value.AsString();
  } catch (...) {
    return {};
  }
}

int MemoryStatusMB(const TMemoryStatus& status, int kind) {
  switch (kind) {
    // The load is already a percentage, so it is not rounded like the other kinds.
    case 0:
      return static_cast<int>(status.Load);
    case 1:
      return static_cast<int>(RoundToMegabytes(status.TotalPhysical));
    case 2:
      return static_cast<int>(RoundToMegabytes(status.AvailablePhysical));
    case 3:
      return static_cast<int>(RoundToMegabytes(status.TotalPageFile));
    case 4:
      return static_cast<int>(RoundToMegabytes(status.AvailablePageFile));
    case 5:
      return static_cast<int>(RoundToMegabytes(status.TotalVirtual));
    case 6:
      return static_cast<int>(RoundToMegabytes(status.AvailableVirtual));
    default:
      return -1;
  }
}

TMemoryStatus ReadMemoryStatus() {
  std::ifstream file("/proc/meminfo");
  std::stringstream text;
  text << file.rdbuf();
  const std::string info = text.str();
  TMemoryStatus status;
  status.TotalPhysical = MemInfoBytes(info, "MemTotal");
  status.AvailablePhysical = MemInfoBytes(info, "MemAvailable");
  // The clamp keeps the subtraction below from wrapping around when the kernel reports more
  // available memory than total memory.
  if (status.AvailablePhysical > status.TotalPhysical) {
    status.AvailablePhysical = status.TotalPhysical;
  }
  // A zero total leaves Load at 0 instead of dividing by zero. With 16 GB total and 4 GB
  // available, the load is 12 * 100 / 16 = 75.
  if (status.TotalPhysical != 0) {
    status.Load = static_cast<std::uint32_t>((status.TotalPhysical - status.AvailablePhysical) *
                                             100 / status.TotalPhysical);
  }
  status.TotalPageFile = status.TotalPhysical + MemInfoBytes(info, "SwapTotal");
  status.AvailablePageFile = status.AvailablePhysical + MemInfoBytes(info, "SwapFree");
  status.TotalVirtual = kUserSpace32;
  const std::uint64_t used = ResidentBytes();
  // The resident size stands in for used address space and is floored at 0, so the available
  // figure can never exceed the fixed total.
  status.AvailableVirtual = used < kUserSpace32 ? kUserSpace32 - used : 0;
  return status;
}

int GetMemoryStatusMB(int kind) { return MemoryStatusMB(ReadMemoryStatus(), kind); }

}  // namespace qov::engine
