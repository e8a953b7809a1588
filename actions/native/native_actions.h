#pragma once
// The one table of native install actions and of the undo of each undo name. The worker, the
// queue and the replay look rows up here by exact name; each family's file owns its rows.

#include <string_view>

#include "actions/native/native_action.h"

namespace qov::actions {

// The row of a command, or null for a name that is no native action.
const TNativeActionRow* FindNativeAction(std::string_view command);
// The row of an undo name, or null for a name outside the closed set.
const TNativeUndoRow* FindNativeUndo(std::string_view undoName);

}  // namespace qov::actions
