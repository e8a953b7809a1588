#pragma once
// The assembly family of native actions: "Install Assembly" (a file group copied into a folder
// or installed into the global assembly cache), and the undo that takes a cached assembly out.

#include <span>

#include "actions/native/native_action.h"

namespace qov::actions {

std::span<const TNativeActionRow> AssemblyActionRows();
std::span<const TNativeUndoRow> AssemblyUndoRows();

}  // namespace qov::actions
