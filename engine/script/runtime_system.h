#pragma once
// Runtime services that wait for workers and reach the desktop: the wait step of the loops that
// wait for a worker thread, closing a window found by class and title, and shutting the machine
// down.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/ui_port.h"

namespace qov::engine {

// How long one wait step blocks at most when nothing happens: a worker that ends without waking
// the main thread is still noticed this soon.
inline constexpr std::chrono::milliseconds kIdleWaitSlice{10};

// Whether the awaited worker thread has ended. An empty function stands for no thread at all.
using TThreadEnded = std::function<bool()>;

// One step of a wait loop, on the main thread. Outside silent mode: the window messages waiting
// are handled and the calls handed over by workers run; only when there were no such calls it
// waits for the next (at most kIdleWaitSlice). In silent mode with a thread: waits until it has
// ended, running the handed-over calls meanwhile (a worker blocked in Synchronize would otherwise
// never end). In silent mode without one: runs the handed-over calls, then waits as above.
void WaitForWorker(const TThreadEnded& threadEnded);

// One pump of the window side followed by the handed-over calls; every pump of the engine goes
// through here so that no worker waits in Synchronize while the main thread pumps.
void PumpMessages();

// The first window whose class holds classPart and whose title holds titlePart (an empty part
// matches any; case-sensitive; at most 260 characters of each are read); -1 when none.
int FindMatchingWindow(const std::vector<TTopLevelWindow>& windows, std::string_view classPart,
                       std::string_view titlePart);
// Over the UI port's top-level windows: false when both parts are empty or no window matches;
// with close, the match is closed.
bool CloseWindowsMatching(std::string_view classPart, std::string_view titlePart, bool close);

// The machine's shutdown is simulated by the restart facility, which installs its handler here;
// without one the request fails (False), as ExitWindowsEx does without the privilege.
using TExitWindowsHandler = std::function<bool(std::uint32_t flags)>;
void SetExitWindowsHandler(TExitWindowsHandler handler);
bool ExitWindowsPrivileged(std::uint32_t flags);

// The guest queries of two virtual machines are x86 instructions; this build answers False.
bool IsRunningInVMware();
bool IsRunningInVirtualPC();

}  // namespace qov::engine
