#include "platform/services/services.h"

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::uint32_t kView = kKeyWow64_64Key;
constexpr std::string_view kStateValue = "State";

std::string ServiceKey(std::string_view name) {
  return std::string(kServicesKey) + "\\" + std::string(name);
}
std::string StateKey(std::string_view name) {
  return std::string(kServiceStateKey) + "\\" + std::string(name);
}

bool IsValidName(std::string_view name) {
  return !name.empty() && name.size() <= 256 && name.find_first_of("\\/") == std::string_view::npos;
}

// kErrorSuccess when the service is there, kErrorServiceDoesNotExist when it is not, or the error
// that kept its key from being read (a denied key is no absent service).
WinError FindService(std::string_view name) {
  if (!IsValidName(name)) return kErrorServiceDoesNotExist;
  const WinError error = MachineRegistry().OpenKey(RegRoot::LocalMachine, ServiceKey(name), kView);
  return error == kErrorFileNotFound ? kErrorServiceDoesNotExist : error;
}

WinError WriteConfig(const ServiceConfig& config) {
  Registry& registry = MachineRegistry();
  const std::string key = ServiceKey(config.name);
  std::vector<RegChange> changes;
  auto set = [&](std::string_view name, RegValue value) {
    RegChange change;
    change.kind = RegChange::Kind::SetValue;
    change.root = RegRoot::LocalMachine;
    change.key = key;
    change.name = name;
    change.value = std::move(value);
    changes.push_back(std::move(change));
  };
  set("Type", RegValue::Dword(config.type));
  set("Start", RegValue::Dword(config.start));
  set("ErrorControl", RegValue::Dword(config.errorControl));
  set("ImagePath", RegValue::String(config.imagePath, kRegExpandSz));
  set("DisplayName",
      RegValue::String(config.displayName.empty() ? config.name : config.displayName));
  set("ObjectName", RegValue::String(config.account.empty() ? "LocalSystem" : config.account));
  set("Description", RegValue::String(config.description));
  if (!config.dependencies.empty()) {
    set("DependOnService", RegValue::MultiString(config.dependencies));
  }
  if (const WinError e = registry.ApplyChanges(changes, kView); e != kErrorSuccess) return e;
  if (config.dependencies.empty()) {
    const WinError e = registry.DeleteValue(RegRoot::LocalMachine, key, "DependOnService", kView);
    if (e != kErrorSuccess && e != kErrorFileNotFound) return e;
  }
  return kErrorSuccess;
}

}  // namespace

std::string ServiceProgram(std::string_view imagePath) {
  if (imagePath.starts_with('"')) {
    imagePath.remove_prefix(1);
    return std::string(imagePath.substr(0, imagePath.find('"')));
  }
  return std::string(imagePath.substr(0, imagePath.find(' ')));
}

bool IsLocalMachine(std::string_view machine) {
  if (machine.starts_with("\\\\")) machine.remove_prefix(2);
  if (machine.empty() || machine == "." || AsciiEqualsIgnoringCase(machine, "localhost")) {
    return true;
  }
  const OsProfile profile = CurrentOsProfile(MachineRegistry(), Prefix::Current().UserName());
  return AsciiEqualsIgnoringCase(machine, profile.computerName);
}

WinError CreateService(const ServiceConfig& config) {
  if (!IsValidName(config.name)) return kErrorInvalidName;
  if (const WinError found = FindService(config.name); found != kErrorServiceDoesNotExist) {
    return found == kErrorSuccess ? kErrorServiceExists : found;
  }
  if (const WinError e = WriteConfig(config); e != kErrorSuccess) return e;
  return SetServiceState(config.name, kServiceStopped);
}

WinError ChangeServiceConfig(const ServiceConfig& config) {
  if (const WinError found = FindService(config.name)) return found;
  return WriteConfig(config);
}

WinError DeleteService(std::string_view name) {
  if (const WinError found = FindService(name)) return found;
  Registry& registry = MachineRegistry();
  if (const WinError e = registry.DeleteTree(RegRoot::LocalMachine, ServiceKey(name), kView);
      e != kErrorSuccess) {
    return e;
  }
  registry.DeleteTree(RegRoot::LocalMachine, StateKey(name), kView);
  return kErrorSuccess;
}

WinError QueryServiceConfig(std::string_view name, ServiceConfig& config) {
  if (const WinError found = FindService(name)) return found;
  const Registry& registry = MachineRegistry();
  const std::string key = ServiceKey(name);
  auto dword = [&](std::string_view value, std::uint32_t fallback) {
    RegValue v;
    return registry.QueryValue(RegRoot::LocalMachine, key, value, v, kView) == kErrorSuccess &&
                   v.type == kRegDword
               ? v.AsDword()
               : fallback;
  };
  auto text = [&](std::string_view value) {
    return registry.QueryText(RegRoot::LocalMachine, key, value, kView).value_or("");
  };
  config = ServiceConfig{};
  config.name = name;
  config.type = dword("Type", config.type);
  config.start = dword("Start", config.start);
  config.errorControl = dword("ErrorControl", config.errorControl);
  config.imagePath = text("ImagePath");
  config.displayName = text("DisplayName");
  config.account = text("ObjectName");
  config.description = text("Description");
  RegValue depends;
  if (registry.QueryValue(RegRoot::LocalMachine, key, "DependOnService", depends, kView) ==
          kErrorSuccess &&
      depends.type == kRegMultiSz) {
    config.dependencies = depends.AsMultiString();
  }
  return kErrorSuccess;
}

WinError QueryServiceState(std::string_view machine, std::string_view name, std::uint32_t& state) {
  if (!IsLocalMachine(machine)) return kErrorInvalidComputerName;
  if (const WinError found = FindService(name)) return found;
  RegValue value;
  state = MachineRegistry().QueryValue(RegRoot::LocalMachine, StateKey(name), kStateValue, value,
                                       kView) == kErrorSuccess &&
                  value.type == kRegDword
              ? value.AsDword()
              : kServiceStopped;
  return kErrorSuccess;
}

WinError SetServiceState(std::string_view name, std::uint32_t state) {
  if (const WinError found = FindService(name)) return found;
  if (state < kServiceStopped || state > kServicePaused) return kErrorInvalidParameter;
  return MachineRegistry().CreateKeyAndSetValue(RegRoot::LocalMachine, StateKey(name), kStateValue,
                                                RegValue::Dword(state), kView);
}

WinError StartService(std::string_view name) {
  std::uint32_t state = 0;
  if (const WinError e = QueryServiceState("", name, state); e != kErrorSuccess) return e;
  if (state != kServiceStopped) return kErrorServiceAlreadyRunning;
  return SetServiceState(name, kServiceRunning);
}

WinError StopService(std::string_view name) {
  std::uint32_t state = 0;
  if (const WinError e = QueryServiceState("", name, state); e != kErrorSuccess) return e;
  if (state == kServiceStopped) return kErrorServiceNotActive;
  return SetServiceState(name, kServiceStopped);
}

}  // namespace qov::platform
