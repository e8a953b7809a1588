#include "engine/script/mscriptexec.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/messages/engine_messages.h"
#include "engine/script/component_store.h"
#include "engine/script/control_flow.h"
#include "engine/script/native_road.h"
#include "engine/script/run_setup.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/runtime_system.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/services/file_utils.h"
#include "engine/services/utility.h"
#include "engine/tracelog/tracelog.h"
#include "engine/ui/ui_port.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/files/wildcard.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::engine {

std::string CommandLineText;
std::string GpoPackagePath;
std::string SfxPackagePath;
std::string SourceFolderSwitch;

std::string ProgramFolder;
std::string ProgramBaseName;
std::string TempFolder;
std::string ResourceArchivePath;
std::string DataFolder;
std::string ProgramDataFolder;

int ProcessExitCode = 0;

std::string SelectedLanguage;
std::string LoadedLanguage;
std::string LastOverrideCache;
std::string DefaultTargetFolder;
std::string RootFolder;
std::string TargetPlatform;
std::string ScriptProductCode;
std::string MediaSourceFolder;
std::string MediaFetchSourceFolder;
std::string CurrentMsiFile;
std::uintptr_t ActiveDialogHandle = 0;
std::vector<std::string> PinRequests;
std::vector<std::string> PreviousPinRequests;
std::vector<std::string> ShortcutAppIds;
std::vector<std::string> ShortcutsExcludedFromNewInstall;
bool RemovedThisRun = false;
bool InstalledThisRun = false;
bool UserCancelled = false;
bool PagesShownThisRun = false;
std::vector<std::string> MediaFetchedThisRun;
std::string InstallFailureReason;
bool NewInstance = false;
bool NewInstanceApplied = false;
std::string InstanceMsiPath;

namespace {

// Window messages are handled when this much time passed since the last time.
constexpr std::chrono::milliseconds kPumpInterval{314};
// Reading the clock for that costs about what a statement that only touches variables does:
// after such statements it is read before every this many only, so a pump comes at most that
// many of them (a few microseconds) late.
constexpr int kStoreOnlyPerClockRead = 16;
constexpr std::string_view kOriginCancelState = "Cancel State";
constexpr std::string_view kOriginFailedCacheOverride = "Failed Cache Override";
constexpr std::string_view kUserCancelledReason =
    "the user cancelled the setup; nothing was installed";

// After the user's cancel the run installs nothing: it ends before the first statement that
// would change the machine or carry out the changes, whether or not the script checked the page's
// result.
bool CancelEndsBefore(const TCommandSpec& row) {
  return row.Has(kCommandInstalls) || row.Has(kCommandApplies);
}

// For a statement CancelEndsBefore: whether the user cancelled (or the script set ABORT), traced
// when so; what the own engine changed in this run before it is taken back.
bool EndsOnUserCancel(const TCommandSpec& row) {
  if (!UserCancelled) return false;
  WriteTraceDetail(
      3, "The user cancelled the setup: it ends before \"" + std::string(row.Name) + "\"");
  RunNativeRollback();
  return true;
}

[[noreturn]] void DefaultTerminator(int exitCode) {
  EndShownRun(exitCode);
  std::_Exit(exitCode);
}

TProcessTerminator processTerminator = DefaultTerminator;

// What the refresh of the engine settings saw last, so that it changes only what changed.
struct TSettingsSeen {
  std::string Logged;
  std::string Title;
  std::string OverrideCache;
  std::string AllUsers;
  // The values last stored in DATE, TIME, ENGINECACHE and UNINSTALLLINK: a statement that
  // changes one of them does not keep its value past the next refresh.
  std::string Date;
  std::string Time;
  std::string EngineCache;
  std::string UninstallLink;
  std::time_t Second = -1;
  bool First = true;
  // The store's watched generation after the last refresh and after the last cancel mirror:
  // while it stands still no variable these read has changed.
  std::uint64_t Generation = 0;
  std::uint64_t MirroredGeneration = 0;
  bool Mirrored = false;
};

std::string ProgramFileName() {
  std::string path;
  ParamStrSafe(0, path);
  return ExtractFileName(path);
}

// Creates the folder and its missing parents; the folders it made are listed deepest first.
bool CreateFolderRemembering(const std::string& folder, std::vector<std::string>& created) {
  std::vector<std::string> missing;
  for (std::string path = RemoveTrailingBackslash(folder); !path.empty();) {
    if (DirectoryExistsAnsi(path)) break;
    missing.push_back(path);
    const std::size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos) break;
    path = path.substr(0, slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (platform::CreateDirectory(*it) != platform::kErrorSuccess) return false;
    created.insert(created.begin(), *it);
  }
  return DirectoryExistsAnsi(folder);
}

void ApplyOverrideCache(TScriptRun& run, const std::string& value) {
  const std::string folder = AppendBackslash(value);
  std::vector<std::string> created;
  if (CreateFolderRemembering(folder, created)) {
    SetScriptVariable("OVERRIDECACHE", folder, kOriginInjectOverrideCommandLine);
    BootStrap(run);
    LastOverrideCache = GetScriptVariable("OVERRIDECACHE");
    // The folders were made only to test the path.
    for (const std::string& made : created) platform::RemoveDirectory(made);
  } else {
    SetScriptVariable("OVERRIDECACHE", "", kOriginFailedCacheOverride);
    LastOverrideCache.clear();
  }
}

void RefreshEngineCache(TScriptRun& run, bool allUsers, TSettingsSeen& seen) {
  const std::string cache = GetEngineCacheRoot(allUsers) + RevisionCode + "\\";
  if (MediaMode != 3) {
    SetScriptVariable("UNINSTALLLINK", cache + ProgramFileName(), kOriginInitialization);
    SetScriptVariable("ENGINECACHE", cache, kOriginInitialization);
  } else {
    std::string uninstall;
    try {
      const bool machine = IsTrueText(GetScriptVariable("ALLUSERS"));
      platform::RegValue value;
      if (platform::MachineRegistry().QueryValue(
              machine ? platform::RegRoot::LocalMachine : platform::RegRoot::CurrentUser,
              std::string(kUninstallKey) + GetScriptVariable("TITLE"), "UninstallString",
              value) == platform::kErrorSuccess) {
        uninstall = UninstallProgram(value.AsString());
      }
    } catch (...) {
      uninstall.clear();
    }
    SetScriptVariable("UNINSTALLLINK", uninstall, kOriginInitialization);
    SetScriptVariable("ENGINECACHE", ExtractFilePath(uninstall), kOriginInitialization);
  }
  seen.UninstallLink = GetScriptVariable("UNINSTALLLINK");
  seen.EngineCache = GetScriptVariable("ENGINECACHE");
  run.EngineCacheStale = false;
}

// Whether no variable the settings read changed, nor the second, since the last refresh.
bool SettingsCurrent(const TScriptRun& run, const TSettingsSeen& seen, std::time_t now) {
  return !seen.First && !run.EngineCacheStale && now == seen.Second &&
         GlobalVariableManager->WatchedGeneration() == seen.Generation;
}

// Engine settings the script controls through variables take effect before each statement.
void RefreshEngineSettings(TScriptRun& run, TSettingsSeen& seen, std::time_t now) {
  std::string logged = GetScriptVariable("LOGGED");
  if (seen.First || logged != seen.Logged) {
    SetLogFileName(logged);
    seen.Logged = std::move(logged);
  }
  SilentMode.store(IsTrueText(GetScriptVariable("SILENT")), std::memory_order_relaxed);
  std::string title = GetScriptVariable("TITLE");
  const bool titleChanged = seen.First || title != seen.Title;
  if (titleChanged) {
    SetCaptionTitle(title);
    seen.Title = std::move(title);
  }
  CaptionTitleOnly.store(platform::AsciiEqualsIgnoringCase(GetScriptVariable("TAVOLOGO"), "TRUE"),
                         std::memory_order_relaxed);

  std::string overrideCache = GetScriptVariable("OVERRIDECACHE");
  if (!overrideCache.empty() && overrideCache != LastOverrideCache) {
    ApplyOverrideCache(run, overrideCache);
    overrideCache = GetScriptVariable("OVERRIDECACHE");
    run.EngineCacheStale = true;
  }

  // A locale-formatted date per statement would cost more than the statement: formatted only
  // when the second changes, stored again whenever a statement changed it.
  if (now != seen.Second || GetScriptVariable("DATE") != seen.Date ||
      GetScriptVariable("TIME") != seen.Time) {
    seen.Second = now;
    std::tm local{};
    localtime_r(&now, &local);
    SetScriptVariable("DATE", FormatShortDate(local), kOriginInitialization);
    SetScriptVariable("TIME", FormatLongTime(local), kOriginInitialization);
    seen.Date = GetScriptVariable("DATE");
    seen.Time = GetScriptVariable("TIME");
  }

  const std::string language = GetScriptVariable("LANGUAGE");
  SelectedLanguage = language;
  if (!SelectedLanguage.empty() && SelectedLanguage != LoadedLanguage) {
    try {
      LoadTranslations(SelectedLanguage);
    } catch (...) {
      SelectedLanguage.clear();
    }
  }
  if (language != SelectedLanguage) {
    SetScriptVariable("LANGUAGE", SelectedLanguage, kOriginInitialization);
  }

  std::string allUsers = GetScriptVariable("ALLUSERS");
  if (run.EngineCacheStale || allUsers != seen.AllUsers || overrideCache != seen.OverrideCache ||
      (MediaMode == 3 && titleChanged) || GetScriptVariable("ENGINECACHE") != seen.EngineCache ||
      GetScriptVariable("UNINSTALLLINK") != seen.UninstallLink) {
    seen.AllUsers = std::move(allUsers);
    seen.OverrideCache = std::move(overrideCache);
    RefreshEngineCache(run, IsTrueText(seen.AllUsers), seen);
  }
  seen.First = false;
  seen.Generation = GlobalVariableManager->WatchedGeneration();
}

void MirrorCancelState(TSettingsSeen& seen) {
  const std::uint64_t generation = GlobalVariableManager->WatchedGeneration();
  if (seen.Mirrored && generation == seen.MirroredGeneration) return;
  seen.Mirrored = true;
  const std::string_view abort = BoolToText(IsTrueText(GetScriptVariable("TAVO_IsCancelled")));
  if (GetScriptVariable("ABORT") != abort) {
    SetScriptVariableChecked("ABORT", abort, kOriginCancelState);
  }
  seen.MirroredGeneration = GlobalVariableManager->WatchedGeneration();
}

// Read before every statement: the coarse clock (a few milliseconds of resolution, far below
// the interval) costs a fraction of the precise one.
std::chrono::steady_clock::time_point PumpClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

bool PumpDue(const TScriptRun& run) { return PumpClock() - run.LastPump > kPumpInterval; }

void Pump(TScriptRun& run) {
  PumpMessages();
  run.LastPump = PumpClock();
}

// The store's lock kept across statements that touch only the store (kCommandStoreOnly), so
// that their look-ups find it held and take it without an atomic operation. It is given up
// before anything else runs (another command, the message pump, a settings refresh, the
// statement hook) and as soon as another thread waits for it.
class TStoreHold {
 public:
  explicit TStoreHold(TVariableManager& store) : store_(store) {}
  ~TStoreHold() { Release(); }
  TStoreHold(const TStoreHold&) = delete;
  TStoreHold& operator=(const TStoreHold&) = delete;

  void Keep() {
    if (held_ && !store_.LockWanted()) return;
    Release();
    store_.Lock(true);
    held_ = true;
  }
  void Release() {
    if (!held_) return;
    held_ = false;
    store_.Unlock(true);
  }

 private:
  TVariableManager& store_;
  bool held_ = false;
};

// Names a command without a run function in the trace log the first time a statement of it runs.
void ReportPendingCommand(std::vector<std::string_view>& reported, std::string_view command) {
  if (std::find(reported.begin(), reported.end(), command) != reported.end()) return;
  reported.push_back(command);
  WriteTraceDetail(3, "\"" + std::string(command) + "\" is not available yet: skipped");
}

// A statement as the run loop found it when the run first came to it: the lists do not change
// during a run, and a run that ends early never looks at most statements. The statement's
// context refers to the view kept here.
struct TRunEntry {
  TStatementView View;
  const TCommandSpec* Row = nullptr;
  bool Known = false;
  bool Plugin = false;
  bool Disabled = false;
  bool StoreOnly = false;
  // The fetch passes over it.
  bool PassedOver = false;
  // A statement the user's cancel ends the run before (CancelEndsBefore).
  bool CancelEnds = false;
  // Its command may change what the engine cache settings read.
  bool StalesCache = false;
  // None of the above asks for more than running its command under the store's lock, and
  // no hook waits before it: most statements of a loop.
  bool Plain = false;
  TPreparedSlot Prepared;
};

// The entry of the statement at `index` (0-based); `hooked`: the run has a statement hook.
TRunEntry LookUpEntry(const TScriptRun& run, int index, bool hooked) {
  const TCommandTable& table = InstalledCommands();
  const TPluginRoad pluginRoad = InstalledPluginRoad();
  TRunEntry entry;
  entry.Known = true;
  entry.View = run.Statements.View(index);
  entry.Row = table.Find(run.Commands[index]);
  entry.Plugin = pluginRoad != nullptr && PluginCommands.IndexOf(run.Commands[index]) >= 0;
  entry.Disabled = run.IsDisabled(index + 1);
  entry.PassedOver = entry.Disabled || run.Commands[index] == kCmdIgnore;
  entry.StoreOnly = !entry.Plugin && entry.Row != nullptr && entry.Row->Run != nullptr &&
                    entry.Row->Has(kCommandStoreOnly) &&
                    (entry.Row->BeyondStore == nullptr || !entry.Row->BeyondStore(entry.View));
  entry.CancelEnds = entry.Row != nullptr && CancelEndsBefore(*entry.Row);
  entry.StalesCache = entry.Row != nullptr && !entry.Row->Has(kCommandKeepsEngineCache);
  entry.Plain = !hooked && entry.StoreOnly && !entry.CancelEnds && !entry.StalesCache &&
                !entry.Row->Has(kCommandFsRedirectionOff);
  return entry;
}

enum class TStatementEnd { GoOn, EndRun, HookRefused };

// A statement that is not Plain, with what it asks for around its command. Kept out of line:
// inline, it made the loop slower for the plain statements too.
[[gnu::noinline]] TStatementEnd RunOtherStatement(TScriptRun& run, TRunEntry& entry,
                                                  TStoreHold& hold, bool& lastStoreOnly,
                                                  std::vector<std::string_view>& pendingReported) {
  const bool hooked = static_cast<bool>(run.StatementHook);
  if (hooked) {
    hold.Release();
    if (!run.StatementHook(run.Pc)) return TStatementEnd::HookRefused;
  }
  if (entry.StoreOnly) {
    hold.Keep();
  } else {
    hold.Release();
  }
  // A hook may take any time.
  lastStoreOnly = entry.StoreOnly && !hooked;
  if (entry.Plugin) {
    InstalledPluginRoad()(run, entry.View);
    run.EngineCacheStale = true;
  } else if (const TCommandSpec* row = entry.Row) {
    if (entry.CancelEnds && EndsOnUserCancel(*row)) return TStatementEnd::EndRun;
    if (row->Run == nullptr) {
      ReportPendingCommand(pendingReported, row->Name);
    } else {
      TCommandContext context(run, *row, entry.View, entry.Prepared);
      RunCommand(*row, context);
    }
    if (entry.StalesCache) run.EngineCacheStale = true;
  }
  return TStatementEnd::GoOn;
}

// The statements from the first until one ends the run. Returns false when the statement hook
// ended it (the hook's refusal has its own ending).
bool RunStatements(TScriptRun& run) {
  const int count = run.Count();
  const bool hooked = static_cast<bool>(run.StatementHook);
  std::vector<TRunEntry> entries(count);
  // The entry of statement `pc` (1-based).
  const auto entryAt = [&](int pc) -> TRunEntry& {
    TRunEntry& entry = entries[pc - 1];
    if (!entry.Known) [[unlikely]] {
      entry = LookUpEntry(run, pc - 1, hooked);
    }
    return entry;
  };
  std::vector<std::string_view> pendingReported;

  // Every variable the refresh and the cancel mirror read.
  GlobalVariableManager->Watch({"LOGGED", "SILENT", "TITLE", "TAVOLOGO", "OVERRIDECACHE", "DATE",
                                "TIME", "LANGUAGE", "ALLUSERS", "ENGINECACHE", "UNINSTALLLINK",
                                "TAVO_IsCancelled", "ABORT"});
  TSettingsSeen seen;
  TStoreHold hold(*GlobalVariableManager);
  bool lastStoreOnly = false;
  int storeOnlySinceClock = 0;
  std::time_t now = 0;
  for (;;) {
    // The second for DATE and TIME is read with the pump's clock: after a statement that only
    // touched variables it may be that many statements late.
    if (!lastStoreOnly || ++storeOnlySinceClock >= kStoreOnlyPerClockRead) {
      storeOnlySinceClock = 0;
      if (PumpDue(run)) {
        hold.Release();
        Pump(run);
      }
      now = std::time(nullptr);
    }
    if (!SettingsCurrent(run, seen, now)) {
      hold.Release();
      RefreshEngineSettings(run, seen, now);
    }
    if (run.SkipToNextBranch || run.SkipToEnd) ResolveBlockSkips(run);
    TRunEntry* next = nullptr;
    if (run.WizardActive) {
      FetchWizardStatement(run);
      if (run.Pc > count) return true;
      next = &entryAt(run.Pc);
    } else {
      do {
        if (++run.Pc > count) return true;
        next = &entryAt(run.Pc);
      } while (run.Pc < count && next->PassedOver);
    }
    TRunEntry& entry = *next;
    if (entry.Disabled) continue;

    MirrorCancelState(seen);
    if (entry.Plain) {
      hold.Keep();
      lastStoreOnly = true;
      TCommandContext context(run, *entry.Row, entry.View, entry.Prepared);
      entry.Row->Run(context);
    } else {
      switch (RunOtherStatement(run, entry, hold, lastStoreOnly, pendingReported)) {
        case TStatementEnd::GoOn:
          break;
        case TStatementEnd::EndRun:
          return true;
        case TStatementEnd::HookRefused:
          return false;
      }
    }
    if (run.EndRequested || run.Pc >= count) return true;
  }
}

// The one text of the catch-all: where the statement came from, then the error.
std::string RuntimeErrorText(const TScriptRun& run, std::string_view message) {
  std::string text = EngineMessages(kMsgRuntimeErrorInScript);
  if (run.Pc >= 1 && run.Pc <= run.Count()) {
    const TStatementSource source = GetStatementSource(StatementSources, run.Pc);
    text += "\r\rSource File: " + source.File + "\rLine Number: " + std::to_string(source.Line);
  }
  text += "\r\r";
  text += message;
  return text;
}

bool ProgramMediaRemoved() {
  if (ProgramFolder.size() < 2 || ProgramFolder[1] != ':') return false;
  const std::string root = ProgramFolder.substr(0, 2) + "\\";
  return platform::GetDriveTypeOf(root) != platform::DriveType::Fixed &&
         !DirectoryExistsAnsi(ProgramFolder);
}

// The cache folder becomes hidden, and the selections are saved when variables are remembered.
void KeepEngineCache(std::string_view msiFile) {
  // Without a revision the "cache folder" is the cache root, which other products share.
  if (EngineCacheFolderName().empty()) return;
  const std::string cache = SetupCacheFolder(msiFile);
  const std::string cacheHostless = RemoveTrailingBackslash(cache);
  if (DirectoryExistsAnsi(cache)) {
    platform::SetFileAttributes(cacheHostless, platform::kFileAttributeHidden);
  }
  const bool compress = IsTrueText(GetScriptVariable("TAVO_COMPRESS_INSTALLER_CACHE"));
  SetNtfsCompression(cache, compress);
  if (PersistentVariables.empty()) return;
  const std::string file = cache + ExtractFileBaseName(msiFile) + ".dat";
  if (platform::CreateDirectories(RemoveTrailingBackslash(cache)) != platform::kErrorSuccess)
    return;
  SetNtfsCompression(cache, compress);
  SaveFeatureSelections(file, false, InstalledThisRun);
}

void EndOnRemovedMedia(TScriptRun& run) {
  if (!RemovedThisRun) KeepEngineCache(run.MsiFile);
  WriteTraceClose(1, kTraceRunScript);
  WriteTraceOpen(1, kTraceFree);
  ResetScriptGlobals();
  WriteTraceClose(1, kTraceFree);
  WriteTraceOpen(1, kTraceCachedSupportDir);
  if (!SupportFolder.empty() && DirectoryExistsAnsi(SupportFolder)) {
    RemoveFolderTree(SupportFolder);
  }
  WriteTraceClose(1, kTraceCachedSupportDir);
  WriteTraceOpen(1, kTraceRemovableMediaPrematureEject);
  WriteTraceClose(1, kTraceRemovableMediaPrematureEject);
  WriteTraceClose(0, kTraceSorvanta);
  TerminateProcessNow(ProcessExitCode);
}

// A run whose install failed leaves no copy of the media it fetched for it, nor the data folder
// the fetch made for them.
void DiscardMediaFetchedThisRun() {
  for (const std::string& folder : std::exchange(MediaFetchedThisRun, {})) {
    for (int pass = 0; pass < 3; ++pass) EmptyFolder(folder, true);
    platform::RemoveDirectory(RemoveTrailingBackslash(folder));
    // The data folder too, when the fetch made it and nothing else is in it.
    platform::RemoveDirectory(
        RemoveTrailingBackslash(ExtractFilePath(RemoveTrailingBackslash(folder))));
  }
}

void TidyCachedSources(std::string_view msiFile) {
  try {
    const std::string constant = ExpandBuildConstants("#CACHESOURCES#");
    if (constant.empty() || platform::AsciiUpper(constant) != "FALSE" || MediaMode != 2 ||
        RevisionCode.empty()) {
      return;
    }
    const std::string cache =
        GetEngineCacheRoot(UseCommonEngineCache(msiFile)) + RevisionCode + "\\";
    std::vector<platform::DirEntry> entries;
    platform::FindFiles(cache + "*", entries);
    for (const platform::DirEntry& entry : entries) {
      if (!entry.IsDirectory() || platform::AsciiEqualsIgnoringCase(entry.name, "OFFLINE")) {
        continue;
      }
      RemoveFolderTree(cache + entry.name);
    }
  } catch (...) {
  }
}

}  // namespace

void SetProcessTerminator(TProcessTerminator terminator) {
  processTerminator = terminator == nullptr ? DefaultTerminator : terminator;
}

void TerminateProcessNow(int exitCode) { processTerminator(exitCode); }

void EndShownRun(int exitCode) {
  // A script that ends a failed install with its own code noted no reason: the install's is it,
  // in the box as on the error stream. A reason noted already (an error that ended the run) stays.
  if (exitCode != 0 && !UserCancelled && !InstallFailureReason.empty() && !FailureReasonNoted()) {
    NoteFailureReason(InstallFailureReason, TFailureReport::AlsoWhenShown);
  }
  // The user saw the pages go without a word: a box says how the run ended, where one can be
  // shown; the error stream says it too.
  if (!SilentMode && exitCode != 0 && PagesShownThisRun && CurrentUi().HasUser()) {
    const std::string reason = NotedFailureReason();
    CurrentUi().MessageBox(
        GetWizardCaption(),
        "The setup ended with exit code " + std::to_string(exitCode) + ": " + reason + ".",
        kMbOk | (UserCancelled ? kMbIconInformation : kMbIconError), MessageBoxOwner::None);
  }
  WriteRunEnd(exitCode, SilentMode || PagesShownThisRun);
}

// The clean-up of every run that got past the set-up.
void ExitScript(TScriptRun& run) {
  if (const auto& end = NativeEngine().EndRun) end();
  ReleaseSingleInstanceLock();
  run.FamilyStates.Clear();
  try {
    CurrentUi().FreeDialogs();
  } catch (...) {
  }
  ActiveDialogHandle = 0;
  run.AcquiredMediaList.clear();
  run.PackagePropertyList.clear();
}

void ExecuteScript(const THashedStringList& commands, const THashedStringList& headers,
                   const THashedStringList& flags, const std::string& msiFile,
                   const TStatementHook& statementHook, const TParameterPools& pools,
                   const THashedStringList& statementMedia,
                   std::optional<TStatementList> statements) {
  TScriptRun run(
      commands, headers, flags, msiFile, statementHook, pools, statementMedia,
      statements ? std::move(*statements) : TStatementList(commands, headers, flags, pools));
  PrepareRun(run);
  if (!TakeSingleInstanceLock()) {
    WriteTraceDetail(2, "Another instance holds " + LockFilePath());
    return;
  }
  WriteTraceOpen(2, kTraceTavo);
  try {
    run.Pc = 0;
    if (!InitializeRun(run)) {
      ExitScript(run);
      return;
    }
    run.LastPump = PumpClock();
    if (!RunStatements(run)) {
      ExitScript(run);
      return;
    }
    WriteTraceClose(2, kTraceTavo);
    WriteTraceOpen(2, kTraceExitScript);
    ExitScript(run);
    WriteTraceClose(2, kTraceExitScript);
    if (ProgramMediaRemoved()) EndOnRemovedMedia(run);
  } catch (const std::exception& e) {
    const std::string text = RuntimeErrorText(run, e.what());
    if (!SilentMode) {
      CurrentUi().MessageBox(GetWizardCaption(), text, kMbOk | kMbIconError);
    }
    WriteTraceDetail(2, "Error " + OneTraceLine(text));
    NoteFailureReason(text);
    // A failed run must not look like a success to its caller.
    if (ProcessExitCode == 0) ProcessExitCode = kExitScriptRuntimeError;
    // What the native engine did in this run goes back, as on the script's other error paths.
    try {
      RunNativeRollback();
    } catch (...) {
    }
    ExitScript(run);
  }
}

void RunScript(const THashedStringList& commands, const THashedStringList& headers,
               const THashedStringList& flags, const std::string& msiFile,
               const TStatementHook& statementHook, const TParameterPools& pools,
               const THashedStringList& statementMedia, std::optional<TStatementList> statements) {
  ExecuteScript(commands, headers, flags, msiFile, statementHook, pools, statementMedia,
                std::move(statements));
  // A cancel comes first: an install the cancel stopped was taken back because the user asked.
  if (UserCancelled && ProcessExitCode == 0) {
    ProcessExitCode = kExitUserCancelled;
    NoteFailureReason(kUserCancelledReason, TFailureReport::AlsoWhenShown);
  }
  if (!InstallFailureReason.empty() && ProcessExitCode == 0) {
    ProcessExitCode = kExitInstallFailed;
    NoteFailureReason(InstallFailureReason, TFailureReport::AlsoWhenShown);
  }
  if (!InstalledThisRun && !InstallFailureReason.empty()) DiscardMediaFetchedThisRun();
  TidyCachedSources(msiFile);
  if (!RemovedThisRun) KeepEngineCache(msiFile);
}

}  // namespace qov::engine
