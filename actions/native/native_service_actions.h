#pragma once
// The service family of native actions: "Install Service" (a file group and the service that runs
// its program) and "Control Service", and the undo of a service the install created.

#include <span>

#include "actions/native/native_action.h"

namespace qov::actions {

std::span<const TNativeActionRow> ServiceActionRows();
std::span<const TNativeUndoRow> ServiceUndoRows();

}  // namespace qov::actions
