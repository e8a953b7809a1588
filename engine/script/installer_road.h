#pragma once
// The installer service's phase as the interpreter reaches it. The engine core does not link the
// phase (actions/msi links the core): the program installs it here at start-up
// (qov::actions::InstallInstallerRoad), as tests do; until then the phase fails.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::engine {

enum class TRollbackLeft { None, ThisRun, Earlier, ByNewerEngine };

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
  // What the service does when it starts: rolls back an installation that a killed process left
  // half done, or finishes a rollback that could not finish. False while another installation
  // runs (nothing done then) or while that rollback still cannot finish.
  std::function<bool()> RecoverInterrupted;
  // Whether the phase's latest installer call left a rollback that could not finish (a full
  // disk) for the next run: its own (the machine holds part of an installation that the
  // installer took back only in part), or an earlier run's that it found (it changed nothing).
  std::function<TRollbackLeft()> RollbackUnfinished;
  // An upgrade's phase and the engine's record after it stand or fall together: while held, a
  // phase that succeeds stays undoable until committed, or rolled back (the earlier revision
  // back) by RollBackHeld or by the next run's recovery after a kill. Both false when they could
  // not finish.
  std::function<void(bool hold)> HoldRollback;
  std::function<bool()> CommitHeld;
  std::function<bool()> RollBackHeld;
  // Removes an installed product through its cached package; the installer's result.
  std::function<int(const std::string& productCode)> RemoveProduct;
  // Takes away the working files a killed phase of the product left outside its cache (the
  // variable hand-off file).
  std::function<void(const std::string& productCode)> RemovePhaseFiles;
  // "Remove Assemblies": the package's assemblies out of the assembly cache.
  std::function<void(const std::string& package, const std::string& supportFolder,
                     const std::string& windowsFolder)>
      RemoveAssemblies;
};

// The package road's unfinished work. "Apply Changes" marks the product before the installer's
// phase and clears the mark once its own tail (engine cache, Uninstall entry, engine-cache key) is
// written. A run killed in between leaves the mark; the next run's start brings the product to
// one whole state: an install that did not finish is removed (one already listed stands), a
// finished removal is taken off the list, a repair or a removal that did not happen leaves the
// product as it was.
struct TPackagePhaseMark {
  std::string ProductCode;
  std::string Title;        // of the Uninstall entry
  std::string CacheFolder;  // the engine cache folder, with "\"
  bool Remove = false;      // else an install or an advertisement
  bool WasInstalled = false;
  bool KeepCache = false;  // a removal that keeps the engine cache (SAVEDATA)
  std::string UndoLog;     // the own engine's undo-log base the cache's clean-up leaves in place
  // An upgrade's: the replaced revision's engine cache (with "\"), whose installation the
  // installer holds undoable until the new revision is listed.
  std::string EarlierCache;
  // A repair's: the product code entry's UninstallString before the installer's registration
  // wrote its own, which names no program of this machine.
  std::string EarlierCommand;
};
// Under the root (HKLM or HKCU) and the registry view of the entries the tail writes.
void MarkPackagePhase(std::uint32_t root, const TPackagePhaseMark& mark);
void ClearPackagePhase(std::uint32_t root, std::string_view productCode);
// Every mark of the machine, under both roots and views; a mark stays when the installer is busy.
void RecoverPackagePhases();

// The engine's listing of a product goes: the Uninstall entries named `title` (when not empty)
// and `productCode` and the engine-cache key, under both roots, in one commit with a removal mark
// (as a package phase's) that has the next run finish the rest after a kill; then the cache
// folder unless kept (one still in use is moved aside and goes at the next restart), the parents
// the keys left empty, and the mark. The four files of the undo log `undoLog` (when not empty)
// stay where they are, in the cache folder too, so that no moment of the clean-up holds the log
// only in memory. False, with nothing changed, when the listing cannot be taken away.
bool RemoveProductListing(const std::string& title, const std::string& productCode,
                          const std::string& cacheFolder, bool keepCache,
                          const std::string& undoLog = {});

// The cache folder of RemoveProductListing alone, for a product that was never listed.
// Both leave an own-engine journal in the folder, with the files kept aside beside it: the
// recovery of the run that left it still needs them.
void RemoveCacheFolder(const std::string& cacheFolder, const std::string& undoLog = {});

// After an install that replaced another revision of the product (an upgrade): the engine cache
// of that revision, `earlierCache` as the engine-cache key named it before, is emptied and
// removed. Only a folder other than `cache` whose instance.dat names `productCode` is touched;
// the own engine's undo log of the product kept there stays.
void RemoveEarlierRevisionCache(const std::string& earlierCache, const std::string& cache,
                                const std::string& productCode);

// Installs the road; returns the previous one.
TInstallerRoad SetInstallerRoad(TInstallerRoad road);
const TInstallerRoad& InstallerRoad();

}  // namespace qov::engine
