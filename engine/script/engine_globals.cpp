#include "engine/script/engine_globals.h"

#include "engine/ui/ui_port.h"

namespace qov::engine {

std::atomic<bool> SilentMode{false};

bool NobodyToAsk() { return SilentMode.load() || !CurrentUi().HasUser(); }
std::vector<std::string> CommandLineAssignments;
std::string SupportFolder;
std::string InstalledCacheFolderName;
std::int64_t InstalledComponentsSize = 0;
std::vector<std::string> ComponentNames;
std::vector<std::string> ComponentStates;
std::vector<std::string> ComponentDescriptions;
std::vector<std::string> DeletedComponents;
std::atomic<std::int32_t> DownloadTimeoutSeconds{kDefaultDownloadTimeoutSeconds};

void ResetEngineGlobals() {
  SilentMode = false;
  CommandLineAssignments.clear();
  SupportFolder.clear();
  InstalledCacheFolderName.clear();
  InstalledComponentsSize = 0;
  ComponentNames.clear();
  ComponentStates.clear();
  ComponentDescriptions.clear();
  DeletedComponents.clear();
  DownloadTimeoutSeconds = kDefaultDownloadTimeoutSeconds;
}

}  // namespace qov::engine
