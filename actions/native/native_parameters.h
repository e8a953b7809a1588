#pragma once
// What turns a script statement into a native action: its parameter items, built when the
// statement is reached (variables expanded then, so a queued action keeps the values of its own
// statement), and the installation of the engine into the interpreter's native road.

#include "actions/native/native_action.h"
#include "engine/script/statement_view.h"

namespace qov::actions {

// The items of the statement's action: `leading` (the values the interpreter prepares, as the
// file-group id of "Install Files") first, then the statement's parameters in the action's order
// with their conversions.
TNativeItems BuildNativeParameters(const engine::TStatementView& statement,
                                   const TNativeItems& leading);

// Makes RunNativeStatement, "Apply Changes" and the run's start reach this engine.
void InstallNativeEngine();

}  // namespace qov::actions
