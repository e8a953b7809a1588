#pragma once
// The machine's one record of what products share, kept by both roads of the setup engine: under
// HKLM\SOFTWARE\Kelvorn\Sorvanta\Shared Uses (in either registry view), a key per product (its
// code) holding a DWORD value per object the product uses, its count of uses. A product writes its
// uses as it makes them and takes them off as it goes, each with its own undo, so that a listed
// product's uses are there and a gone product's are not; the other road reads them to leave what a
// listed product still uses.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"
#include "platform/registry/registry.h"

namespace qov::platform {

inline constexpr std::string_view kSharedUsesKey = "SOFTWARE\\Kelvorn\\Sorvanta\\Shared Uses";
inline constexpr std::uint32_t kSharedUsesView = kKeyWow64_32Key;

// The key of the product's uses.
std::string SharedUsesKey(std::string_view productCode);

// The object names of a service, of an ODBC data source (of a scope: "SYSTEM" or "USER") and of
// an IIS site (its id), upper case.
std::string ServiceUse(std::string_view service);
std::string DataSourceUse(std::string_view scope, std::string_view dataSource);
std::string IisSiteUse(std::string_view siteId);

// The kinds of what products write over each other or make together, each followed by the
// object's own name: a registry value ("ROOT|KEY|NAME", the root as its handle's number), a key
// level a product made ("ROOT|KEY"), an INI key ("FILE|SECTION|KEY"), an INI section a product
// made ("FILE|SECTION"), an INI file it made and a folder it made (a Windows path without a final
// backslash, each level by itself). Upper case.
inline constexpr std::string_view kRegistryValueUse = "REGISTRY VALUE|";
inline constexpr std::string_view kRegistryKeyUse = "REGISTRY KEY|";
inline constexpr std::string_view kIniKeyUse = "INI KEY|";
inline constexpr std::string_view kIniSectionUse = "INI SECTION|";
inline constexpr std::string_view kIniFileUse = "INI FILE|";
inline constexpr std::string_view kFolderUse = "FOLDER|";
std::string RegistryValueUse(RegRoot root, std::string_view key, std::string_view name);
std::string RegistryKeyUse(RegRoot root, std::string_view key);
std::string IniKeyUse(std::string_view file, std::string_view section, std::string_view key);
std::string IniSectionUse(std::string_view file, std::string_view section);
std::string IniFileUse(std::string_view file);
std::string FolderUse(std::string_view folder);

// The change that sets the product's count of uses of the object (0 deletes it).
RegChange SharedUseChange(std::string_view productCode, const std::string& object,
                          std::uint32_t uses);

// Adds to `objects` the objects whose names start with `kind` (upper case) that products other
// than `productCode` use. An error when the record is there but cannot be read: a use that cannot
// be told is never taken for none. Both registry views are read.
WinError OtherProductsUses(const Registry& registry, std::string_view productCode,
                           std::string_view kind, std::set<std::string>& objects);

// Whether a product other than `productCode` uses the object, as OtherProductsUses reads it.
WinError AnotherProductUses(const Registry& registry, std::string_view productCode,
                            const std::string& object, bool& used);

// The codes of the products other than `productCode` that use the object, as the record spells
// them. An error when the record is there but cannot be read.
WinError OtherProductsUsing(const Registry& registry, std::string_view productCode,
                            const std::string& object, std::vector<std::string>& products);

// Adds to `objects` the objects whose names start with `kind` (upper case) that the product
// `productCode` uses, in either registry view.
WinError ProductUsesOf(const Registry& registry, std::string_view productCode,
                       std::string_view kind, std::set<std::string>& objects);

// Whether the product `productCode` uses the object (in either registry view).
WinError ProductUses(const Registry& registry, std::string_view productCode,
                     const std::string& object, bool& used);

}  // namespace qov::platform
