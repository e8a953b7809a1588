// Product registration as Windows keeps it, and the queries a later process makes of it.

#include <cctype>

#include "platform/accounts/accounts.h"
#include "platform/msi/msi_internal.h"
#include "platform/prefix/prefix.h"
#include "platform/text/text.h"

namespace qov::platform::msi {

std::string PackGuid(std::string_view guid) {
  // Hex digits only; the first three groups are reversed whole, the last two byte by byte.
  std::string hex;
  for (char c : guid) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += AsciiUpper(c);
  }
  if (hex.size() != 32) return AsciiUpper(guid);
  std::string packed;
  auto reversed = [&](std::size_t from, std::size_t count) {
    packed.append(hex.rbegin() + static_cast<long>(32 - from - count),
                  hex.rbegin() + static_cast<long>(32 - from));
  };
  reversed(0, 8);
  reversed(8, 4);
  reversed(12, 4);
  for (std::size_t i = 16; i < 32; i += 2) {
    packed += hex[i + 1];
    packed += hex[i];
  }
  return packed;
}

std::string UnpackGuid(std::string_view packed) {
  if (packed.size() != 32) return std::string(packed);
  // Packing swaps within groups only, so packing twice gives the GUID's digits back.
  const std::string hex = PackGuid("{" + std::string(packed) + "}");
  return "{" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20) + "}";
}

namespace detail {

ProductPlace PlaceFor(bool perMachine) {
  ProductPlace place;
  place.perMachine = perMachine;
  place.sid = perMachine ? std::string(kMachineSid) : CurrentUserSid();
  return place;
}

RegRoot ProductsRoot(const ProductPlace& place) {
  return place.perMachine ? RegRoot::LocalMachine : RegRoot::CurrentUser;
}

std::string ProductsKey(const ProductPlace& place, std::string_view productCode) {
  return std::string(place.perMachine ? "Software\\Classes\\Installer\\Products\\"
                                      : "Software\\Microsoft\\Installer\\Products\\") +
         PackGuid(productCode);
}

std::string InstallPropertiesKey(const ProductPlace& place, std::string_view productCode) {
  return std::string(kInstallerKey) + "\\UserData\\" + place.sid + "\\Products\\" +
         PackGuid(productCode) + "\\InstallProperties";
}

std::string ComponentKey(const ProductPlace& place, std::string_view componentId) {
  return std::string(kInstallerKey) + "\\UserData\\" + place.sid + "\\Components\\" +
         PackGuid(componentId);
}

std::optional<ProductPlace> FindProduct(const Registry& registry, std::string_view productCode,
                                        WinError* error) {
  if (error) *error = kErrorSuccess;
  for (bool perMachine : {true, false}) {
    // The products' keys are named without the user's SID: it is looked up (in the accounts
    // store, which a new machine does not have yet) only for a product found.
    ProductPlace place;
    place.perMachine = perMachine;
    const WinError opened =
        registry.OpenKey(ProductsRoot(place), ProductsKey(place, productCode), kInstallerView);
    if (opened == kErrorSuccess) return PlaceFor(perMachine);
    if (opened != kErrorFileNotFound) {
      if (error) *error = opened;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace detail

using namespace detail;

int MsiQueryProductState(std::string_view productCode) {
  Registry& registry = MachineRegistry();
  WinError error = kErrorSuccess;
  const auto place = FindProduct(registry, productCode, &error);
  if (error) return kInstallStateBadConfig;
  if (!place) return kInstallStateUnknown;
  RegValue advertised;
  if (registry.QueryValue(RegRoot::LocalMachine, InstallPropertiesKey(*place, productCode),
                          "Advertised", advertised, kInstallerView) == kErrorSuccess &&
      advertised.AsDword() != 0) {
    return kInstallStateAdvertised;
  }
  return kInstallStateDefault;
}

WinError MsiGetProductInfo(std::string_view productCode, std::string_view property,
                           std::string& value) {
  Registry& registry = MachineRegistry();
  WinError error = kErrorSuccess;
  const auto place = FindProduct(registry, productCode, &error);
  if (error) return kErrorBadConfiguration;
  if (!place) return kErrorUnknownProduct;
  struct Source {
    std::string_view property;
    bool inProducts;  // else InstallProperties
    std::string_view valueName;
  };
  static const Source kSources[] = {
      {"PackageCode", true, "PackageCode"},
      {"ProductName", true, "ProductName"},
      {"Language", true, "Language"},
      {"AssignmentType", true, "Assignment"},
      {"PackageName", true, "SourceList\\PackageName"},
      {"LastUsedSource", true, "SourceList\\LastUsedSource"},
      {"VersionString", false, "DisplayVersion"},
      {"InstallLocation", false, "InstallLocation"},
      {"InstallSource", false, "InstallSource"},
      {"LocalPackage", false, "LocalPackage"},
      {"InstallDate", false, "InstallDate"},
      {"Publisher", false, "Publisher"},
  };
  for (const Source& source : kSources) {
    if (source.property != property) continue;
    std::string key = source.inProducts ? ProductsKey(*place, productCode)
                                        : InstallPropertiesKey(*place, productCode);
    const RegRoot root = source.inProducts ? ProductsRoot(*place) : RegRoot::LocalMachine;
    std::string name(source.valueName);
    if (const auto slash = name.rfind('\\'); slash != std::string::npos) {
      key += "\\" + name.substr(0, slash);
      name = name.substr(slash + 1);
    }
    RegValue stored;
    if (registry.QueryValue(root, key, name, stored, kInstallerView) != kErrorSuccess) {
      value.clear();
      return kErrorSuccess;
    }
    value = stored.type == kRegDword ? std::to_string(stored.AsDword()) : stored.AsString();
    if (property == "PackageCode") value = UnpackGuid(value);
    return kErrorSuccess;
  }
  return kErrorUnknownProperty;
}

WinError MsiSourceListAddSource(std::string_view productCode, std::string_view /*userName*/,
                                std::uint32_t /*reserved*/, std::string_view source) {
  Registry& registry = MachineRegistry();
  WinError error = kErrorSuccess;
  const auto place = FindProduct(registry, productCode, &error);
  if (error) return kErrorBadConfiguration;
  if (!place) return kErrorUnknownProduct;
  const std::string netKey = ProductsKey(*place, productCode) + "\\SourceList\\Net";
  std::vector<RegNamedValue> values;
  registry.EnumValues(ProductsRoot(*place), netKey, values, kInstallerView);
  int next = 1;
  for (const RegNamedValue& existing : values) {
    if (AsciiEqualsIgnoringCase(existing.value.AsString(), source)) return kErrorSuccess;
    bool number = !existing.name.empty();
    for (char c : existing.name) number = number && std::isdigit(static_cast<unsigned char>(c));
    if (number && existing.name.size() < 7) next = std::max(next, std::stoi(existing.name) + 1);
  }
  return registry.CreateKeyAndSetValue(ProductsRoot(*place), netKey, std::to_string(next),
                                       RegValue::String(source, kRegExpandSz), kInstallerView);
}

}  // namespace qov::platform::msi
