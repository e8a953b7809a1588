// "Get System Settings" and "Get Folder Location": numbered facts and folders of the machine
// (system_settings.h), gathered by the system-information routines.

#include <filesystem>
#include <string>

#include "actions/system/miis.h"
#include "actions/system/uQOVSysInfo.h"
#include "commands/builtin_commands.h"
#include "commands/commands_iis.h"
#include "commands/system_queries.h"
#include "commands/system_settings.h"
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
#include "engine/script/wow64_views.h"
#include "engine/services/file_utils.h"
#include "engine/services/utility.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/environment.h"
#include "platform/profile/machine_layout.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// This key is read both for the IIS version and for the web root.
constexpr std::string_view kInetStpKey = "SOFTWARE\\Microsoft\\InetStp";
// This is the only setting that needs the IIS call in DoGetSystemSettings.
constexpr std::int32_t kIisAnonymousUserSetting = 59;

// Every registry read in this file goes through the machine registry.
platform::Registry& Registry() { return platform::MachineRegistry(); }

// All facts are gathered for every request, whatever number is asked. Only the anonymous IIS user
// is left out, to be filled in on demand.
TMachineFacts GatherFacts() {
  TMachineFacts facts;
  facts.Os = platform::CurrentOsProfile(Registry(), platform::Prefix::Current().UserName());
  std::uint64_t pageFile = 0, virtualMemory = 0;
  // Only the physical memory is kept from this call; the page-file and virtual-memory values are
  // dropped. The MB figure comes from a separate call.
  actions::GetMemoryStatus(true, facts.PhysicalMemory, pageFile, virtualMemory);
  facts.PhysicalMemoryMB = GetMemoryStatusMB(1);
  actions::GetScreenSize(facts.ScreenWidth, facts.ScreenHeight);
  actions::GetDisplayColors(facts.BitsPerPixel);
  const int dpi = GetScreenDpi();
  // When the DPI reads as 0 or below, 96 is used.
  facts.ScreenDpi = dpi > 0 ? dpi : 96;
  facts.Administrator = actions::IsAdminGroupMember();
  facts.PowerUser = actions::IsPowerUsersGroupMember();
  facts.User = actions::IsUsersGroupMember();
  facts.Guest = actions::IsGuestsGroupMember();
  actions::GetRegisteredOwner(facts.RegisteredOwner, facts.RegisteredOrganization);
  std::uint16_t languageId = 0;
  actions::GetWindowsLanguage(facts.WindowsLanguageName, languageId);
  // AppendBackslash joins the system folder to the DLL name whether or not the folder already ends
  // in '\'.
  facts.ShellDocVersion = GetFileVersionNumbers(AppendBackslash(SystemFolder) + "shdocvw.dll");
  platform::RegValue major, minor;
  // The IIS version is set only when both values are read. It is major × 10 + minor, so 7 and 5
  // give 75; otherwise IisVersion keeps its default.
  if (Registry().QueryValue(platform::RegRoot::LocalMachine, kInetStpKey, "MajorVersion", major) ==
          platform::kErrorSuccess &&
      Registry().QueryValue(platform::RegRoot::LocalMachine, kInetStpKey, "MinorVersion", minor) ==
          platform::kErrorSuccess) {
    facts.IisVersion = static_cast<int>(major.AsDword() * 10 + minor.AsDword());
  }
  facts.InternetExplorer = GetInternetExplorerVersion();
  facts.InVMware = IsRunningInVMware();
  facts.InVirtualPc = IsRunningInVirtualPC();
  return facts;
}

// A parameter that is not an integer stops the statement with a script error instead of storing an
// empty result.
std::int32_t RequireNumber(std::string_view text) {
  const auto number = ParseScriptInt32(text);
  if (!number) throw EScriptRunError(NotAnIntegerText(text));
  return *number;
}

void DoGetSystemSettings(TCommandContext& context) {
  // The registry view and the redirection object are held for the whole command and undone when it
  // returns or throws.
  TRegistryViewScope view;
  TFsRedirectionOff redirection(false);
  // The result variable is created before the number is checked, so it exists even when
  // RequireNumber throws.
  CreateResultVariable(context.Param(1), context.Origin());
  const std::int32_t number = RequireNumber(context.Param(2));
  TMachineFacts facts = GatherFacts();
  // Asked only for its own number: the question reaches the web server.
  if (number == kIisAnonymousUserSetting) {
    // The IIS session is begun before the anonymous user is asked for.
    BeginIisCommand();
    facts.IisAnonymousUser = actions::IISGetAnonUser();
  }
  // A number that has no answer stores an empty text.
  context.StoreResult(context.Param(1), SystemSettingAnswer(number, facts).value_or(""));
}

// PathWWWRoot is expanded with the machine environment, so "%SystemDrive%\inetpub\wwwroot" becomes
// a full path. When that value is missing, the older virtual-root values "/" and then "/," are
// tried.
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
    // Only the text before the first comma is kept, so "C:\web,,1" gives "C:\web". A value with no
    // comma is kept whole.
    value = value.substr(0, value.find(','));
    if (!value.empty()) return value;
  }
  return {};
}

std::string StartScreenShortcutFolder() {
  const std::string local = actions::GetSpecialFolder(platform::kCsidlLocalAppData);
  // An empty or one-character local folder is treated as no folder.
  if (local.size() <= 1) return {};
  const std::string folder = local + "Microsoft\\Windows\\Immersive Application Shortcuts\\";
  std::filesystem::path host;
  std::error_code ec;
  // The path is mapped to the host before checking. The error_code form of is_directory makes a
  // failed check give false rather than throw.
  if (platform::ToHostPath(folder, host) == platform::kErrorSuccess &&
      std::filesystem::is_directory(host, ec)) {
    return folder;
  }
  // When the fixed folder is missing, the RelativePath of the folder description is read in the
  // current registry view and appended to the same local folder.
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
  // The CSIDL table is tried first, and only numbers it maps to a negative value reach the switch.
  const int csidl = FolderLocationCsidl(number, allUsers);
  if (csidl >= 0) return actions::GetSpecialFolder(csidl);
  switch (number) {
    case 9:
      return actions::GetBootDir();
    case 10:
      return actions::GetFirstCdRomDrive();
    case 23: {
      // SysWOW64 is returned only when running under WOW64 with "Set 64 Bit Mode" left at, or set
      // to, Win32. Otherwise, or when that folder is empty, the system folder is used.
      const std::string wow64 =
          IsWow64() && TargetPlatform == "Win32" ? GetSystemWow64Folder() : "";
      return wow64.empty() ? actions::GetSpecialFolder(platform::kCsidlSystem) : wow64;
    }
    case 25:
      return actions::GetSpecialFolder(platform::kCsidlWindows);
    case 26: {
      // The Quick Launch path is built from the current user's AppData shell folder. When that
      // value is missing, the result is empty.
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
    // A number with neither a CSIDL nor a case here yields an empty text.
    default:
      return {};
  }
}

void DoGetFolderLocation(TCommandContext& context) {
  TFsRedirectionOff redirection(false);
  TRegistryViewScope view;
  // As in DoGetSystemSettings, the result variable exists before RequireNumber can throw.
  // Parameter 3 picks the all-users folder.
  CreateResultVariable(context.Param(1), context.Origin());
  const std::int32_t number = RequireNumber(context.Param(2));
  context.StoreResult(context.Param(1), AppendBackslash(FolderLocation(number, context.Flag(3))));
}

// The folder numbers of FolderLocation: with "all users", the all-users folder where there is one.
constexpr TParamValue kFolderNumbers[] = {
    {"0", "Temporary Internet Files"},
    {"1", "Cookies"},
    {"2", "Documents (all users: Public Documents)"},
    {"3", "Favorites"},
    {"4", "Music (all users: Public Music)"},
    {"5", "Pictures (all users: Public Pictures)"},
    {"6", "Videos (all users: Public Videos)"},
    {"7", "Network Shortcuts"},
    {"8", "Printer Shortcuts"},
    {"9", "the boot drive"},
    {"10", "the first CD-ROM drive"},
    {"11", "Administrative Tools"},
    {"12", "the Start menu"},
    {"13", "Startup"},
    {"14", "Programs of the Start menu"},
    {"15", "AppData\\Roaming (all users: ProgramData)"},
    {"16", "the CD burning area"},
    {"17", "Desktop"},
    {"18", "Fonts"},
    {"19", "the user's profile (all users: the folder of the profiles)"},
    {"20", "Program Files (all users: Common Files)"},
    {"21", "Recent"},
    {"22", "SendTo"},
    {"23", "the system folder (SysWOW64 for a 32-bit target on 64-bit Windows)"},
    {"24", "Templates"},
    {"25", "Windows"},
    {"26", "Quick Launch"},
    {"27", "the web server's root"},
    {"28", "AppData\\Local"},
    {"29", "the Start screen's shortcuts"},
};

// The numbered facts of SystemSettingAnswer: TRUE or FALSE, or the text named.
constexpr TParamValue kSystemSettings[] = {
    {"0", "a member of Administrators"},
    {"1", "at least 32 MB of memory"},
    {"2", "at least 64 MB of memory"},
    {"3", "at least 128 MB of memory"},
    {"4", "at least 256 MB of memory"},
    {"5", "at least 512 MB of memory"},
    {"6", "at least 1024 MB of memory"},
    {"7", "at least 2048 MB of memory"},
    {"8", "a screen of at least 800 x 600"},
    {"9", "a screen of at least 1024 x 768"},
    {"10", "a screen of at least 1280 x 1024"},
    {"11", "a screen of at least 1600 x 1200"},
    {"12", "a screen of at least 1920 x 1440"},
    {"13", "at least 8 bits per pixel"},
    {"14", "at least 16 bits per pixel"},
    {"15", "at least 24 bits per pixel"},
    {"16", "at least 32 bits per pixel"},
    {"17", "Windows 9x"},
    {"18", "the Windows NT family"},
    {"19", "Windows at least 4.0"},
    {"20", "Windows at least 4.10"},
    {"21", "Windows at least 4.11"},
    {"22", "Windows at least 4.90"},
    {"23", "Windows at least 4.0"},
    {"24", "Windows at least 5.0"},
    {"25", "Windows at least 5.1"},
    {"26", "Windows at least 5.2"},
    {"27", "service pack at least 1"},
    {"28", "service pack at least 2"},
    {"29", "service pack at least 3"},
    {"30", "service pack at least 4"},
    {"31", "service pack at least 5"},
    {"32", "service pack at least 6"},
    {"33", "the Windows language id"},
    {"34", "the Windows language's name"},
    {"35", "the registered owner"},
    {"36", "the registered organisation"},
    {"37", "Internet Explorer at least 6.0.2800.1106 (shdocvw.dll)"},
    {"38", "Internet Explorer at least 6.0.2600.0 (shdocvw.dll)"},
    {"39", "Internet Explorer at least 5.5.4807.2300 (shdocvw.dll)"},
    {"40", "Internet Explorer at least 5.5.4522.1800 (shdocvw.dll)"},
    {"41", "Internet Explorer at least 5.5.4134.100 (shdocvw.dll)"},
    {"42", "Internet Explorer at least 5.0.3502.5400 (shdocvw.dll)"},
    {"43", "Internet Explorer at least 5.0.3314.2100 (shdocvw.dll)"},
    {"44", "Internet Explorer at least 5.0.2919.6307 (shdocvw.dll)"},
    {"45", "Internet Explorer at least 5.0.2014.213 (shdocvw.dll)"},
    {"46", "Internet Explorer at least 4.72.3612.1707 (shdocvw.dll)"},
    {"47", "Internet Explorer at least 4.72.3110.3 (shdocvw.dll)"},
    {"48", "Internet Explorer at least 4.72.2106.7 (shdocvw.dll)"},
    {"49", "Internet Explorer at least 4.71.1712.5 (shdocvw.dll)"},
    {"50", "Internet Explorer at least 4.70.1300.0 (shdocvw.dll)"},
    {"51", "Internet Explorer at least 4.70.1215.0 (shdocvw.dll)"},
    {"52", "Internet Explorer at least 4.70.1155.0 (shdocvw.dll)"},
    {"53", "IIS at least 6.0"},
    {"54", "IIS at least 5.1"},
    {"55", "IIS at least 5.0"},
    {"56", "IIS at least 4.0"},
    {"57", "IIS at least 3.0"},
    {"58", "IIS at least 2.0"},
    {"59", "the anonymous IIS user"},
    {"60", "the user name"},
    {"61", "the computer name"},
    {"62", "the domain name"},
    {"63", "the user's group: ADMIN, POWER, USER, GUEST or ERROR"},
    {"64", "the screen's pixels per inch"},
    {"65", "a 32-bit process on 64-bit Windows"},
    {"66", "the Tablet PC edition"},
    {"67", "the Media Center edition"},
    {"68", "a server edition"},
    {"69", "Windows at least 6.0"},
    {"70", "in a VMware machine"},
    {"71", "in a Virtual PC machine"},
    {"72", "Internet Explorer at least 7.0.5730.11"},
    {"73", "IIS at least 7.0"},
    {"74", "on a physical machine"},
    {"75", "the processor: X86, IA64, AMD64 or UNKNOWN"},
    {"76", "Windows Server 2008 or later"},
    {"77", "an elevated process"},
    {"78", "Internet Explorer at least 8.0.6001.18702"},
    {"79", "Windows at least 6.1"},
    {"80", "IIS at least 7.5"},
    {"81", "Windows Server 2008 R2 or later"},
    {"82", "the screen's width in pixels"},
    {"83", "the screen's height in pixels"},
    {"84", "the memory in MB"},
    {"85", "Internet Explorer at least 9.0.8112.16421"},
    {"86", "Internet Explorer at least 9.10.8102.0"},
    {"87", "Windows at least 6.2"},
    {"88", "Windows Server 2012 or later"},
    {"89", "IIS at least 8.0"},
};

// The "setting" and "folder" parameters carry their value lists. The chosen number still reaches
// RequireNumber as text.
const TCommandSpec kSettingsCommands[] = {
    {.Name = "Get System Settings",
     .Params = {{"result", kParamDefines},
                {"setting", kParamNumber, kParamDefault, kSystemSettings}},
     .Run = DoGetSystemSettings},
    {.Name = "Get Folder Location",
     .Params = {{"result", kParamDefines},
                {"folder", kParamNumber, kParamDefault, kFolderNumbers},
                {"all users", kParamFlag}},
     .Run = DoGetFolderLocation},
};

}  // namespace

std::span<const TCommandSpec> SettingsCommands() { return kSettingsCommands; }

}  // namespace qov::engine
