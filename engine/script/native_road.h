#pragma once
// The native install engine as the interpreter reaches it. The engine core does not link the
// engine (actions/native links the core): the program installs it here at start-up
// (qov::actions::InstallNativeEngine), as tests do; until then every native statement fails.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/statement_view.h"

namespace qov::engine {

inline constexpr std::string_view kNativePhaseUninstall = "UNINSTALL";
inline constexpr std::string_view kNativePhaseRollback = "ROLLBACK";
inline constexpr std::string_view kNativePhaseDelayedInstall = "DELAYEDINSTALL";

// What the tail of a successful "Apply Changes" writes for the installed product: its engine
// cache folder, the files it writes there and the registry values of its Uninstall entry and
// engine-cache key (all in the 32-bit view).
struct TProductRecordChanges {
  struct TValue {
    std::uint32_t Root = 0;
    std::string Key;
    std::string Name;
  };
  std::string Folder;
  std::vector<std::string> Files;     // written, in place or anew
  std::vector<std::string> Replaced;  // only ever renamed over or deleted, never written in place
  std::vector<TValue> Values;
};

struct TNativeEngine {
  // Builds the statement's action (the leading values first, then its parameters with the
  // variables expanded now) and queues it or runs it; false only when a cancel ends the run.
  std::function<bool(const TStatementView& statement, int statementNumber,
                     const std::vector<std::string>& leading, bool queue)>
      RunStatement;
  // Runs a phase: "UNINSTALL", "ROLLBACK" or "DELAYEDINSTALL"; false as RunStatement.
  std::function<bool(std::string_view phase)> RunPhase;
  // The pin passes: pin this run's shortcut pin requests, or take the installed version's away.
  std::function<void(bool pin)> RunPins;
  // The sources of a file-group statement in a maintenance run; false when they are not found.
  std::function<bool()> AcquireSources;
  // The outcome of the last phase: 1 done, 0 stopped, -1 failed; its error text; whether a file
  // waits for the next restart.
  std::function<int()> Result;
  std::function<std::string()> ErrorText;
  std::function<bool()> RebootRequired;
  // Journals the changes of the tail of a successful install before it runs, so that a run
  // killed in the tail is rolled back whole; its error text, or empty when journaled.
  std::function<std::string(const TProductRecordChanges& changes)> JournalProductRecord;
  // Before the package road lists the product: on an upgrade, the replaced revision's undo log
  // (in `earlierCache`) of what the installer has no table for becomes this revision's, and the
  // journal is marked, so that a run killed once the product is listed keeps its changes.
  // `journaled`: the journal holds something for the run's commit or rollback. Its error text, or
  // empty when journaled.
  std::function<std::string(const std::string& earlierCache, bool& journaled)>
      JournalPackageListing;
  // Commits this run's undo entries to the product's undo log (a successful install, after its
  // tail); from there on a killed run leaves the product installed.
  std::function<void()> FlushUndo;
  // Rolls back an install that a killed run left unfinished; true when there was one.
  std::function<bool()> RecoverInterrupted;
  // The run ends (it was not killed): what it changed stays, and no journal is left for the
  // next run to undo.
  std::function<void()> EndRun;
  // Whether this revision of the running product is installed natively: its undo log exists and
  // its engine-cache key names the revision's cache folder.
  std::function<bool()> IsInstallRegistered;
  // Whether that undo log holds only what the package road gives the engine, so that the
  // package's removal replays it (an own-engine install's log is left for its own removal).
  std::function<bool()> IsPackageRoadLog;
  // Where the installed product's undo log lies (a base path without the files' suffixes).
  std::function<std::string()> LogBase;
};

// Installs the engine; returns the previous one.
TNativeEngine SetNativeEngine(TNativeEngine engine);
const TNativeEngine& NativeEngine();

// A native statement: sources first for a file group that runs now, then the action, queued when
// DELAYUNTIL_APPLYCHANGES is "TRUE" and `mayQueue` (a command whose effect the next statements
// must see runs at once); a failure rolls back unless NATIVE_ROLLBACK is "FALSE".
// False ends the run.
bool RunNativeStatement(const TStatementView& statement, const std::vector<std::string>& leading,
                        bool mayQueue = true);
// The queued actions ("Apply Changes"), with the same rollback.
bool RunDelayedNativeInstall();
// Rolls back what the native engine did in this run, when NATIVE_ENGINE is "TRUE" or a statement
// went through the engine, and NATIVE_ROLLBACK is not "FALSE": for a run that a cancel or a media
// failure ends.
void RunNativeRollback();
// Whether a statement of this run went through the engine (on the package road, the statements
// the installer has no table for).
bool NativeStatementsRan();

}  // namespace qov::engine
