#pragma once
// The environment family of native actions: "Set Environment", over the registry where Windows
// keeps the variables (the Session Manager key for the machine, HKCU\Environment for the user),
// and the undo of what it records. A variable it replaced or deleted comes back as it was; text
// it added to a variable is cut out again.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "actions/native/native_action.h"

namespace qov::actions {

std::span<const TNativeActionRow> EnvironmentActionRows();
std::span<const TNativeUndoRow> EnvironmentUndoRows();

// The variable's text without what "Set Environment" added to it: the ";"-separated elements of
// the added text taken out whole, wherever they stand now (text added after the old value: the
// last such run of elements; in front: the first), the other elements and separators as they
// are. Text without a separator, glued to the old value, is cut where it first occurs. Nothing
// when it is no longer there.
std::optional<std::string> RemoveAddedEnvironmentText(std::string_view current,
                                                      std::string_view added);

inline constexpr std::string_view kSystemEnvironmentKey =
    "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
inline constexpr std::string_view kUserEnvironmentKey = "Environment";

}  // namespace qov::actions
