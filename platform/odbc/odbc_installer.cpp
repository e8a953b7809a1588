#include "platform/odbc/odbc_installer.h"

#include <odbcinst.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/odbc_environment.h"
#include "platform/core/lazy_library.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::platform::odbc {
namespace {

// Why this thread's last change failed.
thread_local WinError lastChangeError = kErrorSuccess;

// unixODBC's installer library is loaded by the first ODBC change rather than at every start-up.
struct TOdbcInstApi {
  decltype(&::SQLGetPrivateProfileString) GetPrivateProfileString;
  decltype(&::SQLWritePrivateProfileString) WritePrivateProfileString;
  decltype(&::SQLSetConfigMode) SetConfigMode;
  decltype(&::SQLRemoveDSNFromIni) RemoveDSNFromIni;
  decltype(&::SQLWriteDSNToIni) WriteDSNToIni;
  decltype(&::SQLInstallDriverEx) InstallDriverEx;
  decltype(&::SQLRemoveDriver) RemoveDriver;
  decltype(&::SQLConfigDataSource) ConfigDataSource;
};

// Throws std::runtime_error when the library or one of its functions is missing.
const TOdbcInstApi& OdbcInst() {
  static platform::TLazyLibrary library("libodbcinst.so.2");
  static const TOdbcInstApi api{
      library.Function<decltype(&::SQLGetPrivateProfileString)>("SQLGetPrivateProfileString"),
      library.Function<decltype(&::SQLWritePrivateProfileString)>("SQLWritePrivateProfileString"),
      library.Function<decltype(&::SQLSetConfigMode)>("SQLSetConfigMode"),
      library.Function<decltype(&::SQLRemoveDSNFromIni)>("SQLRemoveDSNFromIni"),
      library.Function<decltype(&::SQLWriteDSNToIni)>("SQLWriteDSNToIni"),
      library.Function<decltype(&::SQLInstallDriverEx)>("SQLInstallDriverEx"),
      library.Function<decltype(&::SQLRemoveDriver)>("SQLRemoveDriver"),
      library.Function<decltype(&::SQLConfigDataSource)>("SQLConfigDataSource"),
  };
  return api;
}

// The installer calls keep their configuration mode per process: one caller at a time.
std::mutex& InstallerMutex() {
  static std::mutex mutex;
  return mutex;
}

constexpr const char* kDriverFile = "ODBCINST.INI";
constexpr const char* kDataSourceFile = "odbc.ini";

// Where Windows keeps drivers and data sources. Keys left empty by a removal go, up to
// kOdbcRegistryKey.
constexpr std::string_view kDriversKey = "SOFTWARE\\ODBC\\ODBCINST.INI";
constexpr std::string_view kDataSourcesKey = "SOFTWARE\\ODBC\\ODBC.INI";
constexpr std::string_view kDriverList = "ODBC Drivers";
constexpr std::string_view kDataSourceList = "ODBC Data Sources";
constexpr std::string_view kDriverListed = "Installed";

// unixODBC answers SQLGetPrivateProfileString from a cache kept for up to 20 seconds, which only
// its profile writes to a data source file clear: not SQLInstallDriverEx or SQLRemoveDriver, nor a
// file put back by a rollback or a change of prefix. A driver installed again with another library
// would be mirrored with the old one. A write to an empty file of our own clears the cache before
// each read.
class TProfileCache {
 public:
  TProfileCache() {
    std::error_code error;
    std::string name =
        (std::filesystem::temp_directory_path(error) / "qov-profile-reset.XXXXXX").string();
    if (error) return;
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return;
    ::close(fd);
    file_ = name;
  }
  ~TProfileCache() {
    if (!file_.empty()) ::unlink(file_.c_str());
  }
  void Clear() const {
    // Removing a section that is not there writes the empty file back and clears the cache.
    if (!file_.empty())
      OdbcInst().WritePrivateProfileString("qov", nullptr, nullptr, file_.c_str());
  }

 private:
  std::string file_;
};

void ForgetCachedProfiles() {
  static const TProfileCache cache;
  cache.Clear();
}

// One entry as the library answers it now, its cache not cleared: for a caller that just did.
std::string CachedEntry(std::string_view section, std::string_view key, std::string_view file) {
  std::vector<char> buffer(32768);
  const int length = OdbcInst().GetPrivateProfileString(
      std::string(section).c_str(), std::string(key).c_str(), "", buffer.data(),
      static_cast<int>(buffer.size()), std::string(file).c_str());
  return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}

std::string Entry(std::string_view section, std::string_view key, std::string_view file) {
  ForgetCachedProfiles();
  return CachedEntry(section, key, file);
}

// The section's entries in file order; nothing when it is missing (or has no entry).
std::optional<OdbcAttributes> ReadSection(std::string_view section, const char* file) {
  ForgetCachedProfiles();
  std::vector<char> keys(65536);
  const int length = OdbcInst().GetPrivateProfileString(
      std::string(section).c_str(), nullptr, "", keys.data(), static_cast<int>(keys.size()), file);
  if (length <= 0) return std::nullopt;
  OdbcAttributes entries;
  std::string_view list(keys.data(), static_cast<std::size_t>(length));
  while (!list.empty()) {
    const std::size_t end = list.find('\0');
    const std::string_view key = list.substr(0, end);
    if (!key.empty()) entries.emplace_back(std::string(key), CachedEntry(section, key, file));
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return entries;
}

bool SectionExists(std::string_view section, std::string_view file) {
  return ReadSection(section, std::string(file).c_str()).has_value();
}

// The configuration mode that names which odbc.ini "odbc.ini" is, for a scope.
class ConfigModeScope {
 public:
  explicit ConfigModeScope(bool system) {
    OdbcInst().SetConfigMode(system ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);
  }
  ~ConfigModeScope() { OdbcInst().SetConfigMode(ODBC_BOTH_DSN); }
  ConfigModeScope(const ConfigModeScope&) = delete;
  ConfigModeScope& operator=(const ConfigModeScope&) = delete;
};

// Puts a section back as it was before a change: removed, then its old entries written.
void RestoreSection(std::string_view section, const char* file,
                    const std::optional<OdbcAttributes>& before) {
  const std::string name(section);
  OdbcInst().WritePrivateProfileString(name.c_str(), nullptr, nullptr, file);
  if (!before) return;
  for (const auto& [key, value] : *before) {
    OdbcInst().WritePrivateProfileString(name.c_str(), key.c_str(), value.c_str(), file);
  }
}

// A path the driver manager loads is a host path; the registry holds the machine's own.
std::string WindowsPathOf(const std::string& path) {
  return !path.empty() && path.front() == '/' ? ToWindowsPath(path) : path;
}

// One ini section's place in the registry: its key, and its value in the list beside it.
struct MirrorPlace {
  RegRoot root = RegRoot::LocalMachine;
  std::string parent;  // kDriversKey or kDataSourcesKey
  std::string list;    // kDriverList or kDataSourceList
  std::string name;    // the driver's or data source's name: its key and its list value
  std::string listed;  // the list value's data
};

RegValue MirrorValue(const MirrorPlace& place, const std::string& key, const std::string& value) {
  if (place.parent == kDriversKey) {
    if (AsciiEqualsIgnoringCase(key, "UsageCount")) {
      return RegValue::Dword(static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10)));
    }
    if (AsciiEqualsIgnoringCase(key, "Driver") || AsciiEqualsIgnoringCase(key, "Setup")) {
      return RegValue::String(WindowsPathOf(value));
    }
  } else if (AsciiEqualsIgnoringCase(key, "Driver")) {
    // Windows names the driver's library here; unixODBC may name the driver.
    const std::string library =
        value.empty() || value.front() == '/' ? value : Entry(value, "Driver", kDriverFile);
    return RegValue::String(WindowsPathOf(library.empty() ? value : library));
  }
  return RegValue::String(value);
}

// Removes the empty keys from `key` up to kOdbcRegistryKey, deepest first, stopping at one that
// holds anything.
void PruneEmptyKeys(Registry& registry, RegRoot root, std::string key, std::uint32_t view) {
  while (key.size() >= kOdbcRegistryKey.size()) {
    std::vector<std::string> keys;
    std::vector<RegNamedValue> values;
    if (registry.EnumKeys(root, key, keys, view) != kErrorSuccess ||
        registry.EnumValues(root, key, values, view) != kErrorSuccess || !keys.empty() ||
        !values.empty() || registry.DeleteKey(root, key, view) != kErrorSuccess) {
      return;
    }
    key.resize(key.rfind('\\'));
  }
}

// Writes the section's state into the registry in one transaction: its key with its entries and
// its list value, or, for a section that is gone, neither.
bool WriteMirror(const MirrorPlace& place, const std::optional<OdbcAttributes>& entries,
                 std::uint32_t view) {
  Registry& registry = MachineRegistry();
  const std::string key = place.parent + "\\" + place.name;
  const std::string list = place.parent + "\\" + place.list;
  std::vector<RegChange> changes;
  changes.push_back({.kind = RegChange::Kind::DeleteTree, .root = place.root, .key = key});
  if (entries) {
    changes.push_back({.kind = RegChange::Kind::CreateKey, .root = place.root, .key = key});
    for (const auto& [name, value] : *entries) {
      changes.push_back({.kind = RegChange::Kind::SetValue,
                         .root = place.root,
                         .key = key,
                         .name = name,
                         .value = MirrorValue(place, name, value)});
    }
    changes.push_back({.kind = RegChange::Kind::SetValue,
                       .root = place.root,
                       .key = list,
                       .name = place.name,
                       .value = RegValue::String(place.listed)});
  } else {
    changes.push_back({.kind = RegChange::Kind::DeleteValue,
                       .root = place.root,
                       .key = list,
                       .name = place.name});
  }
  if (const WinError error = registry.ApplyChanges(changes, view); error != kErrorSuccess) {
    lastChangeError = error;
    return false;
  }
  if (!entries) {
    PruneEmptyKeys(registry, place.root, list, view);
    PruneEmptyKeys(registry, place.root, place.parent, view);
  }
  return true;
}

// A name that would be a path of keys, or the list's own key, has no place in the registry; one
// that would end its ini section's header early ("]") or start another line has none in the ini
// file: both stores take the name whole, or neither is changed.
bool FitsBothStores(const MirrorPlace& place) {
  return !place.name.empty() && place.name.find_first_of("\\]\r\n") == std::string::npos &&
         !AsciiEqualsIgnoringCase(place.name, place.list);
}

// Makes a change to one ini section and mirrors its new state; when the registry refuses, the
// section goes back to what it was and the change fails. `read` reads the section.
bool ChangeMirrored(const MirrorPlace& place, std::uint32_t view,
                    const std::function<std::optional<OdbcAttributes>()>& read,
                    const std::function<bool()>& change,
                    const std::function<void(const std::optional<OdbcAttributes>&)>& restore) {
  if (!FitsBothStores(place)) {
    lastChangeError = kErrorInvalidName;
    return false;
  }
  const std::optional<OdbcAttributes> before = read();
  if (!change()) {
    lastChangeError = kErrorInvalidParameter;
    return false;
  }
  if (WriteMirror(place, read(), view)) return true;
  restore(before);
  return false;
}

MirrorPlace DriverPlace(std::string_view name) {
  return {RegRoot::LocalMachine, std::string(kDriversKey), std::string(kDriverList),
          std::string(name), std::string(kDriverListed)};
}

bool ChangeDriver(std::string_view name, std::uint32_t view, const std::function<bool()>& change) {
  return ChangeMirrored(
      DriverPlace(name), view, [&] { return ReadSection(name, kDriverFile); }, change,
      [&](const std::optional<OdbcAttributes>& before) {
        RestoreSection(name, kDriverFile, before);
      });
}

OdbcAttributes ParseBlock(std::string_view block) {
  OdbcAttributes pairs;
  while (!block.empty() && block.front() != '\0') {
    const std::size_t end = block.find('\0');
    const std::string_view item = block.substr(0, end);
    const std::size_t equals = item.find('=');
    if (equals != std::string_view::npos) {
      pairs.emplace_back(std::string(item.substr(0, equals)), std::string(item.substr(equals + 1)));
    }
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return pairs;
}

std::string DataSourceName(const OdbcAttributes& attributes) {
  std::string name;
  for (const auto& [key, value] : attributes) {
    if (AsciiEqualsIgnoringCase(key, "DSN")) name = value;
  }
  return name;
}

// The generic setup of a driver without its own: the data source's section in the user's or
// the system's odbc.ini, with the driver and the attributes of the block.
bool GenericConfigDsn(int request, std::string_view driver, const OdbcAttributes& attributes) {
  const std::string name = DataSourceName(attributes);
  if (name.empty()) return false;
  const ConfigModeScope mode(request >= kOdbcAddSysDsn);
  if (request == kOdbcRemoveDsn || request == kOdbcRemoveSysDsn) {
    return OdbcInst().RemoveDSNFromIni(name.c_str());
  }
  bool done = true;
  if (request == kOdbcAddDsn || request == kOdbcAddSysDsn) {
    done = OdbcInst().WriteDSNToIni(name.c_str(), std::string(driver).c_str());
  }
  for (const auto& [key, value] : attributes) {
    if (!done || AsciiEqualsIgnoringCase(key, "DSN")) continue;
    done = OdbcInst().WritePrivateProfileString(name.c_str(), key.c_str(), value.c_str(),
                                                kDataSourceFile);
  }
  return done;
}

}  // namespace

bool InstallDriver(std::string_view name, const OdbcAttributes& attributes,
                   std::uint32_t& usageCount, std::uint32_t view) {
  ado::EnsureOdbcConfiguration();
  std::string block(name);
  block.push_back('\0');
  for (const auto& [key, value] : attributes) {
    // A NUL inside an item would end the block early and hand the rest on as other keys.
    if ((key + value).find('\0') != std::string::npos) return false;
    block += key + "=" + value;
    block.push_back('\0');
  }
  block.push_back('\0');
  const std::lock_guard lock(InstallerMutex());
  DWORD count = 0;
  const bool done = ChangeDriver(name, view, [&] {
    char path[1024] = {};
    WORD pathLength = 0;
    return OdbcInst().InstallDriverEx(block.c_str(), nullptr, path, sizeof path, &pathLength,
                                      ODBC_INSTALL_COMPLETE, &count) != 0;
  });
  if (done) usageCount = count;
  return done;
}

bool RemoveDriver(std::string_view name, std::uint32_t& usageCount, std::uint32_t view) {
  ado::EnsureOdbcConfiguration();
  const std::lock_guard lock(InstallerMutex());
  DWORD count = 0;
  const bool done = ChangeDriver(name, view, [&] {
    return OdbcInst().RemoveDriver(std::string(name).c_str(), 0, &count) != 0;
  });
  if (done) usageCount = count;
  return done;
}

bool DriverInstalled(std::string_view name) {
  ado::EnsureOdbcConfiguration();
  const std::lock_guard lock(InstallerMutex());
  return SectionExists(name, kDriverFile);
}

std::optional<OdbcAttributes> DriverEntries(std::string_view name) {
  ado::EnsureOdbcConfiguration();
  const std::lock_guard lock(InstallerMutex());
  return ReadSection(name, kDriverFile);
}

bool ConfigDataSource(int request, std::string_view driver, std::string_view attributes,
                      std::uint32_t view) {
  ado::EnsureOdbcConfiguration();
  const OdbcAttributes items = ParseBlock(attributes);
  const std::string name = DataSourceName(items);
  const bool system = request >= kOdbcAddSysDsn;
  const MirrorPlace place{system ? RegRoot::LocalMachine : RegRoot::CurrentUser,
                          std::string(kDataSourcesKey), std::string(kDataSourceList), name,
                          std::string(driver)};
  const std::lock_guard lock(InstallerMutex());
  // As the driver manager does, a data source is added or configured only for a driver it knows.
  const bool removal = request == kOdbcRemoveDsn || request == kOdbcRemoveSysDsn;
  if (!removal && !SectionExists(driver, kDriverFile)) {
    lastChangeError = kErrorInvalidParameter;
    return false;
  }
  return ChangeMirrored(
      place, view,
      [&] {
        const ConfigModeScope mode(system);
        return ReadSection(name, kDataSourceFile);
      },
      [&] {
        if (Entry(driver, "Setup", kDriverFile).empty()) {
          return GenericConfigDsn(request, driver, items);
        }
        return OdbcInst().ConfigDataSource(nullptr, static_cast<WORD>(request),
                                           std::string(driver).c_str(),
                                           std::string(attributes).c_str()) != 0;
      },
      [&](const std::optional<OdbcAttributes>& before) {
        const ConfigModeScope mode(system);
        RestoreSection(name, kDataSourceFile, before);
      });
}

bool DataSourceExists(std::string_view name, bool system) {
  ado::EnsureOdbcConfiguration();
  const std::lock_guard lock(InstallerMutex());
  const ConfigModeScope mode(system);
  return SectionExists(name, kDataSourceFile);
}

WinError LastChangeError() { return lastChangeError; }

std::optional<OdbcAttributes> DataSourceEntries(std::string_view name, bool system) {
  ado::EnsureOdbcConfiguration();
  const std::lock_guard lock(InstallerMutex());
  const ConfigModeScope mode(system);
  return ReadSection(name, kDataSourceFile);
}

std::vector<std::filesystem::path> OdbcFiles() {
  const std::filesystem::path folder = ado::EnsureOdbcConfiguration();
  std::vector<std::filesystem::path> files = {folder / "odbcinst.ini", folder / "odbc.ini"};
  if (const char* user = std::getenv("ODBCINI")) files.emplace_back(user);
  std::vector<std::filesystem::path> unique;
  for (const std::filesystem::path& file : files) {
    std::error_code error;
    // The prefix's folder may be reached through a link that goes with this process.
    std::filesystem::path real = std::filesystem::weakly_canonical(file, error);
    if (error) real = std::filesystem::absolute(file, error);
    if (error) continue;
    if (std::find(unique.begin(), unique.end(), real) == unique.end()) {
      unique.push_back(std::move(real));
    }
  }
  return unique;
}

}  // namespace qov::platform::odbc
