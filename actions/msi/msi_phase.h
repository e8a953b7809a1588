#pragma once
// The installer phase of a setup: RunMsiPhase starts the worker (TMSIThread, msi_thread.h) that
// runs the installer service over the package, keeps the main thread pumping until it is done
// and turns its outcome into a status; the package edits made before the installer sees the
// package live here too. Every edit is a bound statement on a fixed table and column: no value
// from the script reaches the package as SQL.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::actions {

// The phase's inputs (written before the worker starts), its results (written by the worker,
// read after it finished) and the progress of the installer's messages (msi_ui_handler.h).
struct TMsiPhaseState {
  bool IsPatch = false;
  std::string PackagePath;
  std::string VariablesText;
  std::string StatementFlagsText;
  std::string PropertiesText;
  std::string PhaseProductCode;
  bool Install = false;
  bool Advertise = false;
  std::string DataFolderPath;
  std::string SourceFolderPath;
  std::string TargetDir;
  std::string OwnerDialog;  // the dialog shown when the phase started; "" for none

  bool InstallerFailed = false;
  bool RebootNeeded = false;
  std::string ErrorText;
  std::string LastInstallerMessage;

  // Set by the worker.
  std::string PackageFolder;
  std::string MediaFolder;
  bool UiSilent = false;
  std::string UiTitle;

  std::string ProgressText;
  std::int64_t ProgressPosition = 0;
  std::int64_t ProgressMin = 0;
  std::int64_t ProgressMax = 0;
  std::int32_t TicksPerActionData = 0;
  std::int32_t ProgressDirection = 1;

  // The progress the handler last wrote to the variables, so that a value that did not change
  // is not written again (each file brings two messages). Cleared before each call of the
  // installer: others write the variables between calls.
  struct TPublishedProgress {
    bool Valid = false;
    std::string Text;
    std::int64_t Position = 0;
    std::int64_t Min = 0;
    std::int64_t Max = 0;
  } Published;
};

TMsiPhaseState& MsiPhaseState();

// The source folder of a patch; "Apply Patch" sets it to the data folder before its phase.
extern std::string SetupSourceFolder;

// Runs one phase; 1 done, 2 done and a restart is needed, -1 the installer failed, 0 cancelled.
int RunMsiPhase(bool isPatch, const std::string& packagePath, const std::string& dialogFile,
                const std::string& variablesText, const std::string& statementFlagsText,
                const std::string& propertiesText, const std::string& productCode, bool install,
                bool advertise, std::string& errorText, const std::string& targetDir);

// The status of a phase from its flags (the worker's outcome and the cancel flag).
int MsiPhaseResult(bool cancelled, bool installerFailed, bool rebootNeeded);

// Writes the interpreter's property queue (engine::QueuePackageProperty) into the package (a
// property it lacks is added, one it has is set) and empties it; on a new instance the component
// ids are renewed once first.
void WritePackageProperties(const std::string& package);
void SetPackagePlatform(const std::string& package, std::string_view platform);
void SetPackageWordCount(const std::string& package);
void RenewComponentIds(const std::string& package);
// The three edits above as a phase makes them before the installer reads the package (the
// property queue left alone for a patch), on one connection; `propertiesWritten` runs after the
// first.
void PreparePackageForPhase(const std::string& package, bool isPatch, std::string_view platform,
                            const std::function<void()>& propertiesWritten);
// Triples (key, name, description) and (ProgId, new ProgId, description); an incomplete last
// triple is skipped.
void UpdatePackageShortcuts(const std::string& package, const std::vector<std::string>& triples);
void UpdatePackageProgIds(const std::string& package, const std::vector<std::string>& triples);
// Whether the installed product's package code equals packageCode (case ignored).
bool PackageCodeMatches(std::string_view productCode, std::string_view packageCode);

// A new instance made by "Transform Instance" asks for renewed component ids again.
void ResetComponentIdsRenewed();

// Makes "Apply Changes", "Apply Patch" and the run's start reach the installer service.
void InstallInstallerRoad();

}  // namespace qov::actions
