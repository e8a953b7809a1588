#pragma once
// The folder skeleton and the default registry values of the emulated machine, derived from its
// OS profile: the folders every Windows machine has (C:\Windows\System32, C:\Program Files, the
// user's profile folders, ...), the shell folders that SHGetFolderPath reads
// (...\Explorer\User Shell Folders with %USERPROFILE% forms, ...\Explorer\Shell Folders
// expanded, under HKCU and HKLM), the program-files values of
// HKLM\Software\Microsoft\Windows\CurrentVersion in both registry views (a 32-bit program sees
// "C:\Program Files (x86)" as ProgramFilesDir), and the environment under HKCU\Environment,
// HKCU\Volatile Environment and the Session Manager key, and from Windows 7 on the .NET Framework
// 3.5 that it comes with (HKLM\Software\Microsoft\.NETFramework: InstallRoot, Policy\v2.0).
// Values hold full paths (no %VAR% left to expand) except the "User Shell Folders" ones, which
// keep Windows' %USERPROFILE% / %ProgramData% / %PUBLIC% forms.
//
// A user's folders and values are laid out for the user the profile names when they are first
// written; changing the user name later does not move them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile/os_profile.h"

namespace qov::platform {

class Registry;

struct SkeletonFolder {
  std::string windowsPath;  // "C:\Program Files"
  bool privateToUser;       // created mode 0700 (the user's TEMP)
};

// The folders of the skeleton, parents before children. A 32-bit machine has no SysWOW64 and no
// "Program Files (x86)".
std::vector<SkeletonFolder> SkeletonFolders(const OsProfile& profile);

// The files of the skeleton that programs read: the system libraries whose version tells what
// the Windows version comes with (shdocvw.dll: Internet Explorer's). Written only when missing.
struct SkeletonFile {
  std::string windowsPath;
  std::string bytes;
};
std::vector<SkeletonFile> SkeletonFiles(const OsProfile& profile);

// Writes the shell-folder, program-files and environment values that are missing, with the
// registered owner, the Task Scheduler service and Internet Explorer's version; keeps the
// others. Throws RegistryError when a value cannot be written.
void WriteMissingLayoutValues(Registry& registry, const OsProfile& profile);

// CSIDL numbers of the shell folders the engine asks for.
inline constexpr int kCsidlDesktop = 0x00;
inline constexpr int kCsidlPrograms = 0x02;
inline constexpr int kCsidlPersonal = 0x05;
inline constexpr int kCsidlStartup = 0x07;
inline constexpr int kCsidlStartMenu = 0x0B;
inline constexpr int kCsidlDesktopDirectory = 0x10;
inline constexpr int kCsidlFonts = 0x14;
inline constexpr int kCsidlCommonStartMenu = 0x16;
inline constexpr int kCsidlCommonPrograms = 0x17;
inline constexpr int kCsidlCommonStartup = 0x18;
inline constexpr int kCsidlCommonDesktopDirectory = 0x19;
inline constexpr int kCsidlAppData = 0x1A;
inline constexpr int kCsidlLocalAppData = 0x1C;
inline constexpr int kCsidlCommonAppData = 0x23;
inline constexpr int kCsidlWindows = 0x24;
inline constexpr int kCsidlSystem = 0x25;
inline constexpr int kCsidlProgramFiles = 0x26;
inline constexpr int kCsidlProfile = 0x28;
inline constexpr int kCsidlSystemX86 = 0x29;
inline constexpr int kCsidlProgramFilesX86 = 0x2A;
inline constexpr int kCsidlProgramFilesCommon = 0x2B;
inline constexpr int kCsidlProgramFilesCommonX86 = 0x2C;
inline constexpr int kCsidlCommonDocuments = 0x2E;
inline constexpr int kCsidlProfiles = 0x3E;

// The Windows path of a shell folder as SHGetFolderPath gives it to a program (no trailing "\"),
// read from the registry values above; `wow64Process` chooses the registry view the program sees
// (a 32-bit program on a 64-bit machine gets "C:\Program Files (x86)" for kCsidlProgramFiles).
// The flag bits of a CSIDL (0xFF00) are ignored. nullopt for an unknown id or a missing value.
std::optional<std::string> ShellFolderPath(const Registry& registry, int csidl, bool wow64Process);

}  // namespace qov::platform
