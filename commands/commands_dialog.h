#pragma once
// The decisions of "Display Dialog", as plain functions.

#include <string>
#include <string_view>

#include "engine/ui/ui_port.h"

namespace qov::engine {

// The word a showing writes into the statement's result variable: "NOTMODAL", "CANCEL",
// "NEXT", "BACK", or the custom control's Name in capitals (kept in scratch).
std::string_view DialogResultWord(TDialogOutcome outcome, std::string_view customResult,
                                  std::string& scratch);

// The wizard loop's next step after a page: 0 leaves the loop (Cancel), +1 and -1 move to the
// next or previous page; a custom result keeps the current step.
int WizardStepFor(TDialogOutcome outcome, int currentStep);

}  // namespace qov::engine
