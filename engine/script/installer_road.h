#pragma once
// The installer service's phase as the interpreter reaches it. The engine core does not link the
// phase (actions/msi links the core): the program installs it here at start-up
// (qov::actions::InstallInstallerRoad), as tests do; until then the phase fails.

#include <functional>
#include <string>
#include <vector>

namespace qov::engine {

struct TInstallerRoad {
  // Runs one phase: 1 done, 2 done and a restart is needed, -1 failed, 0 cancelled; errorText
  // receives the failure's text.
  std::function<int(bool isPatch, const std::string& packagePath, const std::string& dialogFile,
                    const std::string& variablesText, const std::string& statementFlagsText,
                    const std::string& propertiesText, const std::string& productCode, bool install,
                    bool advertise, std::string& errorText, const std::string& targetDir)>
      RunPhase;
  // Rewrites the package's shortcut and file-type rows from the triples (script_run.h).
  std::function<void(const std::string& package, const std::vector<std::string>& shortcuts,
                     const std::vector<std::string>& progIds)>
      TranslatePackage;
  // The source folder of the next patch.
  std::function<void(const std::string& folder)> SetPatchSource;
  // "Remove Assemblies": the package's assemblies out of the assembly cache.
  std::function<void(const std::string& package, const std::string& supportFolder,
                     const std::string& windowsFolder)>
      RemoveAssemblies;
};

// Installs the road; returns the previous one.
TInstallerRoad SetInstallerRoad(TInstallerRoad road);
const TInstallerRoad& InstallerRoad();

}  // namespace qov::engine
