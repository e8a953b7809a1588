// Standard actions on the ODBC tables (drivers and data sources): InstallODBC and its removal,
// RemoveODBC.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/ado/odbc_environment.h"
#include "platform/msi/msi_session_internal.h"
#include "platform/odbc/odbc_installer.h"
#include "platform/registry/registry.h"
#include "platform/registry/shared_uses.h"

namespace qov::platform::msi::detail {

void Session::OdbcWillChange() {
  if (odbcRecorded_) return;
  odbcRecorded_ = true;
  // Drivers and data sources live in the driver manager's ini files and in the registry keys
  // that mirror them (both views): their copies undo it all.
  const fs::path folder = ado::EnsureOdbcConfiguration();
  std::set<fs::path> files = {folder / "odbcinst.ini", folder / "odbc.ini"};
  if (const char* user = std::getenv("ODBCINI")) files.insert(user);
  for (const fs::path& file : files) rollback_->FileWillChange(file);
  for (const std::uint32_t view : {kKeyWow64_32Key, kKeyWow64_64Key}) {
    rollback_->KeyTreeWillChange(registry_, RegRoot::LocalMachine, odbc::kOdbcRegistryKey, view);
  }
  rollback_->KeyTreeWillChange(registry_, RegRoot::CurrentUser, odbc::kOdbcRegistryKey,
                               kKeyWow64_64Key);
}

namespace {

std::string DataSourceUseOf(const MsiRow& row) {
  return DataSourceUse(ToInt(row[4]) == 0 ? "SYSTEM" : "USER", row[2]);
}

}  // namespace

std::set<std::string> Session::FilesOfInstalledDrivers() {
  std::set<std::string> files;
  for (const MsiRow& row : db_.Rows("ODBCDriver")) {
    if (!odbc::DriverInstalled(row[2])) continue;
    for (const std::string& key : {row[3], row[4]}) {
      if (!key.empty()) files.insert(key);
    }
  }
  return files;
}

// The ODBC installer of the component's bitness writes the registry view of that bitness.
std::uint32_t Session::OdbcView(const std::string& component) const {
  return Is64(component) ? kKeyWow64_64Key : kKeyWow64_32Key;
}

void Session::InstallOdbc() {
  ActionStart("InstallODBC", "Installing ODBC components");
  for (const MsiRow& row : db_.Rows("ODBCDriver")) {
    if (!Installing(row[1])) continue;
    const std::string& name = row[2];
    ActionData("Driver: " + name);
    OdbcWillChange();
    odbc::OdbcAttributes attributes;
    for (const MsiRow& attribute : db_.RowsWhere("ODBCAttribute", "Driver_", row[0])) {
      attributes.emplace_back(attribute[1], Format(attribute[2]));
    }
    attributes.emplace_back("Driver", HostText(FilePath(row[3])));
    if (!row[4].empty()) attributes.emplace_back("Setup", HostText(FilePath(row[4])));
    Try(
        [&] {
          std::uint32_t count = 0;
          return odbc::InstallDriver(name, attributes, count, OdbcView(row[1]))
                     ? kErrorSuccess
                     : kErrorInvalidParameter;
        },
        1918, "Error installing ODBC driver " + name + ".");
    Advance(kTicksPerRow);
  }
  for (const MsiRow& row : db_.Rows("ODBCDataSource")) {
    if (!Installing(row[1])) continue;
    const std::string& name = row[2];
    ActionData("Data source: " + name);
    OdbcWillChange();
    std::string block = "DSN=" + name;
    block.push_back('\0');
    for (const MsiRow& attribute : db_.RowsWhere("ODBCSourceAttribute", "DataSource_", row[0])) {
      block += attribute[1] + "=" + Format(attribute[2]);
      block.push_back('\0');
    }
    block.push_back('\0');
    const int request = ToInt(row[4]) == 0 ? odbc::kOdbcAddSysDsn : odbc::kOdbcAddDsn;
    Try(
        [&] {
          return odbc::ConfigDataSource(request, row[3], block, OdbcView(row[1]))
                     ? kErrorSuccess
                     : kErrorInvalidParameter;
        },
        1919, "Error configuring ODBC data source " + name + ".");
    RecordUse(DataSourceUseOf(row));
    Advance(kTicksPerRow);
  }
}

void Session::RemoveOdbc() {
  ActionStart("RemoveODBC", "Removing ODBC components");
  for (const MsiRow& row : db_.Rows("ODBCDataSource")) {
    const bool system = ToInt(row[4]) == 0;
    if (!Removing(row[1])) continue;
    EndUse(DataSourceUseOf(row));
    if (!odbc::DataSourceExists(row[2], system)) continue;
    // One of the name that another listed product made too is that product's as well.
    if (AnotherProductUses(DataSourceUseOf(row))) {
      ActionData("Data source: " + row[2] + ", another product's too");
      Advance(kTicksPerRow);
      continue;
    }
    ActionData("Data source: " + row[2]);
    OdbcWillChange();
    std::string block = "DSN=" + row[2];
    block.append(2, '\0');
    Try(
        [&] {
          return odbc::ConfigDataSource(system ? odbc::kOdbcRemoveSysDsn : odbc::kOdbcRemoveDsn,
                                        row[3], block, OdbcView(row[1]))
                     ? kErrorSuccess
                     : kErrorInvalidParameter;
        },
        1919, "Error removing ODBC data source " + row[2] + ".");
    Advance(kTicksPerRow);
  }
  for (const MsiRow& row : db_.Rows("ODBCDriver")) {
    if (!Removing(row[1]) || !odbc::DriverInstalled(row[2])) continue;
    ActionData("Driver: " + row[2]);
    OdbcWillChange();
    Try(
        [&] {
          std::uint32_t count = 0;
          return odbc::RemoveDriver(row[2], count, OdbcView(row[1])) ? kErrorSuccess
                                                                     : kErrorInvalidParameter;
        },
        1918, "Error removing ODBC driver " + row[2] + ".");
    Advance(kTicksPerRow);
  }
}

}  // namespace qov::platform::msi::detail
