#include "engine/script/run_setup.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/messages/engine_messages.h"
#include "engine/script/component_store.h"
#include "engine/script/install_queries.h"
#include "engine/script/installer_road.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/native_road.h"
#include "engine/script/predefined_variables.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_services.h"
#include "engine/script/validation.h"
#include "engine/services/file_utils.h"
#include "engine/services/utility.h"
#include "engine/tracelog/tracelog.h"
#include "engine/ui/ui_port.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/files/wildcard.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

constexpr std::string_view kInstanceFile = "instance.dat";
constexpr std::string_view kRunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\";
constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\";
constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\";
constexpr std::string_view kTranslationsPrefix = "translations.";
constexpr std::string_view kNoLanguageLoaded = "ZILCH";

std::string ProgramPath() {
  std::string path;
  ParamStrSafe(0, path);
  return path;
}

void Set(std::string_view name, std::string_view value, std::string_view origin) {
  SetScriptVariable(name, value, origin);
}

// The value of a registry string, '' when it cannot be read.
std::string ReadRegistryString(platform::RegRoot root, std::string_view key, std::string_view name,
                               std::uint32_t access = 0) {
  try {
    platform::RegValue value;
    if (platform::MachineRegistry().QueryValue(root, key, name, value, access) !=
        platform::kErrorSuccess) {
      return {};
    }
    return value.AsString();
  } catch (...) {
    return {};
  }
}

std::string MsiBase(const TScriptRun& run) { return ExtractFileBaseName(run.MsiFile); }

bool PatchPackagePresent(const TScriptRun& run) {
  return FileExistsAnsi(ExtractFilePath(run.MsiFile) + MsiBase(run) + ".msp");
}

std::int64_t SelectedComponentsSize() {
  std::int64_t total = 0;
  for (std::size_t i = 0; i < ComponentNames.size(); ++i) {
    if (i < ComponentStates.size() && IsTrueText(ComponentStates[i]) &&
        !IsComponentDeleted(ComponentNames[i])) {
      total += GetComponentSize(ComponentNames[i]);
    }
  }
  return total;
}

// The package properties an installed revision saved in its cache folder, when it saved any.
void LoadPackageProperties(TScriptRun& run, const std::string& cacheFolder) {
  const std::string properties = cacheFolder + MsiBase(run) + ".par";
  if (FileExistsAnsi(properties)) run.PackagePropertyList = ReadAnsiLines(properties);
}

// The selections, pin requests and package properties of an installed revision's cache folder.
void LoadInstalledData(TScriptRun& run, const std::string& cacheFolder) {
  LoadFeatureSelections(cacheFolder + MsiBase(run) + ".dat", false, false);
  InstalledComponentsSize = SelectedComponentsSize();
  const std::string pins = cacheFolder + MsiBase(run) + ".lnk";
  if (FileExistsAnsi(pins)) PreviousPinRequests = ReadAnsiLines(pins);
  LoadPackageProperties(run, cacheFolder);
}

void LoadPreviousSelections(const std::string& installedFolder, bool loadOldData) {
  if (installedFolder.empty() || !DirectoryExistsAnsi(installedFolder)) return;
  const std::string folder = AppendBackslash(installedFolder);
  std::vector<platform::DirEntry> entries;
  platform::FindFiles(folder + "*.dat", entries);
  std::vector<std::string> files;
  for (const platform::DirEntry& entry : entries) {
    if (!entry.IsDirectory() && !platform::AsciiEqualsIgnoringCase(entry.name, kInstanceFile)) {
      files.push_back(entry.name);
    }
  }
  std::string chosen;
  if (files.size() == 1) {
    chosen = files[0];
  } else {
    for (const std::string& file : files) {
      const std::string base = folder + ExtractFileBaseName(file);
      if (FileExistsAnsi(base + ".exe") && FileExistsAnsi(base + ".res") &&
          FileExistsAnsi(base + ".msi") && FileExistsAnsi(base + ".par")) {
        chosen = file;
        break;
      }
    }
  }
  if (!chosen.empty() && loadOldData) LoadFeatureSelections(folder + chosen, false, true);
}

std::string LanguageOfFile(std::string_view path) {
  const std::string name = ExtractFileName(path);
  return name.substr(kTranslationsPrefix.size());
}

// The language chosen for the run; false when the user cancelled the language dialog.
bool SelectLanguage(TScriptRun& run) {
  SelectedLanguage.clear();
  LoadedLanguage = kNoLanguageLoaded;
  Set("LANGUAGE", "", kOriginInitialization);
  if (!FileExistsAnsi(SupportFolder + LoadedProductName + ".mtx")) return true;

  std::vector<platform::DirEntry> entries;
  platform::FindFiles(SupportFolder + std::string(kTranslationsPrefix) + "*", entries);
  std::vector<std::string> languages;
  for (const platform::DirEntry& entry : entries) {
    if (entry.IsDirectory()) continue;
    const std::string path = SupportFolder + entry.name;
    if (platform::AsciiEqualsIgnoringCase(entry.name, "translations.Map") ||
        platform::AsciiEqualsIgnoringCase(entry.name, "translations.Original") ||
        path.find("shared") != std::string::npos) {
      continue;
    }
    languages.push_back(LanguageOfFile(entry.name));
    if (!DefaultLanguage.empty() &&
        platform::AsciiEqualsIgnoringCase(languages.back(), DefaultLanguage)) {
      SelectedLanguage = DefaultLanguage;
    }
  }
  if (languages.empty()) return true;

  const bool maintenance = IsTrueText(GetScriptVariable("MAINTENANCE"));
  const bool patch = PatchPackagePresent(run);
  if (ShowLanguageDialog && !maintenance && !patch) {
    const std::string userLanguage = LcidToLanguageName(GetLocaleLanguageId(true, true));
    int selected = -1;
    for (const std::string_view wanted :
         {std::string_view(userLanguage), std::string_view(DefaultLanguage)}) {
      for (std::size_t i = 0; i < languages.size() && selected < 0; ++i) {
        if (platform::EqualsTextIgnoringCase(languages[i], wanted)) selected = static_cast<int>(i);
      }
      if (selected >= 0) break;
    }
    if (selected < 0) selected = 0;
    if (!SilentMode && !CurrentUi().ChooseLanguage(languages, selected)) return false;
    if (selected >= 0 && static_cast<std::size_t>(selected) < languages.size()) {
      SelectedLanguage = languages[selected];
    }
  } else if (maintenance || patch) {
    const std::string lan = SetupCacheFolder(run.MsiFile) + MsiBase(run) + ".lan";
    const std::vector<std::string> lines = ReadAnsiLines(lan);
    if (!lines.empty()) SelectedLanguage = lines[0];
  }
  Set("LANGUAGE", SelectedLanguage, kOriginInitialization);
  return true;
}

void RegisteredOwner(std::string& owner, std::string& organization) {
  // From the 64-bit view under WOW64, where the machine keeps them.
  const std::uint32_t view = RunsUnderWow64() ? kKeyWow64_64Key : 0;
  owner = ReadRegistryString(platform::RegRoot::LocalMachine, kCurrentVersionKey, "RegisteredOwner",
                             view);
  organization = ReadRegistryString(platform::RegRoot::LocalMachine, kCurrentVersionKey,
                                    "RegisteredOrganization", view);
}

bool GlassLook() {
  // No desktop composition here; visual styles are on from Vista on.
  try {
    return platform::CurrentOsProfile(platform::MachineRegistry()).majorVersion >= 6;
  } catch (...) {
    return false;
  }
}

void RestorePatchedData(TScriptRun& run) {
  if (!PatchPackagePresent(run)) return;
  const std::string saved = RevisionCode;
  RevisionCode.clear();
  const std::string key = std::string(kUninstallKey) + GetScriptVariable("TITLE");
  std::string uninstall =
      ReadRegistryString(platform::RegRoot::CurrentUser, key, "UninstallString");
  if (uninstall.empty()) {
    uninstall = ReadRegistryString(platform::RegRoot::LocalMachine, key, "UninstallString");
  }
  const std::string folder = RemoveTrailingBackslash(ExtractFilePath(UninstallProgram(uninstall)));
  RevisionCode = ExtractFileName(folder);
  InstalledCacheFolderName = RevisionCode;
  const std::string cache =
      GetEngineCacheRoot(UseCommonEngineCache(run.MsiFile)) + RevisionCode + "\\";
  LoadFeatureSelections(cache + MsiBase(run) + ".dat", false, false);
  InstalledComponentsSize += SelectedComponentsSize();
  LoadPackageProperties(run, cache);
  RevisionCode = saved;
}

void ClearResumeEntries() {
  if (ProductCode.size() < 9) return;
  const std::string name = ProductCode.substr(1, 8);
  try {
    platform::Registry& registry = platform::MachineRegistry();
    std::vector<std::pair<platform::RegRoot, std::string_view>> opened;
    {
      // The four keys a new machine lacks, in one commit that does not wait for the disk: every
      // start creates them again.
      const platform::RegistryBatch batch(registry, platform::RegCommit::RebuiltIfLost);
      for (const platform::RegRoot root :
           {platform::RegRoot::CurrentUser, platform::RegRoot::LocalMachine}) {
        for (const std::string_view key : {kRunOnceKey, kRunKey}) {
          if (registry.CreateKey(root, key, RegistryViewFlag) == platform::kErrorSuccess) {
            opened.emplace_back(root, key);
          }
        }
      }
    }
    // A resume entry taken out stays out; where there is none, nothing is written.
    const platform::RegistryBatch batch(registry);
    for (const auto& [root, key] : opened) registry.DeleteValue(root, key, name, RegistryViewFlag);
  } catch (...) {
  }
}

void PrimeFileGroupProperties(TScriptRun& run) {
  // A script without file groups gives no statement a group id: nothing to look up.
  if (NativeCommandHeaders.Empty()) return;
  SuppressGroupIdErrors = true;
  // Nothing below changes the variable: read once, not once per statement.
  const bool nativeEngine = NativeEngineSelected();
  for (std::size_t i = 0; i < run.Commands.Count(); ++i) {
    const std::string id = GetStatementGroupId(run.Commands, static_cast<int>(i), nativeEngine);
    if (id.empty()) continue;
    QueuePackageProperty("A" + id, "FALSE");
    AddPackageProperty(run, "A" + id);
    AddPackageProperty(run, "FALSE");
  }
  SuppressGroupIdErrors = false;
}

// A refused script ends the process at once, before the run writes anything. The support folder
// that the start-up extracted for this run is the one thing it would leave behind, so it goes.
void RefuseScript() {
  if (!SupportFolder.empty() && DirectoryExistsAnsi(SupportFolder)) {
    RemoveFolderTree(SupportFolder);
  }
  TerminateProcessNow(kExitValidationFailed);
}

void ApplyCommandLinePresets() {
  const std::vector<std::string>& list = CommandLineAssignments;
  for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
    const std::string name = platform::LatinUpper(list[i]);
    if (ScriptVariableExists(name)) {
      SetScriptVariableChecked(name, list[i + 1], kOriginInjectOverrideCommandLine);
    } else {
      SetScriptVariable(name, list[i + 1], kOriginInjectOverrideCommandLine);
    }
  }
}

// Why the product record beside the program could not be read; empty when it was, or when there
// is none.
std::string ProductRecordError;

// The product's codes and name from the record its install wrote beside the cached program. A
// record that cannot be read names no product: the run must not act on an empty code, revision
// or name, which would name every product's folder and keys.
void ReadProductRecord() {
  const std::string file = ProgramFolder + std::string(kInstanceFile);
  bool readable = false;
  const std::vector<std::string> lines = ReadAnsiLines(file, &readable);
  ProductCode = lines.size() > 0 ? lines[0] : "";
  RevisionCode = lines.size() > 1 ? lines[1] : "";
  ProductName = lines.size() > 2 ? lines[2] : "";
  if (!readable) {
    ProductRecordError = "The product's record " + file + " cannot be read.";
  } else if (ProductCode.empty() || RevisionCode.empty() || ProductName.empty()) {
    ProductRecordError = "The product's record " + file +
                         " lacks the product code, the revision code or the product name.";
  } else if (lines.size() > 3) {
    const std::string& text = lines[3];
    int format = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), format);
    if (error != std::errc() || end != text.data() + text.size() || format < 1) {
      ProductRecordError =
          "The product's record " + file + " names no format it can have (\"" + text + "\").";
    } else if (format > kProductRecordFormat) {
      ProductRecordError = "The product's record " + file +
                           " was written by a newer setup engine; run the product's newer setup.";
    }
  }
}

}  // namespace

std::string InstalledCacheFolder() {
  const std::string key = std::string(kEngineCacheKey) + ProductCode;
  std::string folder = ReadRegistryString(platform::RegRoot::LocalMachine, key, "");
  if (folder.empty() || !DirectoryExistsAnsi(folder)) {
    folder = ReadRegistryString(platform::RegRoot::CurrentUser, key, "");
  }
  return folder;
}

std::string FormatShortDate(const std::tm& time) {
  return std::to_string(time.tm_mon + 1) + "/" + std::to_string(time.tm_mday) + "/" +
         std::to_string(time.tm_year + 1900);
}

std::string FormatLongTime(const std::tm& time) {
  const int hour12 = time.tm_hour % 12 == 0 ? 12 : time.tm_hour % 12;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d %s", hour12, time.tm_min, time.tm_sec,
                time.tm_hour < 12 ? "AM" : "PM");
  return buffer;
}

std::string SetupCacheFolder(std::string_view msiFile) {
  return GetEngineCacheRoot(UseCommonEngineCache(msiFile)) + EngineCacheFolderName() + "\\";
}

std::string InstalledSourcesFolder(std::string_view msiFile) {
  if (!IsTrueText(GetScriptVariable("MAINTENANCE")) || EngineCacheFolderName().empty()) return {};
  const std::string folder =
      RecordedDataFolder(SetupCacheFolder(msiFile) + ExtractFileBaseName(msiFile) + ".dat");
  if (folder.empty() || !DirectoryExistsAnsi(folder)) return {};
  return AppendBackslash(folder);
}

void AddPackageProperty(TScriptRun& run, std::string_view text) {
  run.PackagePropertyList.push_back(EncodeNewLines(text));
}

std::string LockFilePath() { return TempFolder + RevisionCode + ".qov"; }

bool SingleInstanceRequested() {
  return platform::AsciiEqualsIgnoringCase(ExpandBuildConstants("#SINGLEINSTANCE#"), "TRUE");
}

namespace {

// Held for the whole run: a run that is killed lets go of it with its process, so the file it
// leaves shuts no later run out.
platform::ExclusiveFileLock SingleInstanceLock;

}  // namespace

bool TakeSingleInstanceLock() {
  if (!SingleInstanceRequested()) return true;
  // Taking the lock is the test, so two runs starting together cannot both have it.
  return SingleInstanceLock.Acquire(LockFilePath()) != platform::kErrorSharingViolation;
}

void ReleaseSingleInstanceLock() { SingleInstanceLock.ReleaseAndDelete(); }

namespace {

// The own engine's recovery of a killed run is due at this run's first bootstrap; an error it
// raised waits for InitializeRun.
bool RecoveryDue = false;
std::exception_ptr RecoveryFailure;

}  // namespace

void PrepareRun(TScriptRun& run) {
  WriteTraceOpen(2, kTraceVariables);
  run.LoopStack.clear();
  CurrentMsiFile = run.MsiFile;
  ShortcutAppIds.clear();
  ShortcutsExcludedFromNewInstall.clear();
  PinRequests.clear();
  PreviousPinRequests.clear();
  LastOverrideCache.clear();
  RemovedThisRun = false;
  InstalledThisRun = false;
  UserCancelled = false;
  PagesShownThisRun = false;
  InstallFailureReason.clear();
  NewInstance = false;
  InstanceMsiPath.clear();
  TargetPlatform = "Win32";
  RootFolder = ProgramFolder;
  ScriptProductCode = ProductCode;
  WriteTraceClose(2, kTraceVariables);

  WriteTraceOpen(2, kTraceCompileScript);
  std::string message;
  const int failed = CompileScript(run.Statements, message);
  if (failed != kScriptValid) {
    // The author's tooling reads why from the trace log; the user sees nothing.
    std::replace(message.begin(), message.end(), '\r', ' ');
    WriteTraceDetail(3, "Statement " + std::to_string(failed) + ": " + message);
    // Which statement, by its command and where the script has it, and what is wrong with it.
    std::string statement = "statement " + std::to_string(failed);
    if (failed >= 0 && failed < run.Count()) {
      const TStatementSource source = GetStatementSource(StatementSources, failed + 1);
      statement +=
          " (\"" + std::string(run.Commands[failed]) + "\"" +
          (source.File.empty() ? std::string()
                               : " at " + source.File + " line " + std::to_string(source.Line)) +
          ")";
    }
    const std::string why = statement + ": " + ExplainRefusal(run.Statements, failed, message);
    if (why != "statement " + std::to_string(failed) + ": " + message) WriteTraceDetail(3, why);
    NoteFailureReason("the script was refused: " + why);
    RefuseScript();
  }
  WriteTraceClose(2, kTraceCompileScript);

  ClearVariables();
  ClearComponents();

  TVariableManager& store = *GlobalVariableManager;
  const std::string tick = std::to_string(
      static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count()));
  store.SetVariable("TAVO_thProgress", "0");
  store.SetVariable("TAVO_thMax", "100");
  store.SetVariable("TAVO_thMin", "0");
  store.SetVariable("TAVO_thProgressText", "");
  store.SetVariable("TAVO_thFinished", "FALSE");
  store.SetVariable("TAVO_thCancelled", "FALSE");
  store.SetVariable("TAVO_IsCancelled", "FALSE");
  store.SetVariable("TAVO_LastDelegateTick", tick);
  store.SetVariable("TAVO_LastActiveTick", tick);

  Set("TARGETDIR", DefaultTargetFolder, kOriginPreInitialization);
  Set("STARTMENU", ProductName, kOriginPreInitialization);
  Set("ALLUSERS", BoolToText(IsNtAdministrator()), kOriginPreInitialization);

  // A package phase that a killed run left unfinished: the product is made whole or absent
  // before the run asks whether it is installed.
  RecoverPackagePhases();
  RecoveryDue = true;
  RecoveryFailure = nullptr;
  WriteTraceOpen(2, kTraceBootStrap);
  BootStrap(run);
  WriteTraceClose(2, kTraceBootStrap);
  RootFolder = AppendBackslash(RootFolder);

  run.ClearBlockState();
  ActiveDialogHandle = 0;
  run.LabelList.clear();
  for (int i = 0; i < run.Count(); ++i) {
    if (run.Commands[i] != kCmdLabel) continue;
    run.LabelList.push_back(platform::LatinUpper(run.Parameter(i, 1)));
    run.LabelList.push_back(std::to_string(i));
  }
}

bool InitializeRun(TScriptRun& run) {
  // Before anything runs: nothing may be done for a product whose own record is unknown.
  if (!ProductRecordError.empty()) {
    throw std::runtime_error(ProductRecordError + " Nothing was changed.");
  }
  DefineComponent(kPredefinedComponent, "", true);

  std::string owner;
  std::string organization;
  RegisteredOwner(owner, organization);
  const std::string program = ProgramPath();
  const std::string sfxPath = SfxPackagePath.empty() ? "" : ExtractFilePath(SfxPackagePath);
  const std::string gpoPath = GpoPackagePath.empty() ? "" : ExtractFilePath(GpoPackagePath);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::pair<std::string_view, std::string> computed[] = {
      {"EXEFILE", program},
      {"EXEDIR", ProgramFolder.empty() ? ExtractFilePath(program) : AppendBackslash(ProgramFolder)},
      {"USERNAME", owner},
      {"USERCOMPANY", organization},
      {"VERSION", ProductVersion},
      {"SILENT", std::string(BoolToText(SilentMode))},
      {"LOGGED", LogFileName()},
      {"CMDLINE", CommandLineText},
      {"SFXPATH", sfxPath},
      {"SFXFILE", ExtractFileName(SfxPackagePath)},
      {"GPOPATH", gpoPath},
      {"SETUPPATH", !gpoPath.empty()   ? "$GPOPATH$"
                    : !sfxPath.empty() ? "$SFXPATH$"
                                       : "$EXEDIR$"},
      {"GLASS", std::string(BoolToText(GlassLook()))},
      {"ROOTDIR", RootFolder},
      {"TITLE", ProductName},
      {"COMPANY", CompanyName},
      {"DATE", FormatShortDate(local)},
      {"TIME", FormatLongTime(local)},
      {"TEMPDIR", TempFolder},
      {"SUPPORTDIR", SupportFolder},
      {"MSIFILE", run.MsiFile},
  };
  for (const TPredefinedVariable& variable : kPredefinedVariables) {
    switch (variable.Source) {
      case kPresetUnlessGiven:
        if (ScriptVariableExists(variable.Name)) break;
        [[fallthrough]];
      case kPresetValue:
        Set(variable.Name, variable.Default, kOriginInitialization);
        break;
      case kPresetComputed:
        for (const auto& [name, value] : computed) {
          if (name == variable.Name) Set(name, value, kOriginInitialization);
        }
        break;
      default:
        break;
    }
  }

  RestorePatchedData(run);
  ClearResumeEntries();
  PrimeFileGroupProperties(run);
  if (!SelectLanguage(run)) return false;
  ApplyCommandLinePresets();
  // The recovery ran at the bootstrap; what ends the run (another run of the product under way)
  // ends it here, where the run's errors are reported.
  if (RecoveryFailure) std::rethrow_exception(std::exchange(RecoveryFailure, nullptr));
  return true;
}

void BootStrap(TScriptRun& run) {
  const bool instanceFile = FileExistsAnsi(ProgramFolder + std::string(kInstanceFile));
  ProductRecordError.clear();
  if (instanceFile) ReadProductRecord();
  Set("PRODUCTCODE", ProductCode, kOriginBootstrap);
  Set("REVISIONCODE", RevisionCode, kOriginBootstrap);
  // What a killed run of the product left unfinished (an install, a removal) is taken back or
  // finished before the run asks whether the product is installed; once a run, at its first
  // bootstrap (a later one is this run's own, whose journal is live).
  if (std::exchange(RecoveryDue, false)) {
    if (const auto& recover = NativeEngine().RecoverInterrupted) {
      try {
        recover();
      } catch (...) {
        RecoveryFailure = std::current_exception();
      }
    }
  }
  DefaultTargetFolder = GetDefaultProgramRoot() + ProductName + "\\";

  const bool administrator = IsNtAdministrator();
  const std::string cache = GetEngineCacheRoot(administrator) + RevisionCode + "\\";
  Set("UNINSTALLLINK", cache + ExtractFileName(ProgramPath()), kOriginBootstrap);
  Set("ENGINECACHE", cache, kOriginBootstrap);

  MediaSourceFolder = DataFolder;
  if (MediaMode == 2) {
    MediaFetchSourceFolder = ProgramDataFolder;
    DataFolder = GetEngineCacheRoot(administrator) + RevisionCode + "\\";
    MediaSourceFolder = DataFolder;
  }
  Set("DATADIR", DataFolder, kOriginBootstrap);

  bool loadOldData = false;
  std::string needsUpgrade = "FALSE";
  // Asked once for both tests (each asking opens the machine's stores); again only when the
  // first asking failed.
  std::optional<int> productState;
  try {
    productState = QueryProductState(ProductCode);
    // Only a product the installer service holds is upgraded: a native install of this revision
    // has no package code to match, and its next run is a maintenance run.
    if (*productState == kInstallStateDefault && !PackageCodeMatches(ProductCode, RevisionCode) &&
        InstallerProductState(ProductCode) == kInstallStateDefault) {
      needsUpgrade = "TRUE";
    }
  } catch (...) {
    needsUpgrade = "FALSE";
  }
  Set("NEEDSUPGRADE", needsUpgrade, kOriginBootstrap);
  std::string maintenance = "FALSE";
  try {
    if (needsUpgrade == "FALSE") {
      if (!productState) productState = QueryProductState(ProductCode);
      maintenance = BoolToText(*productState == kInstallStateDefault);
    } else {
      loadOldData =
          platform::AsciiEqualsIgnoringCase(ExpandBuildConstants("#LOADOLDDATA#"), "TRUE");
    }
  } catch (...) {
    maintenance = "FALSE";
  }
  Set("MAINTENANCE", maintenance, kOriginBootstrap);
  InstalledComponentsSize = 0;

  if (maintenance == "TRUE") {
    LoadInstalledData(run, SetupCacheFolder(run.MsiFile));
  } else {
    ClearComponents();
    DefineComponent(kPredefinedComponent, "", true);
    run.PackagePropertyList.clear();
    Set("TARGETDIR", DefaultTargetFolder, kOriginBootstrap);
    Set("STARTMENU", ProductName, kOriginBootstrap);
    Set("ALLUSERS", BoolToText(administrator), kOriginBootstrap);
    LoadFeatureSelections(SetupCacheFolder(run.MsiFile) + MsiBase(run) + ".dat", false, false);
  }

  const std::string installed = InstalledCacheFolder();
  Set("NATIVE_OLDLOG", "", kOriginBootstrap);
  if (!installed.empty()) {
    const std::string folder = AppendBackslash(installed);
    const std::string name = ExtractFileName(RemoveTrailingBackslash(installed));
    if (NativeLogExists(folder + ProductCode, false) && name != RevisionCode) {
      Set("NATIVE_OLDLOG", folder + ProductCode, kOriginBootstrap);
    }
  }
  LoadPreviousSelections(installed, loadOldData);
  Set("RECOMMENDEDUPGRADE", BoolToText(!GetScriptVariable("NATIVE_OLDLOG").empty()),
      kOriginBootstrap);

  Set("NEWINSTANCE", "FALSE", kOriginInitialization);
  if (!instanceFile && (maintenance == "TRUE" || needsUpgrade == "TRUE")) {
    Set("NEWINSTANCE", "TRUE", kOriginInitialization);
  }
}

void LoadTranslations(const std::string& language) {
  LoadedLanguage = language;
  const auto load = [](const std::string& file) {
    if (!FileExistsAnsi(file)) throw std::runtime_error("File not found: " + file);
    return THashedStringList(ReadAnsiLines(file));
  };
  LanguageForms = load(SupportFolder + "translations.Map");
  LanguageTexts = load(SupportFolder + std::string(kTranslationsPrefix) + language);
  LanguageOriginals = load(SupportFolder + "translations.Original");
  LanguageComponents = load(SupportFolder + LoadedProductName + ".mtx");
  const std::string shared =
      SupportFolder + "shared." + std::string(kTranslationsPrefix) + language;
  std::filesystem::path host;
  if (FileExistsAnsi(shared) && platform::ToHostPath(shared, host) == platform::kErrorSuccess) {
    LoadLanguageFile(host.string());
  }
}

}  // namespace qov::engine
