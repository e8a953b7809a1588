#include "actions/system/uQOVSysInfo.h"

#include <sys/sysinfo.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/services/file_utils.h"
#include "engine/services/utility.h"
#include "platform/accounts/accounts.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/machine_layout.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"

namespace qov::actions {
namespace {

// GetComputerNameA's buffer holds 15 characters and the terminating NUL.
constexpr size_t kComputerNameChars = 15;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
// The user-mode address space of a 32-bit program (2 GB less the guard regions).
constexpr std::uint64_t kVirtualTotal = 0x7FFE0000u;

platform::OsProfile Profile() {
  return platform::CurrentOsProfile(platform::MachineRegistry(),
                                    platform::Prefix::Current().UserName());
}

std::mutex screenMutex;
TScreenInfoProvider screenProvider;

TScreenInfo Screen() {
  std::lock_guard lock(screenMutex);
  return screenProvider ? screenProvider() : TScreenInfo{};
}

// The name Windows gives a language id: the locale's name in the machine's own language (Windows
// names languages in its user-interface language), from ICU's locale data, with a capital first
// letter as the system's lists show it; '' for an id that names no locale.
std::string LanguageName(std::uint16_t langId) {
  UErrorCode status = U_ZERO_ERROR;
  char locale[ULOC_FULLNAME_CAPACITY] = {};
  const std::int32_t length = uloc_getLocaleForLCID(langId, locale, sizeof locale, &status);
  char language[ULOC_LANG_CAPACITY] = {};
  UErrorCode languageStatus = U_ZERO_ERROR;
  uloc_getLanguage(locale, language, sizeof language, &languageStatus);
  if (U_FAILURE(status) || length <= 0 || U_FAILURE(languageStatus) || language[0] == '\0') {
    return {};
  }
  std::array<UChar, 256> name{};
  const std::int32_t chars = uloc_getDisplayName(locale, locale, name.data(), name.size(), &status);
  if (U_FAILURE(status) || chars <= 0 || chars >= static_cast<std::int32_t>(name.size())) return {};
  if (U16_IS_SINGLE(name[0])) name[0] = static_cast<UChar>(u_toupper(name[0]));
  std::array<char, 1024> utf8{};
  std::int32_t bytes = 0;
  u_strToUTF8(utf8.data(), utf8.size(), &bytes, name.data(), chars, &status);
  if (U_FAILURE(status) || bytes >= static_cast<std::int32_t>(utf8.size())) return {};
  return std::string(utf8.data(), static_cast<std::size_t>(bytes));
}

std::uint64_t Cap32(std::uint64_t value) { return value > kMax32 ? kMax32 : value; }

// The folder part: everything up to and including the last "\" or ":".
std::string FolderPart(std::string_view path) {
  const size_t at = path.find_last_of("\\:");
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

}  // namespace

std::string GetLocalComputerName() {
  const std::string name = Profile().computerName;
  return name.size() > kComputerNameChars ? std::string() : name;
}

std::string GetUserOrDomainName(bool wantUser) {
  try {
    std::string name, domain;
    if (platform::LookupAccountSid(platform::CurrentUserSid(), name, domain) !=
        platform::kErrorSuccess) {
      return {};
    }
    return wantUser ? name : domain;
  } catch (const std::exception&) {
    return {};
  }
}

void GetRegisteredOwner(std::string& owner, std::string& organization) {
  constexpr std::string_view kKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\";
  const std::uint32_t view = engine::RegistryViewFlag.load();
  const platform::Registry& registry = platform::MachineRegistry();
  owner = registry.QueryText(platform::RegRoot::LocalMachine, kKey, "RegisteredOwner", view)
              .value_or("");
  organization =
      registry.QueryText(platform::RegRoot::LocalMachine, kKey, "RegisteredOrganization", view)
          .value_or("");
}

std::string GetLongPath(std::string_view path) {
  const std::string stripped = engine::StripQuotesAndBackslash(path);
  const std::string folder = FolderPart(stripped);
  if (folder == stripped || folder.empty()) return stripped;
  const std::string convertedFolder = GetLongPath(folder);
  std::filesystem::path host;
  std::error_code ec;
  if (platform::ToHostPath(stripped, host) != platform::kErrorSuccess ||
      !std::filesystem::exists(host, ec)) {
    return stripped;
  }
  return engine::AppendBackslash(convertedFolder) + host.filename().string();
}

std::string GetShortPath(std::string_view path) {
  std::string shortPath;
  return platform::GetShortPathName(path, shortPath) == platform::kErrorSuccess ? shortPath
                                                                                : std::string();
}

bool IsProcessElevated() { return Profile().elevated; }

bool IsTokenGroupMember(std::uint32_t rid) {
  try {
    return platform::IsLocalGroupMember("S-1-5-32-" + std::to_string(rid),
                                        platform::CurrentUserSid());
  } catch (const std::exception&) {
    return false;
  }
}

bool IsAdminGroupMember() { return IsTokenGroupMember(544); }
bool IsUsersGroupMember() { return IsTokenGroupMember(545); }
bool IsGuestsGroupMember() { return IsTokenGroupMember(546); }
bool IsPowerUsersGroupMember() { return IsTokenGroupMember(547); }

bool IsAdministrator() {
  if (!IsAdminGroupMember()) return false;
  return Profile().majorVersion < 6 || IsProcessElevated();
}

void GetWindowsLanguage(std::string& name, std::uint16_t& langId) {
  // The language the machine's winver.exe carries is the machine's user-interface language.
  langId = Profile().LanguageId();
  name = LanguageName(langId);
}

void GetDisplayColors(int& bitsPerPixel) { bitsPerPixel = Screen().BitsPerPixel; }

std::string GetFirstCdRomDrive() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (platform::GetDriveTypeOf(std::string(1, letter) + ":\\") == platform::DriveType::CdRom) {
      return std::string(1, letter) + ":\\";
    }
  }
  return {};
}

std::string GetBootDir() {
  return platform::MachineRegistry()
      .QueryText(platform::RegRoot::LocalMachine,
                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", "BootDir",
                 engine::RegistryViewFlag.load())
      .value_or("");
}

void GetMemoryStatus(bool total, std::uint64_t& physical, std::uint64_t& pageFile,
                     std::uint64_t& virtualMemory) {
  physical = pageFile = virtualMemory = 0;
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return;
  const std::uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  const std::uint64_t ramTotal = info.totalram * unit;
  const std::uint64_t ramFree = (info.freeram + info.bufferram) * unit;
  const std::uint64_t swapTotal = info.totalswap * unit;
  const std::uint64_t swapFree = info.freeswap * unit;
  // GlobalMemoryStatus gives 32-bit counts: larger amounts read as 4 GB less one byte.
  physical = Cap32(total ? ramTotal : ramFree);
  pageFile = Cap32(total ? ramTotal + swapTotal : ramFree + swapFree);
  if (total) {
    virtualMemory = kVirtualTotal;
  } else {
    std::uint64_t used = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> used;
    used *= 4096;
    virtualMemory = used >= kVirtualTotal ? 0 : kVirtualTotal - used;
  }
}

std::string GetSpecialFolder(int csidl) {
  std::string path;
  if (csidl == platform::kCsidlProgramFiles || csidl == platform::kCsidlProgramFilesCommon) {
    path = platform::MachineRegistry()
               .QueryText(
                   platform::RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                   csidl == platform::kCsidlProgramFiles ? "ProgramFilesDir" : "CommonFilesDir",
                   engine::RegistryViewFlag.load())
               .value_or("");
  } else {
    path = platform::ShellFolderPath(platform::MachineRegistry(), csidl, engine::RunsUnderWow64())
               .value_or("");
  }
  return engine::AppendBackslash(path);
}

void GetScreenSize(int& width, int& height) {
  const TScreenInfo screen = Screen();
  width = screen.Width;
  height = screen.Height;
}

std::uint32_t ServicePackFromText(std::string_view csdVersion) {
  for (std::uint32_t n = 10; n >= 1; --n) {
    if (csdVersion.find(std::to_string(n)) != std::string_view::npos) return n;
  }
  return 0;
}

void GetOSVersion(bool& isNT, std::uint32_t& major, std::uint32_t& minor,
                  std::uint32_t& servicePack) {
  const platform::OsProfile profile = Profile();
  isNT = true;
  major = profile.majorVersion;
  minor = profile.minorVersion;
  servicePack = ServicePackFromText(profile.servicePack);
}

void SetScreenInfoProvider(TScreenInfoProvider provider) {
  std::lock_guard lock(screenMutex);
  screenProvider = std::move(provider);
}

}  // namespace qov::actions
