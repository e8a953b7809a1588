#pragma once
// The ODBC family of native actions: "Install ODBC Driver" (a file group and the driver it
// carries) and "Create ODBC DSN", and the undo of each.

#include <span>

#include "actions/native/native_action.h"

namespace qov::actions {

std::span<const TNativeActionRow> OdbcActionRows();
std::span<const TNativeUndoRow> OdbcUndoRows();

}  // namespace qov::actions
