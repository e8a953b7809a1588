#include "actions/msi/msi_phase.h"

#include <filesystem>
#include <system_error>

#include "actions/msi/msi_handoff.h"
#include "actions/msi/msi_thread.h"
#include "actions/msi/remove_assemblies.h"
#include "engine/messages/engine_messages.h"
#include "engine/script/install_queries.h"
#include "engine/script/installer_road.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/progress_report.h"
#include "engine/script/runtime_services.h"
#include "engine/script/runtime_system.h"
#include "engine/script/script_globals.h"
#include "engine/script/system_helpers.h"
#include "platform/files/path_mapper.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_schema.h"
#include "platform/msi/msi_service.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace fs = std::filesystem;
using platform::msi::MsiDatabase;

namespace {

bool ComponentIdsRenewed = false;

constexpr std::string_view kOrigin = "Apply Changes Action";

// The package opened for direct changes; edits of a package that does not open are skipped.
bool OpenPackage(const std::string& package, MsiDatabase& db) {
  fs::path host;
  if (platform::ToHostPath(package, host) != platform::kErrorSuccess) return false;
  return MsiDatabase::Open(host, MsiDatabase::Mode::Direct, db) == platform::kErrorSuccess;
}

// The engine's package edits report nothing: a failure leaves that edit undone.
template <typename F>
void Quietly(F&& edit) {
  try {
    edit();
  } catch (const platform::msi::MsiError&) {
  }
}

}  // namespace

std::string SetupSourceFolder;

TMsiPhaseState& MsiPhaseState() {
  static TMsiPhaseState state;
  return state;
}

int MsiPhaseResult(bool cancelled, bool installerFailed, bool rebootNeeded) {
  // A cancel counts only when the installer failed too: one that came too late leaves the
  // installer's success standing.
  if (installerFailed) return cancelled ? 0 : -1;
  return rebootNeeded ? 2 : 1;
}

void ResetComponentIdsRenewed() { ComponentIdsRenewed = false; }

namespace {

// A cancel the installer did not take up came too late to stop it: the install it finished
// stands, and nothing after it may end the run as cancelled.
void ForgetLateCancel() {
  if (!engine::IsTrueText(engine::GetScriptVariable("TAVO_IsCancelled"))) return;
  engine::SetScriptVariable("TAVO_IsCancelled", "FALSE", kOrigin);
  engine::UserCancelled = false;
}

// The edits below on a package already opened for direct changes; each skips a package that
// did not open.
void RenewComponentIds(MsiDatabase& db) {
  if (!db.IsOpen()) return;
  Quietly([&] {
    db.Transaction([&] {
      for (const auto& row : db.Rows("Component")) {
        db.Update("Component", "ComponentId", engine::NewGuidUpperCase(), "Component", row[0]);
      }
    });
  });
}

void WritePackageProperties(const std::string& package, MsiDatabase& db) {
  if (engine::NewInstance && !ComponentIdsRenewed) {
    ComponentIdsRenewed = true;
    RenewComponentIds(db);
  }
  if (engine::QueuedPackagePropertyNames.empty()) return;
  if (db.IsOpen()) {
    Quietly([&] {
      db.Transaction([&] {
        for (std::size_t i = 0; i < engine::QueuedPackagePropertyNames.size(); ++i) {
          if (i + 1 == engine::QueuedPackagePropertyNames.size() && engine::NewInstance) {
            db.SetSummary(platform::msi::kPidRevisionNumber, engine::RevisionCode);
            db.Update("Property", "Value", engine::ProductCode, "Property", "ProductCode");
          }
          // Stored as the script had it: the statement is bound, and no custom action of this
          // installer would read an apostrophe back from a stand-in.
          db.SetProperty(engine::QueuedPackagePropertyNames[i],
                         engine::DecodeNewLines(engine::QueuedPackagePropertyValues[i]));
        }
      });
      // The instance's own package: the engine cache keeps it, so that the instance's removal
      // runs on its product and not on the one the setup was built with.
      if (engine::NewInstance) engine::InstanceMsiPath = package;
    });
  }
  engine::QueuedPackagePropertyNames.clear();
  engine::QueuedPackagePropertyValues.clear();
}

void SetPackagePlatform(MsiDatabase& db, std::string_view platform) {
  if (!db.IsOpen()) return;
  bool unchanged = false;
  Quietly([&] {
    const std::string templateText = db.Summary(platform::msi::kPidTemplate);
    const auto semicolon = templateText.find(';');
    if (semicolon == std::string::npos) return;
    std::string part = templateText.substr(0, semicolon);
    const std::string languages = templateText.substr(semicolon + 1);
    const std::string wanted = platform == "Win32"  ? "Intel"
                               : platform == "ia64" ? "Intel64"
                               : platform == "x64"  ? "x64"
                                                    : "";
    if (!wanted.empty()) {
      unchanged = part == wanted;
      part = wanted;
    }
    db.SetSummary(platform::msi::kPidTemplate, part + ";" + languages);
    if (unchanged) return;
    db.Transaction([&] {
      for (const auto& row : db.Rows("Component")) {
        std::uint32_t attributes = 0;
        try {
          attributes = static_cast<std::uint32_t>(std::stoul(row[3].empty() ? "0" : row[3]));
        } catch (const std::exception&) {
          continue;
        }
        const bool marked = attributes & 0x200;
        attributes &= ~0x200u;
        // A component marked 32-bit stays so on a 64-bit target.
        if (marked || platform == "Win32") {
          attributes &= ~0x100u;
        } else {
          attributes |= 0x100u;
        }
        db.Update("Component", "Attributes", std::to_string(attributes), "Component", row[0]);
      }
    });
  });
}

void SetPackageWordCount(MsiDatabase& db) {
  if (!db.IsOpen()) return;
  Quietly([&] { db.SetSummary(platform::msi::kPidWordCount, "8"); });
}

// The package opened for direct changes, or left closed when it does not open.
MsiDatabase OpenedPackage(const std::string& package) {
  MsiDatabase db;
  OpenPackage(package, db);
  return db;
}

}  // namespace

void RenewComponentIds(const std::string& package) {
  MsiDatabase db = OpenedPackage(package);
  RenewComponentIds(db);
}

void WritePackageProperties(const std::string& package) {
  // Opened only when there is something to write.
  MsiDatabase db;
  if (!engine::QueuedPackagePropertyNames.empty() ||
      (engine::NewInstance && !ComponentIdsRenewed)) {
    db = OpenedPackage(package);
  }
  WritePackageProperties(package, db);
}

void SetPackagePlatform(const std::string& package, std::string_view platform) {
  MsiDatabase db = OpenedPackage(package);
  SetPackagePlatform(db, platform);
}

void SetPackageWordCount(const std::string& package) {
  MsiDatabase db = OpenedPackage(package);
  SetPackageWordCount(db);
}

void PreparePackageForPhase(const std::string& package, bool isPatch, std::string_view platform,
                            const std::function<void()>& propertiesWritten) {
  // One connection for the three, each opening reads and checks the whole package; and one
  // commit, each costing the package's journal and its syncs. An edit that fails is taken back
  // alone, as before.
  MsiDatabase db = OpenedPackage(package);
  auto edits = [&] {
    if (!isPatch) WritePackageProperties(package, db);
    if (propertiesWritten) propertiesWritten();
    SetPackagePlatform(db, platform);
    SetPackageWordCount(db);
  };
  if (!db.IsOpen()) {
    edits();
    return;
  }
  try {
    db.Transaction(edits);
  } catch (const platform::msi::MsiError&) {
    // The commit itself failed: the edits are left undone, as a package that does not open.
  }
}

void UpdatePackageShortcuts(const std::string& package, const std::vector<std::string>& triples) {
  MsiDatabase db;
  if (!OpenPackage(package, db)) return;
  Quietly([&] {
    db.Transaction([&] {
      for (std::size_t i = 0; i + 2 < triples.size(); i += 3) {
        db.Update("Shortcut", "Name", triples[i + 1], "Directory_", triples[i]);
        db.Update("Shortcut", "Description", triples[i + 2], "Directory_", triples[i]);
      }
    });
  });
}

void UpdatePackageProgIds(const std::string& package, const std::vector<std::string>& triples) {
  MsiDatabase db;
  if (!OpenPackage(package, db)) return;
  Quietly([&] {
    db.Transaction([&] {
      for (std::size_t i = 0; i + 2 < triples.size(); i += 3) {
        db.Update("ProgId", "Description", triples[i + 2], "ProgId", triples[i]);
        db.Update("ProgId", "ProgId", triples[i + 1], "ProgId", triples[i]);
      }
    });
  });
}

bool PackageCodeMatches(std::string_view productCode, std::string_view packageCode) {
  std::string installed;
  if (platform::msi::MsiGetProductInfo(productCode, "PackageCode", installed) !=
      platform::kErrorSuccess) {
    return false;
  }
  return platform::AsciiEqualsIgnoringCase(installed, packageCode);
}

int RunMsiPhase(bool isPatch, const std::string& packagePath, const std::string& dialogFile,
                const std::string& variablesText, const std::string& statementFlagsText,
                const std::string& propertiesText, const std::string& productCode, bool install,
                bool advertise, std::string& errorText, const std::string& targetDir) {
  // The dialog's folder is the current folder while the installer runs.
  std::error_code ec;
  const fs::path savedFolder = fs::current_path(ec);
  if (!dialogFile.empty()) {
    fs::path dialogHost;
    if (platform::ToHostPath(dialogFile, dialogHost) == platform::kErrorSuccess) {
      fs::current_path(dialogHost.parent_path(), ec);
    }
  }
  TMsiPhaseState& state = MsiPhaseState();
  state.IsPatch = isPatch;
  state.PackagePath = packagePath;
  state.VariablesText = variablesText;
  state.StatementFlagsText = statementFlagsText;
  state.PropertiesText = propertiesText;
  state.PhaseProductCode = productCode;
  state.Install = install || advertise;
  state.Advertise = advertise;
  state.TargetDir = targetDir;
  state.SourceFolderPath = SetupSourceFolder;
  state.DataFolderPath = engine::DataFolder;
  engine::SetScriptVariable("TAVO_thFinished", "FALSE", kOrigin);
  engine::SetScriptVariable("TAVO_thCancelled", "FALSE", kOrigin);
  state.InstallerFailed = false;
  state.RebootNeeded = false;
  state.ErrorText.clear();
  state.LastInstallerMessage.clear();
  engine::ReportProgress("", -1, 0, 0);

  engine::WorkerBusy = true;
  TMSIThread thread;
  thread.Start();
  for (;;) {
    engine::WaitForWorker([&] { return thread.Finished(); });
    if (engine::IsTrueText(engine::GetScriptVariable("TAVO_IsCancelled"))) thread.Terminate();
    if (engine::GetScriptVariable("TAVO_thFinished") == "TRUE") break;
  }
  thread.WaitFor();
  engine::WorkerBusy = false;
  if (!savedFolder.empty()) fs::current_path(savedFolder, ec);
  errorText = state.ErrorText;
  if (!state.InstallerFailed) ForgetLateCancel();
  return MsiPhaseResult(engine::GetScriptVariable("TAVO_thCancelled") == "TRUE",
                        state.InstallerFailed, state.RebootNeeded);
}

void InstallInstallerRoad() {
  engine::TInstallerRoad road;
  road.RunPhase = RunMsiPhase;
  road.TranslatePackage = [](const std::string& package, const std::vector<std::string>& shortcuts,
                             const std::vector<std::string>& progIds) {
    UpdatePackageShortcuts(package, shortcuts);
    UpdatePackageProgIds(package, progIds);
  };
  road.SetPatchSource = [](const std::string& folder) { SetupSourceFolder = folder; };
  road.RecoverInterrupted = platform::msi::RecoverInterruptedInstallation;
  road.RollbackUnfinished = [] {
    switch (platform::msi::TakeRollbackLeftByLastCall()) {
      case platform::msi::RollbackLeft::ThisCall:
        return engine::TRollbackLeft::ThisRun;
      case platform::msi::RollbackLeft::Earlier:
        return engine::TRollbackLeft::Earlier;
      case platform::msi::RollbackLeft::ByNewerEngine:
        return engine::TRollbackLeft::ByNewerEngine;
      case platform::msi::RollbackLeft::None:
        break;
    }
    return engine::TRollbackLeft::None;
  };
  road.HoldRollback = platform::msi::HoldRollbackOfNextInstallation;
  road.CommitHeld = platform::msi::CommitHeldInstallation;
  road.RollBackHeld = platform::msi::RollBackHeldInstallation;
  road.RemoveProduct = [](const std::string& productCode) {
    std::string package;
    const platform::WinError error =
        platform::msi::MsiGetProductInfo(productCode, "LocalPackage", package);
    if (error != platform::kErrorSuccess) return static_cast<int>(error);
    return static_cast<int>(platform::msi::MsiInstallProduct(package, "REMOVE=ALL"));
  };
  road.RemovePhaseFiles = [](const std::string& productCode) { DeleteHandOffFile(productCode); };
  road.RemoveAssemblies = [](const std::string& package, const std::string& supportFolder,
                             const std::string& windowsFolder) {
    RemoveAssemblies(package, supportFolder, windowsFolder);
  };
  engine::SetInstallerRoad(std::move(road));
  engine::TInstalledProductQueries queries;
  queries.QueryProductState = [](std::string_view productCode) {
    return platform::msi::MsiQueryProductState(productCode);
  };
  queries.PackageCodeMatches = PackageCodeMatches;
  engine::SetInstalledProductQueries(std::move(queries));
}

}  // namespace qov::actions
