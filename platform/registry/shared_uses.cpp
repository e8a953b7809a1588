#include "platform/registry/shared_uses.h"

#include <algorithm>
#include <vector>

#include "platform/text/text.h"

namespace qov::platform {

std::string SharedUsesKey(std::string_view productCode) {
  return std::string(kSharedUsesKey) + "\\" + std::string(productCode);
}

std::string ServiceUse(std::string_view service) {
  return AsciiUpper("Service\\" + std::string(service));
}

std::string DataSourceUse(std::string_view scope, std::string_view dataSource) {
  return AsciiUpper("ODBC Data Source\\" + std::string(scope) + "\\" + std::string(dataSource));
}

std::string RegistryValueUse(RegRoot root, std::string_view key, std::string_view name) {
  return AsciiUpper(std::string(kRegistryValueUse) +
                    std::to_string(static_cast<std::int32_t>(root)) + "|" + std::string(key) + "|" +
                    std::string(name));
}

std::string RegistryKeyUse(RegRoot root, std::string_view key) {
  return AsciiUpper(std::string(kRegistryKeyUse) + std::to_string(static_cast<std::int32_t>(root)) +
                    "|" + std::string(key));
}

std::string IniKeyUse(std::string_view file, std::string_view section, std::string_view key) {
  return AsciiUpper(std::string(kIniKeyUse) + std::string(file) + "|" + std::string(section) + "|" +
                    std::string(key));
}

std::string IniSectionUse(std::string_view file, std::string_view section) {
  return AsciiUpper(std::string(kIniSectionUse) + std::string(file) + "|" + std::string(section));
}

std::string IniFileUse(std::string_view file) {
  return AsciiUpper(std::string(kIniFileUse) + std::string(file));
}

std::string FolderUse(std::string_view folder) {
  while (folder.size() > 3 && folder.back() == '\\') folder.remove_suffix(1);
  return AsciiUpper(std::string(kFolderUse) + std::string(folder));
}

std::string IisSiteUse(std::string_view siteId) {
  return AsciiUpper("IIS Site\\" + std::string(siteId));
}

RegChange SharedUseChange(std::string_view productCode, const std::string& object,
                          std::uint32_t uses) {
  RegChange change;
  change.kind = uses == 0 ? RegChange::Kind::DeleteValue : RegChange::Kind::SetValue;
  change.root = RegRoot::LocalMachine;
  change.key = SharedUsesKey(productCode);
  change.name = object;
  change.value = RegValue::Dword(uses);
  return change;
}

namespace {

WinError AddOtherProductsUses(const Registry& registry, std::string_view productCode,
                              const std::string& upperKind, std::uint32_t view,
                              std::set<std::string>& objects) {
  std::vector<std::string> products;
  WinError error = registry.EnumKeys(RegRoot::LocalMachine, kSharedUsesKey, products, view);
  if (error == kErrorFileNotFound) return kErrorSuccess;
  if (error != kErrorSuccess) return error;
  for (const std::string& product : products) {
    if (AsciiEqualsIgnoringCase(product, productCode)) continue;
    std::vector<RegNamedValue> uses;
    error = registry.EnumValues(RegRoot::LocalMachine, SharedUsesKey(product), uses, view);
    if (error != kErrorSuccess) return error;
    for (const RegNamedValue& use : uses) {
      const std::string name = AsciiUpper(use.name);
      if (name.starts_with(upperKind) && use.value.AsDword() > 0) objects.insert(name);
    }
  }
  return kErrorSuccess;
}

}  // namespace

WinError OtherProductsUses(const Registry& registry, std::string_view productCode,
                           std::string_view kind, std::set<std::string>& objects) {
  const std::string upperKind = AsciiUpper(kind);
  // The own road writes in the registry view its script is in, the 32-bit one unless it chose
  // the other.
  for (const std::uint32_t view : {kKeyWow64_32Key, kKeyWow64_64Key}) {
    if (const WinError error =
            AddOtherProductsUses(registry, productCode, upperKind, view, objects)) {
      return error;
    }
  }
  return kErrorSuccess;
}

WinError AnotherProductUses(const Registry& registry, std::string_view productCode,
                            const std::string& object, bool& used) {
  std::set<std::string> objects;
  const WinError error = OtherProductsUses(registry, productCode, object, objects);
  used = objects.contains(AsciiUpper(object));
  return error;
}

WinError OtherProductsUsing(const Registry& registry, std::string_view productCode,
                            const std::string& object, std::vector<std::string>& products) {
  for (const std::uint32_t view : {kKeyWow64_32Key, kKeyWow64_64Key}) {
    std::vector<std::string> codes;
    WinError error = registry.EnumKeys(RegRoot::LocalMachine, kSharedUsesKey, codes, view);
    if (error == kErrorFileNotFound) continue;
    if (error != kErrorSuccess) return error;
    for (const std::string& code : codes) {
      if (AsciiEqualsIgnoringCase(code, productCode)) continue;
      bool used = false;
      if ((error = ProductUses(registry, code, object, used)) != kErrorSuccess) return error;
      if (used && std::find(products.begin(), products.end(), code) == products.end()) {
        products.push_back(code);
      }
    }
  }
  return kErrorSuccess;
}

WinError ProductUsesOf(const Registry& registry, std::string_view productCode,
                       std::string_view kind, std::set<std::string>& objects) {
  const std::string upperKind = AsciiUpper(kind);
  for (const std::uint32_t view : {kKeyWow64_32Key, kKeyWow64_64Key}) {
    std::vector<RegNamedValue> uses;
    const WinError error =
        registry.EnumValues(RegRoot::LocalMachine, SharedUsesKey(productCode), uses, view);
    if (error == kErrorFileNotFound) continue;
    if (error != kErrorSuccess) return error;
    for (const RegNamedValue& use : uses) {
      const std::string name = AsciiUpper(use.name);
      if (name.starts_with(upperKind) && use.value.AsDword() > 0) objects.insert(name);
    }
  }
  return kErrorSuccess;
}

WinError ProductUses(const Registry& registry, std::string_view productCode,
                     const std::string& object, bool& used) {
  used = false;
  for (const std::uint32_t view : {kKeyWow64_32Key, kKeyWow64_64Key}) {
    RegValue uses;
    const WinError error =
        registry.QueryValue(RegRoot::LocalMachine, SharedUsesKey(productCode), object, uses, view);
    if (error == kErrorSuccess && uses.AsDword() > 0) used = true;
    if (error != kErrorSuccess && error != kErrorFileNotFound) return error;
  }
  return kErrorSuccess;
}

}  // namespace qov::platform
