#pragma once
// The IIS family of native actions: "Create IIS Site", whose undo deletes a site it created, and
// "Set IIS Property" and "Create Virtual Folder", whose undo (and that of a site made over an
// existing one) puts back the configuration they changed.

#include <span>

#include "actions/native/native_action.h"

namespace qov::actions {

std::span<const TNativeActionRow> IisActionRows();
std::span<const TNativeUndoRow> IisUndoRows();

}  // namespace qov::actions
