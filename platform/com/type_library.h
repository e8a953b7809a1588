#pragma once
// Type libraries: the header of a .tlb file in the "MSFT" form that MIDL and the type-library
// tools write (the older "SLTG" form is not read), and its registration under
// HKEY_CLASSES_ROOT\TypeLib as RegisterTypeLib and UnRegisterTypeLib keep it:
//
//   TypeLib\{GUID}\<major>.<minor>            (default) the help string, when the library has one
//   TypeLib\{GUID}\<major>.<minor>\<lcid>\<platform>   (default) the library's path
//   TypeLib\{GUID}\<major>.<minor>\FLAGS      (default) the library flags, decimal
//   TypeLib\{GUID}\<major>.<minor>\HELPDIR    (default) the help folder
//
// with the version and the locale in hexadecimal ("1.a", "409") and the platform "win16",
// "win32", "mac" or "win64" by the library's system kind. The interfaces a library describes are
// not registered here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/win_error.h"

namespace qov::platform {

class Registry;

struct TypeLibraryInfo {
  std::string guid;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
  std::uint16_t majorVersion = 0;
  std::uint16_t minorVersion = 0;
  std::uint32_t lcid = 0;
  std::uint32_t sysKind = 0;  // 0 win16, 1 win32, 2 mac, 3 win64
  std::uint16_t flags = 0;    // LIBFLAGS
  std::string name;
  std::string helpString;  // '' when the library has none
  std::string helpFile;    // as the library names it, '' when none

  bool operator==(const TypeLibraryInfo&) const = default;
};

// The header of the file's bytes; nothing when they are no MSFT type library, or when a part the
// header names lies outside them.
std::optional<TypeLibraryInfo> ReadTypeLibrary(std::string_view bytes);

// "TypeLib\{GUID}\<major>.<minor>" below HKEY_CLASSES_ROOT.
std::string TypeLibraryVersionKey(const TypeLibraryInfo& library);

// Writes the registration in one transaction (in `view`); `path` is the library's path as the
// registry holds it. kErrorInvalidParameter for a system kind without a platform name.
WinError RegisterTypeLibrary(Registry& registry, const TypeLibraryInfo& library,
                             std::string_view path, std::string_view helpFolder,
                             std::uint32_t view);
// Removes the library's path for its locale and platform, then the keys that leaves without
// purpose: the locale's when empty, the version's when only FLAGS and HELPDIR are left, the
// GUID's when empty. kErrorFileNotFound when that path is not registered.
WinError UnregisterTypeLibrary(Registry& registry, const TypeLibraryInfo& library,
                               std::uint32_t view);

}  // namespace qov::platform
