// "Apply Changes" and "Apply Patch" on the native road: the uninstall replay and the queued
// install through the native engine, the result word, and after a success the engine cache, the
// Uninstall entry and the engine-cache key that a later maintenance run starts from (or their
// removal after an uninstall). On the installer-package road the phase runs the package through
// the installer service (installer_road.h) and the same success tail follows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/builtin_commands.h"
#include "commands/media_acquisition.h"
#include "engine/messages/engine_messages.h"
#include "engine/script/command_spec.h"
#include "engine/script/component_store.h"
#include "engine/script/file_version.h"
#include "engine/script/install_queries.h"
#include "engine/script/installer_road.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/native_road.h"
#include "engine/script/run_setup.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/validation.h"
#include "engine/script/wow64_views.h"
#include "engine/services/file_utils.h"
#include "engine/services/uRegEx.h"
#include "engine/services/utility.h"
#include "engine/tracelog/tracelog.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

constexpr std::string_view kOrigin = "Apply Changes Action";
constexpr std::string_view kPatchOrigin = "Apply Patch Action";
constexpr std::string_view kInstanceFile = "instance.dat";
// In the engine cache while the product is only advertised.
constexpr std::string_view kAdvertisedFolder = "__ad";

// The folder of the installed setup's cached program, as its Uninstall entry names it.
std::string InstalledSourceFolder;

// The result word of a status (-1, 0, 1, 2).
std::string_view ResultWord(int status) {
  switch (status) {
    case -1:
      return "ERROR";
    case 0:
      return "CANCEL";
    case 2:
      return "REBOOT";
    default:
      return "COMPLETE";
  }
}

std::string ResultVariableOf(const std::string& parameter) {
  const std::string stripped = StripDollarSigns(parameter);
  return stripped.empty() ? parameter : stripped;
}

bool LoggingNamesALog() {
  const std::string logging = GetScriptVariable("NATIVE_LOGGING");
  return !logging.empty() && !platform::AsciiEqualsIgnoringCase(logging, "FALSE");
}

std::uint32_t EntryRoot() {
  return IsTrueText(GetScriptVariable("ALLUSERS")) ? kHkeyLocalMachine : kHkeyCurrentUser;
}

std::string CacheFolder() {
  return GetEngineCacheRoot(IsTrueText(GetScriptVariable("ALLUSERS"))) + RevisionCode + "\\";
}

bool HoldsSourceMarker(const std::string& folder) {
  return !folder.empty() && FileExistsAnsi(AppendBackslash(folder) + ScriptProductCode);
}

// Whether the phase may run: the setup's sources are at hand, or are not needed here. A
// maintenance run (or a patch) that installs without them asks the user for them; false when it
// cancels, with LASTERROR and the result word "CANCEL" set.
bool CheckSetupSources(bool isPatch, bool install, const std::string& resultParameter) {
  InstalledSourceFolder.clear();
  std::string uninstall;
  std::int32_t error = 0;
  if (RegistryReadString(EntryRoot(), std::string(kUninstallKey) + GetScriptVariable("TITLE"),
                         "UninstallString", uninstall, error)) {
    InstalledSourceFolder = ExtractFilePath(UninstallProgram(uninstall));
  }
  if (!SourceFolderSwitch.empty()) InstalledSourceFolder = AppendBackslash(SourceFolderSwitch);
  if (MediaMode == 3 && !HoldsSourceMarker(InstalledSourceFolder) &&
      HoldsSourceMarker(DataFolder)) {
    InstalledSourceFolder = AppendBackslash(DataFolder);
  }
  if (HoldsSourceMarker(MediaMode == 3 ? InstalledSourceFolder : DataFolder)) return true;
  const bool mayAsk = (isPatch || IsTrueText(GetScriptVariable("MAINTENANCE"))) && MediaMode != 2 &&
                      (isPatch || install);
  if (!mayAsk) return true;
  if (const auto folder = AskForSetupSources(ScriptProductCode, ActiveDialogHandle)) {
    DataFolder = *folder;
    MediaSourceFolder = DataFolder;
    return true;
  }
  // Both commands report the missing sources under the same origin.
  SetScriptVariable("LASTERROR", EngineMessages(kMsgSetupSourcesNotFound), kOrigin);
  const std::string name = ResultVariableOf(resultParameter);
  if (!name.empty()) SetScriptVariable(name, "CANCEL", isPatch ? kPatchOrigin : kOrigin);
  return false;
}

// False when the file is there and its copy failed: a cache without it cannot serve the
// maintenance run or the removal that its Uninstall entry starts.
bool CopyIntoCache(const std::string& from, const std::string& to) {
  if (!FileExistsAnsi(from)) return true;
  platform::SetFileAttributes(to, platform::kFileAttributeNormal);
  return platform::CopyFile(from, to, false) == platform::kErrorSuccess;
}

void WriteLines(const std::string& file, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += platform::Utf8ToAnsi(line) + "\r\n";
  platform::WriteWholeFile(file, text);
}

// The files of the setup copied into its engine cache.
std::vector<std::string> CachedSetupFiles() {
  const std::string base = ExtractFileBaseName(ProgramBaseName);
  return {ProgramBaseName, base + ".msi", base + ".res", "qov.lib", "setup.bmp"};
}

// The lists a maintenance run starts from, written into the engine cache.
std::vector<std::string> CachedListFiles() {
  const std::string base = ExtractFileBaseName(ProgramBaseName);
  return {base + ".dat", base + ".par", base + ".lnk", base + ".lan", std::string(kInstanceFile)};
}

// One value of the Uninstall entry or the engine-cache key: a text, or a DWORD when set.
struct TProductValue {
  std::string Key;
  std::string_view Name;
  std::string Text;
  std::optional<std::uint32_t> Number;
};

std::vector<TProductValue> ProductValues(const std::string& cache) {
  const std::string program = ProgramBaseName;
  const std::string title = GetScriptVariable("TITLE");
  const std::string key = std::string(kUninstallKey) + title;
  std::string version = ProductVersion;
  int major = 0, minor = 0;
  try {
    major = TakeVersionPart(version);
    minor = TakeVersionPart(version);
  } catch (...) {
  }
  const std::string cacheKey = std::string(kEngineCacheKey) + ProductCode;
  return {
      {key, "DisplayIcon", cache + program, {}},
      {key, "DisplayName", title, {}},
      {key, "UninstallString", "\"" + cache + program + "\" REMOVE=TRUE MODIFY=FALSE", {}},
      {key, "ModifyPath", cache + program, {}},
      {key, "Publisher", CompanyName, {}},
      {key, "Contact", SupportContact, {}},
      {key, "HelpLink", HelpLinkUrl, {}},
      {key, "URLUpdateInfo", UpdateInfoUrl, {}},
      {key, "Comments", ProductComments, {}},
      {key, "DisplayVersion", ProductVersion, {}},
      {key, "InstallLocation", NormalizePath(GetScriptVariable("TARGETDIR")), {}},
      {key, "VersionMajor", {}, static_cast<std::uint32_t>(major)},
      {key, "VersionMinor", {}, static_cast<std::uint32_t>(minor)},
      // The cached program itself: this machine's programs have no ".exe" to add.
      {std::string(kUninstallKey) + ProductCode,
       "UninstallString",
       "\"" + cache + program + "\"",
       {}},
      {cacheKey, "VersionMajor", {}, static_cast<std::uint32_t>(major)},
      {cacheKey, "VersionMinor", {}, static_cast<std::uint32_t>(minor)},
      {cacheKey, "", cache, {}},
  };
}

// The native engine journals what RecordInstalledProduct is about to write, so that a run killed
// while it writes is rolled back whole; the error text when it cannot.
std::string JournalInstalledProduct(const TNativeEngine& engine) {
  if (!engine.JournalProductRecord) return {};
  const std::string cache = CacheFolder();
  TProductRecordChanges changes;
  changes.Folder = RemoveTrailingBackslash(cache);
  if (MediaMode == 2) changes.Files.push_back(cache + ProductCode);
  for (const std::string& file : CachedSetupFiles()) {
    if (FileExistsAnsi(AppendBackslash(ProgramFolder) + file))
      changes.Files.push_back(cache + file);
  }
  for (const std::string& file : CachedListFiles()) changes.Files.push_back(cache + file);
  const std::uint32_t root = EntryRoot();
  for (const TProductValue& value : ProductValues(cache)) {
    changes.Values.push_back({root, value.Key, std::string(value.Name)});
  }
  return engine.JournalProductRecord(changes);
}

// The cached copy of the setup, its Uninstall entry and the engine-cache key; false when a file
// of the setup could not be copied into the cache.
bool RecordInstalledProduct(const TScriptRun& run) {
  const std::string cache = CacheFolder();
  ForceDirectoriesAnsi(cache);
  if (MediaMode == 2) platform::WriteWholeFile(cache + ProductCode, "");
  const std::string program = ProgramBaseName;
  const std::string base = ExtractFileBaseName(program);
  const std::string programFolder = AppendBackslash(ProgramFolder);
  bool copied = true;
  for (const std::string& file : CachedSetupFiles()) {
    // A new instance keeps its own package, which names its own product.
    const std::string from =
        file == base + ".msi" && !InstanceMsiPath.empty() ? InstanceMsiPath : programFolder + file;
    copied = CopyIntoCache(from, cache + file) && copied;
  }
  // The selections and the target folder: a maintenance run starts from them.
  SaveFeatureSelections(cache + base + ".dat", false, true);
  WriteLines(cache + base + ".par", KeptPackageProperties(run.PackagePropertyList));
  WriteLines(cache + base + ".lnk", PinRequests);
  if (SelectedLanguage.empty()) {
    platform::DeleteFile(cache + base + ".lan");
  } else {
    WriteLines(cache + base + ".lan", {SelectedLanguage});
  }

  const std::uint32_t root = EntryRoot();
  const std::vector<TProductValue> values = ProductValues(cache);
  const auto writeValues = [&] {
    std::int32_t error = 0;
    for (const TProductValue& value : values) {
      if (value.Number) {
        RegistryWriteDWord(root, value.Key, value.Name, *value.Number, error);
      } else {
        RegistryWriteString(root, value.Key, value.Name, value.Text, error);
      }
    }
  };
  // One commit for the whole record (the own engine has journaled their undo already); a batch
  // whose commit failed lost its writes whole, and they are made again one by one.
  platform::Registry& registry = platform::MachineRegistry();
  registry.BeginBatch();
  writeValues();
  if (registry.EndBatch() != platform::kErrorSuccess) writeValues();
  WriteLines(cache + std::string(kInstanceFile),
             {ProductCode, RevisionCode, GetScriptVariable("TITLE")});
  // The record stays once the run says it is done: the cache's files reach the disk together,
  // before the own engine's journal commits.
  std::vector<std::string> written;
  if (MediaMode == 2) written.push_back(cache + ProductCode);
  for (const std::string& file : CachedSetupFiles()) written.push_back(cache + file);
  for (const std::string& file : CachedListFiles()) written.push_back(cache + file);
  return platform::FlushFiles(written) == platform::kErrorSuccess && copied;
}

// The own engine's undo log of this revision, which a removal of the engine cache leaves in
// place so that what the own engine installed can still be undone; "" when there is none, or
// when this run is the own engine's removal, which replayed it (unless logging was off).
std::string UndoLogToKeep(bool native) {
  const TNativeEngine& engine = NativeEngine();
  if (native && GetScriptVariable("NATIVE_LOGGING").empty()) return {};
  if (!engine.IsInstallRegistered || !engine.LogBase || !engine.IsInstallRegistered()) return {};
  return engine.LogBase();
}

// The engine cache goes unless SAVEDATA (or, on the native road, MODIFY) keeps it; one the
// running program keeps open is moved aside and goes at the next restart.
void RemoveInstalledProduct(bool native) {
  const bool keepCache = IsTrueText(GetScriptVariable("SAVEDATA")) ||
                         (native && IsTrueText(GetScriptVariable("MODIFY")));
  const std::string cache = CacheFolder();
  if (!keepCache) {
    if (MediaMode == 2) platform::DeleteFile(cache + ProductCode);
    RemovedThisRun = true;
  }
  RemoveProductListing(GetScriptVariable("TITLE"), ProductCode, cache, keepCache,
                       UndoLogToKeep(native));
}

// The installer-package road's phase: the package in the support folder installed, advertised
// or removed; its status and error text.
int RunInstallerPhase(TScriptRun& run, bool isPatch, const std::string& package,
                      const std::string& dialogFile, bool install, bool advertise,
                      std::string& error) {
  const TInstallerRoad& road = InstallerRoad();
  if (!road.RunPhase) {
    error = EngineMessages(kMsgGeneralSetupFailure);
    return -1;
  }
  QueuePackageProperty("MSINTEMP", TempFolder);
  AddPackageProperty(run, "MSINTEMP");
  AddPackageProperty(run, TempFolder);
  return road.RunPhase(isPatch, package, dialogFile, SaveVariables(),
                       FormatCommaText(StatementPackageStates),
                       FormatCommaText(run.PackagePropertyList), ProductCode, install, advertise,
                       error, NormalizePath(GetScriptVariable("TARGETDIR")));
}

// The cache folder's marker of an advertisement: made by one, gone (when empty) after an install
// or removal, so that a later maintenance run installs the advertised product rather than
// repairing it.
void MarkAdvertisement(bool advertise) {
  const std::string folder = CacheFolder() + std::string(kAdvertisedFolder);
  if (advertise) {
    ForceDirectoriesAnsi(folder);
  } else {
    platform::RemoveDirectory(folder);  // only when empty
  }
}

// After a successful replay of another installation's log (an older revision's, say): the log
// goes, and when it lies in the folder of NATIVE_OLDLOG, that revision's whole cache folder.
void RemoveReplayedLog() {
  const std::string logging = GetScriptVariable("NATIVE_LOGGING");
  const std::string oldLog = GetScriptVariable("NATIVE_OLDLOG");
  const std::string folder = ExtractFilePath(logging);
  if (!oldLog.empty() && !folder.empty() &&
      platform::EqualsTextIgnoringCase(folder, ExtractFilePath(oldLog))) {
    // Again and again: what is in use at the first pass may be let go of by the next.
    for (int pass = 0; pass < 3; ++pass) EmptyFolder(folder, true);
    platform::RemoveDirectory(RemoveTrailingBackslash(folder));
    return;
  }
  DeleteNativeLogFiles(logging);
}

// The package's shortcut and file-type names in the language chosen.
void ApplySelectedLanguage(const TScriptRun& run, bool native) {
  if (SelectedLanguage.empty()) return;
  QueuePackageProperty("ProductLanguage", LanguageNameToLcid(SelectedLanguage));
  if (!native && InstallerRoad().TranslatePackage) {
    InstallerRoad().TranslatePackage(run.MsiFile, run.ShortcutTranslations, run.ProgIdTranslations);
  }
}

void DoApplyChanges(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  const bool install = IsTrueText(context.Param(3));
  const bool uninstall = IsTrueText(context.Param(4));
  const bool advertise = !install && !uninstall;
  const bool native = IsNativeEngine();
  const TNativeEngine& engine = NativeEngine();
  if ((!native || IsDelayUntilApplyChanges()) &&
      !CheckSetupSources(false, install, context.Param(2))) {
    return;
  }
  // The installer reads the files of every statement from the offline media.
  if (!native && MediaMode == 2 && !AcquireMediaFolder(run, "OFFLINE\\")) return;
  ApplySelectedLanguage(run, native);
  int status = 1;
  std::string installerError;
  // Until its tail is written, a killed run leaves the product to the next run's recovery.
  const std::uint32_t entryRoot = EntryRoot();
  if (!native) {
    MarkPackagePhase(entryRoot, {.ProductCode = ProductCode,
                                 .Title = GetScriptVariable("TITLE"),
                                 .CacheFolder = CacheFolder(),
                                 .Remove = !install && uninstall,
                                 .WasInstalled = QueryProductState(ProductCode) != -1,
                                 .KeepCache = IsTrueText(GetScriptVariable("SAVEDATA")),
                                 .UndoLog = UndoLogToKeep(false)});
    status = RunInstallerPhase(run, false, run.MsiFile, GetDialogFileName(context.Param(1)),
                               install, advertise, installerError);
  } else {
    // The installed version's pins go first, unless the replay is another installation's log.
    if (!(uninstall && LoggingNamesALog()) && engine.RunPins) engine.RunPins(false);
    if (uninstall) {
      const bool ok = engine.RunPhase && engine.RunPhase(kNativePhaseUninstall);
      status = ok && engine.Result ? engine.Result() : 0;
    }
  }
  // The queued own-engine actions belong to the own engine's road; on the package road the
  // installer's status is the result.
  if (native && install && IsDelayUntilApplyChanges()) {
    const bool ok = RunDelayedNativeInstall();
    status = ok && engine.Result ? engine.Result() : 0;
  }
  std::string error = !native            ? installerError
                      : engine.ErrorText ? engine.ErrorText()
                                         : std::string();
  if (native && error.empty() && status == 0) error = EngineMessages(kMsgSetupCancelled);
  if (native && status == 1 && engine.RebootRequired && engine.RebootRequired()) status = 2;
  const bool restart = status == 2;  // needed even when the tail fails
  // The result is told once the success tail has run: a cache that could not be filled turns a
  // success into an error.
  const auto report = [&] {
    if (!native) ClearPackagePhase(entryRoot, ProductCode);
    if (!error.empty()) SetScriptVariable("LASTERROR", error, kOrigin);
    // The run's outcome follows its latest install (a native one that failed has said why).
    if (install && status == -1) {
      InstallFailureReason = "the install failed" + (error.empty() ? "" : ": " + error);
    } else if (install && (status == 1 || status == 2)) {
      InstallFailureReason.clear();
    }
    const std::string& resultName = context.Param(2);
    if (!resultName.empty()) {
      CreateResultVariable(resultName, kOrigin);
      context.StoreResult(resultName, ResultWord(status));
    }
    if (restart) SetScriptVariable("REBOOTCOMPUTER", "TRUE", kOrigin);
  };
  if (status != 1 && status != 2) return report();
  if (native && uninstall && LoggingNamesALog()) {
    RemoveReplayedLog();
    return report();  // another installation's log was replayed: no cache or registry work
  }

  if (!native) MarkAdvertisement(advertise);
  if (install || !uninstall) {
    if (native) {
      if (const std::string journalError = JournalInstalledProduct(engine); !journalError.empty()) {
        // Without its undo the tail must not run: the install is rolled back as a failure.
        status = -1;
        error = EngineMessages(kMsgGeneralSetupFailure) + "\r\r" + journalError;
        RunNativeRollback();
        return report();
      }
    }
    if (!RecordInstalledProduct(run)) {
      status = -1;
      error = EngineMessages(kMsgUnableToCopyData);
    }
    // Committed before the pins: a run killed while it pins leaves the product installed.
    if (native && engine.FlushUndo) engine.FlushUndo();
    if (native && engine.RunPins) engine.RunPins(true);
    InstalledThisRun = true;
    RemovedThisRun = false;
  } else {
    RemoveInstalledProduct(native);
  }
  report();
}

void DoApplyPatch(TCommandContext& context) {
  if (IsNativeEngine()) {
    // A patch cannot be applied on the native road.
    const std::string name = ResultVariableOf(context.Param(1));
    if (!name.empty()) SetScriptVariable(name, "ERROR", kPatchOrigin);
    return;
  }
  if (!CheckSetupSources(true, false, context.Param(1))) return;
  TScriptRun& run = context.Flow();
  // The patch's files come from the offline media as the package's do.
  if (MediaMode == 2 && !AcquireMediaFolder(run, "OFFLINE\\")) return;
  InstalledSourceFolder = DataFolder;
  if (InstallerRoad().SetPatchSource) InstallerRoad().SetPatchSource(InstalledSourceFolder);
  const std::string& package = run.MsiFile;
  const auto dot = package.rfind('.');
  const std::string patch = (dot == std::string::npos ? package : package.substr(0, dot)) + ".msp";
  std::string error;
  const int status = RunInstallerPhase(run, true, patch, "", false, false, error);
  if (!error.empty()) SetScriptVariable("LASTERROR", error, kPatchOrigin);
  const std::string& resultName = context.Param(1);
  if (!resultName.empty()) {
    CreateResultVariable(resultName, kPatchOrigin);
    context.StoreResult(resultName, ResultWord(status));
  }
  if (status == 2) SetScriptVariable("REBOOTCOMPUTER", "TRUE", kPatchOrigin);
}

void DoRemoveAssemblies(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  TFsRedirectionOff redirectionOff(false);
  if (InstallerRoad().RemoveAssemblies) {
    InstallerRoad().RemoveAssemblies(run.MsiFile, GetScriptVariable("SUPPORTDIR"), "C:\\Windows");
  }
}

const TCommandSpec kApplyCommands[] = {
    {.Name = "Apply Changes",
     .Params = {{"progress dialog", kParamText},
                {"result", kParamOptionalResult},
                {"install", kParamFlag},
                {"uninstall", kParamFlag}},
     .Run = DoApplyChanges,
     .Traits = kCommandControlFlow},
    {.Name = "Apply Patch",
     .Params = {{"result", kParamOptionalResult}},
     .Run = DoApplyPatch,
     .Traits = kCommandControlFlow},
    {.Name = "Remove Assemblies", .Run = DoRemoveAssemblies, .Traits = kCommandControlFlow},
};

}  // namespace

std::span<const TCommandSpec> ApplyCommands() { return kApplyCommands; }

}  // namespace qov::engine
