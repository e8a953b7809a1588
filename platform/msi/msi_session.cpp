/*
 * Runs one installer request from package to result. Load opens the package (or the cached package
 * on removal and patch), gathers properties, the properties to hide, components and files. Run
 * then opens a rollback script, merges a patch into the cached package, chooses component actions,
 * resolves directories, may remove components an earlier revision had, sets the progress total and
 * runs the standard actions. RunActions follows the package sequence and batches each action's
 * registry writes. Any cancel, failure or exception ends in Rollback. The free functions below
 * handle the rollback script that a run leaves on disk.
 */
#include "platform/msi/msi_session.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files/path_mapper.h"
#include "platform/files/temp_folder.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_format.h"
#include "platform/msi/msi_internal.h"
#include "platform/msi/msi_rollback.h"
#include "platform/msi/msi_schema.h"
#include "platform/msi/msi_session_internal.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/environment.h"
#include "platform/profile/machine_layout.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::platform::msi::detail {
namespace {


}  // namespace

// ---- preparation --------------------------------------------------------------------------

bool Session::IsHidden(std::string_view name) const {
  // A name is hidden if it is in hiddenProperties_, if it is listed in the MsiHiddenProperties
  // property, or if it contains "PASSWORD" in any ASCII case.
  if (hiddenProperties_.contains(name)) return true;
  // Asked for every property a run keeps: the list is read where it is, not copied and split.
  if (const auto listed = properties_.find(std::string_view("MsiHiddenProperties"));
      listed != properties_.end()) {
    const std::string_view list = listed->second;
    // The loop runs to start == size, so a trailing item is read. For example, "A; B;" gives "A",
    // "B" and "", and the empty item is skipped.
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t end = std::min(list.find(';', start), list.size());
      const std::string_view item = TrimmedView(list.substr(start, end - start));
      if (!item.empty() && item == name) return true;
      start = end + 1;
    }
  }
  return AsciiUpper(name).find("PASSWORD") != std::string::npos;
}

// Returns an error code instead of throwing for a bad path, a package that cannot be opened, a
// missing ProductCode, an unknown product on removal or patch, and an unreadable registration. Run
// turns any exception into an invalid-package result.
WinError Session::Load(const SessionRequest& request) {
  std::string normalized;
  if (NormalizeWindowsPath(request.packagePath, normalized) != kErrorSuccess) {
    return kErrorInstallPackageInvalid;
  }
  packagePath_ = normalized;
  fs::path host;
  if (ToHostPath(packagePath_, host) != kErrorSuccess) return kErrorInstallPackageInvalid;
  if (const WinError error = MsiDatabase::Open(host, MsiDatabase::Mode::ReadOnly, db_)) {
    return error == kErrorOpenFailed ? 1619 : kErrorInstallPackageInvalid;
  }
  productCode_ = db_.Property("ProductCode").value_or("");
  if (productCode_.empty()) return kErrorInstallPackageInvalid;

  const auto arguments = ParseCommandLine(request.commandLine);
  // When a name is given more than once, the last value wins.
  auto argument = [&](std::string_view name) {
    std::string value;
    for (const auto& [key, v] : arguments) {
      if (key == name) value = v;
    }
    return value;
  };
  // Any non-empty REMOVE value counts as a removal, whatever it names.
  removing_ = !argument("REMOVE").empty();
  advertising_ = !argument("ADVERTISE").empty();
  patching_ = !request.patchPath.empty();
  // A registration that cannot be read is never taken for none: nothing would be removed, and
  // the product would be dropped from the listing with all it installed.
  WinError unreadable = kErrorSuccess;
  // Captures unreadable by reference, so the message shows the error of the read that just failed.
  const auto refuseUnreadable = [&](const std::string& what) {
    messenger_.Send(kInstallMessageError, "Error 1610. The registration of the product " +
                                              productCode_ + " cannot be read (" + what +
                                              "): system error " + std::to_string(unreadable) +
                                              ".");
    return kErrorBadConfiguration;
  };
  installedPlace_ = FindProduct(registry_, productCode_, &unreadable);
  if (unreadable) return refuseUnreadable("its product key");
  if ((removing_ || patching_) && !installedPlace_) {
    return patching_ ? kErrorPatchTargetNotFound : kErrorUnknownProduct;
  }

  // A removal or a patch works on the cached package, which keeps the properties of the install.
  if (removing_ || patching_) {
    std::string cached;
    RegValue localPackage;
    unreadable = registry_.QueryValue(RegRoot::LocalMachine,
                                      InstallPropertiesKey(*installedPlace_, productCode_),
                                      "LocalPackage", localPackage, kInstallerView);
    if (unreadable == kErrorSuccess) {
      cached = localPackage.AsString();
    } else if (unreadable != kErrorFileNotFound) {
      return refuseUnreadable("its cached package");
    }
    fs::path cachedHost;
    if (!cached.empty() && ToHostPath(cached, cachedHost) == kErrorSuccess &&
        fs::exists(cachedHost)) {
      MsiDatabase cachedDb;
      if (MsiDatabase::Open(cachedHost, MsiDatabase::Mode::ReadOnly, cachedDb) == kErrorSuccess) {
        db_ = std::move(cachedDb);
        packagePath_ = cached;
        fromCache_ = true;
      }
    }
  }

  for (const MsiRow& row : db_.Rows("Property")) properties_[row[0]] = row[1];
  // Command-line values override the package's Property table.
  for (const auto& [name, value] : arguments) properties_[name] = value;
  if (installedPlace_) {
    properties_["Installed"] = "1";
    properties_["ProductState"] = "5";
  }
  const std::string allUsers = Property("ALLUSERS");
  // An installed product keeps its place. Otherwise ALLUSERS "1" or "2" chooses per-machine. A
  // per-machine place then forces ALLUSERS to "1".
  place_ = installedPlace_ ? *installedPlace_ : PlaceFor(allUsers == "1" || allUsers == "2");
  if (place_.perMachine) properties_["ALLUSERS"] = "1";
  // Comes after place_ is set, because the per-user or common folder choice depends on it.
  SetStandardProperties();
  // A property that feeds a service's password is as secret as the password; so is one that
  // feeds the data of a registry or INI value or a data source's attribute named like a secret.
  const auto hideReferenced = [&](const std::string& text) {
    // Each bracketed name is hidden. For example, "[A]x[B]" hides A and B. A "[" with no closing
    // "]" after it ends the scan.
    for (std::size_t open = text.find('['); open != std::string::npos;
         open = text.find('[', open + 1)) {
      const std::size_t close = text.find(']', open);
      if (close == std::string::npos) break;
      hiddenProperties_.insert(text.substr(open + 1, close - open - 1));
    }
  };
  for (const MsiRow& row : db_.Rows("ServiceInstall")) hideReferenced(row[9]);
  for (const MsiRow& row : db_.Rows("Registry"))
    if (IsSecretName(Format(row[3]))) hideReferenced(row[4]);
  for (const MsiRow& row : db_.Rows("IniFile"))
    if (IsSecretName(Format(row[4]))) hideReferenced(row[5]);
  for (const MsiRow& row : db_.Rows("ODBCSourceAttribute"))
    if (IsSecretName(Format(row[1]))) hideReferenced(row[2]);
  // So is one whose value holds credentials (a connection string with its password).
  for (const auto& [name, value] : properties_) {
    // Runs before the secret loop below, so these properties' values are masked too.
    if (!IsHidden(name) && !CredentialsIn(value).empty()) hiddenProperties_.insert(name);
  }
  for (const auto& [name, value] : properties_) {
    if (IsHidden(name)) messenger_.AddSecret(value);
  }
  for (const std::string& hidden : SplitList(Property("MsiHiddenProperties"), ';')) {
    messenger_.AddSecret(Property(hidden));
  }

  // The components' registrations are read in one read transaction: one each took and dropped
  // the registry's read lock, thousands of times for a large package.
  const RegistryReads componentReads(registry_);
  // The rows are owned here, so their strings are moved into each ComponentInfo.
  std::vector<MsiRow> componentRows = db_.Rows("Component");
  components_.reserve(componentRows.size());
  for (MsiRow& row : componentRows) {
    ComponentInfo info;
    info.key = std::move(row[0]);
    info.id = std::move(row[1]);
    info.directory = std::move(row[2]);
    info.attributes = static_cast<std::uint32_t>(ToInt(row[3]));
    info.condition = std::move(row[4]);
    info.keyPath = std::move(row[5]);
    if (installedPlace_ && !info.id.empty()) {
      RegValue value;
      unreadable = registry_.QueryValue(RegRoot::LocalMachine, ComponentKey(place_, info.id),
                                        PackGuid(productCode_), value, kInstallerView);
      // A component counts as installed only if a value named by the packed product code exists
      // under its component key. Only a missing key or value counts as not installed; any other
      // error refuses the load.
      info.installed = unreadable == kErrorSuccess;
      if (!info.installed && unreadable != kErrorFileNotFound) {
        return refuseUnreadable("the component " + info.id);
      }
    }
    // The index maps a component key to its position in components_. With a duplicate key, the
    // index points at the last row.
    componentIndex_[info.key] = components_.size();
    components_.push_back(std::move(info));
  }
  for (MsiRow& row : db_.Rows("File")) {
    // Columns used: 0 key, 1 component, 2 name (long form), 3 size, 7 the number a patch offsets,
    // 4, and 6 the attributes. A duplicate key keeps the last row.
    FileInfo file{std::move(row[0]),
                  std::move(row[1]),
                  LongName(row[2]),
                  ToInt(row[3]),
                  ToInt(row[7]),
                  std::move(row[4]),
                  static_cast<std::uint32_t>(ToInt(row[6]))};
    files_.insert_or_assign(file.key, std::move(file));
  }
  return kErrorSuccess;
}

void Session::SetStandardProperties() {
  // A folder already set by the package or command line is left alone, and one the shell does not
  // report stays unset.
  auto folder = [&](std::string_view name, int csidl) {
    if (!Property(name).empty()) return;
    if (auto path = ShellFolderPath(registry_, csidl, false)) {
      properties_[std::string(name)] = WithSlash(*path);
    }
  };
  const bool machine = place_.perMachine;
  folder("ProgramFilesFolder", kCsidlProgramFilesX86);
  folder("ProgramFiles64Folder", kCsidlProgramFiles);
  folder("CommonFilesFolder", kCsidlProgramFilesCommonX86);
  folder("CommonFiles64Folder", kCsidlProgramFilesCommon);
  folder("WindowsFolder", kCsidlWindows);
  folder("SystemFolder", kCsidlSystemX86);
  folder("System64Folder", kCsidlSystem);
  folder("FontsFolder", kCsidlFonts);
  folder("AppDataFolder", kCsidlAppData);
  folder("LocalAppDataFolder", kCsidlLocalAppData);
  folder("CommonAppDataFolder", kCsidlCommonAppData);
  folder("PersonalFolder", kCsidlPersonal);
  folder("ProgramMenuFolder", machine ? kCsidlCommonPrograms : kCsidlPrograms);
  folder("StartMenuFolder", machine ? kCsidlCommonStartMenu : kCsidlStartMenu);
  folder("StartupFolder", machine ? kCsidlCommonStartup : kCsidlStartup);
  folder("DesktopFolder", machine ? kCsidlCommonDesktopDirectory : kCsidlDesktopDirectory);
  if (Property("TempFolder").empty()) properties_["TempFolder"] = WithSlash(UserTempFolder());
  if (Property("WindowsVolume").empty()) properties_["WindowsVolume"] = "C:\\";
  if (Property("ROOTDRIVE").empty()) properties_["ROOTDRIVE"] = "C:\\";
  if (Property("VersionNT").empty()) properties_["VersionNT"] = "601";
  if (Property("VersionNT64").empty()) properties_["VersionNT64"] = "601";
  properties_["LogonUser"] = Prefix::Current().UserName();
  // Removal never climbs into these folders or above them.
  for (const auto& [name, value] : properties_) {
    if (!name.ends_with("Folder") && name != "WindowsVolume" && name != "ROOTDRIVE") continue;
    std::string path = WithoutSlash(value);
    while (!path.empty()) {
      protectedFolders_.insert(AsciiUpper(path));
      const std::string parent = FolderOf(path);
      if (parent == path) break;
      path = parent;
    }
  }
  protectedFolders_.insert("C:");
  protectedFolders_.insert("C:\\");
  protectedFolders_.insert(AsciiUpper(std::string(kCacheFolder)));
}

bool Session::Is64(const std::string& component) const {
  const auto it = componentIndex_.find(component);
  // An unknown component counts as not 64-bit.
  return it != componentIndex_.end() && (components_[it->second].attributes & kComponent64Bit);
}

// Advertising chooses nothing. Removal marks installed, non-permanent components of the named
// features absent. Otherwise each component whose condition is true or absent is marked local.
// Rows for unknown features or components are skipped.
void Session::ChooseComponents() {
  if (advertising_) return;
  // The features the run asks for; "ALL" or a comma list.
  const std::string wanted = removing_                       ? Property("REMOVE")
                             : !Property("ADDLOCAL").empty() ? Property("ADDLOCAL")
                                                             : Property("REINSTALL");
  // "ALL" or nothing asks for every feature. Otherwise the comma list is matched exactly against
  // Feature column 0.
  const bool all = wanted.empty() || AsciiEqualsIgnoringCase(wanted, "ALL");
  const std::vector<std::string> list = SplitList(wanted, ',');
  const std::int64_t installLevel = ToInt(Property("INSTALLLEVEL"), 1);
  std::set<std::string> features;
  for (const MsiRow& row : db_.Rows("Feature")) {
    const std::int64_t level = ToInt(row[5], 1);
    if (level <= 0) continue;
    // With the whole set asked for, a removal or an explicit "ALL" takes every feature whose level
    // is above 0. An empty request takes only those at or below INSTALLLEVEL. For example, with
    // INSTALLLEVEL 1 a level-3 feature is skipped unless ADDLOCAL=ALL.
    if (all ? (removing_ || !wanted.empty() || level <= installLevel)
            : std::find(list.begin(), list.end(), row[0]) != list.end()) {
      features.insert(row[0]);
    }
  }
  for (const MsiRow& row : db_.Rows("FeatureComponents")) {
    if (!features.contains(row[0])) continue;
    const auto it = componentIndex_.find(row[1]);
    if (it == componentIndex_.end()) continue;
    ComponentInfo& component = components_[it->second];
    if (removing_) {
      // In a nested removal, only the listed component ids are touched.
      if (!onlyComponents_.empty() && !onlyComponents_.contains(component.id)) continue;
      // What a permanent component made stays; its registration goes with the product.
      if (component.installed && !(component.attributes & kComponentPermanent)) {
        component.action = kInstallStateAbsent;
      }
      continue;
    }
    const MsiCondition condition = EvaluateCondition(component.condition, Lookup());
    if (condition == MsiCondition::True || condition == MsiCondition::None) {
      component.action = kInstallStateLocal;
    } else if (condition == MsiCondition::False && component.installed &&
               (component.attributes & kComponentTransitive) &&
               !(component.attributes & kComponentPermanent) && !component.id.empty()) {
      // An installed transitive component whose condition is now false is gathered for
      // RemoveComponentsNoLongerShipped. A condition that evaluates to an error leaves the
      // component's action unchanged.
      notChosenAgain_.insert(component.id);
    }
  }
  if (patching_) {
    // A patch changes what its rows touch, on the components that are installed.
    for (ComponentInfo& component : components_) {
      // A patch never adds a component: action 0 leaves it alone.
      if (component.action == kInstallStateLocal && !component.installed) component.action = 0;
    }
  }
}

std::string Session::ResolveDirectory(const std::string& key, int depth) {
  // Stops a cycle in the parent chain; after 64 levels the root drive is used.
  if (depth > 64) return WithSlash(Property("ROOTDRIVE"));
  const std::string set = Property(key);
  // A directory already resolved is served from properties_, because each result is stored there
  // at the end.
  if (!set.empty()) return WithSlash(set);
  MsiRow looked;
  const MsiRow* found = nullptr;
  // After ResolveDirectories this uses the in-memory map; before it, each call queries the table.
  // An unknown key resolves to an empty string.
  if (directoryRows_) {
    const auto it = directoryRows_->find(key);
    if (it == directoryRows_->end()) return {};
    found = &it->second;
  } else {
    auto rows = db_.RowsWhere("Directory", "Directory", key);
    if (rows.empty()) return {};
    looked = std::move(rows.front());
    found = &looked;
  }
  const MsiRow& row = *found;
  std::string path;
  // A root row (no parent, or its own parent) maps TARGETDIR to ROOTDRIVE. Any root falls back to
  // ROOTDRIVE when its property is empty.
  if (row[1].empty() || row[1] == key) {
    path = WithSlash(key == "TARGETDIR" ? Property("ROOTDRIVE") : Property(key));
    if (path.empty()) path = WithSlash(Property("ROOTDRIVE"));
  } else {
    path = ResolveDirectory(row[1], depth + 1);
    const std::string name = LongName(row[2]);
    // The child name is appended to the parent's path, and "." keeps the parent's path. For
    // example, "C:\Program Files\" with "App" gives "C:\Program Files\App\".
    if (name != "." && !name.empty()) path = WithSlash(path + name);
  }
  properties_[key] = path;
  return path;
}

void Session::ResolveDirectories() {
  // The table read once, not once for each of its rows.
  std::vector<MsiRow> rows = db_.Rows("Directory");
  // The keys are kept apart because the rows are moved into the map. Each key is then resolved in
  // table order, and a parent resolved earlier is reused.
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  directoryRows_.emplace();
  for (MsiRow& row : rows) {
    keys.push_back(row[0]);
    directoryRows_->emplace(row[0], std::move(row));
  }
  for (const std::string& key : keys) ResolveDirectory(key, 0);
}

std::string Session::DirectoryPath(const std::string& keyOrProperty) {
  // An empty key stands for the Windows folder.
  if (keyOrProperty.empty()) return WithSlash(Property("WindowsFolder"));
  const std::string path = Property(keyOrProperty);
  if (!path.empty()) return WithSlash(path);
  return ResolveDirectory(keyOrProperty, 0);
}

std::string Session::FilePath(const std::string& fileKey) {
  const auto it = files_.find(fileKey);
  // An unknown file, or a file whose component is unknown, gives an empty path.
  if (it == files_.end()) return {};
  const auto component = componentIndex_.find(it->second.component);
  if (component == componentIndex_.end()) return {};
  return DirectoryPath(components_[component->second].directory) + it->second.name;
}

// Every callback captures this, so the lookup must not outlive the session. Paths are resolved on
// demand, and the environment is read from the machine environment.
MsiLookup Session::Lookup() {
  MsiLookup lookup;
  lookup.property = [this](std::string_view name) { return Property(name); };
  lookup.environment = [this](std::string_view name) -> std::optional<std::string> {
    std::string value;
    if (FindEnvironmentVariable(MachineEnvironment(registry_), name, value)) return value;
    return std::nullopt;
  };
  lookup.filePath = [this](std::string_view key) { return FilePath(std::string(key)); };
  lookup.componentPath = [this](std::string_view key) {
    const auto it = componentIndex_.find(std::string(key));
    return it == componentIndex_.end() ? std::string()
                                       : DirectoryPath(components_[it->second].directory);
  };
  lookup.componentAction = [this](std::string_view key) {
    const auto it = componentIndex_.find(std::string(key));
    // Action 0 means nothing was chosen and is reported as unknown.
    if (it == componentIndex_.end() || components_[it->second].action == 0) {
      return kInstallStateUnknown;
    }
    return components_[it->second].action;
  };
  lookup.componentInstalled = [this](std::string_view key) {
    const auto it = componentIndex_.find(std::string(key));
    if (it == componentIndex_.end()) return kInstallStateUnknown;
    return components_[it->second].installed ? kInstallStateLocal : kInstallStateAbsent;
  };
  return lookup;
}

std::vector<const ComponentInfo*> Session::With(int action) const {
  // The pointers refer into components_ and are valid only while that vector is not rebuilt or
  // grown.
  std::vector<const ComponentInfo*> out;
  for (const ComponentInfo& component : components_) {
    if (component.action == action) out.push_back(&component);
  }
  return out;
}

int Session::ActionOf(const std::string& component) const {
  const auto it = componentIndex_.find(component);
  return it == componentIndex_.end() ? 0 : components_[it->second].action;
}

// ---- messages and progress ----------------------------------------------------------------

int Session::Send(std::uint32_t type, const std::string& text) {
  const int answer = messenger_.Send(type, text);
  // The kind is the top byte of the type. A cancel answer throws Cancelled, except for error
  // messages (Try handles those itself) and once rollingBack_ is set.
  const std::uint32_t kind = type & 0xFF000000u;
  if (!rollingBack_ && answer == kIdCancel && kind != kInstallMessageError) throw Cancelled{};
  return answer;
}

void Session::ActionStart(std::string_view name, std::string_view description) {
  Send(kInstallMessageActionStart,
       "Action " + ClockText() + ": " + std::string(name) + ". " + std::string(description));
  Send(kInstallMessageProgress, "1: 1 2: 0 3: 0");
}

void Session::ActionData(const std::string& text) { Send(kInstallMessageActionData, text); }

void Session::Advance(std::int64_t ticks) {
  Send(kInstallMessageProgress, "1: 2 2: " + std::to_string(ticks));
}

void Session::Try(const std::function<WinError()>& attempt, int errorNumber,
                  const std::string& what) {
  // The attempt is repeated until it succeeds or the user stops. Retry runs it again, Cancel
  // throws Cancelled, and any other answer throws Failed.
  for (;;) {
    const WinError error = attempt();
    if (error == kErrorSuccess) return;
    // Nobody else waits for the registry while the question is open.
    registry_.FlushBatch();
    const int answer = Send(kInstallMessageError | kMbRetryCancel,
                            "Error " + std::to_string(errorNumber) + ". " + what +
                                " System error " + std::to_string(error) + ".");
    if (answer == kIdRetry) continue;
    if (answer == kIdCancel) throw Cancelled{};
    throw Failed{};
  }
}

// ---- the run ------------------------------------------------------------------------------

namespace {

// One built-in action: name matches sequence-table column 0. sequence is its order when the
// package has no sequence table. run is the member to call.
struct StandardAction {
  std::string_view name;
  int sequence;
  void (Session::*run)();
  bool advertise;  // runs when the product is advertised
  // Its registry writes share transactions (see Registry::BeginBatch). Not for the actions that
  // hand the machine to other code (services, ODBC drivers), which may write the registry from
  // a process of their own while the batch would hold it.
  bool batched = true;
};

}  // namespace

void Session::RunActions() {
  // The rows are listed in their default sequence order.
  static const StandardAction kActions[] = {
      {"StopServices", 1900, &Session::StopServices, false, false},
      {"DeleteServices", 2000, &Session::DeleteServices, false, false},
      {"RemoveODBC", 2400, &Session::RemoveOdbc, false, false},
      {"RemoveRegistryValues", 2600, &Session::RemoveRegistryValues, false},
      {"UnregisterExtensionInfo", 2800, &Session::UnregisterExtensionInfo, false},
      {"UnregisterProgIdInfo", 2900, &Session::UnregisterProgIdInfo, false},
      {"RemoveShortcuts", 3200, &Session::RemoveShortcuts, false},
      {"RemoveIniValues", 3400, &Session::RemoveIniValues, false},
      {"RemoveEnvironmentStrings", 3450, &Session::RemoveEnvironmentStrings, false},
      {"RemoveDuplicateFiles", 3480, &Session::RemoveDuplicateFiles, false},
      {"RemoveFiles", 3500, &Session::RemoveFiles, false},
      {"RemoveFolders", 3600, &Session::RemoveFolders, false},
      {"CreateFolders", 3700, &Session::CreateFolders, false},
      {"MoveFiles", 3800, &Session::MoveFiles, false},
      {"InstallFiles", 4000, &Session::InstallFiles, false},
      {"DuplicateFiles", 4210, &Session::DuplicateFiles, false},
      {"CreateShortcuts", 4500, &Session::CreateShortcuts, false},
      {"RegisterExtensionInfo", 4700, &Session::RegisterExtensionInfo, false},
      {"RegisterProgIdInfo", 4800, &Session::RegisterProgIdInfo, false},
      {"WriteRegistryValues", 5000, &Session::WriteRegistryValues, false},
      {"WriteIniValues", 5100, &Session::WriteIniValues, false},
      {"WriteEnvironmentStrings", 5200, &Session::WriteEnvironmentStrings, false},
      {"InstallODBC", 5400, &Session::InstallOdbc, false, false},
      {"InstallServices", 5800, &Session::InstallServices, false, false},
      {"StartServices", 5900, &Session::StartServices, false, false},
      {"RegisterProduct", 6100, &Session::RegisterProduct, true},
      {"PublishProduct", 6400, &Session::PublishProduct, true},
  };
  // The package's own sequence decides the order and conditions when it has one.
  std::vector<std::pair<std::int64_t, const StandardAction*>> order;
  const std::vector<MsiRow> sequence =
      db_.Rows(advertising_ ? "AdvtExecuteSequence" : "InstallExecuteSequence");
  if (sequence.empty()) {
    for (const StandardAction& action : kActions) order.emplace_back(action.sequence, &action);
  } else {
    for (const MsiRow& row : sequence) {
      const StandardAction* found = nullptr;
      for (const StandardAction& action : kActions) {
        // Actions the table does not list are skipped; only conditions that are true or absent
        // run.
        if (action.name == row[0]) found = &action;
      }
      if (!found) continue;
      const MsiCondition condition = EvaluateCondition(row[1], Lookup());
      if (condition == MsiCondition::False || condition == MsiCondition::Error) continue;
      order.emplace_back(ToInt(row[2]), found);
    }
  }
  // The sort is stable, so actions with equal numbers keep table or row order.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [number, action] : order) {
    // While advertising, only the registration and publishing actions run.
    if (advertising_ && !action->advertise) continue;
    // A removal inside another run leaves the product registered, but for its components.
    if (!onlyComponents_.empty() && action->run == &Session::RegisterProduct) continue;
    if (!action->batched) {
      (this->*action->run)();
      continue;
    }
    // Every change is in the rollback script before it is made, so a batch lost to a kill is
    // undone as a change never made; each action's batch is committed before the next begins.
    RegistryBatch batch(registry_, [this] { return rollback_->WritePending(); });
    // The flag is cleared on both paths, so no later action sees it set after an exception.
    registryBatched_ = true;
    try {
      (this->*action->run)();
    } catch (...) {
      registryBatched_ = false;
      throw;
    }
    registryBatched_ = false;
    // A batch that cannot be committed fails the run, which is then rolled back.
    if (const WinError error = batch.End()) {
      Send(kInstallMessageError, "Error 1406. Could not write the changes of " +
                                     std::string(action->name) + " to the registry. System error " +
                                     std::to_string(error) + ".");
      throw Failed{};
    }
  }
}

void Session::Rollback() {
  if (!rollback_) return;
  // Never cleared: from here on, Send in this session does not turn a cancel answer into an
  // exception.
  rollingBack_ = true;
  const std::size_t entries = rollback_->EntryCount();
  messenger_.Send(kInstallMessageActionStart,
                  "Action " + ClockText() + ": Rollback. Rolling back action:");
  messenger_.Send(kInstallMessageProgress, "1: 0 2: " + std::to_string(entries) + " 3: 1 4: 1");
  // One progress tick for each entry replayed, against the entry count sent just before. Left
  // holds what could not be undone.
  const std::size_t left =
      rollback_->Replay(registry_, [&] { messenger_.Send(kInstallMessageProgress, "1: 2 2: 1"); });
  if (left == 0) {
    rollback_->Discard();
  } else {
    // Kept, with the copies it needs: the next installer call finishes it before anything else.
    messenger_.Send(kInstallMessageError,
                    "Error 1603. The rollback could not undo " + std::to_string(left) +
                        " of the changes (a full disk, or a file or key that cannot be written): "
                        "they stay recorded, and the next installation takes them back first.");
  }
  // Reset whatever the outcome, so a second call returns at once.
  rollback_.reset();
}

// Used on a maintenance install. It opens the cached package when that is a different file from
// this run's package. It removes component ids the cached package has and this one lacks, plus the
// transitive components that are no longer chosen. The removal runs in a nested Session on the
// cached package with REMOVE=ALL, limited to those ids; that limit also skips RegisterProduct.
void Session::RemoveComponentsNoLongerShipped() {
  RegValue localPackage;
  if (registry_.QueryValue(RegRoot::LocalMachine, InstallPropertiesKey(place_, productCode_),
                           "LocalPackage", localPackage, kInstallerView) != kErrorSuccess) {
    return;
  }
  const std::string cached = localPackage.AsString();
  fs::path cachedHost, ownHost;
  MsiDatabase earlier;
  if (cached.empty() || ToHostPath(cached, cachedHost) != kErrorSuccess ||
      ToHostPath(packagePath_, ownHost) != kErrorSuccess || cachedHost == ownHost ||
      !fs::exists(cachedHost) ||
      MsiDatabase::Open(cachedHost, MsiDatabase::Mode::ReadOnly, earlier) != kErrorSuccess) {
    return;
  }
  std::set<std::string> shipped;
  for (const ComponentInfo& component : components_) shipped.insert(component.id);
  std::set<std::string> gone = notChosenAgain_;
  for (const MsiRow& row : earlier.Rows("Component")) {
    if (!row[1].empty() && !shipped.contains(row[1])) gone.insert(row[1]);
  }
  // Closed before the nested session opens the same file.
  earlier = MsiDatabase();
  if (gone.empty()) return;
  messenger_.Log(
      "Removing the components the installed revision has and this run does not install: " +
      std::to_string(gone.size()));
  Session removal;
  removal.onlyComponents_ = gone;
  if (removal.Load({.packagePath = cached, .commandLine = "REMOVE=ALL", .patchPath = {}}) !=
      kErrorSuccess) {
    Send(kInstallMessageError,
         "Error 1610. The installed revision's package " + cached + " cannot be read.");
    throw Failed{};
  }
  // Its changes join this run's rollback script: a failure later in this run takes them back.
  removal.rollback_ = std::move(rollback_);
  try {
    removal.ChooseComponents();
    removal.ResolveDirectories();
    removal.RunActions();
  } catch (...) {
    rollback_ = std::move(removal.rollback_);
    throw;
  }
  rollback_ = std::move(removal.rollback_);
}

WinError Session::Run(const SessionRequest& request) {
  try {
    // Load's own errors return before any rollback script exists.
    if (const WinError error = Load(request)) return error;
  } catch (const std::exception& error) {
    // A package whose tables cannot be read: nothing has changed yet.
    messenger_.Send(kInstallMessageError, "This installation package could not be opened (" +
                                              request.packagePath + "): " + error.what());
    return kErrorInstallPackageInvalid;
  }
  messenger_.Log("Product: " + productCode_ + ", package: " + packagePath_);
  try {
    fs::path scriptHost(RollbackScriptPath());
    rollback_ = RollbackScript::Create(scriptHost);
    if (patching_) {
      // The patch's rows join the cached package, which the rollback copy brings back.
      fs::path patchHost, cachedHost;
      ToHostPath(request.patchPath, patchHost);
      ToHostPath(packagePath_, cachedHost);
      MsiDatabase patch;
      if (MsiDatabase::Open(patchHost, MsiDatabase::Mode::ReadOnly, patch) != kErrorSuccess) {
        rollback_->Discard();
        return kErrorInstallPackageInvalid;
      }
      // The cached package is recorded before it is rewritten, so a rollback restores it.
      rollback_->FileWillChange(cachedHost);
      // The read-only handle is dropped before the same file is opened for direct writing.
      db_ = MsiDatabase();
      MsiDatabase cache;
      MsiDatabase::Open(cachedHost, MsiDatabase::Mode::Direct, cache);
      std::int64_t offset = 0;
      // The patch's numbers are placed after the largest ones already used. For example, with a
      // largest File column 7 or Media column 1 of 40 and a largest disk of 1, a patch file
      // numbered 3 becomes 43, and the patch medium becomes disk 2 with column 1 raised by 40.
      for (const MsiRow& row : cache.Rows("File")) offset = std::max(offset, ToInt(row[7]));
      for (const MsiRow& row : cache.Rows("Media")) offset = std::max(offset, ToInt(row[1]));
      std::int64_t disk = 0;
      for (const MsiRow& row : cache.Rows("Media")) disk = std::max(disk, ToInt(row[0]));
      patchFolders_.push_back(WithSlash(FolderOf(request.patchPath)));
      cache.Transaction([&] {
        for (const MsiTable& table : KnownTables()) {
          if (table.name == "_SummaryInformation") continue;
          for (MsiRow row : patch.Rows(table.name)) {
            if (table.name == "File") {
              row[7] = std::to_string(ToInt(row[7]) + offset);
              // Patched file keys and the patch's folder are kept for use later in the run.
              patchFiles_.insert(row[0]);
            } else if (table.name == "Media") {
              row[0] = std::to_string(++disk);
              row[1] = std::to_string(ToInt(row[1]) + offset);
            }
            cache.Put(table.name, row);
          }
        }
      });
      cache = MsiDatabase();
      // Files and components are rebuilt from the merged package. Components keep the installed
      // state read by Load when their key matches, and new ones count as not installed.
      MsiDatabase::Open(cachedHost, MsiDatabase::Mode::ReadOnly, db_);
      files_.clear();
      for (const MsiRow& row : db_.Rows("File")) {
        FileInfo file{row[0], row[1], LongName(row[2]), ToInt(row[3]), ToInt(row[7]), row[4]};
        files_[file.key] = std::move(file);
      }
      const auto installedComponents = components_;
      components_.clear();
      componentIndex_.clear();
      for (const MsiRow& row : db_.Rows("Component")) {
        ComponentInfo info{row[0], row[1], row[2],
                           row[4], row[5], static_cast<std::uint32_t>(ToInt(row[3]))};
        for (const ComponentInfo& old : installedComponents) {
          if (old.key == info.key) info.installed = old.installed;
        }
        componentIndex_[info.key] = components_.size();
        components_.push_back(std::move(info));
      }
      // The patch's own properties override the ones already gathered.
      for (const MsiRow& row : patch.Rows("Property")) properties_[row[0]] = row[1];
    }
    // Only a package not taken from the cache sets the source to its own folder.
    if (properties_["SourceDir"].empty() && !fromCache_) {
      properties_["SourceDir"] = WithSlash(FolderOf(packagePath_));
    }
    ChooseComponents();
    ResolveDirectories();
    if (installedPlace_ && !removing_ && !patching_ && !advertising_) {
      RemoveComponentsNoLongerShipped();
    }
    if (!Property("ARPINSTALLLOCATION").empty()) {
      properties_["ARPINSTALLLOCATION"] = Property("ARPINSTALLLOCATION");
    }
    // Costing: every file's bytes, and a fixed share for every other row.
    total_ = 0;
    // Every file counts at least one tick, even at size 0. Each row of the listed tables counts
    // kTicksPerRow, which matches the Advance calls of the row actions.
    for (const auto& [key, file] : files_) total_ += std::max<std::int64_t>(file.size, 1);
    for (std::string_view table :
         {"Registry", "IniFile", "Environment", "Shortcut", "CreateFolder", "ServiceInstall",
          "ServiceControl", "ODBCDriver", "ODBCDataSource", "Extension", "DuplicateFile"}) {
      total_ += kTicksPerRow * static_cast<std::int64_t>(db_.Rows(table).size());
    }
    Send(kInstallMessageProgress, "1: 0 2: " + std::to_string(total_) + " 3: 0 4: 1");
    RunActions();
    for (const auto& [name, value] : properties_) {
      messenger_.Log("Property(S): " + name + " = " +
                     (IsHidden(name) ? std::string(kHiddenMask) : value));
    }
    // A held script stays on disk for DiscardHeldScript. The folder removal below then does not
    // remove the folder, because fs::remove only deletes an empty folder and its error is ignored.
    if (!HoldRollbackAtSuccess) rollback_->Discard();
    rollback_.reset();
    fs::path folder;
    std::error_code ec;
    if (ToHostPath(std::string(kRollbackFolder), folder) == kErrorSuccess) fs::remove(folder, ec);
    return reboot_ ? kErrorSuccessRebootRequired : kErrorSuccess;
  } catch (const Cancelled&) {
    Rollback();
    messenger_.Log("Installation cancelled by the user; rolled back.");
    fs::path folder;
    std::error_code ec;
    if (ToHostPath(std::string(kRollbackFolder), folder) == kErrorSuccess) fs::remove(folder, ec);
    return kErrorInstallUserExit;
  } catch (const Failed&) {
  } catch (const std::exception& error) {
    messenger_.Send(kInstallMessageFatalExit, std::string("Installation failed: ") + error.what());
  }
  Rollback();
  messenger_.Log("Installation failed; rolled back.");
  fs::path folder;
  std::error_code ec;
  if (ToHostPath(std::string(kRollbackFolder), folder) == kErrorSuccess) fs::remove(folder, ec);
  return kErrorInstallFailure;
}

std::string RollbackScriptPath() {
  fs::path host;
  // The script is InProgress.rbs in the rollback folder; its copies sit beside it under the same
  // name plus ".files".
  ToHostPath(std::string(kRollbackFolder) + "\\InProgress.rbs", host);
  return host.string();
}

// Returns true when a script was found: one left by a newer engine is left as it is. One of this
// engine's is replayed, and discarded with its folder when fully undone. Returns false when there
// is no script, after clearing copies left without one.
bool RecoverInterruptedInstall() {
  auto script = RollbackScript::OpenExisting(RollbackScriptPath());
  std::error_code ec;
  if (script && script->WrittenByNewerEngine()) return true;
  if (!script) {
    // Copies without their script: a run killed after its end, while they were deleted.
    fs::remove_all(RollbackScriptPath() + ".files", ec);
    fs::remove(fs::path(RollbackScriptPath()).parent_path(), ec);
    return false;
  }
  // What cannot be undone now stays in the script for the next call.
  if (script->Replay(MachineRegistry()) == 0) {
    script->Discard();
    fs::remove(fs::path(RollbackScriptPath()).parent_path(), ec);
  }
  return true;
}

bool HoldRollbackAtSuccess = false;

// Removes a script kept by HoldRollbackAtSuccess along with its copies and folder, without
// replaying it.
void DiscardHeldScript() {
  std::error_code ec;
  if (auto script = RollbackScript::OpenExisting(RollbackScriptPath())) script->Discard();
  fs::remove_all(RollbackScriptPath() + ".files", ec);
  fs::remove(fs::path(RollbackScriptPath()).parent_path(), ec);
}

bool RollbackLeftByNewerEngine() {
  const auto script = RollbackScript::OpenExisting(RollbackScriptPath());
  return script && script->WrittenByNewerEngine();
}

bool UnfinishedRollbackLeft() {
  std::error_code ec;
  // An error while checking counts as no script.
  return fs::exists(RollbackScriptPath(), ec);
}

// Splits NAME=value pairs separated by spaces. A quoted value may contain spaces, and a doubled
// quote stands for one quote. For example, A=1 B="x ""y"" z" gives (A, 1) and (B, x "y" z).
// Parsing stops at the first piece with no '='. An unclosed quote takes the rest of the text.
// Duplicates are kept in order. A pair with an empty name is dropped after its value is read.
std::vector<std::pair<std::string, std::string>> ParseCommandLine(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    const std::size_t equals = text.find('=', pos);
    if (pos >= text.size() || equals == std::string_view::npos) break;
    std::string name(Trim(text.substr(pos, equals - pos)));
    pos = equals + 1;
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      ++pos;
      while (pos < text.size()) {
        if (text[pos] == '"') {
          if (pos + 1 < text.size() && text[pos + 1] == '"') {
            value += '"';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        value += text[pos++];
      }
    } else {
      const std::size_t end = std::min(text.find(' ', pos), text.size());
      value = std::string(text.substr(pos, end - pos));
      pos = end;
    }
    if (!name.empty()) pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

// Each request gets a fresh session.
WinError RunSession(const SessionRequest& request) {
  Session session;
  return session.Run(request);
}

}  // namespace qov::platform::msi::detail
