#include "wizard/startup/qovstub.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions/media/SevenZipWrap.h"
#include "engine/messages/engine_messages.h"
#include "engine/messages/language_data.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/script_globals.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/statement_view.h"
#include "engine/services/file_utils.h"
#include "engine/tracelog/tracelog.h"
#include "engine/ui/ui_port.h"
#include "platform/core/heap_prefault.h"
#include "platform/core/process_tag.h"
#include "platform/core/win_error_text.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/files/temp_folder.h"
#include "platform/image/appended_data.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "wizard/startup/command_line.h"

namespace qov::wizard {
namespace {

namespace fs = std::filesystem;
using namespace qov::engine;

constexpr std::string_view kHostAppKey = "Applications\\";
constexpr std::string_view kHostAppValue = "IsHostApp";
constexpr std::string_view kCompatibilityAssistantKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
    "Assistant\\Persisted";
constexpr std::uint32_t kCompatibilityAssistantFlag = 32;
constexpr std::string_view kSplashPicture = "setup.bmp";
constexpr std::string_view kLogoFile = "sorvanta.png";
// The heap mapped before the script's lists are built (platform/core/heap_prefault.h), in bytes.
constexpr std::size_t kPrefaultBase = 2 << 20;
constexpr std::size_t kPrefaultPerScriptByte = 6;
constexpr std::size_t kPrefaultLimit = 256 << 20;

fs::path HostPath(std::string_view windowsPath) {
  fs::path host;
  if (platform::ToHostPath(windowsPath, host) != platform::kErrorSuccess) {
    throw std::runtime_error("Invalid path \"" + std::string(windowsPath) + "\"");
  }
  return host;
}

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string FileNameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Registry flags of the emulated Windows version; every error is ignored.
void FixUpOperatingSystem(const std::string& programPath) {
  try {
    platform::Registry& registry = platform::MachineRegistry();
    const platform::OsProfile profile =
        platform::CurrentOsProfile(registry, platform::Prefix::Current().UserName());
    const bool windows7OrLater =
        profile.majorVersion > 6 || (profile.majorVersion == 6 && profile.minorVersion != 0);
    // Written again at every start: a crash of the machine that loses it loses nothing.
    const platform::RegistryBatch batch(registry, platform::RegCommit::RebuiltIfLost);
    if (windows7OrLater) {
      registry.CreateKeyAndSetValue(platform::RegRoot::ClassesRoot,
                                    std::string(kHostAppKey) + FileNameOf(programPath),
                                    kHostAppValue, platform::RegValue::String(""));
    }
    if (profile.majorVersion == 6 && profile.minorVersion == 0) {
      registry.CreateKeyAndSetValue(platform::RegRoot::CurrentUser, kCompatibilityAssistantKey,
                                    programPath,
                                    platform::RegValue::Dword(kCompatibilityAssistantFlag));
    }
  } catch (...) {
  }
}

// The language file behind qov.lib, read from memory: a copy through a fixed name in TEMP could
// be another setup's, started at the same moment. Without appended data the English texts stay.
void LoadLanguageFromLibrary() {
  const std::optional<std::string> data = ReadLanguageData(HostPath(ProgramFolder + "qov.lib"));
  if (!data || data->empty()) return;
  LoadLanguageText(*data, GetLocaleLanguageId(true, false));
}

void CopyBesideProgram(std::string_view extension) {
  const std::string name = ProgramBaseName + std::string(extension);
  const std::string target = SupportFolder + name;
  // Only a regular file (or a link to one): a FIFO would hang the setup, a device such as
  // /dev/zero would fill the disk.
  std::filesystem::path source;
  std::error_code error;
  if (platform::ToHostPath(ProgramFolder + name, source) != platform::kErrorSuccess ||
      !fs::is_regular_file(source, error)) {
    return;
  }
  if (const platform::WinError copied = platform::CopyFile(ProgramFolder + name, target, false);
      copied != platform::kErrorSuccess) {
    WriteTraceDetail(3, "Cannot copy " + name +
                            " into the support folder: " + platform::SystemErrorMessage(copied));
    return;
  }
  platform::SetFileAttributes(target, platform::kFileAttributeNormal);
}

void ShowError(std::string_view text, MessageBoxOwner owner) {
  // A silent run shows nothing, but its caller still needs to learn why it failed.
  if (SilentMode) {
    WriteTraceDetail(1, "Error " + std::string(text));
    NoteFailureReason(text);
    return;
  }
  CurrentUi().MessageBox(GetWizardCaption(), text, kMbOk | kMbIconError, owner);
}

// A run holds a lock on its support folder for as long as it lives; the kernel drops it however
// the process ends, so a support folder whose lock can be taken is a dead run's.
struct TFolderLock {
  std::string Folder;
  int Fd;
};
std::vector<TFolderLock>& HeldFolderLocks() {
  static std::vector<TFolderLock> locks;
  return locks;
}

// A support folder is made under this prefix and locked before it gets its "qov" + N name.
constexpr std::string_view kStagingPrefix = "qov.new.";

bool IsSupportFolderName(std::string_view name) {
  if (name.starts_with(kStagingPrefix)) return true;
  if (name.size() < 4 || !platform::AsciiEqualsIgnoringCase(name.substr(0, 3), "qov")) return false;
  return name.substr(3).find_first_not_of("0123456789") == std::string_view::npos;
}

// The folder's lock, taken; -1 when another process holds it or the folder cannot be opened.
int TryLockFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the folder carries a support folder's mark: a plain file (never a link) whose text is
// the tag of the process that made it.
bool HasSupportFolderMark(const fs::path& folder) {
  const int fd = ::open((folder / kSupportFolderMark).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char text[64];
  const ssize_t size = ::read(fd, text, sizeof text);
  ::close(fd);
  return size > 0 && std::string_view(text, static_cast<std::size_t>(size)).starts_with("qovstub ");
}

bool WriteSupportFolderMark(const fs::path& folder) {
  const int fd = ::open((folder / kSupportFolderMark).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const std::string text = "qovstub " + platform::OwnProcessTag() + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Removes the support folders of runs that ended without removing theirs (killed ones). A folder
// of such a name that another program or the user made is theirs: without the mark it stays. A
// start-up killed before it marked its folder leaves it empty, which alone is removed.
void RemoveDeadSupportFolders(const fs::path& temp) {
  std::error_code ec;
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    const std::string name = it->path().filename().string();
    if (!it->is_directory(typeError) || it->is_symlink(typeError) || !IsSupportFolderName(name)) {
      continue;
    }
    const int fd = TryLockFolder(it->path());
    if (fd < 0) continue;
    std::error_code removeError;
    if (HasSupportFolderMark(it->path())) {
      fs::remove_all(it->path(), removeError);
    } else if (name.starts_with(kStagingPrefix)) {
      ::rmdir(it->path().c_str());
    }
    ::close(fd);
  }
}

void RemoveSupportFolder() {
  if (SupportFolder.empty() || !DirectoryExistsAnsi(SupportFolder)) return;
  RemoveFolderTree(SupportFolder);
  std::erase_if(HeldFolderLocks(), [](const TFolderLock& lock) {
    if (lock.Folder != SupportFolder) return false;
    ::close(lock.Fd);
    return true;
  });
}

// The enabled "Display Dialog" statements: each gets its hidden dialog, keyed by its index.
std::vector<int> DialogStatements(const TStatementList& list) {
  std::vector<int> statements;
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Command(i) == kCmdDisplayDialog && !list.IsDisabled(i)) statements.push_back(i);
  }
  return statements;
}

void PreloadDialogs(const TStatementList& list, const std::vector<int>& statements,
                    bool startupWindows) {
  UiPort& ui = CurrentUi();
  if (startupWindows) ui.SetStartupProgress(0, static_cast<int>(statements.size()), 1);
  ui.InitDialogs(SupportFolder);
  for (const int i : statements) {
    ui.LoadDialog(std::to_string(i), GetDialogFileName(list.GetCommandParameter(i, 1)));
    if (startupWindows) ui.StepStartupProgress();
  }
}

enum class Outcome { Ran, EarlyExit };

// Steps from the script copy to the freeing of the lists; errors propagate to the caller.
Outcome RunGuardedSteps(const TStartupContext& context, bool startupWindows) {
  const MessageBoxOwner owner =
      startupWindows ? MessageBoxOwner::StartupWindow : MessageBoxOwner::None;
  WriteTraceOpen(2, kTraceStubSize);
  const fs::path program = HostPath(context.ProgramPath);
  // Read where it lies in the program file: the lists below copy what they keep.
  std::optional<platform::TAppendedData> appended = platform::MapAppendedData(program);
  if (!appended) throw std::runtime_error("Cannot open file \"" + context.ProgramPath + "\"");
  // The script's lists (and its copy in UTF-8 where it is not ASCII), the dialogs and the checks
  // take a few times the script's size: mapped before they are built.
  if (const std::size_t size = appended->View().size(); size > 0) {
    platform::PrefaultHeap(
        std::min(kPrefaultBase + (kPrefaultPerScriptByte + 1) * size, kPrefaultLimit));
  }
  if (appended->View().empty()) {
    ShowError(kForInternalUseOnly, owner);
    ProcessExitCode = kExitNoScript;
    return Outcome::EarlyExit;
  }
  WriteTraceClose(2, kTraceStubSize);
  WriteTraceOpen(2, kTraceStubData);
  // The script is read where it was read from the program, never through a file in TEMP that
  // another setup started at the same moment could write.
  WriteTraceClose(2, kTraceStubData);
  WriteTraceOpen(2, kTraceGlobalLists);
  LoadScriptGlobals(appended->View());
  appended.reset();
  WriteTraceClose(2, kTraceGlobalLists);
  // Handed on to the run: where it found the statements' parameters for the preload is not
  // looked for again.
  TStatementList statements(ScriptCommands, ScriptHeaders, ScriptFlags, ScriptParameterPools);
  const std::vector<int> dialogs = DialogStatements(statements);
  if (!dialogs.empty()) CurrentUi().ExpectDialogs();
  WriteTraceOpen(2, kTraceExtractArchive);

  if (!FileExistsAnsi(ResourceArchivePath)) {
    ShowError(EngineMessages(kMsgSetupResourceNotFound), owner);
    ProcessExitCode = kExitResourceMissing;
    return Outcome::EarlyExit;
  }
  std::string errorText;
  if (!actions::ExtractArchiveFiles(HostPath(ResourceArchivePath).string(), "",
                                    HostPath(SupportFolder).string(), true, false, errorText)) {
    ShowError(EngineMessages(kMsgSetupResourceDecompressionFailure), owner);
    ProcessExitCode = kExitResourceDamaged;
    return Outcome::EarlyExit;
  }
  WriteTraceClose(2, kTraceExtractArchive);
  // The archive may carry its own logo.
  if (startupWindows) CurrentUi().ReloadStartupLogo(SupportFolder + std::string(kLogoFile));

  WriteTraceOpen(2, kTraceResourcePath);
  CopyBesideProgram(".msi");
  CopyBesideProgram(".msp");
  WriteTraceClose(2, kTraceResourcePath);
  DataFolder = ProgramFolder + "data\\";
  ProgramDataFolder = DataFolder;
  WriteTraceOpen(2, kTraceDialogs);
  PreloadDialogs(statements, dialogs, startupWindows);
  WriteTraceClose(2, kTraceDialogs);

  if (startupWindows) CurrentUi().HideStartupWindows();
  WriteTraceClose(1, kTraceSetupSplash);
  WriteTraceOpen(1, kTraceRunScript);
  RunScript(ScriptCommands, ScriptHeaders, ScriptFlags, SupportFolder + ProgramBaseName + ".msi",
            TStatementHook(), ScriptParameterPools, ScriptStatementMedia, std::move(statements));
  WriteTraceClose(1, kTraceRunScript);
  WriteTraceOpen(1, kTraceFree);
  ResetScriptGlobals();
  WriteTraceClose(1, kTraceFree);
  return Outcome::Ran;
}

}  // namespace

std::string CreateSupportFolder(std::string_view tempFolder) {
  const std::string base = AppendBackslash(tempFolder) + "qov";
  const fs::path temp = HostPath(tempFolder);
  RemoveDeadSupportFolders(temp);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Made and locked under a name of its own, then renamed: no run ever meets a support folder
    // that is not locked yet. Private to the user: libraries are written into it and loaded.
    const fs::path staging = temp / (std::string(kStagingPrefix) + std::to_string(random()));
    if (::mkdir(staging.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    const int fd = TryLockFolder(staging);
    if (fd < 0) {
      ::rmdir(staging.c_str());
      continue;  // another start-up took it for a dead run's and locked it first
    }
    if (!WriteSupportFolderMark(staging)) {
      ::close(fd);
      std::error_code ec;
      fs::remove_all(staging, ec);
      continue;  // removed by another start-up between the lock and the mark
    }
    for (unsigned n = 1;; ++n) {
      const std::string folder = base + std::to_string(n);
      fs::path host;
      if (platform::ToHostPath(folder, host) != platform::kErrorSuccess) break;
      // A folder of the name, in any case of its letters, is taken (the path resolved once
      // serves both the test and the rename).
      if (struct stat info{}; ::stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
      // Renaming is the test that counts: another setup may take the name between the two.
      if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, host.c_str(), RENAME_NOREPLACE) == 0) {
        HeldFolderLocks().push_back({folder + "\\", fd});
        return folder + "\\";
      }
      if (errno != EEXIST) break;  // ENOENT: a start-up removed it as a dead run's: again
    }
    ::close(fd);
    std::error_code ec;
    fs::remove(staging, ec);
  }
  throw std::runtime_error("Cannot create a support folder in " + std::string(tempFolder));
}

int RunMainBlock(const TStartupContext& context) {
  ProcessExitCode = 0;
  FixUpOperatingSystem(context.ProgramPath);

  SupportFolder.clear();
  ProgramFolder = AppendBackslash(FolderOf(context.ProgramPath));
  ProgramBaseName = ExtractFileBaseName(context.ProgramPath);
  platform::UserTempFolderHost();  // created (mode 0700) when missing
  TempFolder = AppendBackslash(platform::UserTempFolder());

  LoadLanguageFromLibrary();
  ResourceArchivePath = ProgramFolder + ProgramBaseName + ".res";

  CommandLineText = StripProgramPath(context.CommandLine);
  const TCommandLine commandLine = ParseCommandLine(context.Params);
  SilentMode = commandLine.SilentMode;
  GpoPackagePath = commandLine.GpoPackagePath;
  SfxPackagePath = commandLine.SfxPackagePath;
  SourceFolderSwitch = commandLine.SourceFolderSwitch;
  CommandLineAssignments = commandLine.CommandLineAssignments;
  SetLogFileName(commandLine.LogFileName);
  // A log asked for and not written would leave the caller with nothing to read.
  if (const std::string problem = PrepareLogFolder(); !problem.empty()) {
    std::fprintf(stderr, "qovstub: %s\n", problem.c_str());
  }

  WriteTraceOpen(0, kTraceSorvanta);
  for (const std::string& unknown : commandLine.UnknownSwitches) {
    const std::string warning = UnknownSwitchWarning(unknown);
    std::fprintf(stderr, "qovstub: %s\n", warning.c_str());
    WriteTraceLog(warning);
  }
  WriteTraceOpen(2, kTraceSupportDir);
  SupportFolder = CreateSupportFolder(TempFolder);
  WriteTraceClose(2, kTraceSupportDir);
  WriteTraceOpen(1, kTraceSetupSplash);

  bool startupWindows = false;
  if (!SilentMode && !commandLine.Update) {
    StartupWindowsRequest request;
    const std::string splash = ProgramFolder + std::string(kSplashPicture);
    if (FileExistsAnsi(splash)) request.SplashPicture = HostPath(splash).string();
    request.SupportFolder = SupportFolder;
    startupWindows = CurrentUi().ShowStartupWindows(request);
  }

  try {
    if (RunGuardedSteps(context, startupWindows) == Outcome::EarlyExit) return ProcessExitCode;
  } catch (const std::exception& e) {
    ShowError(EngineMessages(kMsgRuntimeErrorInInstall) + e.what(), MessageBoxOwner::None);
    ProcessExitCode = kExitRuntimeError;
  }

  WriteTraceOpen(1, kTraceCachedSupportDir);
  RemoveSupportFolder();
  WriteTraceClose(1, kTraceCachedSupportDir);
  WriteTraceClose(0, kTraceSorvanta);
  return ProcessExitCode;
}

}  // namespace qov::wizard
