#pragma once
// Queries of the machine that command families call: the process environment, the browser
// version the registry records, and the memory figures.

#include <cstdint>
#include <string>

#include "platform/profile/environment.h"

namespace qov::engine {

// The environment the program has on the emulated machine: that of a 32-bit program when it
// runs under WOW64.
platform::EnvironmentBlock ProgramEnvironment();

// Every string (NAME=value) of ProgramEnvironment, in order, joined by "$NEWLINE$" (none after
// the last); '' when there is none.
std::string GetEnvironmentBlock();

// HKLM\SOFTWARE\Microsoft\Internet Explorer, value "Version", read in the program's own view; ''
// when it is absent or cannot be read.
std::string GetInternetExplorerVersion();

// The figures of the memory status, in bytes (the load in percent).
struct TMemoryStatus {
  std::uint32_t Load = 0;
  std::uint64_t TotalPhysical = 0;
  std::uint64_t AvailablePhysical = 0;
  std::uint64_t TotalPageFile = 0;
  std::uint64_t AvailablePageFile = 0;
  std::uint64_t TotalVirtual = 0;
  std::uint64_t AvailableVirtual = 0;
};

// Kind 0: the load in percent; 1 to 6: total and available physical memory, page file and
// virtual memory, in MB (bytes / 1048576 rounded to the nearest, a half to the even one); any
// other kind: -1.
int MemoryStatusMB(const TMemoryStatus& status, int kind);

// The machine's figures: physical memory from the host; the page file is the commit limit
// (physical memory and swap); the virtual figures are those of a 32-bit process's 2 GB user space.
TMemoryStatus ReadMemoryStatus();
int GetMemoryStatusMB(int kind);

}  // namespace qov::engine
