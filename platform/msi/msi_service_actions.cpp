// Standard actions on the ServiceInstall and ServiceControl tables: InstallServices, and
// StopServices, DeleteServices and StartServices, each on install or on removal as a row asks.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/msi/msi_session_internal.h"
#include "platform/registry/registry.h"
#include "platform/registry/shared_uses.h"
#include "platform/services/services.h"
#include "platform/text/text.h"

namespace qov::platform::msi::detail {
namespace {

// ServiceControl events.
constexpr std::uint32_t kServiceEventStart = 0x001;
constexpr std::uint32_t kServiceEventStop = 0x002;
constexpr std::uint32_t kServiceEventDelete = 0x008;
// The uninstall bits are the install bits shifted left by four (Start 0x001 and 0x010, Stop 0x002
// and 0x020, Delete 0x008 and 0x080). ControlServices tests the first set on rows whose component
// is being installed and the second set on rows whose component is being removed.
constexpr std::uint32_t kServiceEventUninstallStart = 0x010;
constexpr std::uint32_t kServiceEventUninstallStop = 0x020;
constexpr std::uint32_t kServiceEventUninstallDelete = 0x080;

}  // namespace

// Called before a service is created, changed, started, stopped or deleted. It records in the
// rollback script, in the 64-bit view, that each parent key may be created and that the subtree
// named after the service under it will change. A replay can then put both the configuration tree
// and the state tree back as they were.
void Session::ServiceWillChange(const std::string& name) {
  // The service's configuration and its state, each a key tree of its own.
  for (std::string_view parent : {kServicesKey, kServiceStateKey}) {
    rollback_->KeyWillBeCreated(registry_, RegRoot::LocalMachine, parent, kKeyWow64_64Key);
    rollback_->KeyTreeWillChange(registry_, RegRoot::LocalMachine,
                                 std::string(parent) + "\\" + name, kKeyWow64_64Key);
  }
}

// Computed on the first call and cached in servicesInUse_, so every later call returns the same
// object and does not see uses recorded after that call. It reads other products' uses that start
// with the ServiceUse("") prefix. For each one it queries the named service and adds its
// upper-cased program to programs. A service whose configuration cannot be queried adds its use
// but no program. A failed read goes through Try, with retry, cancel or failure.
const Session::ServicesInUse& Session::ServicesOthersUse() {
  if (servicesInUse_) return *servicesInUse_;
  ServicesInUse inUse;
  Try([&] { return OtherProductsUses(registry_, productCode_, ServiceUse(""), inUse.uses); }, 1402,
      "Could not read key " + RootLongName(RegRoot::LocalMachine) + "\\" +
          std::string(kSharedUsesKey) + ".");
  for (const std::string& use : inUse.uses) {
    ServiceConfig config;
    // The substr strips the prefix that ServiceUse("") adds, which leaves the bare service name
    // the use was recorded for.
    if (QueryServiceConfig(use.substr(ServiceUse("").size()), config) == kErrorSuccess) {
      inUse.programs.insert(AsciiUpper(ServiceProgram(config.imagePath)));
    }
  }
  return servicesInUse_.emplace(std::move(inUse));
}

bool Session::AnotherProductUsesService(const std::string& name) {
  // The whole use string is matched exactly as ServiceUse builds it, with no case folding. This is
  // unlike the program test below.
  return ServicesOthersUse().uses.contains(ServiceUse(name));
}

bool Session::IsProgramOfAnotherProductsService(const std::string& path) {
  // Both sides are upper-cased, so paths match regardless of ASCII case.
  return ServicesOthersUse().programs.contains(AsciiUpper(path));
}

// Ends this product's recorded use of each service whose ServiceInstall component (column 11) is
// being removed. DeleteServices calls it only after every ServiceControl row has been handled.
void Session::EndServiceUses() {
  for (const MsiRow& row : db_.Rows("ServiceInstall")) {
    if (Removing(row[11])) EndUse(ServiceUse(Format(row[1])));
  }
}

// Row columns: 1 is the service name, 2 is the event bit mask and 5 is the component. A row acts
// only if its component is being installed and an onInstall bit is set, or is being removed and an
// onRemove bit is set. Rows that do not act add no progress. Every acting or shared row adds
// kTicksPerRow. The operation is chosen by the arguments: start, delete when a delete bit was
// passed (DeleteServices), otherwise stop.
void Session::ControlServices(std::uint32_t onInstall, std::uint32_t onRemove, bool start) {
  for (const MsiRow& row : db_.Rows("ServiceControl")) {
    const auto event = static_cast<std::uint32_t>(ToInt(row[2]));
    if (!((Installing(row[5]) && (event & onInstall)) ||
          (Removing(row[5]) && (event & onRemove)))) {
      continue;
    }
    const std::string name = Format(row[1]);
    // A service another listed product uses is that product's too: its removal leaves it as it
    // is.
    if (Removing(row[5]) && AnotherProductUsesService(name)) {
      ActionData("Service: " + name + ", another product's too");
      Advance(kTicksPerRow);
      continue;
    }
    ActionData("Service: " + name);
    ServiceWillChange(name);
    if (start) {
      Try(
          [&] {
            const WinError error = StartService(name);
            // A service that is already running counts as started, so the user is not asked to
            // retry.
            return error == kErrorServiceAlreadyRunning ? kErrorSuccess : error;
          },
          1920, "Service '" + name + "' failed to start.");
    } else if ((onInstall & kServiceEventDelete) || (onRemove & kServiceEventUninstallDelete)) {
      // Stopped first so the delete below works on a stopped service. This result is not checked.
      StopService(name);
      Try(
          [&] {
            const WinError error = DeleteService(name);
            // A service that is already gone counts as deleted, so a second removal does not raise
            // the error.
            return error == kErrorServiceDoesNotExist ? kErrorSuccess : error;
          },
          1922, "Service '" + name + "' could not be deleted.");
      // Keys that only held this service go with it.
      for (std::string_view parent : {kServicesKey, kServiceStateKey}) {
        PruneKey(RegRoot::LocalMachine, std::string(parent), kKeyWow64_64Key);
      }
    } else {
      Try(
          [&] {
            const WinError error = StopService(name);
            // A service that is stopped or missing counts as stopped.
            return error == kErrorServiceNotActive || error == kErrorServiceDoesNotExist
                       ? kErrorSuccess
                       : error;
          },
          1921, "Service '" + name + "' could not be stopped.");
    }
    Advance(kTicksPerRow);
  }
}

void Session::StopServices() {
  ActionStart("StopServices", "Stopping services");
  ControlServices(kServiceEventStop, kServiceEventUninstallStop, false);
}

void Session::DeleteServices() {
  ActionStart("DeleteServices", "Deleting services");
  ControlServices(kServiceEventDelete, kServiceEventUninstallDelete, false);
  // Uses end after the deletes, not before.
  EndServiceUses();
}

void Session::StartServices() {
  ActionStart("StartServices", "Starting services");
  ControlServices(kServiceEventStart, kServiceEventUninstallStart, true);
}

// ServiceInstall columns: 1 name, 2 display name, 3 type, 4 start, 5 error control, 7
// dependencies, 8 account, 10 arguments, 11 component, 12 description. Column 9 is the password
// (Load hides what it references). Empty numeric columns take the ToInt defaults given here. Only
// rows whose component is being installed are acted on.
void Session::InstallServices() {
  ActionStart("InstallServices", "Installing new services");
  for (const MsiRow& row : db_.Rows("ServiceInstall")) {
    if (!Installing(row[11])) continue;
    const ComponentInfo& component = components_[componentIndex_.at(row[11])];
    ServiceConfig config;
    config.name = Format(row[1]);
    config.displayName = Format(row[2]);
    config.type = static_cast<std::uint32_t>(ToInt(row[3], 0x10));
    config.start = static_cast<std::uint32_t>(ToInt(row[4], 2));
    config.errorControl = static_cast<std::uint32_t>(ToInt(row[5], 1));
    // Names apart by "[~]", or by the setup's own "$NULL$".
    std::string dependencies = Format(row[7]);
    // Each six-character "$NULL$" becomes one NUL, and the list is then split on NUL. For example,
    // "A$NULL$B" becomes "A\0B" and then {"A", "B"}. The search restarts at the replaced position,
    // which now holds the single NUL.
    for (std::size_t at = 0; (at = dependencies.find("$NULL$", at)) != std::string::npos;) {
      dependencies.replace(at, 6, std::string(1, '\0'));
    }
    config.dependencies = SplitList(dependencies, '\0');
    config.account = Format(row[8]);
    // The password goes to the service manager only, which keeps none.
    const std::string arguments = Format(row[10]);
    config.description = Format(row[12]);
    // The component's key path file, quoted, followed by the arguments after a space. If the key
    // path is not in files_, FilePath gives an empty string and the path is just two quotes.
    config.imagePath = "\"" + FilePath(component.keyPath) + "\"";
    if (!arguments.empty()) config.imagePath += " " + arguments;
    ActionData("Service: " + config.name);
    // One of the name that runs another program is not this product's to change, unless it
    // installed it itself (an upgrade may move the program).
    ServiceConfig existing;
    RegValue ownUse;
    // Installation is refused only when all three hold: the service exists, its image path differs
    // ignoring ASCII case, and this product has recorded no use of it.
    if (QueryServiceConfig(config.name, existing) == kErrorSuccess &&
        !AsciiEqualsIgnoringCase(existing.imagePath, config.imagePath) &&
        registry_.QueryValue(RegRoot::LocalMachine, SharedUsesKey(productCode_),
                             ServiceUse(config.name), ownUse, kSharedUsesView) != kErrorSuccess) {
      Send(kInstallMessageError, "Error 1923. Service '" + config.name +
                                     "' is already installed for " + existing.imagePath +
                                     ", not for " + config.imagePath + ".");
      throw Failed{};
    }
    ServiceWillChange(config.name);
    Try(
        [&] {
          const WinError error = CreateService(config);
          // An existing service is reconfigured in place with the same settings.
          return error == kErrorServiceExists ? ChangeServiceConfig(config) : error;
        },
        1923, "Service '" + config.name + "' could not be installed.");
    // Recorded after success, so a later run of this product passes the check above, and other
    // products see the service as this product's through their own ServicesOthersUse.
    RecordUse(ServiceUse(config.name));
    Advance(kTicksPerRow);
  }
}

}  // namespace qov::platform::msi::detail
