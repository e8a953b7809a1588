#include "platform/profile/os_profile.h"

#include <unistd.h>

#include <charconv>
#include <climits>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::string_view kCurrentVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view kComputerNameKey =
    "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
constexpr std::string_view kActiveComputerNameKey =
    "System\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName";
constexpr std::string_view kSessionEnvironmentKey =
    "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr std::string_view kProductOptionsKey =
    "System\\CurrentControlSet\\Control\\ProductOptions";
constexpr std::string_view kInternationalKey = "Control Panel\\International";
constexpr std::string_view kVolatileEnvironmentKey = "Volatile Environment";
constexpr std::string_view kQovMachineKey = "Software\\Qov\\Machine";

// One stored value of the profile: where it lives and its text or number for a given profile.
struct ProfileValue {
  RegRoot root;
  std::string_view key;
  std::string_view name;
  bool bothViews;  // under HKLM\Software: a 32-bit program reads it from Wow6432Node
  RegValue (*make)(const OsProfile&);
};

RegValue Text(std::string_view text) { return RegValue::String(text); }
RegValue Flag(bool on) { return RegValue::Dword(on ? 1 : 0); }

const ProfileValue kProfileValues[] = {
    {RegRoot::LocalMachine, kCurrentVersionKey, "CurrentVersion", true,
     [](const OsProfile& p) {
       return Text(std::to_string(p.majorVersion) + "." + std::to_string(p.minorVersion));
     }},
    {RegRoot::LocalMachine, kCurrentVersionKey, "CurrentBuild", true,
     [](const OsProfile& p) { return Text(std::to_string(p.buildNumber)); }},
    {RegRoot::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber", true,
     [](const OsProfile& p) { return Text(std::to_string(p.buildNumber)); }},
    {RegRoot::LocalMachine, kCurrentVersionKey, "CSDVersion", true,
     [](const OsProfile& p) { return Text(p.servicePack); }},
    {RegRoot::LocalMachine, kCurrentVersionKey, "ProductName", true,
     [](const OsProfile& p) { return Text(p.productName); }},
    {RegRoot::LocalMachine, kComputerNameKey, "ComputerName", false,
     [](const OsProfile& p) { return Text(p.computerName); }},
    {RegRoot::LocalMachine, kActiveComputerNameKey, "ComputerName", false,
     [](const OsProfile& p) { return Text(p.computerName); }},
    {RegRoot::LocalMachine, kSessionEnvironmentKey, "PROCESSOR_ARCHITECTURE", false,
     [](const OsProfile& p) { return Text(p.ProcessorArchitecture()); }},
    {RegRoot::LocalMachine, kSessionEnvironmentKey, "PROCESSOR_IDENTIFIER", false,
     [](const OsProfile& p) {
       return Text(std::string(p.is64Bit ? "Intel64" : "x86") +
                   " Family 6 Model 58 Stepping 9, GenuineIntel");
     }},
    {RegRoot::LocalMachine, kProductOptionsKey, "ProductType", false,
     [](const OsProfile& p) { return Text(ProductTypeValue(p.productType)); }},
    {RegRoot::CurrentUser, kInternationalKey, "Locale", false,
     [](const OsProfile& p) { return Text(FormatLocaleValue(p.lcid)); }},
    {RegRoot::CurrentUser, kVolatileEnvironmentKey, "USERNAME", false,
     [](const OsProfile& p) { return Text(p.userName); }},
    // A local account logs on at its own machine.
    {RegRoot::CurrentUser, kVolatileEnvironmentKey, "LOGONSERVER", false,
     [](const OsProfile& p) { return Text("\\\\" + p.computerName); }},
    {RegRoot::LocalMachine, kQovMachineKey, "Administrator", false,
     [](const OsProfile& p) { return Flag(p.administrator); }},
    {RegRoot::LocalMachine, kQovMachineKey, "Elevated", false,
     [](const OsProfile& p) { return Flag(p.elevated); }},
    {RegRoot::LocalMachine, kQovMachineKey, "Wow64Process", false,
     [](const OsProfile& p) { return Flag(p.wow64Process); }},
};

// The profile is read from the 64-bit view, where the system keeps it.
std::optional<std::string> ReadText(const Registry& registry, RegRoot root, std::string_view key,
                                    std::string_view name) {
  return registry.QueryText(root, key, name, kKeyWow64_64Key);
}

std::optional<bool> ReadFlag(const Registry& registry, std::string_view name) {
  RegValue value;
  if (registry.QueryValue(RegRoot::LocalMachine, kQovMachineKey, name, value, kKeyWow64_64Key) !=
          kErrorSuccess ||
      value.type != kRegDword) {
    return std::nullopt;
  }
  return value.AsDword() != 0;
}

bool ParseUnsigned(std::string_view text, std::uint32_t& out) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  out = value;
  return true;
}

// "6.1" -> 6 and 1.
bool ParseVersion(std::string_view text, std::uint32_t& major, std::uint32_t& minor) {
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  std::uint32_t a = 0, b = 0;
  if (!ParseUnsigned(text.substr(0, dot), a) || !ParseUnsigned(text.substr(dot + 1), b)) {
    return false;
  }
  major = a;
  minor = b;
  return true;
}

std::string HostComputerName() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "QOV-PC";
  std::string name(host);
  if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  if (name.size() > 15) name.resize(15);  // a NetBIOS name holds 15 characters
  return name.empty() ? std::string("QOV-PC") : AsciiUpper(name);
}

// Writes the given entries in one transaction per registry view, so that a profile never reads
// half old and half new.
void WriteValues(Registry& registry, const std::vector<const ProfileValue*>& entries,
                 const OsProfile& profile) {
  for (std::uint32_t view : {kKeyWow64_64Key, kKeyWow64_32Key}) {
    std::vector<RegChange> changes;
    for (const ProfileValue* entry : entries) {
      if (view == kKeyWow64_32Key && !entry->bothViews) continue;
      RegChange change;
      change.kind = RegChange::Kind::SetValue;
      change.root = entry->root;
      change.key = std::string(entry->key);
      change.name = std::string(entry->name);
      change.value = entry->make(profile);
      changes.push_back(std::move(change));
    }
    if (changes.empty()) continue;
    if (WinError error = registry.ApplyChanges(changes, view); error != kErrorSuccess) {
      throw RegistryError("cannot write the machine profile (registry error " +
                          std::to_string(error) + ")");
    }
  }
}

struct ProfileCache {
  std::mutex mutex;
  const Registry* registry = nullptr;
  std::optional<OsProfile> profile;
};

ProfileCache& Cache() {
  static ProfileCache cache;
  return cache;
}

}  // namespace

std::uint32_t OsProfile::ServicePackMajor() const {
  std::uint32_t number = 0;
  bool seen = false;
  for (char c : servicePack) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      number = number * 10 + static_cast<std::uint32_t>(c - '0');
      seen = true;
    } else if (seen) {
      break;
    }
  }
  return number;
}

OsProfile DefaultOsProfile(std::string_view userName) {
  OsProfile profile;
  if (!userName.empty()) profile.userName = std::string(userName);
  profile.computerName = HostComputerName();
  return profile;
}

std::string FormatLocaleValue(std::uint32_t lcid) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, lcid >>= 4) text[static_cast<std::size_t>(i)] = kDigits[lcid & 0xF];
  return text;
}

bool ParseLocaleValue(std::string_view text, std::uint32_t& lcid) {
  if (text.empty() || text.size() > 8) return false;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  lcid = value;
  return true;
}

std::string ProductTypeValue(ProductType type) {
  switch (type) {
    case ProductType::DomainController:
      return "LanmanNT";
    case ProductType::Server:
      return "ServerNT";
    case ProductType::Workstation:
      break;
  }
  return "WinNT";
}

bool ParseProductTypeValue(std::string_view text, ProductType& type) {
  const auto equals = [&](std::string_view word) { return AsciiEqualsIgnoringCase(text, word); };
  if (equals("WinNT")) {
    type = ProductType::Workstation;
  } else if (equals("LanmanNT")) {
    type = ProductType::DomainController;
  } else if (equals("ServerNT")) {
    type = ProductType::Server;
  } else {
    return false;
  }
  return true;
}

OsProfile ReadOsProfile(const Registry& registry, const OsProfile& fallback) {
  OsProfile profile = fallback;
  if (auto text = ReadText(registry, RegRoot::LocalMachine, kCurrentVersionKey, "CurrentVersion")) {
    ParseVersion(*text, profile.majorVersion, profile.minorVersion);
  }
  auto build = ReadText(registry, RegRoot::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber");
  if (!build) build = ReadText(registry, RegRoot::LocalMachine, kCurrentVersionKey, "CurrentBuild");
  if (build) ParseUnsigned(*build, profile.buildNumber);
  if (auto text = ReadText(registry, RegRoot::LocalMachine, kCurrentVersionKey, "CSDVersion")) {
    profile.servicePack = *text;
  }
  if (auto text = ReadText(registry, RegRoot::LocalMachine, kCurrentVersionKey, "ProductName")) {
    profile.productName = *text;
  }
  if (auto text = ReadText(registry, RegRoot::LocalMachine, kComputerNameKey, "ComputerName");
      text && !text->empty()) {
    profile.computerName = *text;
  }
  if (auto text = ReadText(registry, RegRoot::LocalMachine, kSessionEnvironmentKey,
                           "PROCESSOR_ARCHITECTURE")) {
    profile.is64Bit = *text != "x86" && *text != "X86";
  }
  if (auto text = ReadText(registry, RegRoot::LocalMachine, kProductOptionsKey, "ProductType")) {
    ParseProductTypeValue(*text, profile.productType);
  }
  if (auto text = ReadText(registry, RegRoot::CurrentUser, kInternationalKey, "Locale")) {
    ParseLocaleValue(*text, profile.lcid);
  }
  if (auto text = ReadText(registry, RegRoot::CurrentUser, kVolatileEnvironmentKey, "USERNAME");
      text && !text->empty()) {
    profile.userName = *text;
  }
  if (auto flag = ReadFlag(registry, "Administrator")) profile.administrator = *flag;
  if (auto flag = ReadFlag(registry, "Elevated")) profile.elevated = *flag;
  if (auto flag = ReadFlag(registry, "Wow64Process")) profile.wow64Process = *flag;
  // A token cannot be elevated for a user who is no administrator.
  if (!profile.administrator) profile.elevated = false;
  return profile;
}

OsProfile CurrentOsProfile(const Registry& registry, std::string_view defaultUser) {
  ProfileCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  if (!cache.profile || cache.registry != &registry) {
    cache.profile = ReadOsProfile(registry, DefaultOsProfile(defaultUser));
    cache.registry = &registry;
  }
  return *cache.profile;
}

void SetOsProfile(Registry& registry, const OsProfile& profile) {
  {
    ProfileCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    cache.profile.reset();
    cache.registry = nullptr;
  }
  std::vector<const ProfileValue*> all;
  for (const ProfileValue& entry : kProfileValues) all.push_back(&entry);
  WriteValues(registry, all, profile);
  registry.SetProcessIs32Bit(profile.RunsUnderWow64());
}

void WriteMissingOsProfileValues(Registry& registry, const OsProfile& profile) {
  // Checked together: the 64-bit view's values, then the 32-bit copies.
  std::vector<RegValueRef> refs;
  for (const ProfileValue& entry : kProfileValues) {
    refs.push_back({entry.root, entry.key, entry.name, kKeyWow64_64Key});
  }
  for (const ProfileValue& entry : kProfileValues) {
    if (entry.bothViews) refs.push_back({entry.root, entry.key, entry.name, kKeyWow64_32Key});
  }
  const std::vector<bool> present = registry.ValuesExist(refs);
  std::vector<const ProfileValue*> missing;
  std::size_t copy = std::size(kProfileValues);
  for (std::size_t i = 0; i < std::size(kProfileValues); ++i) {
    const ProfileValue& entry = kProfileValues[i];
    const bool copied = !entry.bothViews || present[copy++];
    if (!present[i]) {
      missing.push_back(&entry);
      continue;
    }
    if (copied) continue;
    // The 64-bit view's value is the truth when only the 32-bit copy is missing.
    RegValue existing;
    if (registry.QueryValue(entry.root, entry.key, entry.name, existing, kKeyWow64_64Key) !=
        kErrorSuccess) {
      missing.push_back(&entry);
      continue;
    }
    RegChange change;
    change.kind = RegChange::Kind::SetValue;
    change.root = entry.root;
    change.key = std::string(entry.key);
    change.name = std::string(entry.name);
    change.value = existing;
    if (WinError error = registry.ApplyChanges({change}, kKeyWow64_32Key); error != kErrorSuccess) {
      throw RegistryError("cannot write the machine profile (registry error " +
                          std::to_string(error) + ")");
    }
  }
  if (!missing.empty()) WriteValues(registry, missing, profile);
  InvalidateOsProfileCache();
}

void InvalidateOsProfileCache() {
  ProfileCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  cache.profile.reset();
  cache.registry = nullptr;
}

}  // namespace qov::platform
