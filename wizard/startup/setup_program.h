#pragma once
// The setup program's main: the command table, the archive library, the program's windows, the
// restart handler and the main block, ending with the exit code. The windows are opened by the
// caller's side: qovstub loads its Qt side on first use (qt_ui_module.h), a host that drives
// the pages itself (the demo) links it (wizard/qtui/setup_program.h).

#include <functional>
#include <memory>

namespace qov::wizard {

// Opens the program's windows for the run (installing the UI port); they close when the returned
// object goes.
using TOpenWindows = std::function<std::shared_ptr<void>(const char* programName)>;

int RunSetupProgramWith(int argc, char** argv, const TOpenWindows& openWindows);

// Whether DISPLAY or WAYLAND_DISPLAY named a display that could be opened when first asked: one
// set but dead counts as none (Qt would abort on it).
bool HasDisplay();
// Whether windows can be opened where someone may see them, or the caller named a platform
// (QT_QPA_PLATFORM, the offscreen one for tests and the demo included).
bool CanOpenWindows();
// The process's environment as the windows need it, set before they open and before anything
// the program starts inherits it: the offscreen platform when there is no display and
// QT_QPA_PLATFORM does not name one, and the user's locale (what Qt's application sets).
void PrepareWindowEnvironment();

}  // namespace qov::wizard
