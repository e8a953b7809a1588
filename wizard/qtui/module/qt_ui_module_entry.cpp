// The entry points of the Qt side as a module (wizard/startup/qt_ui_module.h).

#include <memory>
#include <type_traits>

#include "wizard/qtui/qt_ui.h"
#include "wizard/startup/qt_ui_module.h"

namespace {

qov::wizard::TQtSession* session = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) qov::engine::UiPort* QovQtUiOpen(
    const char* programName, const TQovQtUiResume* resume) {
  qov::wizard::QtUi* port = nullptr;
  session = new qov::wizard::TQtSession(programName, [&port] {
    auto ui = std::make_shared<qov::wizard::QtUi>();
    port = ui.get();
    return ui;
  });
  if (resume != nullptr) port->ResumeDialogs(*resume);
  return port;
}

extern "C" __attribute__((visibility("default"))) void QovQtUiClose() {
  delete session;
  session = nullptr;
}

// The signatures the program calls them with.
static_assert(std::is_same_v<decltype(&QovQtUiOpen), TQovQtUiOpen>);
static_assert(std::is_same_v<decltype(&QovQtUiClose), TQovQtUiClose>);
