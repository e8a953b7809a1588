#pragma once
// ODBC drivers and data sources of the emulated machine, through unixODBC's own installer calls
// on its ini files in the prefix (see platform/ado/odbc_environment.h). A driver registered
// without a setup library of its own gets the generic setup here, which writes the data source's
// entries itself; a driver with one is configured by it (SQLConfigDataSource).
//
// Driver and setup paths are host paths: the driver manager loads them.
//
// Windows keeps the same in the registry, where setups look for them, and every change here is
// mirrored there in the registry view `view` (kKeyWow64_32Key, kKeyWow64_64Key or 0) of the
// caller: a driver's entries under HKLM\SOFTWARE\ODBC\ODBCINST.INI\<driver> (UsageCount a
// REG_DWORD, the host paths as Windows paths) and its name in ...\ODBCINST.INI\ODBC Drivers; a
// data source's entries under SOFTWARE\ODBC\ODBC.INI\<name> (HKLM for a system one, HKCU for a
// user's; its Driver the driver's library, as Windows writes it) and its driver's name in
// ...\ODBC.INI\ODBC Data Sources. A removal takes its key and list value away, and with them the
// keys that it leaves empty. When the registry cannot be written the ini section is put back as
// it was and the call fails: the two never disagree. A name neither store can hold whole (a
// "\\" for the registry, a "]" or a line break for the ini file) is refused before either changes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/win_error.h"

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

// The key that holds the registry's copy of drivers and data sources, under HKLM and HKCU.
inline constexpr std::string_view kOdbcRegistryKey = "SOFTWARE\\ODBC";

using OdbcAttributes = std::vector<std::pair<std::string, std::string>>;

// Registers the driver, or counts one more user of it; `usageCount` gets the count after.
bool InstallDriver(std::string_view name, const OdbcAttributes& attributes,
                   std::uint32_t& usageCount, std::uint32_t view);
// Counts one user less; the driver's entry goes with the last.
bool RemoveDriver(std::string_view name, std::uint32_t& usageCount, std::uint32_t view);
bool DriverInstalled(std::string_view name);
// The driver's entries in odbcinst.ini, in file order; none when it is not installed.
std::optional<OdbcAttributes> DriverEntries(std::string_view name);

// `attributes` is the block of the request: "KEY=VALUE" items each ended by a NUL, the block by
// a second NUL; "DSN=" names the data source. Adding or configuring one for a driver that is not
// installed fails and changes nothing.
bool ConfigDataSource(int request, std::string_view driver, std::string_view attributes,
                      std::uint32_t view);
bool DataSourceExists(std::string_view name, bool system);
// The data source's entries in the system's or the user's odbc.ini; none when it is not there.
std::optional<OdbcAttributes> DataSourceEntries(std::string_view name, bool system);

// Why the calling thread's last driver or data source change above failed: the registry's error
// when its copy could not be written, kErrorInvalidName for a name a store cannot hold, else
// kErrorInvalidParameter.
WinError LastChangeError();

// unixODBC's files that hold the drivers and data sources (odbcinst.ini, the system's odbc.ini
// and the user's), each once, absolute host paths: what a change to either is made in.
std::vector<std::filesystem::path> OdbcFiles();

}  // namespace qov::platform::odbc
