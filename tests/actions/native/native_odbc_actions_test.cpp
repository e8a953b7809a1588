// "Install ODBC Driver" and "Create ODBC DSN" with the host's SQLite ODBC driver as the driver the
// group carries: the data source is reached through ADO, and a rollback after a later fault or
// the uninstall leaves unixODBC's files as they were.

#include "actions/native/native_odbc_actions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "actions/native/native_engine.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/script_globals.h"
#include "engine/vars/VariableManager.h"
#include "platform/ado/connection.h"
#include "platform/ado/odbc_environment.h"
#include "platform/ado/recordset.h"
#include "platform/odbc/odbc_installer.h"
#include "tests/actions/native/native_fixture.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

constexpr const char* kGroup = "0000DB01";
constexpr const char* kFolder = "C:\\Program Files\\Db";
constexpr const char* kDriverLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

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
                                               std::string("DSN=Theirs\0Database=x\0\0", 23)));
  const State before = Take();
  EXPECT_EQ(RunAction("Install ODBC Driver", Driver()), 1);
  EXPECT_EQ(RunAction("Create ODBC DSN", {"Mine", "Shop SQLite Driver", "FALSE", "Database=y"}), 1);
  EXPECT_EQ(RunAction("Create ODBC DSN", {"Theirs", "SQLite3", "FALSE", "Timeout=5"}), 1);
  FlushNativeUndo();
  EXPECT_TRUE(platform::odbc::DataSourceExists("Mine", false));
  EXPECT_EQ(RunPhase("UNINSTALL"), 1);
  EXPECT_FALSE(platform::odbc::DataSourceExists("Mine", false));
  EXPECT_TRUE(platform::odbc::DataSourceExists("Theirs", false));
  EXPECT_FALSE(platform::odbc::DriverInstalled("Shop SQLite Driver"));
  EXPECT_EQ(before.DriverList, Take().DriverList);
}

}  // namespace
}  // namespace qov::actions
