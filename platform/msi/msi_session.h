#pragma once
// One run of the installer over a package: properties, component choice, folder resolution, the
// standard actions and their rollback. Used by msi_service.cpp, which holds the machine's one
// installation lock and recovers a killed run before it starts a session.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform::msi::detail {

struct SessionRequest {
  std::string packagePath;  // Windows path
  std::string commandLine;
  std::string patchPath;  // Windows path of a patch to apply to the installed product, or empty
};

WinError RunSession(const SessionRequest& request);

// The host path of the rollback script of the running installation (also its in-progress mark).
std::string RollbackScriptPath();
// Replays and removes a rollback script that a killed run (or a rollback that could not finish)
// left behind; true when there was one. A script that still cannot be replayed whole stays.
bool RecoverInterruptedInstall();
// Whether such a script is still there: no installation may start over its changes.
bool UnfinishedRollbackLeft();
// Whether that script is in a newer engine's format: only that engine may replay it.
bool RollbackLeftByNewerEngine();
// Whether a session that succeeds keeps its script (HoldRollbackOfNextInstallation).
extern bool HoldRollbackAtSuccess;
// Deletes the script a held session left, with its copies.
void DiscardHeldScript();

// "NAME=value NAME="quoted "" value"" ..." -> name, value pairs in order.
std::vector<std::pair<std::string, std::string>> ParseCommandLine(std::string_view commandLine);

}  // namespace qov::platform::msi::detail
