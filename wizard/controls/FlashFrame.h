#pragma once
// TFlashFrame: the panel on which a page would play a Flash movie. No Flash player exists on
// this platform, so the frame always takes its failure road: it shows "Unable to play Flash
// movie" as its caption and holds no player. Nothing is copied into the system folder and no
// control is registered.

#include <string_view>

#include "wizard/controls/dialog_component.h"

namespace qov::wizard {

// The player cannot be made: the frame's caption becomes the message that says so.
void LoadMovie(TFormModel& model, TDialogComponent& frame, std::string_view movieFile);

}  // namespace qov::wizard
