#pragma once
// The order in which Tab walks a page's controls: within each parent by TabOrder (a control whose
// file gives none after the others, in file order), a container's own controls right after it.
// Only windowed controls with TabStop are in it; a container without TabStop still leads to its
// controls.

#include <vector>

#include "wizard/controls/dialog_component.h"

namespace qov::wizard {

std::vector<TDialogComponent*> TabChain(const TFormModel& model);

}  // namespace qov::wizard
