// Standard actions on the Registry table: WriteRegistryValues and its removal,
// RemoveRegistryValues.

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/msi/msi_session_internal.h"
#include "platform/registry/registry.h"
#include "platform/registry/shared_uses.h"
#include "platform/text/text.h"

namespace qov::platform::msi::detail {

Session::RegistryRow Session::RegistryTarget(const MsiRow& row) {
  RegistryRow target;
  target.key = Format(row[2]);
  target.name = Format(row[3]);
  target.access = Is64(row[5]) ? kKeyWow64_64Key : kKeyWow64_32Key;
  switch (ToInt(row[1], -1)) {
    case 0:
      target.root = place_.perMachine ? RegRoot::LocalMachine : RegRoot::CurrentUser;
      target.key = "Software\\Classes\\" + target.key;
      break;
    case 1:
      target.root = RegRoot::CurrentUser;
      break;
    case 2:
      target.root = RegRoot::LocalMachine;
      break;
    case 3:
      target.root = RegRoot::Users;
      break;
    default:
      target.root = place_.perMachine ? RegRoot::LocalMachine : RegRoot::CurrentUser;
      break;
  }
  return target;
}

namespace {

// The installer's value notation: "#x" hex bytes, "#%" expandable text, "#" a number, "##" a
// text starting with "#", NULs (from "[~]") separating the items of a multi-string.
RegValue ParseRegistryValue(const std::string& text) {
  if (text.find('\0') != std::string::npos) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find('\0', start), text.size());
      if (end > start) items.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return RegValue::MultiString(items);
  }
  if (text.starts_with("##")) return RegValue::String(text.substr(1));
  if (text.starts_with("#x") || text.starts_with("#X")) {
    std::string bytes;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    }
    return RegValue::Binary(bytes);
  }
  if (text.starts_with("#%")) return RegValue::String(text.substr(2), kRegExpandSz);
  if (text.starts_with("#")) {
    return RegValue::Dword(static_cast<std::uint32_t>(ToInt(text.substr(1))));
  }
  return RegValue::String(text);
}

// A value "[~]x" (a leading NUL) joins its items to the end of the present list, "x[~]" to its
// front; none when the value is no join.
std::optional<bool> JoinsAtEnd(const std::string& value) {
  if (value.size() > 1 && value.front() == '\0') return true;
  if (value.size() > 1 && value.back() == '\0') return false;
  return std::nullopt;
}

}  // namespace

namespace {

// A value as the products' records name it.
std::string ValueRecordName(RegRoot root, const std::string& key, const std::string& name,
                            std::uint32_t access) {
  return AsciiUpper(RootLongName(root) + "\\" + key + "|" + name + "|" +
                    (access == kKeyWow64_64Key ? "64" : "32"));
}

}  // namespace

// The product's use of a machine or user value in the shared record, which the own engine reads
// too; none for a key, a list joined into, or a value of another hive.
std::optional<std::string> Session::ValueUse(const RegistryRow& target, const std::string& value) {
  const bool keyOnly =
      (target.name == "+" || target.name == "*" || target.name == "-") && value.empty();
  const bool shared = target.root == RegRoot::LocalMachine || target.root == RegRoot::CurrentUser;
  if (keyOnly || JoinsAtEnd(value) || !shared) return std::nullopt;
  return RegistryValueUse(target.root, target.key, target.name);
}

std::string Session::ValueRecordKey(std::string_view productCode, const ProductPlace& place,
                                    std::string_view what) const {
  return FolderOf(InstallPropertiesKey(place, productCode)) + "\\" + std::string(what);
}

// The other listed product that records `present` as what it writes at `name`; else a product of
// the own engine whose use of the place (`use`) the shared record holds; "" when none.
std::string Session::ProductWriting(const std::string& name, const RegValue& present,
                                    const std::string& use) {
  const std::string own = PackGuid(productCode_);
  for (const bool perMachine : {true, false}) {
    const ProductPlace place = PlaceFor(perMachine);
    const std::string products = FolderOf(FolderOf(InstallPropertiesKey(place, productCode_)));
    std::vector<std::string> packed;
    if (registry_.EnumKeys(RegRoot::LocalMachine, products, packed, kInstallerView) !=
        kErrorSuccess) {
      continue;
    }
    for (const std::string& other : packed) {
      const std::string code = UnpackGuid(other);
      RegValue recorded;
      if (!AsciiEqualsIgnoringCase(other, own) && FindProduct(registry_, code) &&
          registry_.QueryValue(RegRoot::LocalMachine, ValueRecordKey(code, place, "WrittenValues"),
                               name, recorded, kInstallerView) == kErrorSuccess &&
          recorded == present) {
        return code;
      }
    }
  }
  std::vector<std::string> users;
  Try([&] { return OtherProductsUsing(registry_, productCode_, use, users); }, 1402,
      "Could not read key " + RootLongName(RegRoot::LocalMachine) + "\\" +
          std::string(kSharedUsesKey) + ".");
  for (const std::string& code : users) {
    if (!FindProduct(registry_, code)) return code;
  }
  return {};
}

void Session::RecordWrittenValue(const std::string& name, const std::optional<RegValue>& present,
                                 const RegValue& written, const std::string& use) {
  if (present && *present != written) {
    if (const std::string owner = ProductWriting(name, *present, use); !owner.empty()) {
      SetRegistryValue(RegRoot::LocalMachine,
                       ValueRecordKey(productCode_, place_, "ReplacedValues"), name, *present,
                       kInstallerView);
      SetRegistryValue(RegRoot::LocalMachine, ValueRecordKey(productCode_, place_, "ReplacedBy"),
                       name, RegValue::String(owner), kInstallerView);
    }
  }
  SetRegistryValue(RegRoot::LocalMachine, ValueRecordKey(productCode_, place_, "WrittenValues"),
                   name, written, kInstallerView);
}

std::optional<RegValue> Session::ListedProductsValue(const std::string& name,
                                                     const std::string& use) {
  RegValue by, old, recorded;
  if (registry_.QueryValue(RegRoot::LocalMachine,
                           ValueRecordKey(productCode_, place_, "ReplacedBy"), name, by,
                           kInstallerView) != kErrorSuccess ||
      registry_.QueryValue(RegRoot::LocalMachine,
                           ValueRecordKey(productCode_, place_, "ReplacedValues"), name, old,
                           kInstallerView) != kErrorSuccess) {
    return std::nullopt;
  }
  const std::string code = by.AsString();
  const std::optional<ProductPlace> place = FindProduct(registry_, code);
  // Only while that product is listed and still writes it: nothing of a product gone comes back.
  // A product of the own engine is listed with its use in the shared record.
  if (!place) {
    bool used = false;
    Try([&] { return ProductUses(registry_, code, use, used); }, 1402,
        "Could not read key " + RootLongName(RegRoot::LocalMachine) + "\\" +
            std::string(kSharedUsesKey) + ".");
    return used ? std::optional(old) : std::nullopt;
  }
  if (registry_.QueryValue(RegRoot::LocalMachine, ValueRecordKey(code, *place, "WrittenValues"),
                           name, recorded, kInstallerView) != kErrorSuccess ||
      recorded != old) {
    return std::nullopt;
  }
  return old;
}

void Session::WriteRegistryValues() {
  ActionStart("WriteRegistryValues", "Writing system registry values");
  for (const MsiRow& row : db_.Rows("Registry")) {
    const auto it = componentIndex_.find(row[5]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateLocal)
      continue;
    const RegistryRow target = RegistryTarget(row);
    const std::string value = Format(row[4]);
    // A secret's value stays out of the log; its name is shown.
    ActionData("Key: " + RootLongName(target.root) + "\\" + target.key + ", Name: " + target.name +
               ", Value: " +
               (IsSecretName(target.name) ? std::string("**********") : MaskCredentials(value)));
    if ((target.name == "+" || target.name == "*" || target.name == "-") && value.empty()) {
      if (target.name != "-") {
        rollback_->KeyWillBeCreated(registry_, target.root, target.key, target.access);
        Try([&] { return registry_.CreateKey(target.root, target.key, target.access); }, 1402,
            "Could not open key " + RootLongName(target.root) + "\\" + target.key + ".");
      }
    } else {
      RegValue parsed;
      try {
        parsed = ParseRegistryValue(value);
      } catch (const std::exception&) {
        parsed = RegValue::String(value);
      }
      if (const std::optional<bool> atEnd = JoinsAtEnd(value)) {
        // The present list keeps its items; each new one joins it once.
        RegValue present;
        if (registry_.QueryValue(target.root, target.key, target.name, present, target.access) ==
                kErrorSuccess &&
            present.type == kRegMultiSz) {
          std::vector<std::string> items = MultiStringItems(present.data);
          std::vector<std::string> added = parsed.AsMultiString();
          if (!*atEnd) std::reverse(added.begin(), added.end());
          for (const std::string& item : added) items = WithMultiStringItem(items, item, *atEnd);
          parsed = RegValue::MultiString(items);
        }
      }
      // A permanent value stays when the product goes: its use would outlive the product.
      const bool permanent = components_[it->second].attributes & kComponentPermanent;
      const std::optional<std::string> use = permanent ? std::nullopt : ValueUse(target, value);
      // A secret's value stays out of the records, as out of the log.
      if (!JoinsAtEnd(value) && !IsSecretName(target.name) && !value.empty()) {
        RegValue present;
        const bool exists = registry_.QueryValue(target.root, target.key, target.name, present,
                                                 target.access) == kErrorSuccess;
        RecordWrittenValue(ValueRecordName(target.root, target.key, target.name, target.access),
                           exists ? std::optional(present) : std::nullopt, parsed,
                           use.value_or(""));
      }
      std::vector<std::string> madeLevels;
      for (std::string level = target.key;
           use && level.find('\\') != std::string::npos &&
           registry_.OpenKey(target.root, level, target.access) == kErrorFileNotFound;
           level = FolderOf(level)) {
        madeLevels.push_back(level);
      }
      SetRegistryValue(target.root, target.key, target.name, parsed, target.access);
      if (use) RecordUse(*use);
      // The key levels it made: the own engine's last product out takes them with the value.
      for (const std::string& level : madeLevels) RecordUse(RegistryKeyUse(target.root, level));
    }
    Advance(kTicksPerRow);
  }
}

// Whether the value still holds what this product writes there: one that another product wrote
// over since is that product's, and stays. A secret's value, or one made of what only the install
// knew, cannot be told at the removal: it goes as it always did.
bool Session::HoldsOwnValue(const RegistryRow& target, const std::string& value) {
  if (IsSecretName(target.name) || value.empty()) return true;
  RegValue present;
  if (!ReadValueToChange(target.root, target.key, target.name, present, target.access)) {
    return false;
  }
  RegValue own;
  try {
    own = ParseRegistryValue(value);
  } catch (const std::exception&) {
    own = RegValue::String(value);
  }
  if (present.type != own.type) return false;
  const bool text = own.type == kRegSz || own.type == kRegExpandSz;
  return text ? present.AsString() == own.AsString() : present.data == own.data;
}

void Session::RemoveRegistryValues() {
  ActionStart("RemoveRegistryValues", "Removing system registry values");
  for (const MsiRow& row : db_.Rows("Registry")) {
    const auto it = componentIndex_.find(row[5]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateAbsent)
      continue;
    const RegistryRow target = RegistryTarget(row);
    ActionData("Key: " + RootLongName(target.root) + "\\" + target.key + ", Name: " + target.name);
    const std::string value = Format(row[4]);
    RegValue present;
    if ((target.name == "*" || target.name == "-") && value.empty()) {
      DeleteRegistryTree(target.root, target.key, target.access);
    } else if (JoinsAtEnd(value) &&
               ReadValueToChange(target.root, target.key, target.name, present, target.access) &&
               present.type == kRegMultiSz) {
      // Only the items this product joined go; the list stays while it holds others.
      std::vector<std::string> items = MultiStringItems(present.data);
      for (const std::string& item : ParseRegistryValue(value).AsMultiString()) {
        std::erase(items, item);
      }
      if (items.empty()) {
        DeleteRegistryValue(target.root, target.key, target.name, target.access);
      } else {
        SetRegistryValue(target.root, target.key, target.name, RegValue::MultiString(items),
                         target.access);
      }
    } else if (target.name != "+" && HoldsOwnValue(target, value)) {
      // The value this product wrote over comes back while its product is listed.
      if (const std::optional<RegValue> back = ListedProductsValue(
              ValueRecordName(target.root, target.key, target.name, target.access),
              ValueUse(target, value).value_or(""))) {
        SetRegistryValue(target.root, target.key, target.name, *back, target.access);
      } else {
        DeleteRegistryValue(target.root, target.key, target.name, target.access);
      }
    }
    if (const std::optional<std::string> use = ValueUse(target, value)) {
      EndUse(*use);
      for (std::string level = target.key; level.find('\\') != std::string::npos;
           level = FolderOf(level)) {
        EndUse(RegistryKeyUse(target.root, level));
      }
    }
    PruneKey(target.root, target.key, target.access);
    Advance(kTicksPerRow);
  }
}

}  // namespace qov::platform::msi::detail
