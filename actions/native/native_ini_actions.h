#pragma once
// The INI family of native actions: "Edit INI File", and the undo of what it records. An entry it
// replaced or deleted comes back with its old value; an entry it added goes, with the section and
// the file when the step made them and they are left empty.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "actions/native/native_action.h"

namespace qov::actions {

std::span<const TNativeActionRow> IniActionRows();
std::span<const TNativeUndoRow> IniUndoRows();

// A "," or ", " list without the first occurrence of value (case ignored); the forms with the
// value first are preferred. Nothing when the value is not in the list; "" when the list is the
// value alone.
std::optional<std::string> RemoveFromIniList(std::string_view current, std::string_view value);

}  // namespace qov::actions
