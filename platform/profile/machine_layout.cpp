#include "platform/profile/machine_layout.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::string_view kWindowsDir = "C:\\Windows";
constexpr std::string_view kProgramFiles = "C:\\Program Files";
constexpr std::string_view kProgramFilesX86 = "C:\\Program Files (x86)";
constexpr std::string_view kCommonFilesName = "\\Common Files";
constexpr std::string_view kProgramData = "C:\\ProgramData";
constexpr std::string_view kPublic = "C:\\Users\\Public";

constexpr std::string_view kCurrentVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr std::string_view kNtCurrentVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view kDotNetFrameworkKey = "Software\\Microsoft\\.NETFramework";
constexpr std::string_view kInternetExplorerKey = "Software\\Microsoft\\Internet Explorer";
// Where the service control manager keeps a service and, of our own, its state.
constexpr std::string_view kServicesKey = "System\\CurrentControlSet\\Services";
constexpr std::string_view kServiceStateKey = "Software\\Qov\\Services";
constexpr std::string_view kUserShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr std::string_view kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr std::string_view kUserEnvironmentKey = "Environment";
constexpr std::string_view kVolatileEnvironmentKey = "Volatile Environment";
constexpr std::string_view kSessionEnvironmentKey =
    "System\\CurrentControlSet\\Control\\Session Manager\\Environment";

constexpr std::string_view kRoamingStartMenu = "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu";
constexpr std::string_view kCommonStartMenu = "\\Microsoft\\Windows\\Start Menu";

std::string UserProfileDir(const OsProfile& profile) { return "C:\\Users\\" + profile.userName; }

// A shell folder: its value name under "User Shell Folders" and its path below a base variable.
struct ShellFolder {
  std::string_view name;
  std::string_view variable;  // USERPROFILE, ProgramData or PUBLIC
  std::string_view below;     // path below the variable's folder
  bool create;                // part of the skeleton
};

const ShellFolder kUserShellFolders[] = {
    {"AppData", "USERPROFILE", "\\AppData\\Roaming", true},
    {"Local AppData", "USERPROFILE", "\\AppData\\Local", true},
    {"Desktop", "USERPROFILE", "\\Desktop", true},
    {"Personal", "USERPROFILE", "\\Documents", true},
    {"Favorites", "USERPROFILE", "\\Favorites", false},
    {"My Music", "USERPROFILE", "\\Music", false},
    {"My Pictures", "USERPROFILE", "\\Pictures", false},
    {"My Video", "USERPROFILE", "\\Videos", false},
    {"Start Menu", "USERPROFILE", kRoamingStartMenu, true},
    {"Programs", "USERPROFILE", "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
     true},
    {"Startup", "USERPROFILE",
     "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup", true},
    {"SendTo", "USERPROFILE", "\\AppData\\Roaming\\Microsoft\\Windows\\SendTo", false},
    {"Recent", "USERPROFILE", "\\AppData\\Roaming\\Microsoft\\Windows\\Recent", false},
    {"Templates", "USERPROFILE", "\\AppData\\Roaming\\Microsoft\\Windows\\Templates", false},
    {"Cookies", "USERPROFILE", "\\AppData\\Roaming\\Microsoft\\Windows\\Cookies", false},
    {"Cache", "USERPROFILE", "\\AppData\\Local\\Microsoft\\Windows\\Temporary Internet Files",
     false},
    {"History", "USERPROFILE", "\\AppData\\Local\\Microsoft\\Windows\\History", false},
    {"NetHood", "USERPROFILE", "\\AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts", false},
    {"PrintHood", "USERPROFILE", "\\AppData\\Roaming\\Microsoft\\Windows\\Printer Shortcuts",
     false},
    {"Administrative Tools", "USERPROFILE",
     "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools", false},
    {"CD Burning", "USERPROFILE", "\\AppData\\Local\\Microsoft\\Windows\\Burn\\Burn", false},
};

const ShellFolder kCommonShellFolders[] = {
    {"Common AppData", "ProgramData", "", true},
    {"Common Desktop", "PUBLIC", "\\Desktop", true},
    {"Common Documents", "PUBLIC", "\\Documents", true},
    {"Common Start Menu", "ProgramData", kCommonStartMenu, true},
    {"Common Programs", "ProgramData", "\\Microsoft\\Windows\\Start Menu\\Programs", true},
    {"Common Startup", "ProgramData", "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup", true},
    {"Common Templates", "ProgramData", "\\Microsoft\\Windows\\Templates", false},
    {"Common Administrative Tools", "ProgramData",
     "\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools", false},
    {"Common Favorites", "PUBLIC", "\\Favorites", false},
    {"CommonMusic", "PUBLIC", "\\Music", false},
    {"CommonPictures", "PUBLIC", "\\Pictures", false},
    {"CommonVideo", "PUBLIC", "\\Videos", false},
};

std::string VariableFolder(std::string_view variable, const OsProfile& profile) {
  if (variable == "USERPROFILE") return UserProfileDir(profile);
  if (variable == "PUBLIC") return std::string(kPublic);
  return std::string(kProgramData);
}

// What a Windows version comes with beyond its folders: the Internet Explorer of its release
// (the registry's version and that of shdocvw.dll, which setups read it from).
struct WindowsComponents {
  std::uint32_t major, minor;
  std::string_view internetExplorer;
  std::array<std::uint32_t, 4> shellDocVersion;
};
constexpr WindowsComponents kWindowsComponents[] = {
    {6, 1, "8.0.7601.17514", {6, 1, 7601, 17514}},  // Windows 7 SP1: Internet Explorer 8
};

const WindowsComponents* ComponentsOf(const OsProfile& profile) {
  for (const WindowsComponents& components : kWindowsComponents) {
    if (components.major == profile.majorVersion && components.minor == profile.minorVersion) {
      return &components;
    }
  }
  return nullptr;
}

void AppendLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A version resource (VS_VERSIONINFO) holding only its fixed file information, as
// GetFileVersionInfo reads it: a library of the system with that file version.
std::string VersionResource(const std::array<std::uint32_t, 4>& version) {
  constexpr std::string_view kKey = "VS_VERSION_INFO";
  std::string out;
  AppendLe(out, 0, 2);   // wLength, set below
  AppendLe(out, 52, 2);  // wValueLength: sizeof(VS_FIXEDFILEINFO)
  AppendLe(out, 0, 2);   // wType: binary
  for (char c : kKey) AppendLe(out, static_cast<unsigned char>(c), 2);
  AppendLe(out, 0, 2);                           // the key's NUL
  while (out.size() % 4 != 0) out.push_back(0);  // the value starts 32-bit aligned
  const std::uint32_t ms = (version[0] << 16) | (version[1] & 0xFFFF);
  const std::uint32_t ls = (version[2] << 16) | (version[3] & 0xFFFF);
  for (std::uint32_t field : {0xFEEF04BDu, 0x00010000u, ms, ls, ms, ls,
                              0x3Fu,          // dwFileFlagsMask
                              0u,             // dwFileFlags
                              0x40004u,       // VOS_NT_WINDOWS32
                              2u,             // VFT_DLL
                              0u, 0u, 0u}) {  // subtype, date
    AppendLe(out, field, 4);
  }
  out[0] = static_cast<char>(out.size() & 0xFF);
  out[1] = static_cast<char>(out.size() >> 8);
  return out;
}

struct LayoutValue {
  RegRoot root;
  std::string key;
  std::string name;
  RegValue value;
  std::uint32_t view;  // kKeyWow64_64Key or kKeyWow64_32Key
};

void Add(std::vector<LayoutValue>& values, RegRoot root, std::string_view key,
         std::string_view name, std::string_view text, std::uint32_t type = kRegSz,
         bool bothViews = false) {
  values.push_back(
      {root, std::string(key), std::string(name), RegValue::String(text, type), kKeyWow64_64Key});
  if (bothViews) {
    values.push_back(
        {root, std::string(key), std::string(name), RegValue::String(text, type), kKeyWow64_32Key});
  }
}

std::vector<LayoutValue> LayoutValues(const OsProfile& profile) {
  std::vector<LayoutValue> values;
  const std::string home = UserProfileDir(profile);
  const std::string temp = home + "\\AppData\\Local\\Temp";
  const std::string windows(kWindowsDir);
  const std::string x86Files(profile.is64Bit ? kProgramFilesX86 : kProgramFiles);
  const std::string files(kProgramFiles);
  const std::string common = files + std::string(kCommonFilesName);
  const std::string x86Common = x86Files + std::string(kCommonFilesName);

  // Program files as each registry view sees them.
  for (std::uint32_t view : {kKeyWow64_64Key, kKeyWow64_32Key}) {
    const bool view32 = view == kKeyWow64_32Key;
    auto put = [&](std::string_view name, const std::string& text) {
      values.push_back({RegRoot::LocalMachine, std::string(kCurrentVersionKey), std::string(name),
                        RegValue::String(text), view});
    };
    put("ProgramFilesDir", view32 ? x86Files : files);
    put("CommonFilesDir", view32 ? x86Common : common);
    if (profile.is64Bit) {
      put("ProgramFilesDir (x86)", x86Files);
      put("CommonFilesDir (x86)", x86Common);
      put("ProgramW6432Dir", files);
      put("CommonW6432Dir", common);
    }
  }
  Add(values, RegRoot::LocalMachine, kNtCurrentVersionKey, "SystemRoot", windows, kRegSz, true);

  for (const ShellFolder& folder : kUserShellFolders) {
    const std::string path = VariableFolder(folder.variable, profile) + std::string(folder.below);
    Add(values, RegRoot::CurrentUser, kUserShellFoldersKey, folder.name,
        "%" + std::string(folder.variable) + "%" + std::string(folder.below), kRegExpandSz);
    Add(values, RegRoot::CurrentUser, kShellFoldersKey, folder.name, path);
  }
  Add(values, RegRoot::CurrentUser, kShellFoldersKey, "Fonts", windows + "\\Fonts");
  for (const ShellFolder& folder : kCommonShellFolders) {
    const std::string path = VariableFolder(folder.variable, profile) + std::string(folder.below);
    Add(values, RegRoot::LocalMachine, kUserShellFoldersKey, folder.name,
        "%" + std::string(folder.variable) + "%" + std::string(folder.below), kRegExpandSz, true);
    Add(values, RegRoot::LocalMachine, kShellFoldersKey, folder.name, path, kRegSz, true);
  }

  // The user's environment.
  Add(values, RegRoot::CurrentUser, kUserEnvironmentKey, "TEMP", temp, kRegExpandSz);
  Add(values, RegRoot::CurrentUser, kUserEnvironmentKey, "TMP", temp, kRegExpandSz);
  Add(values, RegRoot::CurrentUser, kVolatileEnvironmentKey, "USERPROFILE", home);
  Add(values, RegRoot::CurrentUser, kVolatileEnvironmentKey, "APPDATA",
      home + "\\AppData\\Roaming");
  Add(values, RegRoot::CurrentUser, kVolatileEnvironmentKey, "LOCALAPPDATA",
      home + "\\AppData\\Local");
  Add(values, RegRoot::CurrentUser, kVolatileEnvironmentKey, "HOMEDRIVE", "C:");
  Add(values, RegRoot::CurrentUser, kVolatileEnvironmentKey, "HOMEPATH",
      "\\Users\\" + profile.userName);
  Add(values, RegRoot::CurrentUser, kVolatileEnvironmentKey, "USERDOMAIN", profile.computerName);

  // The machine's environment.
  const RegRoot lm = RegRoot::LocalMachine;
  Add(values, lm, kSessionEnvironmentKey, "SystemRoot", windows);
  Add(values, lm, kSessionEnvironmentKey, "windir", windows, kRegExpandSz);
  Add(values, lm, kSessionEnvironmentKey, "SystemDrive", "C:");
  Add(values, lm, kSessionEnvironmentKey, "ComSpec", windows + "\\system32\\cmd.exe", kRegExpandSz);
  Add(values, lm, kSessionEnvironmentKey, "OS", "Windows_NT");
  // The processor every machine of the prefix has: the host's count of them, one model (family
  // 6, model 58 = 0x3a, stepping 9; the OS profile names it with the machine's architecture).
  Add(values, lm, kSessionEnvironmentKey, "NUMBER_OF_PROCESSORS",
      std::to_string(std::max(1u, std::thread::hardware_concurrency())));
  Add(values, lm, kSessionEnvironmentKey, "PROCESSOR_LEVEL", "6");
  Add(values, lm, kSessionEnvironmentKey, "PROCESSOR_REVISION", "3a09");
  Add(values, lm, kSessionEnvironmentKey, "Path",
      windows + "\\system32;" + windows + ";" + windows + "\\System32\\Wbem", kRegExpandSz);
  Add(values, lm, kSessionEnvironmentKey, "PATHEXT",
      ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC");
  Add(values, lm, kSessionEnvironmentKey, "TEMP", windows + "\\TEMP", kRegExpandSz);
  Add(values, lm, kSessionEnvironmentKey, "TMP", windows + "\\TEMP", kRegExpandSz);
  Add(values, lm, kSessionEnvironmentKey, "ProgramFiles", files);
  Add(values, lm, kSessionEnvironmentKey, "CommonProgramFiles", common);
  if (profile.is64Bit) {
    Add(values, lm, kSessionEnvironmentKey, "ProgramFiles(x86)", x86Files);
    Add(values, lm, kSessionEnvironmentKey, "CommonProgramFiles(x86)", x86Common);
    Add(values, lm, kSessionEnvironmentKey, "ProgramW6432", files);
    Add(values, lm, kSessionEnvironmentKey, "CommonProgramW6432", common);
  }
  Add(values, lm, kSessionEnvironmentKey, "ProgramData", std::string(kProgramData));
  Add(values, lm, kSessionEnvironmentKey, "ALLUSERSPROFILE", std::string(kProgramData));
  Add(values, lm, kSessionEnvironmentKey, "PUBLIC", std::string(kPublic));

  // The registered owner: the account Windows' setup was given; no organisation.
  Add(values, lm, kNtCurrentVersionKey, "RegisteredOwner", profile.userName, kRegSz, true);
  Add(values, lm, kNtCurrentVersionKey, "RegisteredOrganization", "", kRegSz, true);

  // The Task Scheduler service, running, as every Windows machine has it.
  const std::string schedule = std::string(kServicesKey) + "\\Schedule";
  auto dword = [&](std::string_view key, std::string_view name, std::uint32_t number) {
    values.push_back(
        {lm, std::string(key), std::string(name), RegValue::Dword(number), kKeyWow64_64Key});
  };
  dword(schedule, "Type", 0x20);  // SERVICE_WIN32_SHARE_PROCESS
  dword(schedule, "Start", 2);    // SERVICE_AUTO_START
  dword(schedule, "ErrorControl", 1);
  Add(values, lm, schedule, "ImagePath", "%systemroot%\\system32\\svchost.exe -k netsvcs",
      kRegExpandSz);
  Add(values, lm, schedule, "DisplayName", "Task Scheduler");
  Add(values, lm, schedule, "ObjectName", "LocalSystem");
  Add(values, lm, schedule, "Description",
      "Enables a user to configure and schedule automated tasks on this computer.");
  dword(std::string(kServiceStateKey) + "\\Schedule", "State", 4);  // SERVICE_RUNNING

  if (const WindowsComponents* components = ComponentsOf(profile)) {
    Add(values, lm, kInternetExplorerKey, "Version", components->internetExplorer, kRegSz, true);
  }

  // The .NET Framework 3.5 (runtime 2.0) that Windows 7 comes with, kept for later versions: its
  // install root, 64-bit and 32-bit, and its policy key. Its tools are not there: the program map
  // names them.
  if (profile.majorVersion > 6 || (profile.majorVersion == 6 && profile.minorVersion >= 1)) {
    const std::string net = windows + "\\Microsoft.NET\\";
    values.push_back({lm, std::string(kDotNetFrameworkKey), "InstallRoot",
                      RegValue::String(net + (profile.is64Bit ? "Framework64\\" : "Framework\\")),
                      kKeyWow64_64Key});
    values.push_back({lm, std::string(kDotNetFrameworkKey), "InstallRoot",
                      RegValue::String(net + "Framework\\"), kKeyWow64_32Key});
    Add(values, lm, std::string(kDotNetFrameworkKey) + "\\Policy\\v2.0", "50727", "50727-50727",
        kRegSz, true);
  }
  return values;
}

// %NAME% from the user's and the machine's environment values; unknown names stay as they are,
// as ExpandEnvironmentStrings leaves them.
std::string ExpandFromRegistry(const Registry& registry, std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('%', pos);
    const std::size_t close =
        open == std::string_view::npos ? std::string_view::npos : text.find('%', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, open - pos));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    std::optional<std::string> value;
    if (!name.empty()) {
      value =
          registry.QueryText(RegRoot::CurrentUser, kVolatileEnvironmentKey, name, kKeyWow64_64Key);
      if (!value) {
        value =
            registry.QueryText(RegRoot::CurrentUser, kUserEnvironmentKey, name, kKeyWow64_64Key);
      }
      if (!value) {
        value = registry.QueryText(RegRoot::LocalMachine, kSessionEnvironmentKey, name,
                                   kKeyWow64_64Key);
      }
    }
    if (value) {
      out.append(*value);
      pos = close + 1;
    } else {
      out.append(text.substr(open, close - open));  // keep "%NAME", retry from the closing "%"
      pos = close;
    }
  }
  return out;
}

std::optional<std::string> ShellFolderValue(const Registry& registry, RegRoot root,
                                            std::string_view name, std::uint32_t view) {
  if (auto text = registry.QueryText(root, kUserShellFoldersKey, name, view);
      text && !text->empty()) {
    return ExpandFromRegistry(registry, *text);
  }
  if (auto text = registry.QueryText(root, kShellFoldersKey, name, view); text && !text->empty()) {
    return text;
  }
  return std::nullopt;
}

std::string WindowsDir(const Registry& registry) {
  auto text = registry.QueryText(RegRoot::LocalMachine, kNtCurrentVersionKey, "SystemRoot",
                                 kKeyWow64_64Key);
  return text && !text->empty() ? *text : std::string(kWindowsDir);
}

bool IsSixtyFourBitMachine(const Registry& registry) {
  auto arch = registry.QueryText(RegRoot::LocalMachine, kSessionEnvironmentKey,
                                 "PROCESSOR_ARCHITECTURE", kKeyWow64_64Key);
  return !arch || !AsciiEqualsIgnoringCase(*arch, "x86");
}

}  // namespace

std::vector<SkeletonFolder> SkeletonFolders(const OsProfile& profile) {
  std::vector<SkeletonFolder> folders;
  auto add = [&](std::string path, bool privateToUser = false) {
    folders.push_back({std::move(path), privateToUser});
  };
  const std::string windows(kWindowsDir);
  add(windows);
  add(windows + "\\System32");
  if (profile.is64Bit) add(windows + "\\SysWOW64");
  add(windows + "\\Fonts");
  add(windows + "\\Installer");
  add(windows + "\\Temp");
  add(std::string(kProgramFiles));
  add(std::string(kProgramFiles) + std::string(kCommonFilesName));
  if (profile.is64Bit) {
    add(std::string(kProgramFilesX86));
    add(std::string(kProgramFilesX86) + std::string(kCommonFilesName));
  }
  add(std::string(kProgramData));
  add("C:\\Users");
  add(std::string(kPublic));
  const std::string home = UserProfileDir(profile);
  add(home);
  add(home + "\\AppData");
  add(home + "\\AppData\\Roaming");
  add(home + "\\AppData\\Local");
  add(home + "\\AppData\\Local\\Temp", true);
  for (const ShellFolder& folder : kUserShellFolders) {
    if (folder.create) add(VariableFolder(folder.variable, profile) + std::string(folder.below));
  }
  for (const ShellFolder& folder : kCommonShellFolders) {
    if (folder.create && !folder.below.empty()) {
      add(VariableFolder(folder.variable, profile) + std::string(folder.below));
    }
  }
  // Drop repeats (a shell folder that is also a fixed folder), keeping the first.
  std::vector<SkeletonFolder> unique;
  for (auto& folder : folders) {
    bool seen = false;
    for (const auto& kept : unique)
      seen = seen || AsciiEqualsIgnoringCase(kept.windowsPath, folder.windowsPath);
    if (!seen) unique.push_back(std::move(folder));
  }
  return unique;
}

std::vector<SkeletonFile> SkeletonFiles(const OsProfile& profile) {
  std::vector<SkeletonFile> files;
  if (const WindowsComponents* components = ComponentsOf(profile)) {
    const std::string resource = VersionResource(components->shellDocVersion);
    files.push_back({std::string(kWindowsDir) + "\\System32\\shdocvw.dll", resource});
    if (profile.is64Bit) {
      files.push_back({std::string(kWindowsDir) + "\\SysWOW64\\shdocvw.dll", resource});
    }
  }
  return files;
}

void WriteMissingLayoutValues(Registry& registry, const OsProfile& profile) {
  std::vector<LayoutValue> values = LayoutValues(profile);
  // Every start checks some three hundred values of a few keys: checked together, each key is
  // found once and its names read once.
  std::vector<RegValueRef> refs;
  refs.reserve(values.size());
  for (const LayoutValue& entry : values) {
    refs.push_back({entry.root, entry.key, entry.name, entry.view});
  }
  const std::vector<bool> present = registry.ValuesExist(refs);
  // One transaction per view: a first start writes about a hundred values.
  for (std::uint32_t view : {kKeyWow64_64Key, kKeyWow64_32Key}) {
    std::vector<RegChange> changes;
    for (std::size_t i = 0; i < values.size(); ++i) {
      LayoutValue& entry = values[i];
      if (entry.view != view || present[i]) continue;
      RegChange change;
      change.kind = RegChange::Kind::SetValue;
      change.root = entry.root;
      change.key = std::move(entry.key);
      change.name = std::move(entry.name);
      change.value = std::move(entry.value);
      changes.push_back(std::move(change));
    }
    // The class keys every machine has in both views, so that the last class registered and
    // removed again leaves them as they were.
    for (std::string_view classKey : {"CLSID", "Interface", "TypeLib", "AppID"}) {
      const std::string key = "Software\\Classes\\" + std::string(classKey);
      if (registry.OpenKey(RegRoot::LocalMachine, key, view) == kErrorSuccess) continue;
      RegChange change;
      change.root = RegRoot::LocalMachine;
      change.key = key;
      changes.push_back(std::move(change));
    }
    if (changes.empty()) continue;
    if (WinError error = registry.ApplyChanges(changes, view); error != kErrorSuccess) {
      throw RegistryError("cannot write the machine's default registry values (registry error " +
                          std::to_string(error) + ")");
    }
  }
}

std::optional<std::string> ShellFolderPath(const Registry& registry, int csidl, bool wow64Process) {
  const std::uint32_t view = wow64Process ? kKeyWow64_32Key : kKeyWow64_64Key;
  const RegistryReads reads(registry);  // several values, each a walk down its key
  // Read only for the folders that differ by it: most asks are for a named folder.
  const auto machine64 = [&] { return IsSixtyFourBitMachine(registry); };
  auto programFiles = [&](std::string_view name) {
    return registry.QueryText(RegRoot::LocalMachine, kCurrentVersionKey, name, view);
  };
  switch (csidl & 0xFF) {
    case kCsidlDesktop:
    case kCsidlDesktopDirectory:
      return ShellFolderValue(registry, RegRoot::CurrentUser, "Desktop", kKeyWow64_64Key);
    case kCsidlWindows:
      return WindowsDir(registry);
    case kCsidlSystem:
      return WindowsDir(registry) + "\\system32";
    case kCsidlSystemX86:
      return WindowsDir(registry) + (machine64() ? "\\SysWOW64" : "\\system32");
    case kCsidlFonts:
      return WindowsDir(registry) + "\\Fonts";
    case kCsidlProgramFiles:
      return programFiles("ProgramFilesDir");
    case kCsidlProgramFilesCommon:
      return programFiles("CommonFilesDir");
    case kCsidlProgramFilesX86:
      return programFiles(machine64() ? "ProgramFilesDir (x86)" : "ProgramFilesDir");
    case kCsidlProgramFilesCommonX86:
      return programFiles(machine64() ? "CommonFilesDir (x86)" : "CommonFilesDir");
    case kCsidlProfiles:
      return "C:\\Users";  // Windows 7 keeps every profile there
    case kCsidlProfile:
      return registry.QueryText(RegRoot::CurrentUser, kVolatileEnvironmentKey, "USERPROFILE",
                                kKeyWow64_64Key);
    default:
      break;
  }
  static const struct {
    int csidl;
    bool common;
    std::string_view name;
  } kNamed[] = {
      {kCsidlPrograms, false, "Programs"},
      {kCsidlPersonal, false, "Personal"},
      {0x06, false, "Favorites"},
      {kCsidlStartup, false, "Startup"},
      {0x08, false, "Recent"},
      {0x09, false, "SendTo"},
      {kCsidlStartMenu, false, "Start Menu"},
      {0x0D, false, "My Music"},
      {0x0E, false, "My Video"},
      {0x15, false, "Templates"},
      {kCsidlCommonStartMenu, true, "Common Start Menu"},
      {kCsidlCommonPrograms, true, "Common Programs"},
      {kCsidlCommonStartup, true, "Common Startup"},
      {kCsidlCommonDesktopDirectory, true, "Common Desktop"},
      {kCsidlAppData, false, "AppData"},
      {kCsidlLocalAppData, false, "Local AppData"},
      {0x20, false, "Cache"},
      {0x21, false, "Cookies"},
      {0x22, false, "History"},
      {kCsidlCommonAppData, true, "Common AppData"},
      {0x27, false, "My Pictures"},
      {0x2D, true, "Common Templates"},
      {kCsidlCommonDocuments, true, "Common Documents"},
      {0x2F, true, "Common Administrative Tools"},
      {0x13, false, "NetHood"},
      {0x1B, false, "PrintHood"},
      {0x30, false, "Administrative Tools"},
      {0x3B, false, "CD Burning"},
      {0x1F, true, "Common Favorites"},
      {0x35, true, "CommonMusic"},
      {0x36, true, "CommonPictures"},
      {0x37, true, "CommonVideo"},
  };
  for (const auto& entry : kNamed) {
    if (entry.csidl != (csidl & 0xFF)) continue;
    return ShellFolderValue(registry, entry.common ? RegRoot::LocalMachine : RegRoot::CurrentUser,
                            entry.name, kKeyWow64_64Key);
  }
  return std::nullopt;
}

}  // namespace qov::platform
