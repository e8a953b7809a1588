// "Apply Changes" and "Apply Patch" on the native road: the uninstall replay and the queued
// install through the native engine, the result word, and after a success the engine cache, the
// Uninstall entry and the engine-cache key that a later maintenance run starts from (or their
// removal after an uninstall). On the installer-package road the phase runs the package through
// the installer service (installer_road.h) and the same success tail follows.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/builtin_commands.h"
#include "commands/media_acquisition.h"
#include "engine/messages/engine_messages.h"
#include "engine/script/command_spec.h"
#include "engine/script/compiled_script.h"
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
#include "platform/files/path_mapper.h"
#include "platform/image/appended_data.h"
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

std::string ResultVariableOf(std::string_view parameter) {
  const std::string stripped = StripDollarSigns(parameter);
  return stripped.empty() ? std::string(parameter) : stripped;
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
bool CheckSetupSources(bool isPatch, bool install, std::string_view resultParameter) {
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
  if (!isPatch && MediaMode != 2 && MediaMode != 3) {
    if (const std::string recorded = InstalledSourcesFolder(CurrentMsiFile);
        HoldsSourceMarker(recorded)) {
      DataFolder = recorded;
      MediaSourceFolder = DataFolder;
      return true;
    }
  }
  const bool mayAsk = (isPatch || IsTrueText(GetScriptVariable("MAINTENANCE"))) && MediaMode != 2 &&
                      (isPatch || install);
  if (!mayAsk) return true;
  if (const auto folder = AskForSetupSources(ScriptProductCode, ActiveDialogHandle)) {
    DataFolder = *folder;
    MediaSourceFolder = DataFolder;
    return true;
  }
  // Both commands report the missing sources under the same origin, and the run ends failed:
  // the change it was started for was not made.
  SetScriptVariable("LASTERROR", EngineMessages(kMsgSetupSourcesNotFound), kOrigin);
  InstallFailureReason =
      "the setup's sources were not found: " + EngineMessages(kMsgSetupSourcesNotFound);
  const std::string name = ResultVariableOf(resultParameter);
  if (!name.empty()) SetScriptVariable(name, "CANCEL", isPatch ? kPatchOrigin : kOrigin);
  return false;
}

// A file of the tail is written under this name beside its place and renamed over it once
// whole, so that a write that fails leaves the file as it was.
constexpr std::string_view kPassingSuffix = ".part";

std::string PassingName(const std::string& file) { return file + std::string(kPassingSuffix); }

bool IsSameFile(const std::string& first, const std::string& second) {
  std::filesystem::path one, other;
  std::error_code error;
  return platform::ToHostPath(first, one) == platform::kErrorSuccess &&
         platform::ToHostPath(second, other) == platform::kErrorSuccess &&
         std::filesystem::equivalent(one, other, error);
}

// The written file in place of the old one; the passing file goes when it cannot be.
bool PutInPlace(const std::string& passing, const std::string& file) {
  if (platform::MoveFile(passing, file, true) == platform::kErrorSuccess) return true;
  platform::DeleteFile(passing);
  return false;
}

// The copy of the program without the literal data of its script's secrets: it lies in the cache
// for the product's life. False when the copy could not be rewritten.
bool KeepSecretsOutOfProgram(const std::string& copy) {
  std::filesystem::path host;
  if (platform::ToHostPath(copy, host) != platform::kErrorSuccess) return false;
  const std::optional<std::uint64_t> end = platform::ElfImageEnd(host);
  const std::optional<std::string> appended = platform::ReadAppendedData(host);
  if (!end || !appended || appended->empty()) return true;  // no script, nothing to keep out
  TCompiledScript script;
  try {
    script = LoadCompiledScript(*appended);
    if (!KeepOutSecretLiterals(script)) return true;
    const std::string data = WriteCompiledScript(script);
    std::error_code error;
    std::filesystem::resize_file(host, *end, error);
    if (error) return false;
    std::ofstream out(host, std::ios::binary | std::ios::app);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    return !out.fail();
  } catch (const EScriptFormatError&) {
    return false;
  }
}

// False when the file is there and could not be put into the cache: a cache without it cannot
// serve the maintenance run or the removal that its Uninstall entry starts. A run started from
// the cache finds its files there already: they are never copied onto themselves.
bool CopyIntoCache(const std::string& from, const std::string& to, bool program = false) {
  if (!FileExistsAnsi(from) || IsSameFile(from, to)) return true;
  // Only what stops the rename is cleared: the old file may live on under a second name, which a
  // rollback puts back as it was.
  std::uint32_t attributes = 0;
  if (platform::GetFileAttributes(to, attributes) == platform::kErrorSuccess &&
      (attributes & (platform::kFileAttributeReadOnly | platform::kFileAttributeHidden |
                     platform::kFileAttributeSystem)) != 0) {
    platform::SetFileAttributes(to, platform::kFileAttributeNormal);
  }
  const std::string passing = PassingName(to);
  if (platform::CopyFile(from, passing, false) != platform::kErrorSuccess ||
      (program && !KeepSecretsOutOfProgram(passing))) {
    platform::DeleteFile(passing);
    return false;
  }
  return PutInPlace(passing, to);
}

bool WriteLines(const std::string& file, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += platform::Utf8ToAnsi(line) + "\r\n";
  const std::string passing = PassingName(file);
  if (platform::WriteWholeFile(passing, text) != platform::kErrorSuccess) {
    platform::DeleteFile(passing);
    return false;
  }
  return PutInPlace(passing, file);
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

// The cached lists of an installed revision, each as its bytes, or none for one that is not
// there; one that cannot be read is left out.
using TCachedLists = std::map<std::string, std::optional<std::string>>;

TCachedLists ReadCachedLists(const std::string& cache) {
  TCachedLists lists;
  for (const std::string& file : CachedListFiles()) {
    std::string bytes;
    const platform::WinError error = platform::ReadWholeFile(cache + file, bytes);
    if (error == platform::kErrorSuccess) {
      lists[file] = std::move(bytes);
    } else if (error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound) {
      lists[file] = std::nullopt;
    }
  }
  return lists;
}

// After a repair whose record failed: the product keeps the lists it was installed with.
void PutBackCachedLists(const std::string& cache, const TCachedLists& lists) {
  for (const auto& [file, bytes] : lists) {
    if (!bytes) {
      platform::DeleteFile(cache + file);
      continue;
    }
    // Through a passing file, as the record writes them.
    const std::string passing = PassingName(cache + file);
    if (platform::WriteWholeFile(passing, *bytes) == platform::kErrorSuccess) {
      PutInPlace(passing, cache + file);
    } else {
      platform::DeleteFile(passing);
    }
  }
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
// while it writes is rolled back whole: the cache folder and its files, or (just before they are
// written) the registry values, so that a rollback never has to undo values it could not even
// read; the error text when it cannot.
std::string JournalInstalledProduct(const TNativeEngine& engine, bool values) {
  if (!engine.JournalProductRecord) return {};
  const std::string cache = CacheFolder();
  TProductRecordChanges changes;
  if (values) {
    const std::uint32_t root = EntryRoot();
    for (const TProductValue& value : ProductValues(cache)) {
      changes.Values.push_back({root, value.Key, std::string(value.Name)});
    }
    return engine.JournalProductRecord(changes);
  }
  changes.Folder = RemoveTrailingBackslash(cache);
  // Each is written under its passing name and renamed over its place (or deleted).
  if (MediaMode == 2) changes.Replaced.push_back(cache + ProductCode);
  for (const std::string& file : CachedSetupFiles()) {
    // A run started from the cache does not write its own files there.
    const std::string from = AppendBackslash(ProgramFolder) + file;
    if (FileExistsAnsi(from) && !IsSameFile(from, cache + file))
      changes.Replaced.push_back(cache + file);
  }
  for (const std::string& file : CachedListFiles()) changes.Replaced.push_back(cache + file);
  // A run killed while it writes one leaves its passing file, which must go too.
  for (const std::string& file : changes.Replaced) changes.Files.push_back(PassingName(file));
  return engine.JournalProductRecord(changes);
}

// The engine cache folder the engine-cache key names before this run's record replaces it: an
// earlier revision's after an upgrade. None when the key cannot be read (a denied key): an
// upgrade could then not be told from a repair, nor taken back.
std::optional<std::string> EarlierRevisionCache() {
  std::string folder;
  std::int32_t error = 0;
  if (!RegistryReadString(EntryRoot(), std::string(kEngineCacheKey) + ProductCode, "", folder,
                          error) &&
      error != platform::kErrorFileNotFound) {
    return std::nullopt;
  }
  return folder;
}

// The values of the Uninstall entry and the engine-cache key, all in one commit: written whole or
// not at all.
bool WriteProductValues(std::uint32_t root, const std::vector<TProductValue>& values) {
  std::vector<platform::RegChange> changes;
  for (const TProductValue& value : values) {
    changes.push_back({.kind = platform::RegChange::Kind::SetValue,
                       .root = static_cast<platform::RegRoot>(root),
                       .key = value.Key,
                       .name = std::string(value.Name),
                       .value = value.Number ? platform::RegValue::Dword(*value.Number)
                                             : platform::RegValue::String(value.Text)});
  }
  return platform::MachineRegistry().ApplyChanges(changes, kKeyWrite | RegistryViewFlag) ==
         platform::kErrorSuccess;
}

// What writing the product's record came to: empty Error when it is whole.
struct TRecordOutcome {
  std::string Error;
};

// The cached copy of the setup, its Uninstall entry and the engine-cache key, in that order, up
// to the first step that fails. `journalValues` (when given) journals the listing first: the
// values' undo, or on the package road the mark that keeps the run's changes with it.
TRecordOutcome RecordInstalledProduct(const TScriptRun& run,
                                      const std::function<std::string()>& journalValues) {
  TRecordOutcome outcome;
  const std::string copyFailed = EngineMessages(kMsgUnableToCopyData);
  const std::string cache = CacheFolder();
  ForceDirectoriesAnsi(cache);
  const std::string program = ProgramBaseName;
  const std::string base = ExtractFileBaseName(program);
  const std::string programFolder = AppendBackslash(ProgramFolder);
  bool copied = DirectoryExistsAnsi(cache);
  if (copied && MediaMode == 2) copied = WriteLines(cache + ProductCode, {});
  for (const std::string& file : CachedSetupFiles()) {
    if (!copied) break;
    // A new instance keeps its own package, which names its own product.
    const std::string from =
        file == base + ".msi" && !InstanceMsiPath.empty() ? InstanceMsiPath : programFolder + file;
    copied = CopyIntoCache(from, cache + file, file == program);
  }
  // The selections and the target folder: a maintenance run starts from them.
  const std::string selections = cache + base + ".dat";
  copied = copied && SaveFeatureSelections(PassingName(selections), false, true) &&
           PutInPlace(PassingName(selections), selections);
  copied = copied &&
           WriteLines(cache + base + ".par", KeptPackageProperties(run.PackagePropertyList)) &&
           WriteLines(cache + base + ".lnk", PinRequests);
  if (copied && SelectedLanguage.empty()) {
    platform::DeleteFile(cache + base + ".lan");
  } else if (copied) {
    copied = WriteLines(cache + base + ".lan", {SelectedLanguage});
  }
  if (!copied) {
    platform::DeleteFile(PassingName(selections));
    outcome.Error = copyFailed;
    return outcome;
  }

  // The cache is whole on the disk before the listing names it: the listing is the record's last
  // step, so that a record that fails is one the product is not listed with.
  std::vector<std::string> written;
  if (MediaMode == 2) written.push_back(cache + ProductCode);
  for (const std::string& file : CachedSetupFiles()) written.push_back(cache + file);
  for (const std::string& file : CachedListFiles()) written.push_back(cache + file);
  if (!WriteLines(cache + std::string(kInstanceFile),
                  {ProductCode, RevisionCode, GetScriptVariable("TITLE"),
                   std::to_string(kProductRecordFormat)}) ||
      platform::FlushFiles(written) != platform::kErrorSuccess) {
    outcome.Error = copyFailed;
    return outcome;
  }
  if (journalValues) {
    if (const std::string journalError = journalValues(); !journalError.empty()) {
      outcome.Error = EngineMessages(kMsgGeneralSetupFailure) + "\r\r" + journalError;
      return outcome;
    }
  }
  if (!WriteProductValues(EntryRoot(), ProductValues(cache))) {
    outcome.Error = EngineMessages(kMsgGeneralSetupFailure) + "\r\r" +
                    "The product's Uninstall entry and engine-cache key could not be written.";
    return outcome;
  }
  return outcome;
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

// An install whose record could not be written whole is taken back, so that the product is not
// left installed without a working Uninstall entry: the own engine rolls back everything of the
// run (the record's journaled writes too); on the package road a product that was not installed
// before the run is removed again with its record. One that was installed keeps its earlier
// record, which the tail replaced whole or not at all. False when the product could not be
// removed (the package phase's mark then stays for the next run).
bool TakeBackInstall(bool native, bool wasInstalled,
                     const std::optional<std::string>& earlierCommand = std::nullopt) {
  if (native) {
    // Everything that can be undone is: an undo that fails (of a value the tail could not write,
    // say) must not leave the rest of the install behind, whatever NATIVE_ERROR asks of a step.
    const std::string errors = GetScriptVariable("NATIVE_ERROR");
    SetScriptVariable("NATIVE_ERROR", "IGNORE", kOrigin);
    RunNativeRollback();
    SetScriptVariable("NATIVE_ERROR", errors, kOrigin);
    return true;
  }
  if (wasInstalled) {
    // The installer's registration wrote its own command into the product code's entry: the
    // earlier record's comes back, or the entry would name a program this machine has not.
    if (earlierCommand) {
      std::int32_t ignored = 0;
      RegistryWriteString(EntryRoot(), std::string(kUninstallKey) + ProductCode, "UninstallString",
                          *earlierCommand, ignored);
    }
    return true;
  }
  if (InstallerRoad().RemoveProduct) InstallerRoad().RemoveProduct(ProductCode);
  const int state = InstallerProductState(ProductCode);
  if (state == kInstallStateDefault || state == kInstallStateAdvertised) return false;
  // The listing is the record's last step: a record that failed never listed the product.
  RemoveCacheFolder(CacheFolder(), UndoLogToKeep(false));
  return true;
}

// An upgrade whose record could not be written is undone: the installer's held rollback brings
// the earlier revision back, whose listing and cache the tail never touched, and the new
// revision's cache goes. False when the rollback could not finish: the next run's recovery goes
// on with it (the package phase's mark then stays).
bool TakeBackUpgrade(std::string& error) {
  const TInstallerRoad& road = InstallerRoad();
  if (!road.RollBackHeld || !road.RollBackHeld()) {
    error +=
        "\r\rThe earlier revision could not be put back whole; the next run of the setup "
        "goes on with it.";
    return false;
  }
  RemoveCacheFolder(CacheFolder(), {});
  error += "\r\rThe earlier revision of the product was put back, as it was.";
  return true;
}

// The engine cache goes unless SAVEDATA (or, on the native road, MODIFY) keeps it; one the
// running program keeps open is moved aside and goes at the next restart. False when the listing
// could not be taken away: the product stays listed, with its cache.
bool RemoveInstalledProduct(bool native) {
  const bool keepCache = IsTrueText(GetScriptVariable("SAVEDATA")) ||
                         (native && IsTrueText(GetScriptVariable("MODIFY")));
  const std::string cache = CacheFolder();
  if (!RemoveProductListing(GetScriptVariable("TITLE"), ProductCode, cache, keepCache,
                            UndoLogToKeep(native))) {
    return false;
  }
  if (!keepCache) {
    if (MediaMode == 2) platform::DeleteFile(cache + ProductCode);
    RemovedThisRun = true;
  }
  return true;
}

// On the package road the own engine keeps what the installer has no table for (the IIS
// statements) in the product's undo log. Its removal replays that log (never an own-engine
// install's, which waits for that install's removal) before the installer's phase, kept as an
// upgrade's replay of an earlier log is: it stands once the phase succeeded (committed with
// FlushUndo), and a phase that fails, or a run that is killed, puts it back.
// True when there is no log, or it was replayed; else `error` says why nothing was removed.
bool ReplayPackageProductLog(const TNativeEngine& engine, bool& replayed, std::string& error) {
  replayed = false;
  if (!engine.IsInstallRegistered || !engine.LogBase || !engine.RunPhase ||
      !engine.IsPackageRoadLog || !engine.IsInstallRegistered() || !engine.IsPackageRoadLog()) {
    return true;
  }
  const std::string logging = GetScriptVariable("NATIVE_LOGGING");
  const std::string oldLog = GetScriptVariable("NATIVE_OLDLOG");
  SetScriptVariable("NATIVE_LOGGING", engine.LogBase(), kOrigin);
  SetScriptVariable("NATIVE_OLDLOG", "", kOrigin);
  const bool ok = engine.RunPhase(kNativePhaseUninstall);
  const int result = ok && engine.Result ? engine.Result() : 0;
  SetScriptVariable("NATIVE_LOGGING", logging, kOrigin);
  SetScriptVariable("NATIVE_OLDLOG", oldLog, kOrigin);
  replayed = true;
  if (result == 1) return true;
  error = engine.ErrorText ? engine.ErrorText() : std::string();
  if (error.empty()) error = EngineMessages(kMsgSetupCancelled);
  return false;
}

// On the package road, what the own engine changed in this run (the IIS statements, a removal's
// replay of their log, an upgrade's hand-over of it) goes back with a phase or a record that
// failed.
void TakeBackPackageEngineRun(const TNativeEngine& engine, bool journaled) {
  if ((journaled || NativeStatementsRan()) && engine.RunPhase) {
    engine.RunPhase(kNativePhaseRollback);
  }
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
                       FormatCommaText(StatementPackageStates.Texts()),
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

// The product's engine cache folder, Uninstall entry and engine-cache key are named after its
// codes and title: an empty one would name the folder or key that every product shares.
void RequireProductNames() {
  const auto blank = [](const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
  };
  std::vector<std::string> missing;
  if (blank(ProductCode)) missing.push_back("product code");
  if (blank(RevisionCode)) missing.push_back("revision code");
  if (blank(GetScriptVariable("TITLE"))) missing.push_back("title (TITLE)");
  if (missing.empty()) return;
  std::string names = missing[0];
  for (std::size_t i = 1; i < missing.size(); ++i) {
    names += (i + 1 == missing.size() ? " and " : ", ") + missing[i];
  }
  throw std::runtime_error("\"Apply Changes\" needs the product's " + names +
                           ", which the setup does not name. Nothing was installed or removed.");
}

// The run's exit code follows its latest install or removal: one that failed or stopped ends the
// run as failed (unless a later one succeeded), with why. A removal of a product that was not
// installed, and is not, left nothing undone.
void NoteRunOutcome(bool install, bool uninstall, int status, const std::string& error,
                    bool wasInstalled, bool rollbackUnfinished, bool earlierRollbackLeft) {
  const bool done = status == 1 || status == 2;
  const std::string why = error.empty() ? "" : ": " + error;
  if (rollbackUnfinished && !done) {
    const std::string what = install     ? "the install"
                             : uninstall ? "the removal"
                                         : "the advertisement";
    if (earlierRollbackLeft) {
      InstallFailureReason = what +
                             " was not started because an earlier installation's rollback could "
                             "not finish" +
                             why;
    } else {
      // The error says what the machine holds now: neither the one state nor the other.
      InstallFailureReason = what + " failed, and its rollback could not finish" + why;
    }
  } else if (install) {
    if (status == -1) InstallFailureReason = "the install failed" + why;
  } else if (uninstall && !done &&
             (wasInstalled || QueryProductState(ProductCode) != kInstallStateUnknown)) {
    InstallFailureReason = "the removal did not finish; the product stays installed" + why;
  }
  if ((install || uninstall) && done) InstallFailureReason.clear();
}

// What an installer rollback that could not finish left, for the run's error: the installer keeps
// it, and the next run of a setup finishes it before anything else (the package phase's mark
// stays for that run). An earlier run's rollback: this run changed nothing.
std::string UnfinishedRollbackText(TRollbackLeft left, bool uninstall, bool wasInstalled) {
  if (left == TRollbackLeft::ByNewerEngine) {
    return "The rollback of an earlier installation was written by a newer setup engine; run the "
           "product's newer setup. Nothing was changed.";
  }
  const bool earlier = left == TRollbackLeft::Earlier;
  const std::string cause =
      " (the disk is full, or a file or registry key cannot be written for now)";
  if (earlier) {
    return "The rollback of an earlier installation could not finish yet" + cause +
           ": nothing was changed. The next run of a setup finishes that rollback first.";
  }
  std::string state;
  if (uninstall) {
    state = "the product stays listed, but part of what the removal took away is still missing";
  } else if (wasInstalled) {
    state = "the product stays installed, but part of this run's changes are still in place";
  } else {
    state = "the product is not installed, but part of it is still on the machine";
  }
  return "The rollback could not finish" + cause + ": " + state +
         ". The next run of a setup finishes the rollback first, and the product is then as it "
         "was before this run.";
}

// Why the package road failed when the setup carries no package: the installer's own message
// ("could not be opened") does not say that the setup was built without one.
std::string WithMissingPackageCause(const std::string& packagePath, const std::string& error) {
  if (FileExistsAnsi(packagePath)) return error;
  const std::string name = ExtractFileName(packagePath);
  // The package is there, but its copy into the support folder failed (a full disk, say).
  if (FileExistsAnsi(ProgramFolder + name)) {
    return "the installer package " + name + " beside the program could not be copied into the " +
           "support folder " + ExtractFilePath(packagePath) + " (the trace log says why)" +
           (error.empty() ? "" : " (" + error + ")");
  }
  return "the setup carries no installer package (" + ExtractFileName(packagePath) +
         " beside the program): NATIVE_ENGINE is not TRUE, so the changes go through the package;"
         " build the setup with qovbuild --package, or set NATIVE_ENGINE to TRUE" +
         (error.empty() ? "" : " (" + error + ")");
}

// The step ends failed before it changes anything: the engine-cache key cannot be read.
void FailOnUnreadableCacheKey(TCommandContext& context, bool install, bool uninstall,
                              bool wasInstalled) {
  const std::string error = EngineMessages(kMsgGeneralSetupFailure) + "\r\rThe engine-cache key " +
                            std::string(kEngineCacheKey) + ProductCode +
                            " cannot be read: nothing was changed.";
  SetScriptVariable("LASTERROR", error, kOrigin);
  NoteRunOutcome(install, uninstall, -1, error, wasInstalled, false, false);
  if (const std::string_view resultName = context.Param(2); !resultName.empty()) {
    CreateResultVariable(resultName, kOrigin);
    context.StoreResult(resultName, ResultWord(-1));
  }
}

void DoApplyChanges(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  const bool install = IsTrueText(context.Param(3));
  const bool uninstall = IsTrueText(context.Param(4));
  const bool advertise = !install && !uninstall;
  const bool native = IsNativeEngine();
  const TNativeEngine& engine = NativeEngine();
  RequireProductNames();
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
  const bool wasInstalled = QueryProductState(ProductCode) != -1;
  bool keepMark = false;             // the next run's recovery still has work to do
  bool rollbackUnfinished = false;   // the installer's, kept for the next run to finish
  bool earlierRollbackLeft = false;  // that rollback was an earlier run's: nothing started
  const std::optional<std::string> earlierRecord =
      native ? std::optional<std::string>("") : EarlierRevisionCache();
  if (!earlierRecord) return FailOnUnreadableCacheKey(context, install, uninstall, wasInstalled);
  const std::string& earlierCache = *earlierRecord;
  // Another revision's install replaced: it stays undoable until this revision is listed.
  const bool upgrade =
      !native && install && wasInstalled && !earlierCache.empty() &&
      !platform::AsciiEqualsIgnoringCase(AppendBackslash(earlierCache), CacheFolder());
  // The product code's entry as the earlier record left it, for a failed tail to put back.
  std::optional<std::string> earlierCommand;
  if (!native && wasInstalled) {
    std::string command;
    std::int32_t error = 0;
    if (RegistryReadString(entryRoot, std::string(kUninstallKey) + ProductCode, "UninstallString",
                           command, error)) {
      earlierCommand = command;
    }
  }
  bool replayed = false;  // the package road's removal replayed the product's undo log
  if (!native && !install && uninstall &&
      !ReplayPackageProductLog(engine, replayed, installerError)) {
    status = -1;
  } else if (!native) {
    MarkPackagePhase(entryRoot, {.ProductCode = ProductCode,
                                 .Title = GetScriptVariable("TITLE"),
                                 .CacheFolder = CacheFolder(),
                                 .Remove = !install && uninstall,
                                 .WasInstalled = wasInstalled,
                                 .KeepCache = IsTrueText(GetScriptVariable("SAVEDATA")),
                                 .UndoLog = UndoLogToKeep(false),
                                 .EarlierCache = upgrade ? earlierCache : std::string(),
                                 .EarlierCommand = earlierCommand.value_or("")});
    const TInstallerRoad& road = InstallerRoad();
    if (upgrade && road.HoldRollback) road.HoldRollback(true);
    status = RunInstallerPhase(run, false, run.MsiFile, GetDialogFileName(context.Param(1)),
                               install, advertise, installerError);
    if (upgrade && road.HoldRollback) road.HoldRollback(false);
    if (status == -1) installerError = WithMissingPackageCause(run.MsiFile, installerError);
    // Asked of the installer's own call: a script on disk may be another setup's running session.
    const TRollbackLeft left =
        road.RollbackUnfinished ? road.RollbackUnfinished() : TRollbackLeft::None;
    if (status != 1 && status != 2 && left != TRollbackLeft::None) {
      // Kept by the installer: the mark stays, so that the next run's start finishes it and
      // brings the product to one whole state.
      rollbackUnfinished = true;
      earlierRollbackLeft = left != TRollbackLeft::ThisRun;
      // A newer engine's rollback is that engine's to finish: this run left nothing to recover.
      keepMark = left != TRollbackLeft::ByNewerEngine;
      const std::string text = UnfinishedRollbackText(left, !install && uninstall, wasInstalled);
      WriteTraceLog(text);
      installerError = installerError.empty() ? text : installerError + "\r\r" + text;
    }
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
    if (!native && !keepMark) ClearPackagePhase(entryRoot, ProductCode);
    if (!error.empty()) SetScriptVariable("LASTERROR", error, kOrigin);
    NoteRunOutcome(install, uninstall, status, error, wasInstalled, rollbackUnfinished,
                   earlierRollbackLeft);
    const std::string_view resultName = context.Param(2);
    if (!resultName.empty()) {
      CreateResultVariable(resultName, kOrigin);
      context.StoreResult(resultName, ResultWord(status));
    }
    if (restart) SetScriptVariable("REBOOTCOMPUTER", "TRUE", kOrigin);
  };
  if (status != 1 && status != 2) {
    if (!native) TakeBackPackageEngineRun(engine, replayed);
    return report();
  }
  // The removal's replay stands with the installer's removal.
  if (replayed && engine.FlushUndo) engine.FlushUndo();
  if (native && uninstall && LoggingNamesALog()) {
    RemoveReplayedLog();
    return report();  // another installation's log was replayed: no cache or registry work
  }

  if (!native) MarkAdvertisement(advertise);
  if (install || !uninstall) {
    if (native) {
      if (const std::string journalError = JournalInstalledProduct(engine, false);
          !journalError.empty()) {
        // Without its undo the tail must not run: the install is rolled back as a failure.
        status = -1;
        error = EngineMessages(kMsgGeneralSetupFailure) + "\r\r" + journalError;
        TakeBackInstall(native, wasInstalled);
        return report();
      }
    }
    const auto journalValues = [&] { return JournalInstalledProduct(engine, true); };
    // The package road's listing is no entry of the journal: the journal is marked before it.
    bool journaled = false;
    const auto markListing = [&] {
      return engine.JournalPackageListing
                 ? engine.JournalPackageListing(upgrade ? earlierCache : std::string(), journaled)
                 : std::string();
    };
    // The own engine journals what the record replaces; the package road keeps the lists here.
    const bool repair = !native && wasInstalled && !upgrade;
    const TCachedLists earlierLists = repair ? ReadCachedLists(CacheFolder()) : TCachedLists{};
    const TRecordOutcome record = RecordInstalledProduct(
        run, native ? std::function<std::string()>(journalValues) : markListing);
    if (!record.Error.empty()) {
      status = -1;
      error = record.Error;
      if (repair) PutBackCachedLists(CacheFolder(), earlierLists);
      if (!native) TakeBackPackageEngineRun(engine, journaled);
      keepMark = upgrade ? !TakeBackUpgrade(error)
                         : !TakeBackInstall(native, wasInstalled, earlierCommand);
      return report();
    }
    // Listed: the upgrade stands. A commit that cannot be made now is the next run's recovery's.
    if (upgrade && InstallerRoad().CommitHeld && !InstallerRoad().CommitHeld()) keepMark = true;
    // Committed before the pins: a run killed while it pins leaves the product installed.
    if ((native || journaled || NativeStatementsRan()) && engine.FlushUndo) engine.FlushUndo();
    if (native && engine.RunPins) engine.RunPins(true);
    InstalledThisRun = true;
    RemovedThisRun = false;
    RemoveEarlierRevisionCache(earlierCache, CacheFolder(), ProductCode);
  } else if (!RemoveInstalledProduct(native)) {
    status = -1;
    error = EngineMessages(kMsgGeneralSetupFailure) + "\r\r" +
            "The product's Uninstall entry could not be removed.";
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
  const std::string_view resultName = context.Param(1);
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
     .Traits = kCommandControlFlow | kCommandApplies},
    {.Name = "Apply Patch",
     .Params = {{"result", kParamOptionalResult}},
     .Run = DoApplyPatch,
     .Traits = kCommandControlFlow | kCommandApplies},
    {.Name = "Remove Assemblies", .Run = DoRemoveAssemblies, .Traits = kCommandControlFlow},
};

}  // namespace

std::span<const TCommandSpec> ApplyCommands() { return kApplyCommands; }

}  // namespace qov::engine
