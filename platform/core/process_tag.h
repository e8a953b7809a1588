#pragma once
// What tells the files of one run from another's: a tag of the process that made them, which a
// later process can test for life. A pid alone could name a newer process after a reboot or a
// wrap-around; the pid with the process's start time (clock ticks since boot) names one process
// for as long as the machine runs.

#include <string>
#include <string_view>

namespace qov::platform {

// "<pid>-<start time>" of this process.
std::string OwnProcessTag();

// True when the process a tag names still runs; false when it has ended (or a different process
// now has its pid). A text that is no tag counts as alive: what it names is never taken for a
// dead run's.
bool IsTaggedProcessAlive(std::string_view tag);

}  // namespace qov::platform
