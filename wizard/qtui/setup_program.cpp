#include "wizard/qtui/setup_program.h"

#include "wizard/qtui/qt_ui.h"
#include "wizard/startup/setup_program.h"

namespace qov::wizard {

int RunSetupProgram(int argc, char** argv, const TUiFactory& makeUi) {
  return RunSetupProgramWith(argc, argv, [&makeUi](const char* programName) {
    return std::make_shared<TQtSession>(programName, makeUi);
  });
}

}  // namespace qov::wizard
