// "Install ODBC Driver" and "Create ODBC DSN" in native setups built with the setup builder and run
// silent: a later "Read Registry" finds the driver and the data source where Windows keeps them,
// and a rollback or the uninstall leaves the machine as it was, unixODBC's ini files included.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

// The product and revision codes of ScriptWith, and those of a second product.
constexpr std::pair<const char*, const char*> kOtherProduct[] = {
    {"{1B2C3D4E-0000-4000-8000-000000000001}", "{1B2C3D4E-0000-4000-8000-0000000000B1}"},
    {"{1B2C3D4E-0000-4000-8000-000000000002}", "{1B2C3D4E-0000-4000-8000-0000000000B2}"},
};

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
                prefix_.Root(), {"ProgramData/{1B2C3D4E-0000-4000-8000-000000000002}",
                                 "ProgramData/{1B2C3D4E-0000-4000-8000-0000000000B2}", "out.txt"}),
            ReadFile(odbcFolder_ / "odbcinst.ini"), ReadFile(odbcFolder_ / "odbc.ini")};
  }

  // `other`: the setup of a second product, with codes of its own.
  fs::path Build(const std::vector<std::string>& statements, bool other = false) {
    std::string script = ScriptWith(statements);
    if (other) {
      for (const auto& [from, to] : kOtherProduct) qov::testing::ReplaceFirst(script, from, to);
    }
    const fs::path setup =
        BuildNext(script + "\n[filetable]\ngroup = " + kGroup + "\nfile = OFFLINE\\" + kGroup +
                  "\\00000001\\sqlite3odbc.dll\n");
    WriteFile(setup.parent_path() / "data" / "OFFLINE" / kGroup / "00000001" / "sqlite3odbc.dll",
              ReadFile(kDriverLibrary));
    return setup;
  }
  RunResult RunSetup(const std::vector<std::string>& statements, const std::string& faults,
                     const std::vector<std::string>& extra = {}, bool other = false) {
    const fs::path setup = Build(statements, other);
    std::vector<std::string> args = {"60", setup.string(), "/s", "/l=" + Log().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram("/usr/bin/timeout", args, {{"QOV_FAULTS", faults}});
  }

  // The driver from the group into the product's folder (with NATIVE_OVERWRITE when given).
  static std::vector<std::string> InstallDriver(const std::string& overwrite,
                                                const std::string& attributes = "APILevel=1") {
    std::vector<std::string> statements = {Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"})};
    if (!overwrite.empty()) {
      statements.push_back(Statement("Set Variable", {"NATIVE_OVERWRITE", overwrite}));
    }
    statements.push_back(Statement("Set Variable", {"TARGETDIR", "C:\\Program Files\\Shop"}));
    statements.push_back(GroupStatement(
        "Install ODBC Driver",
        {"Shop Driver", "sqlite3odbc.dll", "FALSE|", "$TARGETDIR$", "", attributes}, kGroup));
    statements.push_back(Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}));
    return statements;
  }
  static std::vector<std::string> RemoveProduct() {
    return {Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
            Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"})};
  }
  // The driver's usage count; 0 when it has none.
  static std::uint32_t Usage() {
    platform::RegValue value;
    return platform::MachineRegistry().QueryValue(RegRoot::LocalMachine, kDriverKey, "UsageCount",
                                                  value, platform::kKeyWow64_32Key) ==
                   platform::kErrorSuccess
               ? value.AsDword()
               : 0u;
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

// Two products install the same driver into the same folder, the second keeping the file it found
// or overwriting it. Each counts one user; whichever is removed first leaves the driver, its
// registration and its file to the other, and the last removal leaves the machine as it was.
TEST_F(OdbcScenario, TwoProductsShareTheDriverUntilTheLastIsRemoved) {
  const std::vector<std::string> remove = RemoveProduct();
  const fs::path library = Drive("Program Files/Shop/sqlite3odbc.dll");
  // What every first run of each product leaves.
  for (bool other : {false, true}) {
    EXPECT_EQ(RunSetup({Statement("Set Variable", {"X", "1"})}, "", {}, other).exitCode, 0);
  }
  const struct {
    const char* why;
    std::string overwrite;
    bool otherRemovedFirst;
  } cases[] = {
      {"the second keeps the file, the first is removed first", "NEVER", false},
      {"the second keeps the file, the second is removed first", "NEVER", true},
      {"the second overwrites the file, the first is removed first", "ALWAYS", false},
      {"the second overwrites the file, the second is removed first", "ALWAYS", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const State before = Take();
    RunResult run = RunSetup(InstallDriver(c.overwrite), "");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    run = RunSetup(InstallDriver(c.overwrite), "", {}, true);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Usage(), 2u);

    run = RunSetup(remove, "", {"REMOVE=TRUE", "MODIFY=FALSE"}, c.otherRemovedFirst);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Usage(), 1u) << "the other product still uses the driver";
    EXPECT_NE(ReadFile(odbcFolder_ / "odbcinst.ini").find("[Shop Driver]"), std::string::npos);
    // (Not EXPECT_EQ: a library's bytes would be printed whole.)
    EXPECT_TRUE(ReadFile(library) == ReadFile(kDriverLibrary)) << "the driver's file is there";

    run = RunSetup(remove, "", {"REMOVE=TRUE", "MODIFY=FALSE"}, !c.otherRemovedFirst);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const State after = Take();
    EXPECT_EQ(before.Machine, after.Machine)
        << qov::testing::DescribeDifference(before.Machine, after.Machine);
    EXPECT_EQ(before.Drivers, after.Drivers);
    EXPECT_EQ(before.DataSources, after.DataSources);
  }
}

// A run that installs a driver that is there already (the product's own, at a repair, or another
// product's) and then fails at a later item is taken back whole: the driver stays as it was, with
// its count, and the removals then leave the machine as before.
TEST_F(OdbcScenario, ARunFailingAfterADriverThatWasThere_LeavesTheDriverAsItWas) {
  std::vector<std::string> failing = InstallDriver("");
  failing.insert(failing.begin() + 1, Statement("Set Variable", {"NATIVE_ERROR", "ABORT"}));
  failing.insert(failing.end() - 1, Statement("Write Registry", {"0", "1", "Software\\Demo",
                                                                 "Version", "1", "TRUE", "FALSE"}));
  const std::vector<std::string> removal = {"REMOVE=TRUE", "MODIFY=FALSE"};
  for (bool other : {false, true}) {
    EXPECT_EQ(RunSetup({Statement("Set Variable", {"X", "1"})}, "", {}, other).exitCode, 0);
  }
  const struct {
    const char* why;
    bool byTheOther;  // the driver there is the other product's, not the failing one's
  } cases[] = {
      {"a repair of the product's own driver", false},
      {"a first install beside the other product's driver", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const State before = Take();
    ASSERT_EQ(RunSetup(InstallDriver(""), "", {}, c.byTheOther).exitCode, 0);
    const State installed = Take();

    const RunResult run = RunSetup(failing, "HKCU\\Software\\Demo=access_denied");
    EXPECT_EQ(run.exitCode, qov::testing::kRolledBackInstallExit) << run.output;
    State after = Take();
    EXPECT_EQ(installed.Machine, after.Machine)
        << qov::testing::DescribeDifference(installed.Machine, after.Machine);
    EXPECT_EQ(installed.Drivers, after.Drivers);
    EXPECT_EQ(Usage(), 1u);

    EXPECT_EQ(RunSetup(RemoveProduct(), "", removal, c.byTheOther).exitCode, 0);
    after = Take();
    EXPECT_EQ(before.Machine, after.Machine)
        << qov::testing::DescribeDifference(before.Machine, after.Machine);
    EXPECT_EQ(before.Drivers, after.Drivers);
  }
}

// The driver's attributes, one a line: each is a value of its own, with no line break left in it
// (the line break the script's $NEWLINE$ stands for is CR LF).
TEST_F(OdbcScenario, DriverAttributesOnLinesOfTheirOwnAreEachWrittenWhole) {
  ASSERT_EQ(RunSetup(InstallDriver("", "APILevel=1$NEWLINE$FileUsage=0"), "").exitCode, 0);
  for (const auto& [name, value] : {std::pair{"APILevel", "1"}, {"FileUsage", "0"}}) {
    EXPECT_EQ(platform::MachineRegistry().QueryText(RegRoot::LocalMachine, kDriverKey, name,
                                                    platform::kKeyWow64_32Key),
              value)
        << name;
  }
  const std::string drivers = ReadFile(odbcFolder_ / "odbcinst.ini");
  EXPECT_EQ(drivers.find('\r'), std::string::npos) << drivers;
  EXPECT_NE(drivers.find("FileUsage=0\n"), std::string::npos) << drivers;
  EXPECT_EQ(RunSetup(RemoveProduct(), "", {"REMOVE=TRUE", "MODIFY=FALSE"}).exitCode, 0);
}

// One product's removal, killed right after it took its use of the driver off the count it
// shares with a second product, is finished by its next run without taking a second use off: the
// driver stays the second product's.
TEST_F(OdbcScenario, AKilledRemovalTakesItsUseOfASharedDriverOffOnce) {
  const std::vector<std::string> install = InstallDriver("");
  const std::vector<std::string> remove = RemoveProduct();
  for (bool other : {false, true}) {
    EXPECT_EQ(RunSetup({Statement("Set Variable", {"X", "1"})}, "", {}, other).exitCode, 0);
  }
  const State before = Take();
  ASSERT_EQ(RunSetup(install, "").exitCode, 0);
  ASSERT_EQ(RunSetup(install, "", {}, true).exitCode, 0);
  ASSERT_EQ(Usage(), 2u);

  // The removal is killed once the count is down (its listing's removal is slowed), and its log
  // then put back as it was: a kill between the count and the log's cut.
  std::map<fs::path, std::string> log;
  const fs::path cache = Drive("ProgramData/{1B2C3D4E-0000-4000-8000-000000000002}");
  for (const auto& entry : fs::directory_iterator(cache)) {
    if (entry.path().extension() == ".log") log[entry.path()] = ReadFile(entry.path());
  }
  const std::string removal = ScriptWith(remove);
  const fs::path setup = BuildNext(removal);
  ASSERT_TRUE(
      qov::testing::KillSetupWhen(setup,
                                  "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                  "{1B2C3D4E-0000-4000-8000-000000000001}=slow:3000",
                                  [&] { return Usage() == 1u; }, {"REMOVE=TRUE", "MODIFY=FALSE"}));
  for (const auto& [path, text] : log) WriteFile(path, text);
  RunSetup({Statement("Set Variable", {"X", "1"})}, "");  // the product's next run
  EXPECT_EQ(Usage(), 1u) << "the second product still uses the driver";
  EXPECT_TRUE(ReadFile(Drive("Program Files/Shop/sqlite3odbc.dll")) == ReadFile(kDriverLibrary));

  RunSetup(remove, "", {"REMOVE=TRUE", "MODIFY=FALSE"});  // when the kill left it listed
  EXPECT_EQ(RunSetup(remove, "", {"REMOVE=TRUE", "MODIFY=FALSE"}, true).exitCode, 0);
  const State after = Take();
  EXPECT_EQ(before.Machine, after.Machine)
      << qov::testing::DescribeDifference(before.Machine, after.Machine);
  EXPECT_EQ(before.Drivers, after.Drivers);
}

// A data source of a driver that is not installed, or a driver whose name the ini file cannot hold
// whole, is refused: nothing is written to either store, and the trace does not report them made.
TEST_F(OdbcScenario, ADataSourceOfAnUnknownDriverAndABracketedDriverNameAreRefused) {
  Output({Write("first")});
  const State before = Take();
  const RunResult run = RunSetup(
      {
          Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
          Statement("Set Variable", {"TARGETDIR", "C:\\Program Files\\Shop"}),
          GroupStatement(
              "Install ODBC Driver",
              {"Shop [v2] Driver", "sqlite3odbc.dll", "FALSE|", "$TARGETDIR$", "", "APILevel=1"},
              kGroup),
          Statement("Create ODBC DSN",
                    {"ShopData", "No Such Driver", "TRUE", "Database=C:\\Shop\\shop.db"}),
          Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
      },
      "");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(TraceHas("< ShopData >"));
  EXPECT_FALSE(TraceHas("< Shop [v2] Driver >"));
  // The install registered nothing; its uninstall entry, if any, removes nothing of others'.
  const RunResult removed = RunSetup(
      {
          Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
          Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
      },
      "", {"REMOVE=TRUE", "MODIFY=FALSE"});
  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  const State after = Take();
  EXPECT_EQ(before.Machine, after.Machine)
      << qov::testing::DescribeDifference(before.Machine, after.Machine);
  EXPECT_EQ(before.Drivers, after.Drivers);
  EXPECT_EQ(before.DataSources, after.DataSources);
}

// A removal that takes the product's data source and its use of the driver and then fails at a
// later item (the value, undone last), or is killed there, or that cannot take the driver or the
// data source (their keys cannot be read or changed), is put back: the registry and unixODBC's
// files are as installed, the driver's counts too, and later removals take it all.
TEST_F(OdbcScenario, ARemovalFailedOrKilledAfterTheDriverWent_PutsTheDriverAndDataSourceBack) {
  const std::vector<std::string> install = {
      Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
      Statement("Set Variable", {"TARGETDIR", "C:\\Program Files\\Shop"}),
      Statement("Write Registry", {"0", "1", "Software\\Demo", "Version", "1.0", "TRUE", "FALSE"}),
      GroupStatement("Install ODBC Driver",
                     {"Shop Driver", "sqlite3odbc.dll", "FALSE|", "$TARGETDIR$", "", "APILevel=1"},
                     kGroup),
      Statement("Create ODBC DSN",
                {"ShopData", "Shop Driver", "TRUE", "Database=C:\\Shop\\shop.db"}),
      Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
  };
  const std::vector<std::string> aborting = {
      Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
      Statement("Set Variable", {"NATIVE_ERROR", "ABORT"}),
      Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
  };
  const std::vector<std::string> removal = {"REMOVE=TRUE", "MODIFY=FALSE"};
  const fs::path library = Drive("Program Files/Shop/sqlite3odbc.dll");
  const struct {
    const char* why;
    bool shared;  // a second product uses the driver too
    bool killed;
    std::string faults = "HKCU\\Software\\Demo=access_denied";
  } cases[] = {
      {"failing, the driver shared", true, false},
      {"failing, the driver's last user", false, false},
      {"killed, the driver's last user", false, true},
      {"the driver's key denied", false, false,
       std::string("HKLM\\") + kDriverKey + "=access_denied"},
      {"the driver's key in use", true, false, std::string("HKLM\\") + kDriverKey + "=in_use"},
      {"the data source's key denied", false, false,
       "HKLM\\SOFTWARE\\ODBC\\ODBC.INI\\ShopData=access_denied"},
  };
  for (bool other : {false, true}) {
    EXPECT_EQ(RunSetup({Statement("Set Variable", {"X", "1"})}, "", {}, other).exitCode, 0);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const State before = Take();
    if (c.shared) {
      ASSERT_EQ(RunSetup(InstallDriver(""), "", {}, true).exitCode, 0);
    }
    ASSERT_EQ(RunSetup(install, "").exitCode, 0);
    ASSERT_EQ(Usage(), c.shared ? 2u : 1u);
    const State installed = Take();

    if (c.killed) {
      ASSERT_TRUE(qov::testing::KillSetupWhen(
          Build(aborting), "HKCU\\Software\\Demo=slow:60000", [&] { return !fs::exists(library); },
          removal))
          << "the removal never took the driver";
      RunSetup({Statement("Set Variable", {"X", "1"})}, "");  // the product's next run
    } else {
      const RunResult run = RunSetup(aborting, c.faults, removal);
      EXPECT_EQ(run.exitCode, qov::testing::kRolledBackInstallExit) << run.output;
    }
    State after = Take();
    EXPECT_EQ(installed.Machine, after.Machine)
        << qov::testing::DescribeDifference(installed.Machine, after.Machine);
    EXPECT_EQ(installed.Drivers, after.Drivers);
    EXPECT_EQ(installed.DataSources, after.DataSources);

    EXPECT_EQ(RunSetup(RemoveProduct(), "", removal).exitCode, 0);
    if (c.shared) {
      EXPECT_EQ(Usage(), 1u);
      EXPECT_EQ(RunSetup(RemoveProduct(), "", removal, true).exitCode, 0);
    }
    after = Take();
    EXPECT_EQ(before.Machine, after.Machine)
        << qov::testing::DescribeDifference(before.Machine, after.Machine);
    EXPECT_EQ(before.Drivers, after.Drivers);
    EXPECT_EQ(before.DataSources, after.DataSources);
  }
}

// A removal killed after it took its driver and data source, then a second product that installs
// its own, then the first product's next run: the first one's driver and data source come back
// beside the second's, which stay, and the two removals leave the machine as it was.
TEST_F(OdbcScenario, APutBackDriverAndDataSourceJoinThoseInstalledSince) {
  const auto installing = [](const std::string& driver, const std::string& source,
                             const std::string& folder) {
    return std::vector<std::string>{
        Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
        Statement("Set Variable", {"TARGETDIR", folder}),
        Statement("Write Registry",
                  {"0", "1", "Software\\Demo", "Version", "1.0", "TRUE", "FALSE"}),
        GroupStatement("Install ODBC Driver",
                       {driver, "sqlite3odbc.dll", "FALSE|", "$TARGETDIR$", "", "APILevel=1"},
                       kGroup),
        Statement("Create ODBC DSN", {source, driver, "TRUE", "Database=C:\\Shop\\shop.db"}),
        Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
    };
  };
  const std::vector<std::string> removal = {"REMOVE=TRUE", "MODIFY=FALSE"};
  for (bool other : {false, true}) {
    EXPECT_EQ(RunSetup({Statement("Set Variable", {"X", "1"})}, "", {}, other).exitCode, 0);
  }
  const State before = Take();
  ASSERT_EQ(RunSetup(installing("Shop Driver", "ShopData", "C:\\Program Files\\Shop"), "").exitCode,
            0);
  ASSERT_TRUE(qov::testing::KillSetupWhen(
      Build(RemoveProduct()), "HKCU\\Software\\Demo=slow:60000",
      [&] { return !fs::exists(Drive("Program Files/Shop/sqlite3odbc.dll")); }, removal))
      << "the removal never took the driver";
  ASSERT_EQ(
      RunSetup(installing("Other Driver", "OtherData", "C:\\Program Files\\Other"), "", {}, true)
          .exitCode,
      0);

  EXPECT_EQ(RunSetup({Statement("Set Variable", {"X", "1"})}, "").exitCode, 0);  // its next run
  const std::string drivers = ReadFile(odbcFolder_ / "odbcinst.ini");
  const std::string sources = ReadFile(odbcFolder_ / "odbc.ini");
  for (const char* section : {"[Shop Driver]", "[Other Driver]"}) {
    EXPECT_NE(drivers.find(section), std::string::npos) << section << "\n" << drivers;
  }
  for (const char* section : {"[ShopData]", "[OtherData]"}) {
    EXPECT_NE(sources.find(section), std::string::npos) << section << "\n" << sources;
  }
  for (const char* key :
       {"SOFTWARE\\ODBC\\ODBCINST.INI\\Other Driver", "SOFTWARE\\ODBC\\ODBC.INI\\OtherData"}) {
    EXPECT_EQ(
        platform::MachineRegistry().OpenKey(RegRoot::LocalMachine, key, platform::kKeyWow64_32Key),
        platform::kErrorSuccess)
        << key;
  }

  EXPECT_EQ(RunSetup(RemoveProduct(), "", removal).exitCode, 0);
  EXPECT_EQ(RunSetup(RemoveProduct(), "", removal, true).exitCode, 0);
  const State after = Take();
  EXPECT_EQ(before.Machine, after.Machine)
      << qov::testing::DescribeDifference(before.Machine, after.Machine);
  EXPECT_EQ(before.Drivers, after.Drivers);
  EXPECT_EQ(before.DataSources, after.DataSources);
}

}  // namespace
}  // namespace qov::engine
