#pragma once
// The emulated machine's operating-system profile: Windows version, build, service pack, product
// type, 32/64-bit, whether the running program is a 32-bit process under WOW64, user and computer
// name, locale, administrator and elevation. It lives in the prefix's registry where Windows keeps
// it, so that a setup reading those values directly sees the same machine:
//
//   HKLM\Software\Microsoft\Windows NT\CurrentVersion  CurrentVersion ("6.1"), CurrentBuild and
//       CurrentBuildNumber ("7601"), CSDVersion ("Service Pack 1", empty for none), ProductName
//       (both registry views: a 32-bit process reads them from Wow6432Node)
//   HKLM\System\CurrentControlSet\Control\ComputerName\ComputerName  ComputerName
//       (and ...\ActiveComputerName, as Windows keeps both)
//   HKLM\System\CurrentControlSet\Control\Session Manager\Environment  PROCESSOR_ARCHITECTURE
//       ("AMD64" on a 64-bit machine, "x86" otherwise) and PROCESSOR_IDENTIFIER (named the same
//       way)
//   HKLM\System\CurrentControlSet\Control\ProductOptions  ProductType ("WinNT" workstation,
//       "LanmanNT" domain controller, "ServerNT" server)
//   HKCU\Control Panel\International  Locale (the LCID as 8 hex digits, "00000409")
//   HKCU\Volatile Environment  USERNAME, LOGONSERVER ("\\" and the computer name)
//
// and what Windows keeps nowhere, in values of our own (REG_DWORD 0 or 1, 64-bit view):
//
//   HKLM\Software\Qov\Machine  Administrator  the user is a member of Administrators
//                              Elevated       the program runs with the administrator token
//                              Wow64Process   the program is a 32-bit process (ignored on a 32-bit
//                                             machine, where nothing runs under WOW64)
//
// A value that is missing or unreadable gives the default's field (Windows 7 SP1 x64, English US,
// an elevated administrator), so a partly written profile still reads as a whole.

#include <cstdint>
#include <string>
#include <string_view>

namespace qov::platform {

class Registry;

enum class ProductType : std::uint8_t { Workstation = 1, DomainController = 2, Server = 3 };

struct OsProfile {
  std::uint32_t majorVersion = 6;
  std::uint32_t minorVersion = 1;
  std::uint32_t buildNumber = 7601;
  std::string servicePack = "Service Pack 1";  // CSDVersion; empty for none
  std::string productName = "Windows 7 Professional";
  ProductType productType = ProductType::Workstation;
  bool is64Bit = true;
  bool wow64Process = true;  // only meaningful on a 64-bit machine
  std::string userName = "user";
  std::string computerName = "QOV-PC";
  std::uint32_t lcid = 1033;
  bool administrator = true;
  bool elevated = true;

  // True when the running program is a 32-bit process on a 64-bit machine.
  bool RunsUnderWow64() const { return is64Bit && wow64Process; }
  // The language id: the low 16 bits of the LCID.
  std::uint16_t LanguageId() const { return static_cast<std::uint16_t>(lcid & 0xFFFF); }
  // The number in "Service Pack N"; 0 when there is none.
  std::uint32_t ServicePackMajor() const;
  bool IsServer() const { return productType != ProductType::Workstation; }
  // "AMD64" or "x86", as PROCESSOR_ARCHITECTURE names the machine.
  std::string ProcessorArchitecture() const { return is64Bit ? "AMD64" : "x86"; }

  bool operator==(const OsProfile&) const = default;
};

// Windows 7 SP1 x64 for the given user, the defaults above otherwise.
OsProfile DefaultOsProfile(std::string_view userName);

// The profile stored in the registry; missing values take the fields of `fallback`. Not cached.
OsProfile ReadOsProfile(const Registry& registry, const OsProfile& fallback);

// The profile of the registry's machine, cached for the process: the first call reads it (the
// defaults for `defaultUser` filling gaps), later calls with the same registry return the copy.
// Another process changing the profile is not seen until InvalidateOsProfileCache().
OsProfile CurrentOsProfile(const Registry& registry, std::string_view defaultUser = "user");

// Writes every value of the profile (replacing what is there), tells the registry which view the
// running program sees by default, and drops the cached copy. Throws RegistryError when a value
// cannot be written.
void SetOsProfile(Registry& registry, const OsProfile& profile);

// Writes only the profile values that are missing; keeps the others. Used when a prefix is laid
// out, so that a profile a test wrote earlier survives.
void WriteMissingOsProfileValues(Registry& registry, const OsProfile& profile);

// Drops the cached profile (a new prefix was opened, or another process changed it).
void InvalidateOsProfileCache();

// Text helpers of the stored forms, shared with the readers of those values.
std::string FormatLocaleValue(std::uint32_t lcid);                  // 1033 -> "00000409"
bool ParseLocaleValue(std::string_view text, std::uint32_t& lcid);  // hex digits only
std::string ProductTypeValue(ProductType type);                     // "WinNT", ...
bool ParseProductTypeValue(std::string_view text, ProductType& type);

}  // namespace qov::platform
