#pragma once
// The native install engine as the interpreter reaches it. The engine core does not link the
// engine (actions/native links the core): the program installs it here at start-up
// (qov::actions::InstallNativeEngine), as tests do; until then every native statement fails.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/statement_view.h"

namespace qov::engine {

inline constexpr std::string_view kNativePhaseUninstall = "UNINSTALL";
inline constexpr std::string_view kNativePhaseRollback = "ROLLBACK";
inline constexpr std::string_view kNativePhaseDelayedInstall = "DELAYEDINSTALL";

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
  // Appends this run's undo entries to the product's undo log (a successful install).
  std::function<void()> FlushUndo;
  // Rolls back an install that a killed run left unfinished; true when there was one.
  std::function<bool()> RecoverInterrupted;
  // Whether this revision of the running product is installed natively: its undo log exists and
  // its engine-cache key names the revision's cache folder.
  std::function<bool()> IsInstallRegistered;
};

// Installs the engine; returns the previous one.
TNativeEngine SetNativeEngine(TNativeEngine engine);
const TNativeEngine& NativeEngine();

// A native statement: sources first for a file group that runs now, then the action, queued when
// DELAYUNTIL_APPLYCHANGES is "TRUE"; a failure rolls back unless NATIVE_ROLLBACK is "FALSE".
// False ends the run.
bool RunNativeStatement(const TStatementView& statement, const std::vector<std::string>& leading);
// The queued actions ("Apply Changes"), with the same rollback.
bool RunDelayedNativeInstall();
// Rolls back what the native engine did in this run, when NATIVE_ENGINE is "TRUE" and
// NATIVE_ROLLBACK is not "FALSE": for a run that a cancel or a media failure ends.
void RunNativeRollback();

}  // namespace qov::engine
