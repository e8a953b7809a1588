#pragma once
// The IIS family of native actions: "Create IIS Site", whose undo deletes a site it created.

#include <span>

#include "actions/native/native_action.h"

namespace qov::actions {

std::span<const TNativeActionRow> IisActionRows();
std::span<const TNativeUndoRow> IisUndoRows();

}  // namespace qov::actions
