#pragma once
// The native install engine's entry: RunNativeAction queues a command until "Apply Changes" or
// runs one phase on a TNativeThread worker while the main thread waits, pumping messages, and
// turns a cancel into the script's abort rules. Phases: "UNINSTALL", "ROLLBACK",
// "DELAYEDINSTALL"; any other name is one action.
//
// The engine's state is used on the main thread only, but for the results the worker writes
// before it sets NativeThreadDone.

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "actions/native/native_cache_folders.h"
#include "actions/native/native_run.h"
#include "engine/script/native_road.h"

namespace qov::actions {

class TNativeThread;

// The pin passes: "PIN" pins this run's requests, "UNPIN" takes the installed version's away.
inline constexpr std::string_view kPassPin = "PIN";
inline constexpr std::string_view kPassUnpin = "UNPIN";

// The worker of the current or last run; lives until the next run replaces it.
extern std::shared_ptr<TNativeThread> NativeWorker;

// Queues the command (queue true) or runs it, or runs a phase. False only when the run was
// cancelled and ABORTONERROR is "TRUE". The pin passes run at once on the calling thread and
// give true.
bool RunNativeAction(std::string_view command, std::string_view parameters, int statementNumber,
                     bool queue);

// The queue weight of one command with its items (0 for a name that is no native action).
std::int64_t NativeActionWeight(std::string_view command, std::string_view parameters);

// This revision of the running product is installed natively: the four undo-log files exist at
// GetNativeLogBase and the engine-cache key names a folder whose last part is RevisionCode.
bool IsNativeInstallRegistered();
// That undo log holds only what the package road gives the engine (the IIS commands, which the
// installer has no table for): the package's removal replays it. Another log is an own-engine
// install's of the same revision, left for that install's own removal.
bool IsPackageRoadLog();
// Before the package road lists the product (the installer's phase succeeded, the engine cache is
// written): on an upgrade, whose replaced revision's engine cache `earlierCache` names, that
// revision's undo log of the IIS commands becomes this revision's, its entries first, under this
// run's journal (its rollback puts the log back where it was); then, when the journal holds
// anything, the listing mark. `journaled` tells whether it does (the run's commit or rollback
// then has work). The error text when the journal cannot take them (the listing must not run).
std::string JournalPackageListing(const std::string& earlierCache, bool& journaled);
// Before the tail of a successful install writes the product's cached setup and entries: a tail
// mark, then the undo of each of its changes, into this run's journal (nothing when undo logging
// is off). The error text when the journal cannot take them (the tail must not run then).
std::string JournalProductRecord(const engine::TProductRecordChanges& changes);

// Commits this run's journal (a successful install, after its tail): a commit mark naming the
// log at GetNativeLogBase and where it stood, the install's entries (not the tail's) appended to
// it, the tail's kept copies deleted, the journal removed. Throws ENativeLogError when the log
// cannot be written; the journal then stays, and the next run completes the commit.
void FlushNativeUndo();

// Another run of the product is under way (the installer's "another installation is in
// progress").
inline constexpr std::uint32_t kErrorAnotherRunInProgress = 1618;
class ENativeRunBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The product's run lock cannot be had at all (its file cannot be opened or locked): unlocked,
// two runs could change the product at once.
class ENativeRunLockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// First takes the product's run lock, held until the process ends; when another live run holds
// it, sets the exit code to 1618, touches no journal and throws ENativeRunBusy, and every later
// native phase of this run fails without doing anything. A lock that cannot be had at all ends
// the run the same way with ENativeRunLockError, which names the lock's file and why.
//
// A run of the product that was killed left its journal (in the folder of any revision, under
// the all-users or the per-user cache root, whatever ALLUSERS is now): rolls it back (before the
// script runs anything; a removal it began is finished) and removes it. True when there was one.
// A damaged journal is reported (ENativeLogError) and left as it is. Then the same for the
// journals other products' dead runs left, each under that product's run lock (one a live run
// holds is left alone); one that cannot be dealt with is traced and left. A journal whose
// product was removed since (unlisted, the log it took from gone) only takes back the run's own
// changes.
bool RecoverInterruptedNativeInstall();

// A run that ended (was not killed): the journal of what it changed after its last successful
// "Apply Changes" (or of all it changed, without one) goes, and its changes stay.
void EndNativeRun();

// Before a file-group statement that runs at once: true when the sources are at hand (the
// source marker, a file named after the product code, lies in DataFolder) or this is no
// maintenance run of a setup whose sources are not cached; otherwise the user is asked for
// them (in silent mode the answer is a cancel), and a cancel sets LASTERROR and gives false.
bool AcquireNativeSources();

// Empties the queue, the weight and the results (test isolation).
void ResetNativeEngine();

}  // namespace qov::actions
