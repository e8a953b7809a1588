/*
 * Runs one installer call on a worker thread and records its outcome in the shared TMsiPhaseState.
 * Execute calls RunPhase, which prepares the folders, writes the hand-off file, makes the package
 * edits, builds the command line for the chosen road and calls the installer service. It stores a
 * failure, a reboot need and the error text in the state. Execute treats any escaping exception as
 * a failed phase, deletes the hand-off file, and sets TAVO_thFinished through the main thread
 * before raising finished_ and waking the main thread. The surrounding helpers format error text,
 * write a trace-log preface with secrets masked, clear stale temp-package entries and repoint the
 * registered source lists before a removal.
 */
#include "actions/msi/msi_thread.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "actions/msi/msi_handoff.h"
#include "actions/msi/msi_ui_handler.h"
#include "actions/system/pin_requests.h"
#include "engine/messages/engine_messages.h"
#include "engine/script/install_queries.h"
#include "engine/script/main_thread_queue.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/progress_report.h"
#include "engine/script/run_setup.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/runtime_system.h"
#include "engine/script/script_globals.h"
#include "engine/script/system_helpers.h"
#include "engine/tracelog/tracelog.h"
#include "platform/core/win_error_text.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/msi/msi_service.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace fs = std::filesystem;
namespace msi = platform::msi;

namespace {

constexpr std::string_view kOrigin = "Apply Changes Action";
constexpr std::string_view kPhaseText = "Windows Installer";
constexpr std::uint32_t kLogMode = 0x3FDF;
constexpr std::uint32_t kUiFilter = 0x7FDF;
// The pause between retries while another installation holds the installer, in milliseconds.
constexpr int kBusyWaitMs = 3141;

// False when the path cannot be mapped or on any filesystem error; an existing file of that name
// is also false.
bool FolderExists(const std::string& windowsPath) {
  fs::path host;
  std::error_code ec;
  return platform::ToHostPath(windowsPath, host) == platform::kErrorSuccess &&
         fs::is_directory(host, ec);
}

// An empty path stays empty, so a missing folder never becomes a bare "\".
std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

// "C:\a\b.msi" gives "C:\a", without its trailing separator; a path with no backslash gives "".
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Quoted(const std::string& text, bool quoted) {
  return quoted ? "\"" + text + "\"" : text;
}

// The phase's properties with the values of secret ones masked.
std::string MaskedPropertiesText(const std::string& text) {
  // Secret names get a fixed mask. Other values go through MaskCredentials and count as masked
  // only when that changed them.
  auto pairs = engine::ParseCommaText(text);
  bool masked = false;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (engine::IsSecretName(pairs[i]) || engine::IsSecretPackageProperty(pairs[i])) {
      pairs[i + 1] = "**********";
      masked = true;
    } else if (std::string hidden = platform::MaskCredentials(pairs[i + 1]);
               hidden != pairs[i + 1]) {
      pairs[i + 1] = std::move(hidden);
      masked = true;
    }
  }
  // When nothing was masked the input is returned verbatim instead of being reformatted.
  return masked ? engine::FormatCommaText(pairs) : text;
}

// Every line is followed by an empty trace line. The media and package folders printed here are
// the ones RunPhase computed before calling this.
void WriteLogPreface(const TMsiPhaseState& state) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  auto line = [](std::string_view text) {
    engine::WriteTraceLog(text);
    engine::WriteTraceLog("");
  };
  line("=== " + engine::GetWizardCaption() + ": Applying Changes @" + engine::FormatShortDate(tm) +
       " " + engine::FormatLongTime(tm) + " ===");
  const std::pair<const char*, const std::string*> kSections[] = {
      {"*** Variables ***", nullptr},
      {"*** Properties ***", &state.PropertiesText},
      {"*** MSI Database ***", &state.PackagePath},
      {"*** GUID ***", &state.PhaseProductCode},
      {"*** Data Directory ***", &state.DataFolderPath},
      {"*** Media Directory ***", &state.MediaFolder},
      {"*** MSI Directory ***", &state.PackageFolder},
  };
  for (const auto& [heading, value] : kSections) {
    line(heading);
    // The variables' values can hold secrets; only their names go to the log.
    if (value == nullptr) {
      std::string names;
      const auto pairs = engine::ParseCommaText(state.VariablesText);
      // Only the names are kept, one every two items: "A,1,B,2" logs "A,B".
      for (std::size_t i = 0; i < pairs.size(); i += 2) names += (i ? "," : "") + pairs[i];
      line(names);
    } else if (value == &state.PropertiesText) {
      line(MaskedPropertiesText(state.PropertiesText));
    } else {
      line(*value);
    }
  }
  engine::WriteTraceLog("");
}

// False whenever this phase advertises. Otherwise it is true when the engine cache for the current
// ALLUSERS scope holds an "__ad" folder under the revision code.
bool IsAdvertisedInstall(bool advertise) {
  if (advertise) return false;
  const bool allUsers = engine::IsTrueText(engine::GetScriptVariable("ALLUSERS"));
  return FolderExists(engine::GetEngineCacheRoot(allUsers) + engine::RevisionCode + "\\__ad");
}

// The shortcuts' shell requests and the pin step, on the main thread: pin false takes the
// installed version's pins away, pin true makes those of `pins`.
void RunPinStep(bool pin, const std::vector<std::string>& pins) {
  // Synchronize runs the whole step on the main thread. The callback passes max before min, the
  // order ReportProgress takes, and pumps messages so the window stays live. With pin false, the
  // previous pins are the ones handed in to be taken away.
  engine::Synchronize([&] {
    ApplyShortcutAppIds(engine::ShortcutAppIds);
    ApplyExcludeFromNewInstall(engine::ShortcutsExcludedFromNewInstall);
    ProcessPinRequests(pin, pin ? std::vector<std::string>() : engine::PreviousPinRequests, pins,
                       [](const std::string& text, int position, int min, int max) {
                         engine::ReportProgress(text, position, max, min);
                         engine::PumpMessages();
                       });
  });
}

// 1618: shows the busy dots, waits and asks whether to stop (only a cancel stops).
bool WaitForOtherInstallation(int code, std::string& dots) {
  // Any other code, success included, ends the retry loop in RunPhase. Only the "already running"
  // code waits, and it ends the loop only on a cancel.
  if (code != msi::kErrorInstallAlreadyRunning) return true;
  // The dots cycle ".", "..", "...", "." while the bar stays full.
  dots = NextBusyDots(dots);
  engine::ReportProgress(std::string(kPhaseText) + dots, 100, 100, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(kBusyWaitMs));
  return engine::GetScriptVariable("TAVO_thCancelled") == "TRUE";
}

}  // namespace

// "" gives ".", "." gives "..", ".." gives "...", "..." wraps back to "."; any other string just
// grows by one dot.
std::string NextBusyDots(const std::string& dots) { return dots == "..." ? "." : dots + "."; }

// "C:\Setup\Data\" loses its slash to become "C:\Setup\Data". Its parent is "C:\Setup", which
// takes a slash and drops the drive to give "\Setup\". A path without a backslash gives "".
std::string MediaFolderOf(const std::string& dataFolder) {
  std::string parent = FolderOf(
      dataFolder.ends_with('\\') ? dataFolder.substr(0, dataFolder.size() - 1) : dataFolder);
  parent = WithSlash(parent);
  if (parent.size() >= 2 && parent[1] == ':') parent.erase(0, 2);
  return parent;
}

// Returns "" when the message is just "Error <code>.", so Execute falls back to PhaseErrorText.
// Otherwise trailing spaces, control characters and periods are trimmed: "Fatal error.\r\n"
// becomes "Fatal error".
std::string FormatInstallerError(int code) {
  std::string text = platform::SystemErrorMessage(code);
  if (text == "Error " + std::to_string(code) + ".") return {};
  while (!text.empty() && (static_cast<unsigned char>(text.back()) < '!' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// Only a lone final period is dropped, because find locates the first one. "Setup failed." loses
// its dot, while "Failed. Retry." keeps both.
std::string PhaseErrorText(const std::string& lastInstallerMessage) {
  std::string text = lastInstallerMessage.empty()
                         ? engine::EngineMessages(engine::kMsgGeneralSetupFailure)
                         : lastInstallerMessage;
  const auto dot = text.find('.');
  if (dot != std::string::npos && dot + 1 == text.size()) text.pop_back();
  return text;
}

// Every piece ends in a space, so the pieces join without further separators.
std::string BuildMsiCommandLine(const TMsiCommandLineInput& in) {
  // ALLUSERS="" selects a per-user install.
  std::string first = in.AllUsers ? "ALLUSERS=1 " : "ALLUSERS=\"\" ";
  if (in.DisableRollback) first += "DISABLEROLLBACK=1 ";
  if (in.DisableRestartManager) first += "MSIRESTARTMANAGERCONTROL=Disable ";
  const std::string arp =
      "ARPSYSTEMCOMPONENT=1 ARPNOREMOVE=1 ARPNOMODIFY=1 ARPNOREPAIR=1 ARPINSTALLLOCATION=\"" +
      in.TargetDir + "\" ";
  // SOURCELIST is inserted unquoted; RunPhase quotes the whole list itself when needed.
  const std::string tail =
      "SRCDIR=" + Quoted(in.DataFolder, in.SourceQuoted) + " SOURCELIST=" + in.SourceList +
      " MEDIAPACKAGEPATH=" + Quoted(in.MediaFolder, in.SourceQuoted) + " REBOOT=R ";
  switch (in.Road) {
    case TMsiRoad::Patch:
      // A patch gets neither the ARP settings nor the tail; SRCDIR and SRCDIREX both name the
      // source folder.
      return "ADDLOCAL=ALL " + first + "SRCDIR=" + Quoted(in.SourceFolder, in.SourceQuoted) +
             " SRCDIREX=" + Quoted(in.SourceFolder, in.SourceQuoted) + " ";
    case TMsiRoad::Install:
      return (in.Advertise ? "ADVERTISE=ALL " : "ADDLOCAL=ALL ") + first + arp + tail;
    case TMsiRoad::Maintenance:
      // A product installed by advertising is completed with ADDLOCAL and ADVERTISE cleared; any
      // other maintenance run reinstalls everything.
      return (in.AdvertisedInstall ? "ADDLOCAL=ALL ADVERTISE=\"\" "
                                   : "REINSTALL=ALL REINSTALLMODE=vomus ") +
             first + arp + tail;
    case TMsiRoad::Remove:
      return "REMOVE=ALL " + first + (in.AllUsers ? "ALLUSERS=1 " : "ALLUSERS=\"\" ") +
             "REMOVE=ALL " + tail;
  }
  // Reached only by a road value outside the four cases, which yields an empty command line.
  return {};
}

// Deletes every value under the machine's temp-package key whose name contains the upper-cased
// product code. The match is case-sensitive, and an unreadable key means nothing is done.
void RemoveStaleTempPackages(const std::string& productCode) {
  auto& registry = platform::MachineRegistry();
  constexpr std::string_view kKey =
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\TempPackages";
  std::vector<platform::RegNamedValue> values;
  if (registry.EnumValues(platform::RegRoot::LocalMachine, kKey, values) != platform::kErrorSuccess)
    return;
  const std::string code = platform::AsciiUpper(productCode);
  for (auto it = values.rbegin(); it != values.rend(); ++it) {
    if (it->name.find(code) != std::string::npos) {
      registry.DeleteValue(platform::RegRoot::LocalMachine, kKey, it->name);
    }
  }
}

// Both the user and the classes-root registration are repaired; a root whose SourceList key does
// not open is skipped.
void RepairSourceList(const std::string& productCode, const std::string& packageFolder,
                      const std::string& dataFolder, const std::string& mediaFolder) {
  auto& registry = platform::MachineRegistry();
  const std::string packed = engine::GuidToPackedGuid(productCode);
  const std::pair<platform::RegRoot, std::string> kKeys[] = {
      {platform::RegRoot::CurrentUser, "SOFTWARE\\Microsoft\\Installer\\Products\\" + packed},
      {platform::RegRoot::ClassesRoot, "Installer\\Products\\" + packed}};
  for (const auto& [root, key] : kKeys) {
    const std::string sourceList = key + "\\SourceList";
    if (registry.OpenKey(root, sourceList, platform::kKeyWow64_64Key) != platform::kErrorSuccess)
      continue;
    // Written as expandable strings.
    const auto expand = [](const std::string& text) {
      return platform::RegValue::String(text, platform::kRegExpandSz);
    };
    std::string last =
        registry.QueryText(root, sourceList, "LastUsedSource", platform::kKeyWow64_64Key)
            .value_or("");
    // Everything up to and including the last ';' is kept and only the path after it is replaced:
    // "n;1;C:\old\" becomes "n;1;" plus the package folder. Without a ';' the value becomes the
    // package folder alone.
    const auto semicolon = last.rfind(';');
    last = (semicolon == std::string::npos ? std::string() : last.substr(0, semicolon + 1)) +
           packageFolder;
    registry.SetValue(root, sourceList, "LastUsedSource", expand(last), platform::kKeyWow64_64Key);
    platform::RegValue media;
    // The media package is rewritten only when it is already set.
    if (registry.QueryValue(root, sourceList + "\\Media", "MediaPackage", media,
                            platform::kKeyWow64_64Key) == platform::kErrorSuccess) {
      registry.SetValue(root, sourceList + "\\Media", "MediaPackage", expand(mediaFolder),
                        platform::kKeyWow64_64Key);
    }
    std::vector<platform::RegNamedValue> net;
    if (registry.EnumValues(root, sourceList + "\\Net", net, platform::kKeyWow64_64Key) !=
        platform::kErrorSuccess) {
      continue;
    }
    // The new entries go after the largest numeric name: with names "1" and "2", the package
    // folder is written as 3 and the data folder as 4.
    long next = 1;
    for (const auto& value : net) {
      // Names of nine or more characters, or with any non-digit, are ignored; eight digits always
      // fit in a long, so stol cannot overflow.
      bool number = !value.name.empty() && value.name.size() < 9;
      for (char c : value.name) number = number && std::isdigit(static_cast<unsigned char>(c));
      if (number && std::stol(value.name) >= next) next = std::stol(value.name) + 1;
    }
    registry.SetValue(root, sourceList + "\\Net", std::to_string(next), expand(packageFolder),
                      platform::kKeyWow64_64Key);
    registry.SetValue(root, sourceList + "\\Net", std::to_string(next + 1), expand(dataFolder),
                      platform::kKeyWow64_64Key);
  }
}

// Joining here keeps a joinable std::thread from being destroyed, and the lambda's captured this
// from outliving the object.
TMSIThread::~TMSIThread() { WaitFor(); }

void TMSIThread::Start() {
  thread_ = std::thread([this] { Execute(); });
}

// The joinable test lets both RunMsiPhase and the destructor call this safely.
void TMSIThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TMSIThread::Execute() {
  TMsiPhaseState& state = MsiPhaseState();
  // Nothing may end this thread but its own end: whatever escapes fails the phase, which then
  // finishes as any failed phase does.
  try {
    RunPhase(state);
  } catch (const std::exception& error) {
    // The UI handler and logging are detached, since RunPhase may have thrown after installing
    // them.
    msi::MsiSetExternalUI(nullptr, 0, nullptr);
    msi::MsiEnableLog(0, "", 0);
    engine::WriteTraceLog(std::string("Windows Installer phase failed: ") + error.what());
    state.InstallerFailed = true;
    state.ErrorText = FormatInstallerError(msi::kErrorInstallFailure);
  }
  if (state.InstallerFailed && state.ErrorText.empty()) {
    state.ErrorText = PhaseErrorText(state.LastInstallerMessage);
  }
  // The hand-off file is removed whether the phase succeeded, failed or threw.
  DeleteHandOffFile(state);
  // The variable is set through the main thread first and finished_ after it, the order in which
  // RunMsiPhase's loop reads them.
  engine::Synchronize([] { engine::SetScriptVariable("TAVO_thFinished", "TRUE", kOrigin); });
  finished_.store(true);
  engine::WakeMainThread();
}

void TMSIThread::RunPhase(TMsiPhaseState& state) {
  RemoveStaleTempPackages(state.PhaseProductCode);
  state.PackageFolder = WithSlash(FolderOf(state.PackagePath));
  const bool packageQuoted = state.PackageFolder.find(' ') != std::string::npos;
  bool sourceQuoted = false;
  // A patch file is judged by its extension, ignoring case, and apart from state.IsPatch. Only a
  // non-patch file gets its data folder created.
  const bool patchFile = platform::AsciiUpper(state.PackagePath).ends_with(".MSP");
  if (!patchFile) {
    platform::CreateDirectories(state.DataFolderPath);
  } else if (FolderExists(state.SourceFolderPath)) {
    state.SourceFolderPath = WithSlash(state.SourceFolderPath);
    sourceQuoted = state.SourceFolderPath.find(' ') != std::string::npos;
  }
  // The data folder takes a trailing slash only when it exists. Any space in it forces quoting of
  // the source values.
  if (FolderExists(state.DataFolderPath)) {
    state.DataFolderPath = WithSlash(state.DataFolderPath);
    sourceQuoted = sourceQuoted || state.DataFolderPath.find(' ') != std::string::npos;
  }
  state.MediaFolder = MediaFolderOf(state.DataFolderPath);
  // The bar moves through 0, 50 and 100; the last step comes from the callback once the properties
  // are written.
  engine::ReportProgress(kPhaseText, 0, 100, 0);
  WriteHandOffFile(state);
  engine::ReportProgress(kPhaseText, 50, 100, 0);
  PreparePackageForPhase(state.PackagePath, state.IsPatch, engine::TargetPlatform,
                         [] { engine::ReportProgress(kPhaseText, 100, 100, 0); });
  const bool installed =
      msi::MsiQueryProductState(state.PhaseProductCode) == msi::kInstallStateDefault;

  // A cancel seen at this point skips the installer call entirely.
  if (engine::GetScriptVariable("TAVO_thCancelled") != "TRUE") {
    const std::string logFile = engine::LogFileName();
    if (!logFile.empty()) {
      WriteLogPreface(state);
      msi::MsiEnableLog(kLogMode, logFile, 3);
    }
    msi::MsiSetInternalUI(0x102, nullptr);
    msi::MsiSetExternalUI(MsiExternalUIHandler, kUiFilter, nullptr);
    // Before a removal the registered source lists of engine::ProductCode are pointed at the
    // current package and data folders.
    if (!state.Install && !state.IsPatch) {
      RepairSourceList(engine::ProductCode, state.PackageFolder, state.DataFolderPath,
                       state.MediaFolder);
    }
    TMsiCommandLineInput input;
    // For example, "C:\My Pkg\;C:\Data\" is quoted as a whole because one of its folders holds a
    // space.
    input.SourceList = state.PackageFolder + ";" + state.DataFolderPath;
    if (packageQuoted || sourceQuoted) input.SourceList = "\"" + input.SourceList + "\"";
    // These variables must equal "TRUE" exactly.
    input.AllUsers = engine::GetScriptVariable("ALLUSERS") == "TRUE";
    input.DisableRollback = engine::GetScriptVariable("TAVO_DISABLE_ROLLBACK") == "TRUE";
    input.DisableRestartManager =
        engine::GetScriptVariable("TAVO_DISABLE_VISTA_RESTART_MANAGER") == "TRUE";
    input.SourceQuoted = sourceQuoted;
    input.TargetDir = state.TargetDir;
    input.SourceFolder = state.SourceFolderPath;
    input.DataFolder = state.DataFolderPath;
    input.MediaFolder = state.MediaFolder;
    input.Advertise = state.Advertise;
    // The road is picked in this order: patch, then removal, then maintenance when the product is
    // already installed, and install otherwise.
    input.Road = state.IsPatch    ? TMsiRoad::Patch
                 : !state.Install ? TMsiRoad::Remove
                 : installed      ? TMsiRoad::Maintenance
                                  : TMsiRoad::Install;
    input.AdvertisedInstall =
        input.Road == TMsiRoad::Maintenance && IsAdvertisedInstall(state.Advertise);
    // Secret values reach the installer here only, never through the package it keeps.
    const std::string commandLine =
        BuildMsiCommandLine(input) + engine::SecretPackagePropertyAssignments();
    int result = 0;
    // The installed version's pins are taken away before every installer call.
    RunPinStep(false, engine::PinRequests);
    if (input.Road == TMsiRoad::Patch) {
      // The patch's source folder is added to the product's source list before the patch is
      // applied.
      msi::MsiSourceListAddSource(engine::ProductCode, "", 0, state.SourceFolderPath);
      state.Published = {};
      result = msi::MsiApplyPatch(state.PackagePath, "", 0, commandLine);
    } else {
      std::string dots;
      // The install is retried for as long as another installation holds the installer and no
      // cancel arrives.
      do {
        state.Published = {};
        result = msi::MsiInstallProduct(state.PackagePath, commandLine);
      } while (!WaitForOtherInstallation(result, dots));
    }
    // Both reboot codes count as success and only set RebootNeeded; any other non-zero code fails
    // the phase with its formatted text.
    const bool succeeded = result == 0 || result == msi::kErrorSuccessRebootRequired ||
                           result == msi::kErrorSuccessRebootInitiated;
    if (result == msi::kErrorSuccessRebootRequired || result == msi::kErrorSuccessRebootInitiated) {
      state.RebootNeeded = true;
    } else if (result != 0) {
      state.InstallerFailed = true;
      state.ErrorText = FormatInstallerError(result);
    }
    // The product's pins after a change that installed it, the old ones back after a failed
    // removal.
    if (input.Road != TMsiRoad::Remove && succeeded) RunPinStep(true, engine::PinRequests);
    if (input.Road == TMsiRoad::Remove && !succeeded) RunPinStep(true, engine::PreviousPinRequests);
    // The handler and logging are detached even when no log was enabled.
    msi::MsiSetExternalUI(nullptr, 0, nullptr);
    msi::MsiEnableLog(0, "", 0);
  }
}

}  // namespace qov::actions
