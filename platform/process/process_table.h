#pragma once
// The running processes as a process snapshot shows them: id and executable file name, in the
// order of their ids. The name of a process is the file name of its executable image; a process
// started with another argv[0] (a program that stands in for a Windows one) also answers to the
// file name of that argv[0], so "EXCEL.EXE" finds the stand-in started as excel.exe. Names
// compare ignoring ASCII case; a full path never matches a name. Ended processes that wait to
// be reaped (zombies) are not running.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace qov::platform {

struct ProcessEntry {
  pid_t pid = 0;
  uid_t uid = 0;
  std::vector<std::string> names;  // the image's file name, then argv[0]'s when it differs
};

std::vector<ProcessEntry> ListProcesses();

// The id of the first process whose name is `exeName`; 0 when none.
pid_t FindProcessId(std::string_view exeName);
bool IsProcessRunning(std::string_view exeName);

// Ends a process the way TerminateProcess does, and waits up to `waitMs` for it to be gone.
// Refused (false) for this process itself and, unless this process runs as root, for processes
// of other users. True when the termination was delivered.
bool TerminateProcessById(pid_t pid, int waitMs = 3141);

}  // namespace qov::platform
