#pragma once
// The shell family of native actions: "Create Shortcut" (a ".lnk" file) and "Create File Type"
// (its registry keys under HKEY_CLASSES_ROOT, written as nested "Write Registry" actions that
// record their own undo entries).

#include <span>

#include "actions/native/native_action.h"

namespace qov::actions {

std::span<const TNativeActionRow> ShellActionRows();

}  // namespace qov::actions
