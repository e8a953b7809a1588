/*
 * Keeps one optional watchdog slot per worker kind in a process-wide array and decides, at each
 * due tick, whether a silent worker gets more time, is told to stop or is abandoned. ArmWatchdog
 * fills a slot with the worker's callbacks and a due time. PollWatchdogs walks every slot and asks
 * WatchdogVerdict using the two heartbeat variables. DisarmWatchdog empties a slot. The array is a
 * function-local static with no lock of its own.
 */
#include "engine/script/worker_watch.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "engine/tracelog/tracelog.h"
#include "engine/vars/VariableManager.h"

namespace qov::engine {
namespace {

// Slot count taken from the last enumerator: RunAs is 8, so there are nine slots, indexed by the
// kind's value; the count holds only while RunAs stays last.
constexpr std::size_t kKinds = static_cast<std::size_t>(TWorkerKind::RunAs) + 1;

struct TArmed {
  TWatchedWorker Worker;
  std::chrono::milliseconds Interval{};
  // Steady-clock time of the next tick: arm time plus Interval, moved on again by each Rearm or
  // Cancel.
  std::chrono::steady_clock::time_point Due;
};

std::array<std::optional<TArmed>, kKinds>& Watchdogs() {
  static std::array<std::optional<TArmed>, kKinds> watchdogs;
  return watchdogs;
}

std::optional<TArmed>& SlotOf(TWorkerKind kind) {
  return Watchdogs()[static_cast<std::size_t>(kind)];
}

}  // namespace

// Worked cases for Plugin: ticks "12" and "13" give Rearm; equal ticks give Cancel when toldToStop
// is false and Abandon when it is true. RunApp and RunAs give Abandon before the ticks are
// compared.
TWatchdogVerdict WatchdogVerdict(TWorkerKind kind, std::string_view lastActiveTick,
                                 std::string_view lastDelegateTick, bool toldToStop) {
  if (kind == TWorkerKind::RunApp || kind == TWorkerKind::RunAs) return TWatchdogVerdict::Abandon;
  if (lastActiveTick != lastDelegateTick) return TWatchdogVerdict::Rearm;
  return toldToStop ? TWatchdogVerdict::Abandon : TWatchdogVerdict::Cancel;
}

void ArmWatchdog(TWorkerKind kind, TWatchedWorker worker, std::chrono::milliseconds interval) {
  SlotOf(kind) = TArmed{std::move(worker), interval, std::chrono::steady_clock::now() + interval};
}

void DisarmWatchdog(TWorkerKind kind) { SlotOf(kind).reset(); }

bool IsWatchdogArmed(TWorkerKind kind) { return SlotOf(kind).has_value(); }

void PollWatchdogs() {
  const auto now = std::chrono::steady_clock::now();
  for (std::optional<TArmed>& slot : Watchdogs()) {
    if (!slot || now < slot->Due) continue;
    // The slot's position in the array is its kind, the inverse of SlotOf.
    const auto kind = static_cast<TWorkerKind>(&slot - Watchdogs().data());
    TVariableManager& store = *GlobalVariableManager;
    const std::string delegate = store.GetValue("TAVO_LastDelegateTick");
    const TWatchdogVerdict verdict = WatchdogVerdict(kind, store.GetValue("TAVO_LastActiveTick"),
                                                     delegate, !slot->Worker.Cancel);
    if (verdict != TWatchdogVerdict::Abandon) {
      if (verdict == TWatchdogVerdict::Cancel) {
        WriteTraceDetail(3, "A worker stopped reporting: it is told to stop");
        // Exchanging leaves Cancel empty, so the next silent tick computes toldToStop as true and
        // abandons the worker.
        const std::function<void()> cancel = std::exchange(slot->Worker.Cancel, nullptr);
        cancel();
        // Told to stop, it is a cancelled worker: a long bound was its time to work, not to stop.
        slot->Interval = std::min(slot->Interval, kWatchdogInterval);
      }
      // The heartbeat becomes the new baseline, so the next tick gives Rearm only if the worker
      // reports again.
      store.SetValue("TAVO_LastActiveTick", delegate);
      slot->Due = now + slot->Interval;
      continue;
    }
    // The slot is emptied before the callbacks run, so IsWatchdogArmed already reports false for
    // this kind while they execute.
    TArmed armed = std::move(*slot);
    slot.reset();
    WriteTraceDetail(3, "A cancelled worker stopped reporting: it is abandoned");
    if (armed.Worker.EndChildProcesses) armed.Worker.EndChildProcesses();
    if (armed.Worker.Done != nullptr) armed.Worker.Done->store(true);
  }
}

}  // namespace qov::engine
