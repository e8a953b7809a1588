#pragma once
// The setup program's main: the command table, the archive library, the program's windows, the
// restart handler and the main block, ending with the exit code. qovstub runs it with the Qt
// side of the UI port; a host that drives the pages itself (the demo) passes its own side.

#include <functional>
#include <memory>

#include "engine/ui/ui_port.h"

namespace qov::wizard {

// Makes the UI port once the application exists; empty: the Qt side.
using TUiFactory = std::function<std::shared_ptr<engine::UiPort>()>;

int RunSetupProgram(int argc, char** argv, const TUiFactory& makeUi = nullptr);

}  // namespace qov::wizard
