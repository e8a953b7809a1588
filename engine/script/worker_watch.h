#pragma once
// The watchdogs of the worker threads: a wait loop that sees a cancel tells its worker to stop
// and arms the worker's watchdog; the watchdog abandons a worker that hangs. A thread is never
// cancelled: an abandoned worker is marked done (its creator goes on) and the processes it
// started are ended; whatever it writes later is its own business.
//
// The watchdogs tick wherever the main thread waits: every wait step for a worker and the host
// form's timer while a page waits.

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>

namespace qov::engine {

// One watchdog each; the last two abandon their worker at the first tick whatever it reports.
enum class TWorkerKind {
  NativeEngine,
  DirectExtract,
  FindAllFiles,
  ExtractMedia,
  GrabMedia,
  CopyMedia,
  Plugin,
  RunApp,
  RunAs,
};
inline constexpr std::chrono::milliseconds kWatchdogInterval{5000};
// How often the watchdogs are looked at while the main thread is in the event loop; each one
// keeps its own interval.
inline constexpr std::chrono::milliseconds kWatchdogPollInterval{250};

struct TWatchedWorker {
  std::atomic<bool>* Done = nullptr;        // set when the worker is abandoned
  std::function<void()> EndChildProcesses;  // ends what the worker started; may be empty
  // Set for a worker watched from its start (not yet told to stop): the first tick that finds it
  // silent tells it to stop through this; the next one, an interval later (kWatchdogInterval
  // at most), abandons it.
  std::function<void()> Cancel{};
};

// What a tick decides: the worker reported progress since the last look (the heartbeat
// TAVO_LastDelegateTick moved away from TAVO_LastActiveTick) and gets another interval; or it
// is silent, and is told to stop (when it has not been yet) and gets one more interval, or is
// abandoned. RunApp and RunAs are abandoned at their first tick.
enum class TWatchdogVerdict { Rearm, Cancel, Abandon };
TWatchdogVerdict WatchdogVerdict(TWorkerKind kind, std::string_view lastActiveTick,
                                 std::string_view lastDelegateTick, bool toldToStop = true);

// Main thread. Arming a kind again replaces its worker and restarts its interval.
void ArmWatchdog(TWorkerKind kind, TWatchedWorker worker,
                 std::chrono::milliseconds interval = kWatchdogInterval);
void DisarmWatchdog(TWorkerKind kind);
bool IsWatchdogArmed(TWorkerKind kind);
// Runs the ticks that are due: a worker that moved gets another interval (its heartbeat copied
// into TAVO_LastActiveTick); one that did not is told to stop (Cancel) or abandoned and its
// watchdog disarmed.
void PollWatchdogs();

}  // namespace qov::engine
