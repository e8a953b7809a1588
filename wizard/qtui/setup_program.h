#pragma once
// The setup program's main (wizard/startup/setup_program.h) with the Qt side of the UI port
// linked in, for a host that drives the pages itself (the demo) and passes its own side.

#include <functional>
#include <memory>

#include "engine/ui/ui_port.h"

namespace qov::wizard {

// Makes the UI port once the application exists; empty: the Qt side.
using TUiFactory = std::function<std::shared_ptr<engine::UiPort>()>;

int RunSetupProgram(int argc, char** argv, const TUiFactory& makeUi = nullptr);

}  // namespace qov::wizard
