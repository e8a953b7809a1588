#pragma once
// Access lists and network shares of the emulated machine: a small SQLite store of the prefix
// (security.db).
//
// Access lists. Every object (file or folder, share, registry key, service, printer) has one. An
// object nobody set a list on has the list it inherits: Administrators and SYSTEM full control,
// Users read and execute. Setting a list records it explicitly (an empty list means nobody has
// access). Resetting drops the explicit list so that the object inherits again: no operation
// here leaves an object without any list, which on Windows would open it to everyone.
//
// Shares. A disk share of an existing folder under a name, with a remark; names compare ignoring
// case. A registry key is looked up in the view the program sees by default (the 32-bit one
// under WOW64). The server must be this computer ("" or "\\NAME" or "NAME"), else
// kNerrInvalidComputer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accounts/accounts.h"
#include "platform/core/win_error.h"

namespace qov::platform {

inline constexpr WinError kNerrUnknownDevDir = 2116;
inline constexpr WinError kNerrDuplicateShare = 2118;
inline constexpr WinError kNerrNetNameNotFound = 2310;
inline constexpr WinError kErrorServiceDoesNotExist = 1060;
inline constexpr WinError kErrorInvalidPrinterName = 1801;

// Access masks the Parts grant.
inline constexpr std::uint32_t kFileGenericRead = 0x120089;
inline constexpr std::uint32_t kFileGenericExecute = 0x1200A0;
inline constexpr std::uint32_t kFileAllAccess = 0x1F01FF;
inline constexpr std::uint32_t kPrinterReadAccess = 0x20008;  // PRINTER_ACCESS_USE | READ_CONTROL
inline constexpr std::uint32_t kPrinterAllAccess = 0xF000C;
inline constexpr std::uint32_t kJobAdministerAccess =
    0xF0010;  // STANDARD_RIGHTS_REQUIRED | JOB_ACCESS_ADMINISTER

// ACE flags.
inline constexpr std::uint8_t kObjectInheritAce = 0x1;
inline constexpr std::uint8_t kContainerInheritAce = 0x2;
inline constexpr std::uint8_t kInheritOnlyAce = 0x8;
inline constexpr std::uint8_t kInheritedAce = 0x10;

enum class SecurityObjectKind { File, Share, RegistryKey, Service, Printer };

struct AccessEntry {
  std::string sid;
  std::uint32_t mask = 0;
  std::uint8_t flags = 0;  // inheritance flags
  bool operator==(const AccessEntry&) const = default;
};
using AccessList = std::vector<AccessEntry>;

// The object's list; `inherited` says whether it is the inherited one (no explicit list).
// Errors: the object does not exist (kErrorFileNotFound / kErrorPathNotFound for files and keys,
// kNerrNetNameNotFound for shares, kErrorServiceDoesNotExist for services), a bad name.
WinError GetAccessList(SecurityObjectKind kind, std::string_view objectName, AccessList& list,
                       bool& inherited);
WinError SetAccessList(SecurityObjectKind kind, std::string_view objectName,
                       const AccessList& list);
WinError ResetAccessList(SecurityObjectKind kind, std::string_view objectName);

// The list an object inherits.
AccessList InheritedAccessList();

struct ShareInfo {
  std::string name;
  std::string path;  // Windows path of the shared folder
  std::string remark;
  std::int32_t maxUses = -1;  // -1: unlimited
  std::uint32_t permissions = 0;
};

WinError NetShareAdd(std::string_view server, const ShareInfo& share);
WinError NetShareGetInfo(std::string_view server, std::string_view shareName, ShareInfo& share);
WinError NetShareDel(std::string_view server, std::string_view shareName);
std::vector<ShareInfo> NetShareEnum(std::string_view server);

}  // namespace qov::platform
