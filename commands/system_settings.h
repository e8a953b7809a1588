#pragma once
// The numbered answers of "Get System Settings" (0 to 89) and the numbered folders of "Get Folder
// Location" (0 to 29), as plain functions of the facts of the machine, so that each row can be
// tried without a machine.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/script/file_version.h"
#include "platform/profile/os_profile.h"

namespace qov::engine {

struct TMachineFacts {
  platform::OsProfile Os;
  std::uint64_t PhysicalMemory = 0;  // bytes
  int PhysicalMemoryMB = 0;          // as the memory status reports it, rounded
  int ScreenWidth = 0;
  int ScreenHeight = 0;
  int BitsPerPixel = 0;
  int ScreenDpi = 96;
  // Membership of the built-in groups.
  bool Administrator = false;
  bool PowerUser = false;
  bool User = false;
  bool Guest = false;
  std::string RegisteredOwner;
  std::string RegisteredOrganization;
  std::string WindowsLanguageName;
  TFileVersion ShellDocVersion{};  // of shdocvw.dll; all zero when it has none
  std::optional<int> IisVersion;   // MajorVersion * 10 + MinorVersion; none when not installed
  // The registry's "Version" as written, '' when missing. Only the settings that compare it parse
  // it, so that a malformed one fails those alone.
  std::string InternetExplorer;
  std::string IisAnonymousUser;
  bool InVMware = false;
  bool InVirtualPc = false;
};

// The answer of a setting; nothing for a number outside 0 to 89. A setting that reads a malformed
// Internet Explorer version raises EConvertError.
std::optional<std::string> SystemSettingAnswer(int number, const TMachineFacts& facts);

// "Windows at least M.m": the platform is not consulted.
bool WindowsAtLeast(const platform::OsProfile& os, std::uint32_t major, std::uint32_t minor);
bool VersionAtLeast(const TFileVersion& version, const TFileVersion& wanted);

// The CSIDL a folder number asks for (AllUsers picks the common folder where there is one); -1
// for the numbers that are no shell folder (9, 10, 23, 25, 26, 27, 29) and those above 29.
int FolderLocationCsidl(int number, bool allUsers);

}  // namespace qov::engine
