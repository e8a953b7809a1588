#pragma once
// The pin pass over a setup's shortcut pin requests, shared by the native engine and the
// installer phase: shortcuts get their AppUserModel IDs and "exclude from new install" marks,
// then the requests of the installed version and of this run are compared, so that a pin both
// ask for is left alone, a new one is made and one no longer asked for is taken away.
//
// A request is "shortcut|marks|target": marks "7" taskbar, "X" Start menu, "8" Start screen
// (other characters are ignored); the target is pinned instead when the shortcut offers no pin
// verb (PinShortcut, mPinAPI.h).

#include <string>
#include <vector>

#include "actions/system/mPinAPI.h"

namespace qov::actions {

// Pairs of shortcut path and AppUserModel ID.
void ApplyShortcutAppIds(const std::vector<std::string>& pairs);
void ApplyExcludeFromNewInstall(const std::vector<std::string>& shortcuts);

// pin: each current request's marks that no previous request of the same shortcut (case
// ignored) holds are pinned; then each previous request's marks that no current request of the
// same shortcut holds are unpinned. Not pin: every previous request is unpinned.
void ProcessPinRequests(bool pin, const std::vector<std::string>& previous,
                        const std::vector<std::string>& current, const TPinProgress& progress);

}  // namespace qov::actions
