// qovstub: the setup program. Its compiled script is appended to this file; its resource archive
// (<name>.res) and the archive library qov.lib lie beside it. Its Qt side is carried inside it
// and loaded on first use (qt_ui_module.h).

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "engine/script/script_globals.h"
#include "platform/core/embedded_file.h"
#include "platform/core/embedded_module.h"
#include "wizard/startup/qt_ui_module.h"
#include "wizard/startup/setup_program.h"

QOV_EMBED_FILE(qt_ui_module, QOV_QT_UI_MODULE);

namespace {

struct TQtUiModule {
  TQovQtUiOpen Open = nullptr;
  TQovQtUiClose Close = nullptr;
};

TQtUiModule LoadQtUiModule() {
  // Bound lazily, as the libraries a program links are: binding every call of the Qt libraries
  // when they load would cost a run with pages more than the libraries' loading itself.
  const qov::platform::TEmbeddedModule loaded =
      qov::platform::LoadEmbeddedModule(QOV_EMBEDDED_FILE(qt_ui_module), "qov-qtui", RTLD_LAZY);
  if (loaded.Handle == nullptr) {
    throw std::runtime_error("the window module cannot be loaded: " + loaded.LoadError);
  }
  TQtUiModule module;
  module.Open = reinterpret_cast<TQovQtUiOpen>(::dlsym(loaded.Handle, "QovQtUiOpen"));
  module.Close = reinterpret_cast<TQovQtUiClose>(::dlsym(loaded.Handle, "QovQtUiClose"));
  if (module.Open == nullptr || module.Close == nullptr) {
    throw std::runtime_error("the window module lacks its functions");
  }
  return module;
}

// Loaded once, on the first call that needs it.
const TQtUiModule& QtUiModule() {
  static const TQtUiModule module = LoadQtUiModule();
  return module;
}

}  // namespace

int main(int argc, char** argv) {
  // The process ends with the run.
  qov::engine::LeaveScriptListsToProcessEnd();
  return qov::wizard::RunSetupProgramWith(argc, argv, [](const char* programName) {
    return qov::wizard::OpenLazyQtWindows(
        [program = std::string(programName)](const TQovQtUiResume* resume) {
          return QtUiModule().Open(program.c_str(), resume);
        },
        [] { QtUiModule().Close(); });
  });
}
