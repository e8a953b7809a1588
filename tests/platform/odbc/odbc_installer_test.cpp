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

// Read before any test sets the variable.
const bool kUserFolder =
    std::getenv("ODBCSYSINI") != nullptr && std::getenv("QOV_ODBCSYSINI_LINK") == nullptr;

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
  if (kUserFolder) GTEST_SKIP() << "ODBCSYSINI is the user's: every prefix shares it";
  {
    qov::testing::ScopedPrefix first;
    Prefix::Current().EnsureLayout();
    const std::filesystem::path firstFolder = ado::EnsureOdbcConfiguration();
    AddDriverAndDataSource("First");
    {
      qov::testing::ScopedPrefix second;
      Prefix::Current().EnsureLayout();
      const std::filesystem::path secondFolder = ado::EnsureOdbcConfiguration();
      ASSERT_NE(secondFolder, firstFolder);
      AddDriverAndDataSource("Second");
      ExpectOnly(secondFolder, "Second", "First");
    }
    ado::EnsureOdbcConfiguration();
    ExpectOnly(firstFolder, "First", "Second");
  }
  qov::testing::ScopedPrefix third;
  Prefix::Current().EnsureLayout();
  const std::filesystem::path thirdFolder = ado::EnsureOdbcConfiguration();
  AddDriverAndDataSource("Third");
  ExpectOnly(thirdFolder, "Third", "First");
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
  if (kUserFolder) GTEST_SKIP() << "ODBCSYSINI is the user's: every prefix shares it";
  qov::testing::ScopedPrefix parent;
  Prefix::Current().EnsureLayout();
  const std::filesystem::path parentFolder = ado::EnsureOdbcConfiguration();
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
