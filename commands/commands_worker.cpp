// The worker commands: "Run Program", "Run Program As", "Run Light Mode Setup", "Extract 7Zip
// Archive" and "Find All Files" hand their job to a thread and wait for it on the main thread,
// pumping and polling the user's cancel, then store the outcome in a script variable.
//
// On a cancel the worker is asked to stop and its watchdog is armed (worker_watch.h).

#include "commands/commands_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "actions/launch/uRunApp.h"
#include "actions/media/SevenZipWrap.h"
#include "actions/media/find_files.h"
#include "actions/media/media_workers.h"
#include "commands/builtin_commands.h"
#include "commands/media_acquisition.h"
#include "commands/plugin_call.h"
#include "commands/system_settings.h"
#include "commands/worker_thread.h"
#include "engine/messages/engine_messages.h"
#include "engine/script/command_spec.h"
#include "engine/script/control_flow.h"
#include "engine/script/engine_globals.h"
#include "engine/script/main_thread_queue.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/native_road.h"
#include "engine/script/progress_report.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/runtime_system.h"
#include "engine/script/script_globals.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/system_helpers.h"
#include "engine/script/worker_watch.h"
#include "engine/script/wow64_views.h"
#include "engine/services/file_utils.h"
#include "engine/tracelog/tracelog.h"
#include "engine/ui/ui_port.h"
#include "engine/vars/hash_table.h"
#include "platform/core/win_error_text.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/process/launcher.h"
#include "platform/profile/os_profile.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

constexpr std::int32_t kCancelledExitCode = -314;
constexpr std::string_view kPluginMissingText =
    "Unable to load plug-in library. Please rebuild your project and make sure all required "
    "plug-ins are installed.";
constexpr std::string_view kRedirectedPluginName = "dURADara.dll";
constexpr std::string_view kPluginFailureOrigin = "Plug-In Failure";
constexpr std::string_view kSucceededText = "SUCCESS";
constexpr std::string_view kPluginBoundName = "TAVO_PLUGIN_TIMEOUT";
constexpr std::int32_t kDefaultPluginBoundSeconds = 300;

struct TFrame {
  std::string_view CancelOrigin;
  TWorkerKind Kind = TWorkerKind::RunApp;
  bool ShowScriptProgress = false;
  std::function<void()> OnCancel;  // the member's own step at the cancel
  // Where nobody can cancel, the time a worker may be silent: then it is told to stop, and
  // abandoned one watchdog interval later. Zero: watched only after a cancel.
  std::chrono::milliseconds WatchFromStart{0};
  std::function<void()> EndChildProcesses{};  // what the watchdog ends with the worker
};

bool Cancelled() { return IsTrueText(GetScriptVariable("TAVO_IsCancelled")); }

// How long a plug-in may work without a progress report where nobody can cancel it; a value
// that is not a positive number of seconds gives the default.
std::chrono::seconds PluginBound() {
  const std::optional<std::int32_t> seconds = ParseScriptInt32(GetScriptVariable(kPluginBoundName));
  return std::chrono::seconds(seconds && *seconds > 0 ? *seconds : kDefaultPluginBoundSeconds);
}

std::int64_t ProgressPosition() {
  const std::string text = GetScriptVariable("PROGRESS");
  const std::optional<std::int64_t> value = ParseScriptInt64(text);
  if (!value) throw EConvertError(NotAnIntegerText(text));
  return *value;
}

void CopyHeartbeat() {
  SetScriptVariable("TAVO_LastActiveTick", GetScriptVariable("TAVO_LastDelegateTick"),
                    "TAVO_LastActiveTick");
}

// Runs the worker and waits for it; then the cancel convention. False when the run ends.
bool RunWorkerFrame(TScriptRun& run, const std::shared_ptr<TWorker>& worker, const TFrame& frame) {
  WorkerBusy = true;
  worker->Start();
  if (frame.WatchFromStart.count() > 0) {
    CopyHeartbeat();
    ArmWatchdog(frame.Kind,
                {worker->DoneFlag(), frame.EndChildProcesses, [worker] { worker->Terminate(); }},
                frame.WatchFromStart);
  }
  bool armed = false;
  while (!worker->Done()) {
    if (frame.ShowScriptProgress)
      ReportProgress(GetScriptVariable("PROGRESSTEXT"), ProgressPosition(), 100, 0);
    // In silent mode the wait returns when the worker is done, or at once at a new cancel.
    WaitForWorker([&] { return worker->Done() || (!armed && Cancelled()); });
    if (!armed && Cancelled()) {
      if (frame.OnCancel) frame.OnCancel();
      worker->Terminate();
      // Started programs keep running (only the wait for them ends), unless the frame names
      // what ends them.
      ArmWatchdog(frame.Kind, {worker->DoneFlag(), frame.EndChildProcesses});
      armed = true;
    }
  }
  DisarmWatchdog(frame.Kind);
  if (Cancelled()) {
    if (!IsTrueText(GetScriptVariable("ABORTEDONERROR")) && !SilentMode.load()) {
      CurrentUi().MessageBox(GetWizardCaption(), EngineMessages(kMsgSetupCancelled),
                             kMbOk | kMbIconError);
    }
    if (IsTrueText(GetScriptVariable("ABORTONERROR"))) {
      RunNativeRollback();
      run.EndRequested = true;
      return false;
    }
    SetScriptVariableChecked("ABORTEDONERROR", "TRUE", frame.CancelOrigin);
  }
  WorkerBusy = false;
  return true;
}

// What a program worker hands back.
struct TLaunchOutcome {
  std::atomic<std::int32_t> ExitCode{0};
};

// "Run Program" and "Run Light Mode Setup": the program through the shell on a TRunApp worker,
// in its own folder. Its exit code (-314 when a cancel gave up the wait); nullopt when the
// cancel ended the run.
// `afterEnd` is taken once the program has ended, also when that is after the wait.
std::optional<std::int32_t> RunThroughShell(TScriptRun& run, const std::string& program,
                                            const std::string& parameters, bool shown, bool wait,
                                            std::string_view cancelOrigin,
                                            std::vector<platform::FileStep> afterEnd = {}) {
  auto outcome = std::make_shared<TLaunchOutcome>();
  auto worker = std::make_shared<TWorker>([=](TWorker& self) {
    TFsRedirectionOff threadRedirection(true);
    const std::int32_t code = actions::ShellExecuteAndWait(
        program, parameters, ExtractFilePath(program), shown, wait,
        [&self] { return self.Terminated(); }, afterEnd);
    // A wait given up at the cancel leaves the cancel's code in place.
    if (!self.Terminated()) outcome->ExitCode = code;
  });
  if (!RunWorkerFrame(run, worker,
                      {.CancelOrigin = cancelOrigin,
                       .Kind = TWorkerKind::RunApp,
                       .ShowScriptProgress = true,
                       .OnCancel = [outcome] { outcome->ExitCode = kCancelledExitCode; }})) {
    return std::nullopt;
  }
  return outcome->ExitCode.load();
}

void DoRunProgram(TCommandContext& context) {
  TFsRedirectionOff redirection(false);
  const std::string program = context.Normalized(1);
  const bool hidden = context.Flag(2);
  const std::string parameters = context.Normalized(3);
  const bool wait = context.Flag(4);
  std::optional<std::int32_t> code;
  {
    TCurrentFolderScope folder(ExtractFilePath(program));
    code = RunThroughShell(context.Flow(), program, parameters, !hidden, wait,
                           "Cancel at Run-Program Time");
  }
  if (!code) return;
  if (*code == actions::kLaunchShellFailed) {
    // -1 alone does not say that the program never started, nor why.
    std::filesystem::path host;
    const platform::WinError why = platform::ResolveProgram(program, host);
    std::string text = "\"" + std::string(context.Command()) + "\" could not start " + program;
    if (why != platform::kErrorSuccess) text += ": " + platform::SystemErrorMessage(why);
    WriteTraceDetail(2, "Error: " + text);
    SetScriptVariable("LASTERROR", text, context.Origin());
  }
  if (!context.Param(5).empty()) context.StoreResult(context.Param(5), std::to_string(*code));
}

// The light-mode program is built beside its data file: the running program's own image
// (without its appended script) followed by the data file, which is kept aside as ".nox".
constexpr std::string_view kLightBuildSuffix = ".to";
constexpr std::string_view kLightKeptSuffix = ".nox";

// Writes the program as a new file (an old one of that name removed first, never written
// through a link). False when any step failed; nothing is left changed then.
bool BuildLightModeSetup(const std::string& dataFile) {
  std::string program;
  ParamStrSafe(0, program);
  std::filesystem::path self, data, built, kept;
  if (platform::ToHostPath(program, self) != platform::kErrorSuccess ||
      platform::ToHostPath(dataFile, data) != platform::kErrorSuccess ||
      platform::ToHostPath(dataFile + std::string(kLightBuildSuffix), built) !=
          platform::kErrorSuccess ||
      platform::ToHostPath(dataFile + std::string(kLightKeptSuffix), kept) !=
          platform::kErrorSuccess) {
    return false;
  }
  const std::uint64_t imageEnd = GetImageEnd(self.string());
  std::error_code error;
  if (imageEnd == 0 || !std::filesystem::is_regular_file(data, error)) return false;
  std::string image(imageEnd, '\0');
  std::string content;
  {
    std::ifstream in(self, std::ios::binary);
    if (!in.read(image.data(), static_cast<std::streamsize>(imageEnd))) return false;
    std::ifstream dataIn(data, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(dataIn), {});
    if (dataIn.bad()) return false;
  }
  std::filesystem::remove(built, error);
  const int fd = ::open(built.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (fd < 0) return false;
  const auto writeAll = [fd](const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) return false;
      done += static_cast<std::size_t>(wrote);
    }
    return true;
  };
  const bool written = writeAll(image) && writeAll(content);
  if (::close(fd) != 0 || !written || std::filesystem::exists(kept, error)) {
    std::filesystem::remove(built, error);
    return false;
  }
  std::filesystem::rename(data, kept, error);
  if (error) {
    std::filesystem::remove(built, error);
    return false;
  }
  std::filesystem::rename(built, data, error);
  if (error) {
    // The data file goes back under its own name.
    std::error_code ignored;
    std::filesystem::rename(kept, data, ignored);
    std::filesystem::remove(built, ignored);
    return false;
  }
  return true;
}

void DoRunLightModeSetup(TCommandContext& context) {
  const std::string dataFile = context.Normalized(1);
  const std::string parameters = context.Normalized(3);
  const bool wait = context.Flag(4);
  if (!BuildLightModeSetup(dataFile)) {
    if (!context.Param(2).empty()) context.StoreResult(context.Param(2), "-1");
    return;
  }
  // The built program loads qov.lib from its own folder. Beside the running program the
  // library is already there, and it is the program's own: it is neither copied nor deleted.
  const std::string folder = ExtractFilePath(dataFile);
  const std::string library = ProgramFolder + std::string(actions::kArchiveLibraryName);
  // Elsewhere ours replaces whatever is there (an older one would not serve the built program);
  // that one is kept aside under a free name and comes back once the program has ended.
  std::filesystem::path copiedLibrary, keptLibrary;
  if (!platform::EqualsTextIgnoringCase(folder, ProgramFolder)) {
    const std::string target = folder + std::string(actions::kArchiveLibraryName);
    std::filesystem::path host;
    std::error_code error;
    if (platform::ToHostPath(target, host) == platform::kErrorSuccess) {
      if (std::filesystem::exists(std::filesystem::symlink_status(host, error))) {
        for (int n = 0; keptLibrary.empty() && n < 1000; ++n) {
          std::filesystem::path free = host;
          free += ".kept." + std::to_string(n);
          if (!std::filesystem::exists(std::filesystem::symlink_status(free, error))) {
            keptLibrary = free;
          }
        }
        std::filesystem::rename(host, keptLibrary, error);
        if (error) keptLibrary.clear();
      }
      if ((keptLibrary.empty() && std::filesystem::exists(host, error)) ||
          platform::CopyFile(library, target, true) != platform::kErrorSuccess) {
        if (!keptLibrary.empty()) std::filesystem::rename(keptLibrary, host, error);
        keptLibrary.clear();
      } else {
        copiedLibrary = host;
      }
    }
  }
  // Once the program has ended (also after a wait given up or not made, and when a cancel
  // ends the run), the built program and the copy of the library go, and the data file and the
  // library kept aside get their names back; while it runs, it still reads both.
  std::vector<platform::FileStep> tidy;
  if (!copiedLibrary.empty()) tidy.push_back({platform::FileStep::Kind::Delete, copiedLibrary, {}});
  if (!keptLibrary.empty()) {
    tidy.push_back({platform::FileStep::Kind::RenameNoReplace, keptLibrary, copiedLibrary});
  }
  std::filesystem::path data, kept;
  if (platform::ToHostPath(dataFile, data) == platform::kErrorSuccess &&
      platform::ToHostPath(dataFile + std::string(kLightKeptSuffix), kept) ==
          platform::kErrorSuccess) {
    tidy.push_back({platform::FileStep::Kind::Delete, data, {}});
    tidy.push_back({platform::FileStep::Kind::RenameNoReplace, kept, data});
  }
  TFsRedirectionOff redirection(false);
  const std::optional<std::int32_t> code = RunThroughShell(
      context.Flow(), dataFile, parameters, true, wait, "Cancel at Light-Mode Time", tidy);
  if (!code) return;
  if (!context.Param(2).empty()) context.StoreResult(context.Param(2), std::to_string(*code));
}

void DoRunProgramAs(TCommandContext& context) {
  TFsRedirectionOff redirection(false);
  const std::string program = context.Normalized(1);
  const std::string folder = context.Normalized(2);
  const std::string parameters = context.Normalized(3);
  const std::optional<std::int32_t> showMode = ParseScriptInt32(context.Param(4));
  if (!showMode) throw EConvertError(NotAnIntegerText(context.Param(4)));
  const std::string user = context.Normalized(5);
  const std::string password = context.Normalized(6);
  const std::string domain = context.Normalized(7);
  const bool wait = context.Flag(9);
  const std::string environment = context.Normalized(10);
  auto outcome = std::make_shared<TLaunchOutcome>();
  bool goesOn = true;
  {
    TCurrentFolderScope current(folder);
    auto worker = std::make_shared<TWorker>([=, mode = *showMode](TWorker& self) {
      TFsRedirectionOff threadRedirection(true);
      const std::string commandLine = "\"" + program + "\" " + parameters;
      const auto abandoned = [&self] { return self.Terminated(); };
      const std::int32_t code =
          user == actions::kNonElevatedUser
              ? actions::RunNonElevated(commandLine, environment, wait, mode, abandoned)
              : actions::RunProgram(domain, user, password, commandLine, environment, wait, mode,
                                    abandoned);
      if (!self.Terminated()) outcome->ExitCode = code;
    });
    goesOn = RunWorkerFrame(context.Flow(), worker,
                            {.CancelOrigin = "Cancel at Run-As Time",
                             .Kind = TWorkerKind::RunAs,
                             .ShowScriptProgress = true,
                             .OnCancel = [outcome] { outcome->ExitCode = kCancelledExitCode; }});
  }
  if (!goesOn) return;
  if (!context.Param(8).empty())
    context.StoreResult(context.Param(8), std::to_string(outcome->ExitCode));
}

struct TExtractOutcome {
  bool Succeeded = false;
  std::string Error;
};

void DoExtract7ZipArchive(TCommandContext& context) {
  TFsRedirectionOff redirection(false);
  const std::string archive = context.Normalized(1);
  const std::string destination = context.Normalized(2);
  const std::string password = context.Expanded(4);
  const bool ignoreErrors = context.Flag(5);
  const bool overwrite = context.Flag(6);
  auto outcome = std::make_shared<TExtractOutcome>();
  const std::string percentComplete = EngineMessages(kMsgPercentComplete);
  auto worker = std::make_shared<TWorker>([=](TWorker& self) {
    TFsRedirectionOff threadRedirection(true);
    std::filesystem::path hostArchive, hostFolder;
    if (platform::ToHostPath(archive, hostArchive) != platform::kErrorSuccess ||
        platform::ToHostPath(destination, hostFolder) != platform::kErrorSuccess) {
      outcome->Error = std::string(actions::kArchiveNotFoundText);
      return;
    }
    std::error_code ec;
    std::filesystem::create_directories(hostFolder, ec);
    outcome->Succeeded = actions::ExtractArchiveFiles(
        hostArchive.string(), password, hostFolder.string(), overwrite, ignoreErrors,
        outcome->Error, nullptr,
        [&self, &percentComplete](const std::string& name, std::int64_t done, std::int64_t total) {
          const int percent = actions::MediaPercent(done, total);
          ReportProgress(name + ", " + std::to_string(percent) + percentComplete, percent, 100, 0);
          return !self.Terminated();
        });
  });
  const auto cancel = [] { CopyHeartbeat(); };
  if (!RunWorkerFrame(context.Flow(), worker,
                      {.CancelOrigin = "Cancel at Extract-7Zip Time",
                       .Kind = TWorkerKind::DirectExtract,
                       .OnCancel = cancel}))
    return;
  if (context.Param(3).empty()) return;
  // An abandoned extraction neither succeeded nor left an error text.
  if (worker->Abandoned()) {
    context.StoreResult(context.Param(3), "");
    return;
  }
  context.StoreResult(context.Param(3),
                      outcome->Succeeded ? std::string(kSucceededText) : outcome->Error);
}

void DoFindAllFiles(TCommandContext& context) {
  const std::string path = context.Normalized(1);
  const bool recurse = context.Flag(2);
  const bool includeFolders = context.Flag(3);
  auto found = std::make_shared<std::vector<std::string>>();
  auto worker = std::make_shared<TWorker>([=](TWorker& self) {
    TFsRedirectionOff threadRedirection(true);
    int tick = 0;
    actions::TFindFilesEvents events;
    events.FolderEntered = [&tick] {
      tick = (tick + 1) % 101;
      ReportProgress(kProgressKeepText, tick, 100, 0);
    };
    events.FileFound = [](const std::string& file) { ReportProgress(file, -1, 100, 0); };
    events.Stop = [&self] { return self.Terminated(); };
    *found = actions::FindFilesCancellable(path, recurse, includeFolders, events);
  });
  if (!RunWorkerFrame(context.Flow(), worker,
                      {.CancelOrigin = "Cancel at Find-Files Time",
                       .Kind = TWorkerKind::FindAllFiles,
                       .OnCancel = [] { CopyHeartbeat(); }}))
    return;
  // An abandoned search may still write its list: it is not read.
  const std::vector<std::string> none;
  std::string_view name = context.Param(4);
  if (name.size() >= 2 && name.front() == '$' && name.back() == '$')
    name = name.substr(1, name.size() - 2);
  context.StoreResult(name, JoinFoundPaths(worker->Abandoned() ? none : *found));
}

constexpr TParamSpec kOptionalResult{"result", kParamOptionalResult};

const TCommandSpec kWorkerCommands[] = {
    {.Name = "Run Program",
     .Params = {{"program", kParamPath},
                {"hidden", kParamFlag},
                {"parameters", kParamText},
                {"wait", kParamFlag},
                kOptionalResult},
     .Run = DoRunProgram,
     .Traits = kCommandControlFlow},
    {.Name = "Run Program As",
     .Params = {{"program", kParamPath},
                {"folder", kParamPath},
                {"parameters", kParamText},
                {"show mode", kParamNumber},
                {"user", kParamText},
                {"password", kParamText},
                {"domain", kParamText},
                kOptionalResult,
                {"wait", kParamFlag},
                {"environment", kParamText}},
     .Run = DoRunProgramAs,
     .Traits = kCommandControlFlow},
    {.Name = "Run Light Mode Setup",
     .Params = {{"data file", kParamPath},
                kOptionalResult,
                {"parameters", kParamText},
                {"wait", kParamFlag}},
     .Run = DoRunLightModeSetup,
     .Traits = kCommandControlFlow},
    {.Name = "Extract 7Zip Archive",
     .Params = {{"archive", kParamPath},
                {"folder", kParamPath},
                kOptionalResult,
                {"password", kParamText},
                {"ignore errors", kParamFlag},
                {"overwrite", kParamFlag}},
     .Run = DoExtract7ZipArchive,
     .Traits = kCommandControlFlow},
    {.Name = "Find All Files",
     .Params = {{"path and mask", kParamPath},
                {"recurse", kParamFlag},
                {"include folders", kParamFlag},
                {"result", kParamDefines, kParamDollarForm}},
     .Run = DoFindAllFiles,
     .Traits = kCommandControlFlow},
};

}  // namespace

std::string JoinFoundPaths(const std::vector<std::string>& paths) {
  if (paths.size() == 1 && paths[0].empty()) return "\"\"";
  std::string joined;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) joined += '|';
    const std::string& item = paths[i];
    bool quote = false;
    for (const char c : item) {
      if (static_cast<unsigned char>(c) <= 32 || c == '"' || c == '|') quote = true;
    }
    if (!quote) {
      joined += item;
      continue;
    }
    joined += '"';
    for (const char c : item) {
      if (c == '"') joined += '"';
      joined += c;
    }
    joined += '"';
  }
  return joined;
}

std::span<const TCommandSpec> WorkerCommands() { return kWorkerCommands; }

void RunPluginStatement(TScriptRun& run, const TStatementView& statement) {
  if (!AcquireMediaOfStatement(run, statement.Index)) return;
  const std::size_t index = static_cast<std::size_t>(statement.Index);
  const std::string_view media =
      index < ScriptStatementMedia.Count() ? ScriptStatementMedia[index] : std::string_view();
  const std::string library =
      media.empty() ? SupportFolder + ExtractFileName(std::string(statement.Param(2)))
                    : MediaSourceFolder + std::string(media) + std::string(statement.Param(2));
  std::filesystem::path host;
  std::error_code ec;
  if (platform::ToHostPath(library, host) != platform::kErrorSuccess ||
      !std::filesystem::is_regular_file(host, ec)) {
    WriteTraceDetail(3, "The plug-in library " + library + " of \"" +
                            std::string(statement.Command) + "\" is missing: skipped");
    if (!SilentMode.load()) {
      CurrentUi().MessageBox(GetWizardCaption(),
                             std::string(kPluginMissingText) + "\r\n\r\nAction skipped",
                             kMbOk | kMbIconError);
    }
    return;
  }
  const std::string variables = SaveVariables();
  const std::string parameter(statement.Param(1));
  const std::intptr_t owner = static_cast<std::intptr_t>(ActiveDialogHandle);
  auto result = std::make_shared<std::string>();
  // One old plug-in must see the redirected system folder from Windows 7 on; before it, its call
  // runs with redirection off on its own thread as well.
  const platform::OsProfile os = platform::CurrentOsProfile(platform::MachineRegistry(),
                                                            platform::Prefix::Current().UserName());
  const bool redirectedPlugin =
      platform::AsciiEqualsIgnoringCase(ExtractFileName(library), kRedirectedPluginName);
  const bool windows7OrLater = WindowsAtLeast(os, 6, 1);
  const bool keepRedirection = redirectedPlugin && windows7OrLater;
  const bool threadRedirectionOff = redirectedPlugin && !windows7OrLater;
  auto failure = std::make_shared<std::string>();
  auto process = std::make_shared<TPluginProcess>();
  auto worker = std::make_shared<TWorker>([=](TWorker& self) {
    std::optional<TFsRedirectionOff> threadRedirection;
    if (threadRedirectionOff) threadRedirection.emplace(true);
    std::string text;
    const auto progress = [&self](std::int32_t position, std::string_view report) {
      ReportProgress(report, position, 100, 1);
      return !self.Terminated();
    };
    const std::int32_t length = CallRunTimeExecute(owner, host.string(), variables, parameter,
                                                   progress, text, process.get(), failure.get());
    // A plug-in that failed hands back the variables as they were; one whose process died
    // hands back nothing, which fails the statement.
    if (!failure->empty()) {
      text.clear();
    } else if (length == -1) {
      text = variables;
    }
    *result = std::move(text);
  });
  // A user who can cancel decides how long a plug-in may work; where nobody can, it is bounded.
  const bool userCanCancel = !NobodyToAsk() && CurrentUi().PageOffersCancel();
  const std::chrono::seconds bound = PluginBound();
  {
    std::optional<TFsRedirectionOff> redirection;
    if (!keepRedirection) redirection.emplace(false);
    if (!RunWorkerFrame(run, worker,
                        {.CancelOrigin = "Cancel at Plug-In Time",
                         .Kind = TWorkerKind::Plugin,
                         .OnCancel = [] { CopyHeartbeat(); },
                         .WatchFromStart = userCanCancel ? std::chrono::seconds(0) : bound,
                         .EndChildProcesses = [process] { process->Kill(); }}))
      return;
  }
  const bool abandoned = worker->Abandoned();
  const std::string text = abandoned ? std::string() : *result;
  // The watchdog may end the process before it abandons the worker: either way it says which
  // bound ended the plug-in.
  const std::string endedBy =
      Cancelled() ? "was ended by the watchdog after the cancel"
                  : "was ended by the watchdog after " + std::to_string(bound.count()) +
                        " s without progress (" + std::string(kPluginBoundName) + ")";
  if (const std::string why = abandoned || process->Killed() ? endedBy : *failure; !why.empty()) {
    WriteTraceDetail(3, "The plug-in library " + library + " of \"" +
                            std::string(statement.Command) + "\" " + why);
    if (!IsTrueText(GetScriptVariable("ABORTONERROR")))
      SetScriptVariableChecked("ABORTEDONERROR", "TRUE", kPluginFailureOrigin);
  }
  if (text.empty()) {
    if (IsTrueText(GetScriptVariable("ABORTONERROR")))
      throw std::runtime_error(EngineMessages(kMsgGeneralSetupFailure));
    return;
  }
  LoadVariables(text);
}

}  // namespace qov::engine
