#pragma once
// The environment family of native actions: "Set Environment", over the registry where Windows
// keeps the variables (the Session Manager key for the machine, HKCU\Environment for the user),
// and the undo of what it records. A variable it replaced or deleted comes back as it was; text
// it added to a variable is cut out again.

#include <span>

#include "actions/native/native_action.h"

namespace qov::actions {

std::span<const TNativeActionRow> EnvironmentActionRows();
std::span<const TNativeUndoRow> EnvironmentUndoRows();

inline constexpr std::string_view kSystemEnvironmentKey =
    "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
inline constexpr std::string_view kUserEnvironmentKey = "Environment";

}  // namespace qov::actions
