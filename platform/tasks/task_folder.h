#pragma once
// The task scheduler of the emulated machine: one ".job" file a task in C:\Windows\Tasks (see
// job_file.h). Tasks are recorded, never run. The account a task runs as is kept beside, in the
// prefix's task credential store (taskcreds.db), with a salted hash of its password: Windows
// keeps task credentials apart from the file too, and never in the clear.
//
// Names are file names with the ".job" extension; they compare ignoring case, as files do. The
// scheduler is "running" unless its service "Schedule" is disabled (Start = 4) in the registry.
// A target computer must be this one.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"
#include "platform/tasks/job_file.h"

namespace qov::platform {

inline constexpr WinError kErrorBadNetPath = 53;
inline constexpr WinError kErrorServiceDisabled = 1058;

inline constexpr std::string_view kTasksFolder = "C:\\Windows\\Tasks";

// Whether the scheduler service can be used (not disabled).
bool IsSchedulerServiceAvailable();

// Checks a target computer name: "" or this computer, with or without "\\". kErrorBadNetPath for
// another machine.
WinError CheckTaskTargetComputer(std::string_view computer);

// The ".job" names in the folder, in the order the folder lists them.
WinError EnumerateTasks(std::vector<std::string>& names);
// kErrorFileNotFound when there is no such task; kErrorBadFormat for a damaged file.
WinError LoadTask(std::string_view name, JobFile& job);
// Writes the whole file at once (a new file replaces the old one by rename).
WinError SaveTask(std::string_view name, const JobFile& job);
// Removes the file and its credentials; kErrorFileNotFound when there is no such task.
WinError DeleteTask(std::string_view name);

// The account a task runs as; an empty account clears it. The password is kept only as a hash.
WinError SetTaskAccount(std::string_view name, std::string_view account, std::string_view password);
// "" when none was set.
std::string GetTaskAccount(std::string_view name);
bool CheckTaskPassword(std::string_view name, std::string_view password);

// A new random task identifier.
std::array<std::uint8_t, 16> NewTaskUuid();

}  // namespace qov::platform
