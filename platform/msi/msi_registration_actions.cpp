// Standard actions that register the product: RegisterProduct and PublishProduct, each also
// taking the registration away when the product is removed.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/msi/msi_schema.h"
#include "platform/msi/msi_session_internal.h"
#include "platform/registry/registry.h"

namespace qov::platform::msi::detail {
namespace {

// Properties that steer one run and are not kept for the next.
constexpr std::string_view kRunOnlyProperties[] = {
    "ADDLOCAL", "REMOVE",   "REINSTALL",       "REINSTALLMODE", "ADVERTISE",
    "PATCH",    "ACTION",   "Installed",       "ProductState",  "SOURCELIST",
    "SRCDIR",   "SRCDIREX", "MEDIAPACKAGEPATH"};

// The properties that the rows of `components` read: the folders they name (by Directory key,
// which the resolution keeps as a property) and every "[NAME]" in them.
std::set<std::string> PropertiesRead(const MsiDatabase& db,
                                     const std::set<std::string>& components) {
  std::set<std::string> directories;
  for (const MsiRow& row : db.Rows("Directory")) directories.insert(row[0]);
  std::set<std::string> names;
  const auto read = [&](const std::string& cell) {
    if (directories.contains(cell)) names.insert(cell);
    for (std::size_t open = cell.find('['); open != std::string::npos;
         open = cell.find('[', open + 1)) {
      const std::size_t close = cell.find(']', open);
      if (close == std::string::npos) break;
      names.insert(cell.substr(open + 1, close - open - 1));
    }
  };
  for (const MsiTable& table : KnownTables()) {
    const auto column = std::find(table.columns.begin(), table.columns.end(), "Component_");
    const auto keyColumn = table.name == "Component" ? table.columns.begin() : column;
    if (keyColumn == table.columns.end()) continue;
    const auto at = static_cast<std::size_t>(keyColumn - table.columns.begin());
    for (const MsiRow& row : db.Rows(table.name)) {
      if (at >= row.size() || !components.contains(row[at])) continue;
      for (const std::string& cell : row) read(cell);
    }
  }
  return names;
}

}  // namespace

// What a run that leaves a component as it is (a Modify that drops its feature, say) did not
// resolve for it, the cached package keeps from the run that installed it: the properties its
// rows read, where no component of this run reads them too. Otherwise a later removal would
// resolve its folders anew, from properties this run never set (the drive's root).
std::map<std::string, std::string> Session::ValuesOfComponentsLeftAsTheyAre(
    const std::string& cached) {
  std::set<std::string> left, acted;
  for (const ComponentInfo& component : components_) {
    if (component.installed && component.action == 0) {
      left.insert(component.key);
    } else if (component.action != 0) {
      acted.insert(component.key);
    }
  }
  std::map<std::string, std::string> kept;
  fs::path host;
  MsiDatabase previous;
  if (left.empty() || cached.empty() || ToHostPath(cached, host) != kErrorSuccess ||
      !fs::exists(host) ||
      MsiDatabase::Open(host, MsiDatabase::Mode::ReadOnly, previous) != kErrorSuccess) {
    return kept;
  }
  const std::set<std::string> readNow = PropertiesRead(db_, acted);
  for (const std::string& name : PropertiesRead(db_, left)) {
    if (readNow.contains(name)) continue;
    if (std::optional<std::string> value = previous.Property(name)) kept[name] = *value;
  }
  return kept;
}

void Session::RegisterProduct() {
  ActionStart("RegisterProduct", "Registering product");
  const std::string propertiesKey = InstallPropertiesKey(place_, productCode_);
  std::string cached;
  {
    RegValue value;
    if (registry_.QueryValue(RegRoot::LocalMachine, propertiesKey, "LocalPackage", value,
                             kInstallerView) == kErrorSuccess) {
      cached = value.AsString();
    }
  }
  if (removing_) {
    if (!cached.empty()) RemoveFileRecorded(cached);
    DeleteRegistryTree(RegRoot::LocalMachine, FolderOf(propertiesKey), kInstallerView);
    PruneKey(RegRoot::LocalMachine, FolderOf(FolderOf(propertiesKey)), kInstallerView);
    return;
  }
  // The package is kept with the properties of this run, so that a later removal formats the
  // same rows the same way; hidden properties are not kept.
  if (cached.empty()) {
    std::mt19937 random(std::random_device{}());
    char name[16];
    std::snprintf(name, sizeof name, "%08x", static_cast<unsigned>(random()));
    cached = std::string(kCacheFolder) + "\\" + name + ".msi";
  }
  const std::map<std::string, std::string> kept = ValuesOfComponentsLeftAsTheyAre(cached);
  EnsureFolder(std::string(kCacheFolder));
  fs::path cachedHost, sourceHost;
  ToHostPath(cached, cachedHost);
  ToHostPath(packagePath_, sourceHost);
  rollback_->FileWillChange(cachedHost);
  if (cachedHost != sourceHost) {
    Try([&] { return CopyFile(packagePath_, cached, false); }, 1310,
        "Error writing to file: " + cached + ".");
  }
  {
    MsiDatabase cache;
    if (MsiDatabase::Open(cachedHost, MsiDatabase::Mode::Direct, cache) == kErrorSuccess) {
      // What a killed edit leaves, the rollback entry above takes back (a copy goes, a package
      // edited in place comes back); the commit still syncs the package.
      cache.KeepJournalInMemory();
      cache.Transaction([&] {
        for (const auto& [name, value] : properties_) {
          const bool runOnly =
              std::find(std::begin(kRunOnlyProperties), std::end(kRunOnlyProperties), name) !=
              std::end(kRunOnlyProperties);
          if (runOnly || IsHidden(name)) continue;
          const auto previous = kept.find(name);
          cache.SetProperty(name, previous == kept.end() ? value : previous->second);
        }
      });
    }
  }
  auto text = [&](const std::string& name, const std::string& value) {
    SetRegistryValue(RegRoot::LocalMachine, propertiesKey, name, RegValue::String(value),
                     kInstallerView);
  };
  text("LocalPackage", cached);
  text("DisplayName", Property("ProductName"));
  text("DisplayVersion", Property("ProductVersion"));
  text("Publisher", Property("Manufacturer"));
  text("InstallLocation", Property("ARPINSTALLLOCATION"));
  text("InstallSource", WithSlash(Property("SourceDir")));
  text("InstallDate", DateText());
  text("UninstallString", "MsiExec.exe /X" + productCode_);
  SetRegistryValue(RegRoot::LocalMachine, propertiesKey, "WindowsInstaller", RegValue::Dword(1),
                   kInstallerView);
  if (advertising_) {
    SetRegistryValue(RegRoot::LocalMachine, propertiesKey, "Advertised", RegValue::Dword(1),
                     kInstallerView);
  } else {
    DeleteRegistryValue(RegRoot::LocalMachine, propertiesKey, "Advertised", kInstallerView);
  }
}

void Session::PublishProduct() {
  ActionStart("PublishProduct", "Publishing product information");
  const RegRoot productsRoot = ProductsRoot(place_);
  const std::string productsKey = ProductsKey(place_, productCode_);
  const RegRoot uninstallRoot = place_.perMachine ? RegRoot::LocalMachine : RegRoot::CurrentUser;
  const std::string uninstallKey = std::string(kUninstallKey) + "\\" + productCode_;
  const std::uint32_t uninstallView =
      db_.Summary(kPidTemplate).starts_with("x64") ? kKeyWow64_64Key : kKeyWow64_32Key;
  const std::string packed = PackGuid(productCode_);

  // The registrations are written in groups: the group's entries, then its values in one write
  // of the batch instead of a write (and its frame) each. A group that cannot be written is
  // written again value by value, each failure with its own question.
  constexpr std::size_t kGroup = 256;
  std::vector<RegChange> group;
  auto writeGroup = [&] {
    if (group.empty()) return;
    {
      // The look-ups share a transaction, also between the batch's commit and its next write.
      const RegistryReads reads(registry_);
      RollbackScript::Together together(*rollback_);
      for (const RegChange& change : group) {
        rollback_->ValueWillBeSet(registry_, change.root, change.key, change.name, kInstallerView);
      }
      WriteRegistryEntries(together);
    }
    if (registry_.ApplyChanges(group, kInstallerView) != kErrorSuccess) {
      for (const RegChange& change : group) {
        SetRegistryValue(change.root, change.key, change.name, change.value, kInstallerView);
      }
    }
    group.clear();
  };
  // The product's value in the keys of the components that go, and the keys it leaves empty.
  std::vector<std::string> leftKeys;
  for (const ComponentInfo& component : components_) {
    if (component.id.empty()) continue;
    std::string key = ComponentKey(place_, component.id);
    if (component.action == kInstallStateLocal) {
      const std::string keyPath = component.keyPath.empty() || !files_.contains(component.keyPath)
                                      ? DirectoryPath(component.directory)
                                      : FilePath(component.keyPath);
      group.push_back({.kind = RegChange::Kind::SetValue,
                       .root = RegRoot::LocalMachine,
                       .key = key,
                       .name = packed,
                       .value = RegValue::String(keyPath)});
      if (group.size() == kGroup) writeGroup();
    } else if (component.action == kInstallStateAbsent ||
               (removing_ && component.installed &&
                (onlyComponents_.empty() || onlyComponents_.contains(component.id)))) {
      leftKeys.push_back(std::move(key));
    }
  }
  writeGroup();
  DeleteValueAndPruneKeys(RegRoot::LocalMachine, leftKeys, packed, kInstallerView);
  if (!onlyComponents_.empty()) return;
  if (removing_) {
    DeleteRegistryTree(productsRoot, productsKey, kInstallerView);
    PruneKey(productsRoot, FolderOf(productsKey), kInstallerView);
    DeleteRegistryTree(uninstallRoot, uninstallKey, uninstallView);
    PruneKey(uninstallRoot, FolderOf(uninstallKey), uninstallView);
    return;
  }
  auto product = [&](const std::string& name, const RegValue& value) {
    SetRegistryValue(productsRoot, productsKey, name, value, kInstallerView);
  };
  product("ProductName", RegValue::String(Property("ProductName")));
  product("PackageCode", RegValue::String(PackGuid(db_.Summary(kPidRevisionNumber))));
  product("Language",
          RegValue::Dword(static_cast<std::uint32_t>(ToInt(Property("ProductLanguage")))));
  product("Assignment", RegValue::Dword(place_.perMachine ? 1 : 0));
  const std::string source = WithSlash(Property("SourceDir"));
  const std::string sourceList = productsKey + "\\SourceList";
  SetRegistryValue(productsRoot, sourceList, "PackageName",
                   RegValue::String(packagePath_.substr(packagePath_.rfind('\\') + 1)),
                   kInstallerView);
  SetRegistryValue(productsRoot, sourceList, "LastUsedSource",
                   RegValue::String("n;1;" + source, kRegExpandSz), kInstallerView);
  RegValue net;
  if (registry_.QueryValue(productsRoot, sourceList + "\\Net", "1", net, kInstallerView) !=
      kErrorSuccess) {
    SetRegistryValue(productsRoot, sourceList + "\\Net", "1",
                     RegValue::String(source, kRegExpandSz), kInstallerView);
  }
  if (advertising_) return;
  auto entry = [&](const std::string& name, const RegValue& value) {
    SetRegistryValue(uninstallRoot, uninstallKey, name, value, uninstallView);
  };
  entry("DisplayName", RegValue::String(Property("ProductName")));
  entry("DisplayVersion", RegValue::String(Property("ProductVersion")));
  entry("Publisher", RegValue::String(Property("Manufacturer")));
  entry("InstallLocation", RegValue::String(Property("ARPINSTALLLOCATION")));
  entry("InstallSource", RegValue::String(source));
  entry("UninstallString", RegValue::String("MsiExec.exe /X" + productCode_));
  entry("WindowsInstaller", RegValue::Dword(1));
  for (const auto& [property, value] :
       {std::pair{"ARPSYSTEMCOMPONENT", "SystemComponent"}, std::pair{"ARPNOREMOVE", "NoRemove"},
        std::pair{"ARPNOMODIFY", "NoModify"}, std::pair{"ARPNOREPAIR", "NoRepair"}}) {
    if (!Property(property).empty()) entry(value, RegValue::Dword(1));
  }
}

}  // namespace qov::platform::msi::detail
