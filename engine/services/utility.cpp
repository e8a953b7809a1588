/*
 * Holds the engine's process-wide registry view and per-user data folder, and sets both up in
 * InitUtilityUnit, which runs before code that uses the registry. That start-up picks the 32-bit
 * view under WOW64, passes the platform the Windows folder for System32 redirection, then resolves
 * and creates the data folder. GetSpecialFolder64 switches RegistryViewFlag to the 64-bit view for
 * its lookup. On leaving, it sets the flag to the program's default view rather than to the value
 * it found.
 */
#include "engine/services/utility.h"

#include <stdexcept>

#include "engine/services/file_utils.h"
#include "engine/services/uRegEx.h"
#include "platform/files/fs_redirection.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/machine_layout.h"
#include "platform/profile/os_profile.h"

namespace qov::engine {

std::atomic<std::uint32_t> RegistryViewFlag{0};
std::string PerUserDataFolder;

namespace {

constexpr int kCsidlDesktop = 0;
constexpr int kCsidlAppData = 26;
constexpr int kCsidlLocalAppData = 28;
constexpr int kCsidlProgramFiles = 38;
constexpr int kCsidlProgramFilesCommon = 43;

std::uint32_t DefaultViewFlag() { return RunsUnderWow64() ? kKeyWow64_32Key : 0; }

// The folder part of a path without its trailing "\": "C:\Users\u\Desktop" -> "C:\Users\u\".
std::string FolderPart(std::string_view path) {
  const std::size_t pos = path.find_last_of("\\:");
  // The separator itself is kept; a path with no "\" or ":" yields an empty folder.
  return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

}  // namespace

bool RunsUnderWow64() {
  platform::Prefix& prefix = platform::Prefix::Current();
  return platform::CurrentOsProfile(prefix.MachineRegistry(), prefix.UserName()).RunsUnderWow64();
}

std::string RemoveQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '"') out += c;
  }
  return out;
}

std::string StripQuotesAndBackslash(std::string_view text) {
  std::string out = RemoveQuotes(text);
  // Quotes are removed first, so a backslash just before a closing quote is still removed; only
  // one backslash goes.
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::string Int64ToStr(std::int64_t value) { return std::to_string(value); }

void GetSpecialFolder64(int csidl, std::string& path) {
  const bool wow64 = RunsUnderWow64();
  // Whatever happens, the program's own view is back in force afterwards.
  struct RestoreView {
    std::uint32_t flag;
    ~RestoreView() { RegistryViewFlag = flag; }
  } restore{wow64 ? kKeyWow64_32Key : 0u};

  // This is set after the guard exists, so even an exception from the lookups below leaves the
  // default view restored.
  RegistryViewFlag = wow64 ? kKeyWow64_64Key : 0u;
  path.clear();
  if (csidl == kCsidlProgramFiles || csidl == kCsidlProgramFilesCommon) {
    std::int32_t error = 0;
    if (!RegistryReadString(kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                            csidl == kCsidlProgramFiles ? "ProgramFilesDir" : "CommonFilesDir",
                            path, error)) {
      path.clear();
    }
  } else {
    platform::Prefix& prefix = platform::Prefix::Current();
    if (auto found = platform::ShellFolderPath(prefix.MachineRegistry(), csidl, wow64)) {
      path = *found;
    }
  }
  path = AppendBackslash(path);
}

void SetNtfsCompression(std::string_view /*path*/, bool /*compress*/) {}

void InitUtilityUnit() {
  RegistryViewFlag = DefaultViewFlag();
  // A 32-bit program under WOW64 sees SysWOW64 where it names System32.
  std::string windows;
  if (RunsUnderWow64()) {
    platform::Prefix& prefix = platform::Prefix::Current();
    // Falls back to C:\Windows when the shell gives no Windows folder; when not under WOW64, an
    // empty string is passed.
    windows = platform::ShellFolderPath(prefix.MachineRegistry(), platform::kCsidlWindows, true)
                  .value_or("C:\\Windows");
  }
  platform::SetFsRedirectionWindowsFolder(windows);

  std::string base;
  GetSpecialFolder64(kCsidlLocalAppData, base);
  if (base.empty()) GetSpecialFolder64(kCsidlAppData, base);
  if (base.empty()) {
    std::string desktop;
    GetSpecialFolder64(kCsidlDesktop, desktop);
    if (!desktop.empty())
      base = FolderPart(RemoveTrailingBackslash(desktop)) + "Application Data\\";
  }
  PerUserDataFolder = AppendBackslash(base) + std::string(kPerUserDataFolderName) + "\\";
  try {
    ForceDirectoriesAnsi(PerUserDataFolder);
  } catch (const std::exception&) {
    // The folder is a courtesy to other tools; the setup runs without it.
  }
}

}  // namespace qov::engine
