#pragma once
// The file family of native actions: "Install Files" (a file group of the compiled script),
// "Create Folder", "Delete Files" and "Copy/Move Local Files", and the undo of what they record.
//
// A file that a step replaces, moves or deletes is kept aside first (a hard link, or a copy
// across file systems, in the revision cache folder) and its undo entry names where, so that the
// rollback puts the old file back instead of only deleting the new one.

#include <span>

#include "actions/native/native_action.h"

namespace qov::actions {

std::span<const TNativeActionRow> FileActionRows();
std::span<const TNativeUndoRow> FileUndoRows();

// The SharedDlls key under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kSharedDllsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

}  // namespace qov::actions
