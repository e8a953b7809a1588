#include "platform/registry/shared_uses.h"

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

}  // namespace qov::platform
