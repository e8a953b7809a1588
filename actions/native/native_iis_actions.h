#pragma once
// The IIS family of native actions, on both roads: "Create IIS Site", whose undo deletes a site it
// created, "Create Virtual Folder", whose undo puts back the configuration of a folder it made
// (both once no other listed product made them too), and "Set IIS Property", whose undo (and that
// of a site made over an existing one) puts back what it changed.

#include <span>

#include "actions/native/native_action.h"

namespace qov::actions {

std::span<const TNativeActionRow> IisActionRows();
std::span<const TNativeUndoRow> IisUndoRows();

}  // namespace qov::actions
