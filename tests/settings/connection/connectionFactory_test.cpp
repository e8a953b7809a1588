#include "settings/connection/connectionFactory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

#include "platform/ado/ado_types.h"
#include "platform/ado/connection_string.h"
#include "platform/com/com_registry.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "settings/configuration/AppSettings.h"
#include "settings/connection/error_log.h"
#include "tests/platform/com/run_program.h"
#include "tests/support/temp_prefix.h"

namespace qov::settings {
namespace {

using platform::Variant;
using qov::testing::ReadFile;
using qov::testing::TempDir;
using qov::testing::WriteFile;

constexpr const char* kPhrase = "Quando a chuva cai no sert\xC3\xA3o, a terra \xC3\xA9 verde.";

// unixODBC keeps the configuration folder of its first use for the whole process, so the program
// runs on one prefix that outlives every test, with Configuration registered in it.
class ProgramPrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    setenv("QOV_PREFIX", dir_->Path().c_str(), 1);
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINI");
    platform::Prefix::Reset();
    const auto result = qov::testing::RunProgram({QOV_REGSVR32, "/s", QOV_CONFIGURATION_LIBRARY});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  void TearDown() override {
    platform::Prefix::Reset();
    dir_.reset();
  }

 private:
  std::unique_ptr<TempDir> dir_;
};
const auto* const kProgramPrefix = ::testing::AddGlobalTestEnvironment(new ProgramPrefix);

void SetMachineValue(const char* key, const char* name, const std::string& text) {
  ASSERT_EQ(platform::ComRegistry().CreateKeyAndSetValue(platform::RegRoot::LocalMachine, key, name,
                                                         platform::RegValue::String(text),
                                                         platform::kKeyWow64_64Key),
            platform::kErrorSuccess);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "a line without CR LF";
  return lines;
}

class ConnectionFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMachineValue(kVtdaoKey, kLogFileValue, Log().string());
    SetMachineValue(platform::ado::kProvidersKey, "SQLOLEDB", "SQLite3");
  }

  std::filesystem::path Ini() const { return dir_.Path() / "S736UU.ini"; }
  std::filesystem::path Log() const { return dir_.Path() / "logVTDATA.log"; }

  void StoreEntry(const std::string& nome, const std::string& usuario, const std::string& senha) {
    AppSettings settings;
    settings.Inicializar(kPhrase, Ini().string());
    settings.setDadosConexao(nome, "MSSQL", "srv", "db", senha, usuario);
  }

  std::filesystem::path MakeDatabase() {
    const auto file = dir_.Path() / "DDES736.db";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE T736PRODUTO (codigo INTEGER, nome TEXT);"
                           "INSERT INTO T736PRODUTO VALUES (7, 'Soja');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    return file;
  }

  std::shared_ptr<platform::Dispatch> Get(const std::string& sgbd, const std::string& server,
                                          const std::string& database,
                                          const std::string& phrase = kPhrase) {
    connectionFactory factory;
    return factory.getConnection("S736", phrase, sgbd, server, database, Ini().string());
  }

  TempDir dir_;
};

TEST_F(ConnectionFactoryTest, GetConnection_OpensTheDatabaseAndRunsAQuery) {
  StoreEntry("S736MSSQL", "ana", "pw;Driver=x");
  const auto database = MakeDatabase();
  for (const char* sgbd : {"MSSQL", "mssql"}) {  // the settings key ignores case
    SCOPED_TRACE(sgbd);
    auto connection = Get(sgbd, "servidor", database.string());
    ASSERT_NE(connection, nullptr) << ReadFile(Log());
    EXPECT_EQ(connection->Get("State").ToI4(), 1);
    EXPECT_EQ(connection->Get("CursorLocation").ToI4(), 3);
    EXPECT_EQ(connection->Get("ConnectionTimeout").ToI4(), 600);
    EXPECT_EQ(connection->Get("CommandTimeout").ToI4(), 600);
    const std::string shown = connection->Get("ConnectionString").ToString();
    EXPECT_NE(shown.find("UID=ana"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("pw;"), std::string::npos) << shown;  // no password kept

    auto rs = connection->Call("Execute", {"SELECT codigo, nome FROM T736PRODUTO"}).ToObject();
    EXPECT_EQ(rs->Call("Collect", {"codigo"}).ToI4(), 7);
    EXPECT_EQ(rs->Call("Collect", {"nome"}).ToString(), "Soja");
  }
  EXPECT_FALSE(std::filesystem::exists(Log()));
}

TEST_F(ConnectionFactoryTest, GetConnection_ByNameThroughDispatch) {
  StoreEntry("S736MSSQL", "ana", "pw");
  const auto database = MakeDatabase();
  connectionFactory factory;
  const Variant result = factory.Call(
      "GETCONNECTION",
      {"S736", kPhrase, "MSSQL", "srv", Variant(database.string()), Variant(Ini().string())});
  ASSERT_TRUE(result.IsObject());
  EXPECT_FALSE(result.IsNothing());
  EXPECT_TRUE(factory.Call("getConnection", {"S736", kPhrase, "ORACLE", "", "", ""}).IsNothing());
}

TEST_F(ConnectionFactoryTest, Failures_AreLoggedOneLineEachAndGiveNothing) {
  WriteFile(Log(), "linha antiga\r\n");
  WriteFile(Ini(), "[CONEXOES]\r\nS736MSSQL=12a;000\r\n");
  EXPECT_EQ(Get("ORACLE", "srv", "db"), nullptr);  // no connection string
  EXPECT_EQ(Get("MSSQL", "srv", "db"), nullptr);   // damaged entry
  const auto lines = Lines(ReadFile(Log()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "linha antiga");
  EXPECT_TRUE(lines[1].starts_with(std::string(platform::ado::kProviderSource) + "-")) << lines[1];
  EXPECT_EQ(lines[2], "AppSettings.GetConexao-5-Invalid procedure call or argument");
}

TEST_F(ConnectionFactoryTest, Failure_WithAnUnwritableLogStillGivesNothing) {
  WriteFile(dir_.Path() / "file", "");
  SetMachineValue(kVtdaoKey, kLogFileValue, (dir_.Path() / "file" / "log.log").string());
  EXPECT_EQ(Get("ORACLE", "srv", "db"), nullptr);
}

TEST_F(ConnectionFactoryTest, Failure_WhenConfigurationIsNotRegistered) {
  qov::testing::ScopedPrefix empty;  // a machine where nothing is registered
  SetMachineValue(kVtdaoKey, kLogFileValue, Log().string());
  EXPECT_EQ(Get("MSSQL", "srv", "db"), nullptr);
  const auto lines = Lines(ReadFile(Log()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Configuration.AppSettings-429-")) << lines[0];
}

// PostgreSQL through its ODBC driver stands in for the SQL Server the provider names.
class PostgresFactoryTest : public ConnectionFactoryTest {
 protected:
  void SetUp() override {
    for (const char* name : {"QOV_PG_HOST", "QOV_PG_PORT", "QOV_PG_USER", "QOV_PG_PASSWORD"}) {
      if (!std::getenv(name)) GTEST_SKIP() << name << " is not set";
    }
    ConnectionFactoryTest::SetUp();
    SetMachineValue(platform::ado::kProvidersKey, "SQLOLEDB", "PostgreSQL Unicode");
    setenv("PGPORT", std::getenv("QOV_PG_PORT"), 1);  // the driver's port when none is named
  }
  std::shared_ptr<platform::Dispatch> GetPostgres() {
    return Get("MSSQL", std::getenv("QOV_PG_HOST"), "postgres");
  }
};

TEST_F(PostgresFactoryTest, WrongPassword_IsLoggedWithoutSecretsAndGivesNothing) {
  const std::string wrong = "errada;UID=x";
  StoreEntry("S736MSSQL", std::getenv("QOV_PG_USER"), wrong);
  EXPECT_EQ(GetPostgres(), nullptr);
  const std::string log = ReadFile(Log());
  const auto lines = Lines(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("password authentication failed"), std::string::npos) << lines[0];
  EXPECT_EQ(log.find("errada"), std::string::npos);
  EXPECT_EQ(log.find("Pwd="), std::string::npos);
  EXPECT_EQ(log.find("chuva"), std::string::npos);
}

TEST_F(PostgresFactoryTest, MissingEntry_OpensWithEmptyUserAndFails) {
  WriteFile(Ini(), "[CONEXOES]\r\n");
  EXPECT_EQ(GetPostgres(), nullptr);
  EXPECT_EQ(Lines(ReadFile(Log())).size(), 1u);
}

TEST_F(PostgresFactoryTest, RightPassword_GivesAnOpenConnection) {
  StoreEntry("S736MSSQL", std::getenv("QOV_PG_USER"), std::getenv("QOV_PG_PASSWORD"));
  auto connection = GetPostgres();
  ASSERT_NE(connection, nullptr) << ReadFile(Log());
  auto rs = connection->Call("Execute", {"SELECT 41 + 1 AS resposta"}).ToObject();
  EXPECT_EQ(rs->Call("Collect", {"resposta"}).ToI4(), 42);
}

}  // namespace
}  // namespace qov::settings
