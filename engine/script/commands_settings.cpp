// "Get System Settings" and "Get Folder Location": numbered facts and folders of the machine
// (system_settings.h). The display is the one the prefix records (HKLM\Software\Qov\Machine
// ScreenWidth, ScreenHeight, BitsPerPixel; 1024 x 768 x 32 when missing), the memory the host's.

#include <sys/sysinfo.h>

#include <filesystem>
#include <string>

#include "engine/script/command_spec.h"
#include "engine/script/control_flow.h"
#include "engine/script/file_version.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/runtime_system.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/system_helpers.h"
#include "engine/script/system_settings.h"
#include "engine/script/wow64_views.h"
#include "engine/services/file_utils.h"
#include "engine/services/utility.h"
#include "platform/accounts/accounts.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/environment.h"
#include "platform/profile/machine_layout.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

constexpr std::string_view kMachineKey = "Software\\Qov\\Machine";
constexpr std::string_view kInetStpKey = "SOFTWARE\\Microsoft\\InetStp";

platform::Registry& Registry() { return platform::MachineRegistry(); }

int DisplayValue(std::string_view name, int fallback) {
  platform::RegValue value;
  if (Registry().QueryValue(platform::RegRoot::LocalMachine, kMachineKey, name, value,
                            platform::kKeyWow64_64Key) == platform::kErrorSuccess &&
      value.type == platform::kRegDword) {
    return static_cast<int>(value.AsDword());
  }
  return fallback;
}

bool UserInGroup(std::string_view groupSid, std::string_view user) {
  try {
    std::string group, domain;
    if (platform::LookupAccountSid(groupSid, group, domain) != platform::kErrorSuccess)
      return false;
    for (const auto& member : platform::LocalGroupMembers(group)) {
      if (platform::AsciiEqualsIgnoringCase(member, user)) return true;
    }
  } catch (const std::exception&) {
  }
  return false;
}

TFileVersion InternetExplorerVersion() {
  std::string text = Registry()
                         .QueryText(platform::RegRoot::LocalMachine,
                                    "SOFTWARE\\Microsoft\\Internet Explorer", "Version")
                         .value_or("");
  TFileVersion version{};
  if (text.empty()) return version;
  for (std::uint32_t& part : version) part = static_cast<std::uint32_t>(TakeVersionPart(text));
  return version;
}

TMachineFacts GatherFacts() {
  TMachineFacts facts;
  facts.Os = platform::CurrentOsProfile(Registry(), platform::Prefix::Current().UserName());
  struct sysinfo info {};
  if (::sysinfo(&info) == 0) facts.PhysicalMemory = std::uint64_t{info.totalram} * info.mem_unit;
  facts.ScreenWidth = DisplayValue("ScreenWidth", 1024);
  facts.ScreenHeight = DisplayValue("ScreenHeight", 768);
  facts.BitsPerPixel = DisplayValue("BitsPerPixel", 32);
  const int dpi = GetScreenDpi();
  facts.ScreenDpi = dpi > 0 ? dpi : 96;
  facts.PowerUser = UserInGroup("S-1-5-32-547", facts.Os.userName);
  facts.Guest = UserInGroup("S-1-5-32-546", facts.Os.userName);
  const std::string versionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
  facts.RegisteredOwner = Registry()
                              .QueryText(platform::RegRoot::LocalMachine, versionKey,
                                         "RegisteredOwner", RegistryViewFlag)
                              .value_or("");
  facts.RegisteredOrganization = Registry()
                                     .QueryText(platform::RegRoot::LocalMachine, versionKey,
                                                "RegisteredOrganization", RegistryViewFlag)
                                     .value_or("");
  facts.WindowsLanguageName = LanguageName(facts.Os.LanguageId());
  facts.ShellDocVersion = GetFileVersionNumbers(AppendBackslash(SystemFolder) + "shdocvw.dll");
  platform::RegValue major, minor;
  if (Registry().QueryValue(platform::RegRoot::LocalMachine, kInetStpKey, "MajorVersion", major) ==
          platform::kErrorSuccess &&
      Registry().QueryValue(platform::RegRoot::LocalMachine, kInetStpKey, "MinorVersion", minor) ==
          platform::kErrorSuccess) {
    facts.IisVersion = static_cast<int>(major.AsDword() * 10 + minor.AsDword());
  }
  facts.InternetExplorer = InternetExplorerVersion();
  facts.InVMware = IsRunningInVMware();
  facts.InVirtualPc = IsRunningInVirtualPC();
  return facts;
}

std::int32_t RequireNumber(const std::string& text) {
  const auto number = ParseScriptInt32(text);
  if (!number) throw EScriptRunError(NotAnIntegerText(text));
  return *number;
}

void DoGetSystemSettings(TCommandContext& context) {
  TRegistryViewScope view;
  TFsRedirectionOff redirection(false);
  CreateResultVariable(context.Param(1), context.Origin());
  const std::int32_t number = RequireNumber(context.Param(2));
  context.StoreResult(context.Param(1), SystemSettingAnswer(number, GatherFacts()).value_or(""));
}

std::string ShellFolder(int csidl) {
  if (csidl == platform::kCsidlProgramFiles || csidl == platform::kCsidlProgramFilesCommon) {
    // Under the run's registry view, so a "Win32" run on a 64-bit machine gets "(x86)".
    return Registry()
        .QueryText(platform::RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                   csidl == platform::kCsidlProgramFiles ? "ProgramFilesDir" : "CommonFilesDir",
                   RegistryViewFlag)
        .value_or("");
  }
  return platform::ShellFolderPath(Registry(), csidl, RunsUnderWow64()).value_or("");
}

std::string FirstCdRomDrive() {
  for (const auto& drive : platform::ListDrives()) {
    if (drive.type == platform::DriveType::CdRom) return std::string(1, drive.letter) + ":\\";
  }
  return {};
}

std::string WebRoot() {
  std::string root = Registry()
                         .QueryText(platform::RegRoot::LocalMachine, kInetStpKey, "PathWWWRoot")
                         .value_or("");
  if (!root.empty()) {
    return platform::ExpandEnvironmentStrings(platform::MachineEnvironment(Registry()), root);
  }
  const std::string roots = "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters\\Virtual Roots";
  for (const char* name : {"/", "/,"}) {
    std::string value =
        Registry().QueryText(platform::RegRoot::LocalMachine, roots, name).value_or("");
    value = value.substr(0, value.find(','));
    if (!value.empty()) return value;
  }
  return {};
}

std::string StartScreenShortcutFolder() {
  const std::string local = AppendBackslash(ShellFolder(platform::kCsidlLocalAppData));
  if (local.size() <= 1) return {};
  const std::string folder = local + "Microsoft\\Windows\\Immersive Application Shortcuts\\";
  std::filesystem::path host;
  std::error_code ec;
  if (platform::ToHostPath(folder, host) == platform::kErrorSuccess &&
      std::filesystem::is_directory(host, ec)) {
    return folder;
  }
  const std::string relative =
      Registry()
          .QueryText(platform::RegRoot::LocalMachine,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FolderDescriptions\\"
                     "{A3918781-E5F2-4890-B3D9-A7E54332328C}",
                     "RelativePath", RegistryViewFlag)
          .value_or("");
  return relative.empty() ? std::string() : local + relative + "\\";
}

std::string FolderLocation(int number, bool allUsers) {
  const int csidl = FolderLocationCsidl(number, allUsers);
  if (csidl >= 0) return ShellFolder(csidl);
  switch (number) {
    case 9:
      return Registry()
          .QueryText(platform::RegRoot::LocalMachine,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", "BootDir",
                     RegistryViewFlag)
          .value_or("");
    case 10:
      return FirstCdRomDrive();
    case 23: {
      const std::string wow64 =
          IsWow64() && TargetPlatform == "Win32" ? GetSystemWow64Folder() : "";
      return wow64.empty() ? ShellFolder(platform::kCsidlSystem) : wow64;
    }
    case 25:
      return ShellFolder(platform::kCsidlWindows);
    case 26: {
      const std::string appData =
          Registry()
              .QueryText(platform::RegRoot::CurrentUser,
                         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                         "AppData")
              .value_or("");
      return appData.empty() ? std::string()
                             : appData + "\\Microsoft\\Internet Explorer\\Quick Launch\\";
    }
    case 27:
      return WebRoot();
    case 29:
      return StartScreenShortcutFolder();
    default:
      return {};
  }
}

void DoGetFolderLocation(TCommandContext& context) {
  TFsRedirectionOff redirection(false);
  TRegistryViewScope view;
  CreateResultVariable(context.Param(1), context.Origin());
  const std::int32_t number = RequireNumber(context.Param(2));
  context.StoreResult(context.Param(1), AppendBackslash(FolderLocation(number, context.Flag(3))));
}

const TCommandSpec kSettingsCommands[] = {
    {.Name = "Get System Settings",
     .Params = {{"result", kParamDefines}, {"setting", kParamNumber}},
     .Run = DoGetSystemSettings},
    {.Name = "Get Folder Location",
     .Params = {{"result", kParamDefines}, {"folder", kParamNumber}, {"all users", kParamFlag}},
     .Run = DoGetFolderLocation},
};

}  // namespace

std::span<const TCommandSpec> SettingsCommands() { return kSettingsCommands; }

}  // namespace qov::engine
