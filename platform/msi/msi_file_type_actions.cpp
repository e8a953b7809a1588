// Standard actions on the Extension, Verb and ProgId tables: RegisterExtensionInfo and
// RegisterProgIdInfo, and their removals, UnregisterExtensionInfo and UnregisterProgIdInfo.

#include <set>
#include <string>
#include <vector>

#include "platform/msi/msi_session_internal.h"
#include "platform/registry/registry.h"

namespace qov::platform::msi::detail {

Session::RegistryRow Session::ClassesTarget(const std::string& component, const std::string& key) {
  RegistryRow target;
  target.root = place_.perMachine ? RegRoot::LocalMachine : RegRoot::CurrentUser;
  target.key = "Software\\Classes\\" + key;
  target.access = Is64(component) ? kKeyWow64_64Key : kKeyWow64_32Key;
  return target;
}

std::vector<MsiRow> Session::ExtensionsOf(bool installing) {
  std::vector<MsiRow> rows;
  for (MsiRow& row : db_.Rows("Extension")) {
    if (installing ? Installing(row[1]) : Removing(row[1])) rows.push_back(std::move(row));
  }
  return rows;
}

void Session::RegisterExtensionInfo() {
  ActionStart("RegisterExtensionInfo", "Registering extension servers");
  for (const MsiRow& row : ExtensionsOf(true)) {
    const RegistryRow extension = ClassesTarget(row[1], "." + row[0]);
    ActionData("Extension: ." + row[0]);
    SetRegistryValue(extension.root, extension.key, "", RegValue::String(row[2]), extension.access);
    const ComponentInfo& component = components_[componentIndex_.at(row[1])];
    for (const MsiRow& verb : db_.RowsWhere("Verb", "Extension_", row[0])) {
      // The component's key file opens the file; without one the argument is the command line.
      std::string command = Format(verb[4]);
      if (files_.contains(component.keyPath)) {
        command = "\"" + FilePath(component.keyPath) + "\" " + command;
      }
      const RegistryRow target =
          ClassesTarget(row[1], row[2] + "\\Shell\\" + verb[1] + "\\Command");
      SetRegistryValue(target.root, target.key, "", RegValue::String(command), target.access);
    }
    Advance(kTicksPerRow);
  }
}

void Session::RegisterProgIdInfo() {
  ActionStart("RegisterProgIdInfo", "Registering program identifiers");
  std::set<std::string> done;
  for (const MsiRow& extension : ExtensionsOf(true)) {
    if (!done.insert(extension[2]).second) continue;
    for (const MsiRow& row : db_.RowsWhere("ProgId", "ProgId", extension[2])) {
      ActionData("ProgId: " + row[0]);
      const RegistryRow target = ClassesTarget(extension[1], row[0]);
      SetRegistryValue(target.root, target.key, "", RegValue::String(Format(row[3])),
                       target.access);
      const std::string icon = Format(row[4]);
      if (!icon.empty()) {
        const std::string index = Format(row[5]);
        SetRegistryValue(target.root, target.key + "\\DefaultIcon", "",
                         RegValue::String(index.empty() ? icon : icon + "," + index),
                         target.access);
      }
      Advance(kTicksPerRow);
    }
  }
}

void Session::UnregisterExtensionInfo() {
  ActionStart("UnregisterExtensionInfo", "Unregistering extension servers");
  for (const MsiRow& row : ExtensionsOf(false)) {
    const RegistryRow extension = ClassesTarget(row[1], "." + row[0]);
    ActionData("Extension: ." + row[0]);
    // Another product may own the extension by now: only our own value goes.
    RegValue present;
    if (registry_.QueryValue(extension.root, extension.key, "", present, extension.access) ==
            kErrorSuccess &&
        present.AsString() == row[2]) {
      DeleteRegistryValue(extension.root, extension.key, "", extension.access);
    }
    PruneKey(extension.root, extension.key, extension.access);
    for (const MsiRow& verb : db_.RowsWhere("Verb", "Extension_", row[0])) {
      const RegistryRow target = ClassesTarget(row[1], row[2] + "\\Shell\\" + verb[1]);
      DeleteRegistryTree(target.root, target.key, target.access);
      PruneKey(target.root, FolderOf(target.key), target.access);
    }
    Advance(kTicksPerRow);
  }
}

void Session::UnregisterProgIdInfo() {
  ActionStart("UnregisterProgIdInfo", "Unregistering program identifiers");
  std::set<std::string> done;
  for (const MsiRow& extension : ExtensionsOf(false)) {
    if (!done.insert(extension[2]).second) continue;
    ActionData("ProgId: " + extension[2]);
    const RegistryRow target = ClassesTarget(extension[1], extension[2]);
    DeleteRegistryTree(target.root, target.key, target.access);
    Advance(kTicksPerRow);
  }
}

}  // namespace qov::platform::msi::detail
