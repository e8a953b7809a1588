#pragma once
// ODBC drivers and data sources of the emulated machine, through unixODBC's own installer calls
// on its ini files in the prefix (see platform/ado/odbc_environment.h). A driver registered
// without a setup library of its own gets the generic setup here, which writes the data source's
// entries itself; a driver with one is configured by it (SQLConfigDataSource).
//
// Driver and setup paths are host paths: the driver manager loads them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qov::platform::odbc {

// SQLConfigDataSource requests.
enum OdbcRequest : int {
  kOdbcAddDsn = 1,
  kOdbcConfigDsn = 2,
  kOdbcRemoveDsn = 3,
  kOdbcAddSysDsn = 4,
  kOdbcConfigSysDsn = 5,
  kOdbcRemoveSysDsn = 6,
};

using OdbcAttributes = std::vector<std::pair<std::string, std::string>>;

// Registers the driver, or counts one more user of it; `usageCount` gets the count after.
bool InstallDriver(std::string_view name, const OdbcAttributes& attributes,
                   std::uint32_t& usageCount);
// Counts one user less; the driver's entry goes with the last.
bool RemoveDriver(std::string_view name, std::uint32_t& usageCount);
bool DriverInstalled(std::string_view name);

// `attributes` is the block of the request: "KEY=VALUE" items each ended by a NUL, the block by
// a second NUL; "DSN=" names the data source.
bool ConfigDataSource(int request, std::string_view driver, std::string_view attributes);
bool DataSourceExists(std::string_view name, bool system);

}  // namespace qov::platform::odbc
