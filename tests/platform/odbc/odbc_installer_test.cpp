#include "platform/odbc/odbc_installer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ado/odbc_environment.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform::odbc {
namespace {

using qov::testing::ReadFile;

// Lays out the current prefix, its ODBC folder too, and returns that folder.
std::filesystem::path LayOut() {
  Prefix::Current().EnsureLayout();
  return ado::EnsureOdbcConfiguration();
}

// Registers a driver and a system data source of it in the current prefix.
void AddDriverAndDataSource(const std::string& name) {
  std::uint32_t count = 0;
  ASSERT_TRUE(InstallDriver(name, {{"Driver", "/opt/" + name + ".so"}}, count, kKeyWow64_32Key))
      << name;
  const std::string block =
      "DSN=" + name + " Data" + std::string(1, '\0') + "Database=x.db" + std::string(2, '\0');
  ASSERT_TRUE(ConfigDataSource(kOdbcAddSysDsn, name, block, kKeyWow64_32Key)) << name;
}

// Where the prefix keeps them, and nothing of another prefix.
void ExpectOnly(const std::filesystem::path& folder, const std::string& mine,
                const std::string& other) {
  const std::string drivers = ReadFile(folder / "odbcinst.ini");
  const std::string sources = ReadFile(folder / "odbc.ini");
  EXPECT_NE(drivers.find("[" + mine + "]"), std::string::npos) << drivers;
  EXPECT_NE(sources.find("[" + mine + " Data]"), std::string::npos) << sources;
  EXPECT_EQ(drivers.find(other), std::string::npos) << drivers;
  EXPECT_EQ(sources.find(other), std::string::npos) << sources;
  EXPECT_TRUE(DriverInstalled(mine));
  EXPECT_TRUE(DataSourceExists(mine + " Data", true));
  EXPECT_FALSE(DriverInstalled(other));
  EXPECT_FALSE(DataSourceExists(other + " Data", true));
}

// unixODBC keeps the folder of its first use for the whole process; a host that runs setups for
// one prefix after another still gets each prefix's drivers and data sources in its own files,
// also once the first prefix is gone.
TEST(OdbcInstaller, EachPrefixOfTheProcessGetsItsOwnDriversAndDataSources) {
  {
    qov::testing::ScopedPrefix first;
    const std::filesystem::path firstFolder = LayOut();
    AddDriverAndDataSource("First");
    {
      qov::testing::ScopedPrefix second;
      const std::filesystem::path secondFolder = LayOut();
      ASSERT_NE(secondFolder, firstFolder);
      AddDriverAndDataSource("Second");
      ExpectOnly(secondFolder, "Second", "First");
    }
    ado::EnsureOdbcConfiguration();
    ExpectOnly(firstFolder, "First", "Second");
  }
  qov::testing::ScopedPrefix third;
  const std::filesystem::path thirdFolder = LayOut();
  AddDriverAndDataSource("Third");
  ExpectOnly(thirdFolder, "Third", "First");
  // The name the first prefix had, with another library: the registry gets this one.
  std::uint32_t count = 0;
  ASSERT_TRUE(InstallDriver("First", {{"Driver", "/opt/other.so"}}, count, kKeyWow64_32Key));
  EXPECT_EQ(
      MachineRegistry().QueryText(RegRoot::LocalMachine, "SOFTWARE\\ODBC\\ODBCINST.INI\\First",
                                  "Driver", kKeyWow64_32Key),
      "Z:\\opt\\other.so");
}

// unixODBC's reads may come from a cache of the last seconds that its driver calls leave as it
// was: the registry gets the library of the driver as installed now, not as it was before.
TEST(OdbcInstaller, ADriverInstalledAgainWithAnotherLibraryIsMirroredWithIt) {
  qov::testing::ScopedPrefix prefix;
  const std::filesystem::path folder = LayOut();
  for (const std::string library : {"a.so", "b.so"}) {
    std::uint32_t count = 0;
    ASSERT_TRUE(InstallDriver("Again", {{"Driver", "/opt/" + library}}, count, kKeyWow64_32Key));
    EXPECT_NE(ReadFile(folder / "odbcinst.ini").find("Driver=/opt/" + library), std::string::npos);
    EXPECT_EQ(
        MachineRegistry().QueryText(RegRoot::LocalMachine, "SOFTWARE\\ODBC\\ODBCINST.INI\\Again",
                                    "Driver", kKeyWow64_32Key),
        "Z:\\opt\\" + library);
    ASSERT_TRUE(RemoveDriver("Again", count, kKeyWow64_32Key));
  }
}

// Run as its own process by the next test, in a prefix of its own.
TEST(OdbcInstallerChild, AddsADriver) {
  if (!std::getenv("QOV_ODBC_CHILD")) GTEST_SKIP() << "runs only as the next test's child";
  Prefix::Current().EnsureLayout();
  AddDriverAndDataSource("Child");
}

// A child process inherits the variables that lead to the parent's prefix; in a prefix of its own
// its drivers go there, not into the parent's.
TEST(OdbcInstaller, AChildInItsOwnPrefixKeepsItsDriversThere) {
  qov::testing::ScopedPrefix parent;
  const std::filesystem::path parentFolder = LayOut();
  AddDriverAndDataSource("Parent");
  qov::testing::TempDir childRoot;
  const auto result = qov::testing::RunProgram(
      "/proc/self/exe", {"--gtest_filter=OdbcInstallerChild.AddsADriver"},
      {{"QOV_ODBC_CHILD", "1"}, {"QOV_PREFIX", childRoot.Path().string()}}, {"ODBCINI"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  ExpectOnly(parentFolder, "Parent", "Child");
  EXPECT_NE(ReadFile(childRoot.Path() / "odbc" / "odbcinst.ini").find("[Child]"),
            std::string::npos);
}

}  // namespace
}  // namespace qov::platform::odbc
