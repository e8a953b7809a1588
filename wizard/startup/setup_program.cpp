#include "wizard/startup/setup_program.h"

#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "actions/media/SevenZipWrap.h"
#include "actions/msi/msi_phase.h"
#include "actions/native/native_parameters.h"
#include "commands/builtin_commands.h"
#include "engine/script/engine_globals.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_system.h"
#include "engine/services/file_utils.h"
#include "engine/services/utility.h"
#include "engine/tracelog/tracelog.h"
#include "platform/core/display_probe.h"
#include "platform/core/heap_prefault.h"
#include "platform/core/local_time_zone.h"
#include "platform/prefix/prefix.h"
#include "platform/restart/restart.h"
#include "wizard/startup/command_line.h"
#include "wizard/startup/qovstub.h"

namespace qov::wizard {

namespace {

// The heap mapped at start-up, in bytes.
constexpr std::size_t kStartupHeap = 4 << 20;

constexpr const char* kNoDisplay =
    "qovstub: no display to show the setup on (DISPLAY and WAYLAND_DISPLAY name none that can be "
    "opened), and nobody to answer its pages; run it silently with /s";

// A run that shows pages needs someone to answer them. Without a display, and without a platform
// the caller chose, it ends before anything is installed instead of answering for the user.
bool RefuseRunWithoutUser(const std::vector<std::string>& params) {
  const TCommandLine commandLine = ParseCommandLine(params);
  if (commandLine.SilentMode || CanOpenWindows()) return false;
  std::cerr << kNoDisplay << "\n";
  engine::SetLogFileName(commandLine.LogFileName);
  engine::WriteTraceLog(kNoDisplay);
  engine::WriteTraceExitCode(kExitRuntimeError);
  return true;
}

// A run that ends before the main block names its trace log still writes it where /l= says, so
// that the caller finds why in it. A name the machine cannot map loses the lines.
void NameTraceLogFromCommandLine(const std::vector<std::string>& params) {
  if (!engine::LogFileName().empty()) return;
  try {
    engine::SetLogFileName(ParseCommandLine(params).LogFileName);
  } catch (const std::exception&) {
  }
}

}  // namespace

bool HasDisplay() {
  // Probed once: whether the run is refused and which platform its windows take must rest on one
  // answer, and an X server may refuse a connection while it resets after its last client left.
  static const bool opens = platform::DisplayCanBeOpened();
  return opens;
}

bool CanOpenWindows() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return (platform != nullptr && *platform != '\0') || HasDisplay();
}

void PrepareWindowEnvironment() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if ((platform == nullptr || *platform == '\0') && !HasDisplay()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  std::setlocale(LC_ALL, "");
}

int RunSetupProgramWith(int argc, char** argv, const TOpenWindows& openWindows) {
  // Asking for help must not change the machine: nothing below runs, not even the prefix's
  // first lay-out.
  if (argc > 1 && AsksForHelp(std::vector<std::string>(argv + 1, argv + argc))) {
    std::cout << SetupProgramUsage(std::filesystem::path(argv[0]).filename().string());
    return 0;
  }
  // Before anything changes folder: the run and the programs it starts share one machine.
  platform::AnchorPrefixEnvironment();
  platform::ReadLocalTimeZoneOnce();
  // Qt, the machine's registry and the support folder take a few megabytes before the script is
  // read (platform/core/heap_prefault.h).
  platform::PrefaultHeap(kStartupHeap);
  // A command table with a name in two rows stops the program here, before anything runs.
  engine::UseCommands(engine::BuiltInCommandSet());

  const std::vector<std::string> params(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The program imports the archive library by name: without it, it does not start at all.
  const std::string libraryError = actions::LoadArchiveLibrary();
  if (!libraryError.empty()) {
    const std::string line = "qovstub: " + libraryError;
    std::cerr << line << "\n";
    NameTraceLogFromCommandLine(params);
    engine::WriteTraceLog(line);
    engine::WriteTraceExitCode(kExitLibraryMissing);
    return kExitLibraryMissing;
  }
  if (RefuseRunWithoutUser(params)) return kExitRuntimeError;

  // The wizard's windows are Qt's; a silent run without a display builds them on the offscreen
  // platform if it needs them.
  PrepareWindowEnvironment();
  const std::shared_ptr<void> windows = openWindows(argc > 0 ? argv[0] : "qovstub");
  // The machine never restarts the host: a restart request is recorded for tools/qovboot.
  engine::SetExitWindowsHandler([](std::uint32_t flags) {
    std::string program;
    engine::ParamStrSafe(0, program);
    return platform::RequestRestart(flags, program) == platform::kErrorSuccess;
  });

  int exitCode = 0;
  try {
    engine::InitUtilityUnit();
    engine::InitFileUtilityUnit();
    actions::InstallNativeEngine();
    actions::InstallInstallerRoad();
    TStartupContext context;
    engine::ParamStrSafe(0, context.ProgramPath);
    std::vector<std::string> args(argv, argv + argc);
    context.CommandLine = JoinCommandLine(args);
    context.Params.assign(args.begin() + (args.empty() ? 0 : 1), args.end());
    exitCode = RunMainBlock(context);
  } catch (const std::exception& e) {
    if (!engine::SilentMode) std::cerr << "qovstub: " << e.what() << "\n";
    engine::NoteFailureReason(e.what());
    exitCode = kExitUnhandledError;
    // The error may come before the main block read /l= (a prefix it cannot lay out).
    if (engine::LogFileName().empty()) {
      NameTraceLogFromCommandLine(params);
      if (!engine::SilentMode) engine::WriteTraceLog("qovstub: " + std::string(e.what()));
    }
  }
  // The shell sees only the low 8 bits; the trace log keeps the whole code.
  engine::EndShownRun(exitCode);
  return exitCode;
}

}  // namespace qov::wizard
