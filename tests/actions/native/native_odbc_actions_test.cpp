// "Install ODBC Driver" and "Create ODBC DSN" with the host's SQLite ODBC driver as the driver the
// group carries: the data source is reached through ADO, the registry holds both where Windows
// keeps them (the 32-bit view of this 32-bit setup), and a rollback after a later fault or the
// uninstall leaves unixODBC's files and the registry as they were.

#include "actions/native/native_odbc_actions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "actions/native/native_engine.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/script_globals.h"
#include "engine/vars/VariableManager.h"
#include "platform/ado/connection.h"
#include "platform/ado/odbc_environment.h"
#include "platform/ado/recordset.h"
#include "platform/odbc/odbc_installer.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/actions/native/native_fixture.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;
using platform::RegValue;
using testing::ReadFile;
using testing::WriteFile;

constexpr const char* kGroup = "0000DB01";
constexpr const char* kFolder = "C:\\Program Files\\Db";
constexpr const char* kDriverLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* kDriverKey = "SOFTWARE\\ODBC\\ODBCINST.INI\\Shop SQLite Driver";
constexpr const char* kDriverList = "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers";
constexpr const char* kSourceList = "SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources";

// A value as a 32-bit program reads it; nothing when it is missing.
std::optional<RegValue> Read32(RegRoot root, const std::string& key, const std::string& name) {
  RegValue value;
  if (platform::MachineRegistry().QueryValue(root, key, name, value, platform::kKeyWow64_32Key) !=
      platform::kErrorSuccess) {
    return std::nullopt;
  }
  return value;
}
std::optional<RegValue> Text(std::string_view text) { return RegValue::String(text); }

class OdbcActions : public NativeFixture {
 protected:
  OdbcActions() {
    odbcFolder_ = platform::ado::EnsureOdbcConfiguration();
    engine::DataFolder = "C:\\Data\\";
    engine::NativeFileTable = engine::THashedStringList(
        {kGroup, "NEWHEADER", "OFFLINE\\0000DB01\\00000001\\sqlite3odbc.dll", ""});
    engine::GlobalVariableManager->SetValue("NATIVE_OVERWRITE", "ALWAYS");
  }
  void SetUp() override {
    if (!fs::exists(kDriverLibrary)) GTEST_SKIP() << "the SQLite ODBC driver is not installed";
    WriteFile(Host("C:\\Data\\OFFLINE\\0000DB01\\00000001\\sqlite3odbc.dll"),
              ReadFile(kDriverLibrary));
  }
  ~OdbcActions() override {
    engine::NativeFileTable.Clear();
    engine::DataFolder.clear();
  }
  // Everything of the machine, unixODBC's ini files included.
  struct State {
    testing::MachineSnapshot Machine;
    std::string DriverList, DataSources;
    bool operator==(const State&) const = default;
  };
  State Take() const {
    return {Snapshot(), ReadFile(odbcFolder_ / "odbcinst.ini"), ReadFile(odbcFolder_ / "odbc.ini")};
  }
  void ExpectBackTo(const State& before, const std::string& phase) {
    EXPECT_EQ(RunPhase(phase), 1);
    const State after = Take();
    EXPECT_EQ(before.Machine, after.Machine)
        << testing::DescribeDifference(before.Machine, after.Machine);
    EXPECT_EQ(before.DriverList, after.DriverList);
    EXPECT_EQ(before.DataSources, after.DataSources);
  }
  static TNativeItems Driver() {
    return {kGroup, "Shop SQLite Driver", kFolder, "APILevel=1$NEWLINE$FileUsage=0"};
  }
  std::string MakeDatabase() const {
    const fs::path file = Root() / "shop.db";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE item (name TEXT); INSERT INTO item VALUES ('tea');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    return file.string();
  }
  // A later action of the same install that fails: access to its folder is denied.
  void FailLaterAction() {
    const ScopedFaults faults("C:\\Locked=access_denied");
    EXPECT_EQ(RunAction("Install Files", {kGroup, "C:\\Locked", "FALSE", "FALSE", "FALSE", "TRUE",
                                          "FALSE", "FALSE", "FALSE", "FALSE"}),
              0);
  }

  fs::path odbcFolder_;
};

TEST_F(OdbcActions, DriverAndDataSourceAreReachedThroughAdoThenRolledBackAfterAFault) {
  const State before = Take();
  EXPECT_EQ(RunAction("Install ODBC Driver", Driver()), 1);
  EXPECT_TRUE(platform::odbc::DriverInstalled("Shop SQLite Driver"));
  EXPECT_EQ(ReadFile(Host(std::string(kFolder) + "\\sqlite3odbc.dll")), ReadFile(kDriverLibrary));
  // The data source's attributes come one per line.
  EXPECT_EQ(
      RunAction("Create ODBC DSN", {"ShopData", "Shop SQLite Driver", "TRUE",
                                    "Database=" + MakeDatabase() + "\r\nDescription=Shop items"}),
      1);
  EXPECT_TRUE(platform::odbc::DataSourceExists("ShopData", true));

  // Where a setup script looks for them, as Windows keeps them.
  const std::string library = std::string(kFolder) + "\\sqlite3odbc.dll";
  EXPECT_EQ(Read32(RegRoot::LocalMachine, kDriverKey, "Driver"), Text(library));
  EXPECT_EQ(Read32(RegRoot::LocalMachine, kDriverKey, "UsageCount"), RegValue::Dword(1));
  EXPECT_EQ(Read32(RegRoot::LocalMachine, kDriverKey, "APILevel"), Text("1"));
  EXPECT_EQ(Read32(RegRoot::LocalMachine, kDriverList, "Shop SQLite Driver"), Text("Installed"));
  const std::string source = "SOFTWARE\\ODBC\\ODBC.INI\\ShopData";
  EXPECT_EQ(Read32(RegRoot::LocalMachine, source, "Driver"), Text(library));
  EXPECT_EQ(Read32(RegRoot::LocalMachine, source, "Description"), Text("Shop items"));
  EXPECT_EQ(Read32(RegRoot::LocalMachine, kSourceList, "ShopData"), Text("Shop SQLite Driver"));
  EXPECT_EQ(platform::MachineRegistry().OpenKey(RegRoot::LocalMachine, "SOFTWARE\\ODBC",
                                                platform::kKeyWow64_64Key),
            platform::kErrorFileNotFound)
      << "a 32-bit setup writes the 32-bit view only";

  {
    platform::ado::Connection connection;
    connection.Open("DSN=ShopData");
    const std::unique_ptr<platform::ado::Recordset> rows =
        connection.Execute("SELECT name FROM item");
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->Value("name"), "tea");
    connection.Close();
  }

  FailLaterAction();
  ExpectBackTo(before, "ROLLBACK");
  EXPECT_FALSE(platform::odbc::DriverInstalled("Shop SQLite Driver"));
}

TEST_F(OdbcActions, UninstallRemovesWhatItAddedAndKeepsADataSourceThatWasThere) {
  // Someone else's data source of the same name is configured anew but stays; a second install
  // of the driver counts one more user, and each uninstall takes one.
  ASSERT_TRUE(platform::odbc::ConfigDataSource(platform::odbc::kOdbcAddDsn, "SQLite3",
                                               std::string("DSN=Theirs\0Database=x\0\0", 23),
                                               platform::kKeyWow64_32Key));
  const State before = Take();
  EXPECT_EQ(RunAction("Install ODBC Driver", Driver()), 1);
  EXPECT_EQ(RunAction("Create ODBC DSN", {"Mine", "Shop SQLite Driver", "FALSE", "Database=y"}), 1);
  EXPECT_EQ(RunAction("Create ODBC DSN", {"Theirs", "SQLite3", "FALSE", "Timeout=5"}), 1);
  FlushNativeUndo();
  EXPECT_TRUE(platform::odbc::DataSourceExists("Mine", false));
  // A user's data source is the user's: HKEY_CURRENT_USER.
  EXPECT_EQ(Read32(RegRoot::CurrentUser, "SOFTWARE\\ODBC\\ODBC.INI\\Mine", "Database"), Text("y"));
  EXPECT_EQ(Read32(RegRoot::CurrentUser, kSourceList, "Mine"), Text("Shop SQLite Driver"));
  EXPECT_EQ(Read32(RegRoot::CurrentUser, "SOFTWARE\\ODBC\\ODBC.INI\\Theirs", "Timeout"), Text("5"));
  EXPECT_EQ(RunPhase("UNINSTALL"), 1);
  EXPECT_FALSE(platform::odbc::DataSourceExists("Mine", false));
  EXPECT_TRUE(platform::odbc::DataSourceExists("Theirs", false));
  EXPECT_FALSE(platform::odbc::DriverInstalled("Shop SQLite Driver"));
  EXPECT_EQ(before.DriverList, Take().DriverList);
  // Their data source, configured anew, keeps its key; what the uninstall took is gone from the
  // registry too, with the keys it left empty.
  EXPECT_EQ(Read32(RegRoot::CurrentUser, "SOFTWARE\\ODBC\\ODBC.INI\\Theirs", "Timeout"), Text("5"));
  EXPECT_EQ(Read32(RegRoot::CurrentUser, kSourceList, "Mine"), std::nullopt);
  EXPECT_EQ(
      platform::MachineRegistry().OpenKey(RegRoot::CurrentUser, "SOFTWARE\\ODBC\\ODBC.INI\\Mine"),
      platform::kErrorFileNotFound);
  EXPECT_EQ(platform::MachineRegistry().OpenKey(RegRoot::LocalMachine, "SOFTWARE\\ODBC",
                                                platform::kKeyWow64_32Key),
            platform::kErrorFileNotFound);
}

// The registry refuses the driver's entries: the driver is not registered with unixODBC either,
// and nothing of it is left anywhere.
TEST_F(OdbcActions, ARegistryThatRefusesTheMirrorLeavesTheIniFilesAsTheyWere) {
  engine::GlobalVariableManager->SetValue("NATIVE_ERROR", "IGNORE");
  const State before = Take();
  {
    const ScopedFaults faults("HKLM\\SOFTWARE\\ODBC\\ODBCINST.INI=access_denied");
    RunAction("Install ODBC Driver", Driver());
  }
  EXPECT_FALSE(platform::odbc::DriverInstalled("Shop SQLite Driver"));
  const State after = Take();
  EXPECT_EQ(before.DriverList, after.DriverList);
  EXPECT_EQ(Read32(RegRoot::LocalMachine, kDriverList, "Shop SQLite Driver"), std::nullopt);

  // The same for a data source of a driver that is there.
  const State withDriver = Take();
  {
    const ScopedFaults faults("HKLM\\SOFTWARE\\ODBC\\ODBC.INI=access_denied");
    RunAction("Create ODBC DSN", {"Refused", "SQLite3", "TRUE", "Database=z"});
  }
  EXPECT_FALSE(platform::odbc::DataSourceExists("Refused", true));
  EXPECT_EQ(withDriver.DataSources, Take().DataSources);
}

// A name that would land on the list's key, on a path of keys, or that the ini file cannot hold
// whole, is refused before anything is written; so is a data source of a driver that is not
// installed.
TEST_F(OdbcActions, NamesThatWouldBeOtherKeysAreRefused) {
  const State before = Take();
  std::uint32_t count = 0;
  for (const char* name :
       {"ODBC Drivers", "odbc drivers", "Shop\\Driver", "Shop [v2] Driver", "Shop\nDriver"}) {
    EXPECT_FALSE(platform::odbc::InstallDriver(name, {{"Driver", kDriverLibrary}}, count,
                                               platform::kKeyWow64_32Key))
        << name;
  }
  const struct {
    const char* name;
    const char* driver;
  } sources[] = {
      {"ODBC Data Sources", "SQLite3"}, {"Shop\\Data", "SQLite3"}, {"Shop ]Data", "SQLite3"},
      {"Orphan", "No Such Driver"},  // the driver manager knows no such driver
      {"Orphan", "Shop [v2] Driver"},
  };
  for (const auto& source : sources) {
    for (int request : {platform::odbc::kOdbcAddSysDsn, platform::odbc::kOdbcAddDsn}) {
      EXPECT_FALSE(platform::odbc::ConfigDataSource(
          request, source.driver, "DSN=" + std::string(source.name) + std::string(2, '\0'),
          platform::kKeyWow64_32Key))
          << source.name << " of " << source.driver;
    }
  }
  EXPECT_EQ(before, Take());

  // The actions change neither store: the driver's copied file goes again with its refusal, and
  // the folder made for it with the rollback.
  TNativeItems refused = Driver();
  refused[1] = "Shop [v2] Driver";
  EXPECT_EQ(RunAction("Install ODBC Driver", refused), 1);
  EXPECT_EQ(RunAction("Create ODBC DSN", {"Orphan", "No Such Driver", "TRUE", "Database=x"}), 1);
  const State after = Take();
  EXPECT_EQ(before.DriverList, after.DriverList);
  EXPECT_EQ(before.DataSources, after.DataSources);
  EXPECT_FALSE(fs::exists(Host(std::string(kFolder) + "\\sqlite3odbc.dll")));
  for (const char* key :
       {"SOFTWARE\\ODBC\\ODBCINST.INI\\Shop [v2] Driver", "SOFTWARE\\ODBC\\ODBC.INI\\Orphan"}) {
    EXPECT_EQ(
        platform::MachineRegistry().OpenKey(RegRoot::LocalMachine, key, platform::kKeyWow64_32Key),
        platform::kErrorFileNotFound)
        << key;
  }
  ExpectBackTo(before, "ROLLBACK");
}

// Installed twice in one run, kept or overwritten the second time: the driver counts two users,
// the uninstall takes both, and the file goes with the last.
class OdbcSecondInstall : public OdbcActions, public ::testing::WithParamInterface<const char*> {};

TEST_P(OdbcSecondInstall, CountsOneMoreUserWhetherOrNotTheFileIsCopied) {
  engine::GlobalVariableManager->SetValue("NATIVE_OVERWRITE", GetParam());
  const State before = Take();
  EXPECT_EQ(RunAction("Install ODBC Driver", Driver()), 1);
  EXPECT_EQ(RunAction("Install ODBC Driver", Driver()), 1);
  EXPECT_EQ(Read32(RegRoot::LocalMachine, kDriverKey, "UsageCount"), RegValue::Dword(2));
  EXPECT_TRUE(ReadFile(Host(std::string(kFolder) + "\\sqlite3odbc.dll")) ==
              ReadFile(kDriverLibrary));
  FlushNativeUndo();
  ExpectBackTo(before, "UNINSTALL");
}

INSTANTIATE_TEST_SUITE_P(Overwrite, OdbcSecondInstall, ::testing::Values("NEVER", "ALWAYS"));

}  // namespace
}  // namespace qov::actions
