// "Install ODBC Driver" and "Create ODBC DSN" in native setups built with the setup builder and run
// silent: a later "Read Registry" finds the driver and the data source where Windows keeps them,
// and a rollback or the uninstall leaves the machine as it was, unixODBC's ini files included.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ado/odbc_environment.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;
using qov::testing::GroupStatement;
using qov::testing::ReadFile;
using qov::testing::RunProgram;
using qov::testing::RunResult;
using qov::testing::ScriptWith;
using qov::testing::SplitCrLf;
using qov::testing::Statement;
using qov::testing::Write;
using qov::testing::WriteFile;

constexpr const char* kGroup = "0000DB01";
constexpr const char* kDriverLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* kDriverKey = "SOFTWARE\\ODBC\\ODBCINST.INI\\Shop Driver";
constexpr const char* kSourceList = "SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources";

class OdbcScenario : public qov::testing::SetupScenario {
 protected:
  void SetUp() override {
    if (!fs::exists(kDriverLibrary)) GTEST_SKIP() << "the SQLite ODBC driver is not installed";
    odbcFolder_ = platform::ado::EnsureOdbcConfiguration();
  }

  // Registry and drive C (less the native engine's cache of the revision, which its rollback
  // keeps) and unixODBC's two ini files.
  struct State {
    qov::testing::MachineSnapshot Machine;
    std::string Drivers, DataSources;
    bool operator==(const State&) const = default;
  };
  State Take() const {
    return {qov::testing::TakeMachineSnapshot(
                prefix_.Root(), {"ProgramData/{1B2C3D4E-0000-4000-8000-000000000002}", "out.txt"}),
            ReadFile(odbcFolder_ / "odbcinst.ini"), ReadFile(odbcFolder_ / "odbc.ini")};
  }

  RunResult RunSetup(const std::vector<std::string>& statements, const std::string& faults,
                     const std::vector<std::string>& extra = {}) {
    const fs::path setup =
        BuildNext(ScriptWith(statements) + "\n[filetable]\ngroup = " + kGroup +
                  "\nfile = OFFLINE\\" + kGroup + "\\00000001\\sqlite3odbc.dll\n");
    WriteFile(setup.parent_path() / "data" / "OFFLINE" / kGroup / "00000001" / "sqlite3odbc.dll",
              ReadFile(kDriverLibrary));
    std::vector<std::string> args = {"60", setup.string(), "/s", "/l=" + Log().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram("/usr/bin/timeout", args, {{"QOV_FAULTS", faults}});
  }

  fs::path odbcFolder_;
};

TEST_F(OdbcScenario, ReadRegistryFindsTheDriverAndDataSource_RollbackAndUninstallTakeThemBack) {
  const struct {
    const char* why;
    std::string faults;
    bool kept;
  } cases[] = {
      {"a later statement fails", "HKCU\\Software\\Demo=access_denied", false},
      {"the setup ends well", "", true},
  };
  // A first run leaves what every run of a setup leaves (its per-user folder, the resume keys).
  Output({Write("first")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove(Drive("out.txt"));
    const State before = Take();
    const RunResult run = RunSetup(
        {
            Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
            Statement("Set Variable", {"NATIVE_ERROR", "ABORT"}),
            Statement("Set Variable", {"TARGETDIR", "C:\\Program Files\\Shop"}),
            GroupStatement(
                "Install ODBC Driver",
                {"Shop Driver", "sqlite3odbc.dll", "FALSE|", "$TARGETDIR$", "", "APILevel=1"},
                kGroup),
            Statement("Create ODBC DSN",
                      {"ShopData", "Shop Driver", "TRUE", "Database=C:\\Shop\\shop.db"}),
            Statement("Write Registry",
                      {"0", "1", "Software\\Demo", "Version", "1.0", "TRUE", "FALSE"}),
            Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
            Statement("Read Registry", {"DRIVER", "2", kDriverKey, "Driver"}),
            Statement("Read Registry", {"USERS", "2", kDriverKey, "UsageCount"}),
            Statement("Read Registry", {"SOURCE", "2", kSourceList, "ShopData"}),
            Statement("Read Registry",
                      {"DATABASE", "2", "SOFTWARE\\ODBC\\ODBC.INI\\ShopData", "Database"}),
            Write("$DRIVER$|$USERS$|$SOURCE$|$DATABASE$"),
        },
        c.faults);
    EXPECT_EQ(run.exitCode, c.kept ? 0 : qov::testing::kRolledBackInstallExit) << run.output;
    EXPECT_EQ(TraceHas("<NATIVE ROLLBACK>"), !c.kept);
    if (c.kept) {
      EXPECT_EQ(SplitCrLf(platform::AnsiToUtf8(ReadFile(Drive("out.txt")))),
                (std::vector<std::string>{"C:\\Program Files\\Shop\\sqlite3odbc.dll|1|Shop "
                                          "Driver|C:\\Shop\\shop.db"}));
      // The 32-bit setup wrote the 32-bit view, as the 32-bit ODBC installer does.
      EXPECT_TRUE(platform::MachineRegistry()
                      .QueryText(RegRoot::LocalMachine,
                                 "SOFTWARE\\Wow6432Node\\ODBC\\ODBCINST.INI\\"
                                 "ODBC Drivers",
                                 "Shop Driver", platform::kKeyWow64_64Key)
                      .has_value());
      const RunResult removed = RunSetup(
          {
              Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
              Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
          },
          "", {"REMOVE=TRUE", "MODIFY=FALSE"});
      EXPECT_EQ(removed.exitCode, 0) << removed.output;
    }
    const State after = Take();
    EXPECT_EQ(before.Machine, after.Machine)
        << qov::testing::DescribeDifference(before.Machine, after.Machine);
    EXPECT_EQ(before.Drivers, after.Drivers);
    EXPECT_EQ(before.DataSources, after.DataSources);
  }
}

}  // namespace
}  // namespace qov::engine
