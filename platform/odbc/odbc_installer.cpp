#include "platform/odbc/odbc_installer.h"

#include <odbcinst.h>

#include <mutex>

#include "platform/ado/odbc_environment.h"
#include "platform/text/text.h"

namespace qov::platform::odbc {
namespace {

// The installer calls keep their configuration mode per process: one caller at a time.
std::mutex& InstallerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string Entry(std::string_view section, std::string_view key, std::string_view file) {
  char buffer[4096] = {};
  const int length =
      SQLGetPrivateProfileString(std::string(section).c_str(), std::string(key).c_str(), "", buffer,
                                 sizeof buffer, std::string(file).c_str());
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

bool SectionExists(std::string_view section, std::string_view file) {
  // The keys of the section, NUL-separated; none when it is missing.
  char buffer[4096] = {};
  return SQLGetPrivateProfileString(std::string(section).c_str(), nullptr, "", buffer,
                                    sizeof buffer, std::string(file).c_str()) > 0;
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

// The generic setup of a driver without its own: the data source's section in the user's or
// the system's odbc.ini, with the driver and the attributes of the block.
bool GenericConfigDsn(int request, std::string_view driver, const OdbcAttributes& attributes) {
  std::string name;
  for (const auto& [key, value] : attributes) {
    if (AsciiEqualsIgnoringCase(key, "DSN")) name = value;
  }
  if (name.empty()) return false;
  const bool system = request >= kOdbcAddSysDsn;
  SQLSetConfigMode(system ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);
  bool done = true;
  if (request == kOdbcRemoveDsn || request == kOdbcRemoveSysDsn) {
    done = SQLRemoveDSNFromIni(name.c_str());
  } else {
    if (request == kOdbcAddDsn || request == kOdbcAddSysDsn) {
      done = SQLWriteDSNToIni(name.c_str(), std::string(driver).c_str());
    }
    for (const auto& [key, value] : attributes) {
      if (!done || AsciiEqualsIgnoringCase(key, "DSN")) continue;
      done = SQLWritePrivateProfileString(name.c_str(), key.c_str(), value.c_str(), "odbc.ini");
    }
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return done;
}

}  // namespace

bool InstallDriver(std::string_view name, const OdbcAttributes& attributes,
                   std::uint32_t& usageCount) {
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
  char path[1024] = {};
  WORD pathLength = 0;
  DWORD count = 0;
  if (!SQLInstallDriverEx(block.c_str(), nullptr, path, sizeof path, &pathLength,
                          ODBC_INSTALL_COMPLETE, &count)) {
    return false;
  }
  usageCount = count;
  return true;
}

bool RemoveDriver(std::string_view name, std::uint32_t& usageCount) {
  ado::EnsureOdbcConfiguration();
  const std::lock_guard lock(InstallerMutex());
  DWORD count = 0;
  if (!SQLRemoveDriver(std::string(name).c_str(), 0, &count)) return false;
  usageCount = count;
  return true;
}

bool DriverInstalled(std::string_view name) {
  ado::EnsureOdbcConfiguration();
  const std::lock_guard lock(InstallerMutex());
  return SectionExists(name, "ODBCINST.INI");
}

bool ConfigDataSource(int request, std::string_view driver, std::string_view attributes) {
  ado::EnsureOdbcConfiguration();
  const std::lock_guard lock(InstallerMutex());
  if (Entry(driver, "Setup", "ODBCINST.INI").empty()) {
    return GenericConfigDsn(request, driver, ParseBlock(attributes));
  }
  return SQLConfigDataSource(nullptr, static_cast<WORD>(request), std::string(driver).c_str(),
                             std::string(attributes).c_str());
}

bool DataSourceExists(std::string_view name, bool system) {
  ado::EnsureOdbcConfiguration();
  const std::lock_guard lock(InstallerMutex());
  SQLSetConfigMode(system ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);
  const bool found = SectionExists(name, "odbc.ini");
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return found;
}

}  // namespace qov::platform::odbc
