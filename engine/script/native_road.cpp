#include "engine/script/native_road.h"

#include <mutex>
#include <utility>

#include "engine/script/command_spec.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
#include "engine/script/wow64_views.h"

namespace qov::engine {
namespace {

TNativeEngine& Engine() {
  static TNativeEngine engine;
  return engine;
}

// A statement of this run went through the engine (on the package road, only those the installer
// has no table for): its journal holds what a failed run takes back.
bool StatementsRan = false;

bool IsFileGroupCommand(std::string_view command) {
  const TCommandSpec* row = InstalledCommands().Find(command);
  return row != nullptr && row->Has(kCommandInstallsFileGroup);
}

void RollbackAfterFailure() {
  // Read before the rollback, which starts a phase of its own: the failed step's error text.
  const std::string error = Engine().ErrorText ? Engine().ErrorText() : std::string();
  const bool rollback = IsNativeRollbackEnabled();
  InstallFailureReason =
      rollback ? "the install failed and was taken back"
               : "the install failed; NATIVE_ROLLBACK is FALSE: it was not taken back";
  if (!error.empty()) InstallFailureReason += ": " + error;
  if (rollback && Engine().RunPhase) Engine().RunPhase(kNativePhaseRollback);
}

}  // namespace

TNativeEngine SetNativeEngine(TNativeEngine engine) {
  StatementsRan = false;
  return std::exchange(Engine(), std::move(engine));
}

const TNativeEngine& NativeEngine() { return Engine(); }

bool RunNativeStatement(const TStatementView& statement, const std::vector<std::string>& leading,
                        bool mayQueue) {
  const TNativeEngine& engine = Engine();
  if (!engine.RunStatement) return false;
  const bool queue = mayQueue && IsDelayUntilApplyChanges();
  // Sources missing end the run: nothing of this statement ran, what the run did before it goes
  // back, and the run ends as failed, saying why (a repair nobody could point to its sources).
  if (!queue && IsFileGroupCommand(statement.Command) && engine.AcquireSources &&
      !engine.AcquireSources()) {
    RollbackAfterFailure();
    InstallFailureReason = "the setup's sources were not found: " + GetScriptVariable("LASTERROR");
    return false;
  }
  StatementsRan = true;
  const bool ok = engine.RunStatement(statement, statement.Index + 1, leading, queue);
  if (!ok) RollbackAfterFailure();
  return ok;
}

void RunNativeRollback() {
  if (IsNativeEngine() || StatementsRan) RollbackAfterFailure();
}

bool NativeStatementsRan() { return StatementsRan; }

bool RunDelayedNativeInstall() {
  const TNativeEngine& engine = Engine();
  if (!engine.RunPhase) return false;
  const bool ok = engine.RunPhase(kNativePhaseDelayedInstall);
  if (!ok) RollbackAfterFailure();
  return ok;
}

}  // namespace qov::engine
