/*
 * Runs Connection and Recordset end to end against small SQLite databases in temporary folders,
 * and against a PostgreSQL server when its variables are set. A global environment sets QOV_PREFIX
 * to one temporary prefix for the whole run. Opening a connection is expected to leave that
 * prefix's odbc folder holding odbcinst.ini and to point ODBCSYSINI at it. The tests cover cursor
 * movement on static and forward-only recordsets, bound parameters, and how provider errors reach
 * Errors. They also cover failed opens, password removal from ConnectionString, and overriding
 * provider drivers through the machine registry.
 */
#include "platform/ado/connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <functional>

#include "platform/ado/connection_string.h"
#include "platform/ado/odbc_environment.h"
#include "platform/ado/recordset.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform::ado {
namespace {

using qov::testing::ReadFile;
using qov::testing::TempDir;

// unixODBC keeps the configuration folder of its first use for the whole process, so the program
// runs on one prefix that outlives every test.
class ProgramPrefix : public ::testing::Environment {
 public:
  // ODBCSYSINI and ODBCINI are cleared so values inherited from the shell cannot point unixODBC at
  // another configuration. Prefix::Reset runs after setenv so the new QOV_PREFIX is the one in
  // effect.
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    setenv("QOV_PREFIX", dir_->Path().c_str(), 1);
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINI");
    Prefix::Reset();
  }
  // The prefix is reset before dir_ is released, so no prefix state outlives its folder.
  void TearDown() override {
    Prefix::Reset();
    dir_.reset();
  }

 private:
  std::unique_ptr<TempDir> dir_;
};
// gtest takes ownership of the environment, runs SetUp before the first test and TearDown after
// the last. The pointer exists only so the call can run at namespace scope.
const auto* const kProgramPrefix = ::testing::AddGlobalTestEnvironment(new ProgramPrefix);

// Returns the whole Error from Details() rather than just the number, so tests can also check
// Description, Source and SQLState. A default Error is returned when call does not throw.
Error ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const AdoError& error) {
    return error.Details();
  }
  return {};
}

// A small SQLite database made with SQLite itself.
std::filesystem::path MakeDatabase(const TempDir& dir) {
  // EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in functions
  // returning void. A failure is recorded and the path is still returned.
  const auto file = dir.Path() / "data.db";
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // Row 2's name contains a comma and non-ASCII bytes, and row 3 has a NULL name. Later counts
  // rely on row 3 being the only NULL nome.
  EXPECT_EQ(sqlite3_exec(db,
                         "CREATE TABLE produto (codigo INTEGER, nome TEXT, preco REAL);"
                         "INSERT INTO produto VALUES (1, 'Soja', 2.5);"
                         "INSERT INTO produto VALUES (2, 'Milho, gr\xC3\xA3o', NULL);"
                         "INSERT INTO produto VALUES (3, NULL, 7);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  return file;
}

std::string SqliteString(const std::filesystem::path& file) {
  // The path is appended unquoted, so it must not contain ';'.
  return "Driver=SQLite3;Database=" + file.string();
}

TEST(Connection, OpensThroughThePrefixDriverListAndReadsAStaticRecordset) {
  TempDir dir;
  Connection connection;
  // A client cursor opened static reports a real RecordCount (3). The forward-only recordset in
  // the next test reports -1.
  connection.SetCursorLocation(adUseClient);
  connection.Open(SqliteString(MakeDatabase(dir)));
  EXPECT_EQ(connection.State(), adStateOpen);
  const auto odbcFolder = Prefix::Current().Root() / "odbc";
  // The variable names a link of the process's own that leads there.
  EXPECT_TRUE(std::filesystem::equivalent(std::getenv("ODBCSYSINI"), odbcFolder))
      << std::getenv("ODBCSYSINI");
  // The [SQLite3] section is what the Driver=SQLite3 key is resolved against.
  EXPECT_NE(ReadFile(odbcFolder / "odbcinst.ini").find("[SQLite3]"), std::string::npos);

  Recordset rs;
  rs.Open("SELECT codigo, nome, preco FROM produto ORDER BY codigo", connection, adOpenStatic,
          adLockReadOnly);
  EXPECT_EQ(rs.State(), adStateOpen);
  EXPECT_EQ(rs.RecordCount(), 3);
  EXPECT_FALSE(rs.Bof());
  ASSERT_EQ(rs.GetFields().Count(), 3u);
  EXPECT_EQ(rs.GetFields()[0].Name(), "codigo");
  EXPECT_EQ(rs.GetFields()[0].Type(), adInteger);
  // Field names match regardless of case. Values come back as strings, and NULL comes back as an
  // empty optional.
  EXPECT_EQ(rs.Value("CODIGO"), "1");
  EXPECT_EQ(rs.Value("Nome"), "Soja");
  rs.MoveNext();
  EXPECT_EQ(rs.GetFields()[std::size_t{1}].Value(), "Milho, gr\xC3\xA3o");
  EXPECT_FALSE(rs.Value("preco").has_value());  // NULL
  rs.MoveLast();
  EXPECT_EQ(rs.Value("codigo"), "3");
  EXPECT_FALSE(rs.Value("nome").has_value());
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());
  // Once past the last row, both reading a value and moving further raise kAdoErrNoCurrentRecord.
  // MoveFirst recovers from this.
  EXPECT_EQ(ErrorOf([&] { rs.Value("codigo"); }).Number, kAdoErrNoCurrentRecord);
  EXPECT_EQ(ErrorOf([&] { rs.MoveNext(); }).Number, kAdoErrNoCurrentRecord);
  rs.MoveFirst();
  EXPECT_EQ(rs.Value("codigo"), "1");
  // Moving back from the first row sets Bof instead of raising.
  rs.MovePrevious();
  EXPECT_TRUE(rs.Bof());
  EXPECT_EQ(ErrorOf([&] { rs.Value("nope"); }).Number, kAdoErrItemNotFound);
  rs.Close();
  EXPECT_EQ(rs.State(), adStateClosed);
  // After Close, even Eof raises kAdoErrObjectClosed.
  EXPECT_EQ(ErrorOf([&] { rs.Eof(); }).Number, kAdoErrObjectClosed);
  connection.Close();
  EXPECT_EQ(connection.State(), adStateClosed);
}

TEST(Connection, ForwardOnlyRecordsetsReadOneRowAtATime) {
  TempDir dir;
  Connection connection;
  connection.Open(SqliteString(MakeDatabase(dir)));
  auto rs = connection.Execute("SELECT codigo FROM produto ORDER BY codigo");
  ASSERT_EQ(rs->State(), adStateOpen);
  EXPECT_EQ(rs->GetCursorType(), adOpenForwardOnly);
  // -1 means the count is unknown, since the rows are fetched one by one.
  EXPECT_EQ(rs->RecordCount(), -1);
  std::vector<std::string> codes;
  for (; !rs->Eof(); rs->MoveNext()) codes.push_back(rs->Value("codigo").value_or("?"));
  EXPECT_EQ(codes, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_FALSE(rs->Bof());
  // Moving backwards is refused with kAdoErrOperationNotAllowed. Only MoveFirst can go back.
  EXPECT_EQ(ErrorOf([&] { rs->MovePrevious(); }).Number, kAdoErrOperationNotAllowed);
  rs->MoveFirst();  // runs the statement again
  EXPECT_EQ(rs->Value("codigo"), "1");

  // A query with no rows is at Bof and Eof at once.
  auto empty = connection.Execute("SELECT codigo FROM produto WHERE codigo > 99");
  EXPECT_TRUE(empty->Eof());
  EXPECT_TRUE(empty->Bof());

  // Closing the connection under a live forward-only recordset ends it without a crash.
  connection.Close();
  // The recordset does not throw here; it reports Eof.
  EXPECT_NO_THROW(rs->MoveNext());
  EXPECT_TRUE(rs->Eof());
}

TEST(Connection, ParametersAreBoundNeverPastedIntoTheSql) {
  TempDir dir;
  Connection connection;
  connection.Open(SqliteString(MakeDatabase(dir)));
  // Pasted into the SQL, this text would end the statement and drop the table. Bound, it is stored
  // verbatim, and the later lookup finds exactly that row.
  const std::string hostile = "'; DROP TABLE produto; --";
  long affected = 0;
  // The values are int64, string and double, and a later call passes std::monostate for NULL. A
  // statement with no result set still returns a recordset, in closed state, and affected receives
  // the row count.
  auto inserted = connection.Execute("INSERT INTO produto (codigo, nome, preco) VALUES (?, ?, ?)",
                                     {std::int64_t{4}, hostile, 1.25}, &affected);
  EXPECT_EQ(inserted->State(), adStateClosed);
  EXPECT_EQ(affected, 1);
  connection.Execute("INSERT INTO produto (codigo, nome) VALUES (?, ?)",
                     {std::int64_t{5}, std::monostate{}});

  Recordset rs;
  rs.Open("SELECT codigo, preco FROM produto WHERE nome = ?", connection, adOpenStatic,
          adLockReadOnly, -1, {hostile});
  ASSERT_EQ(rs.RecordCount(), 1);
  EXPECT_EQ(rs.Value("codigo"), "4");
  EXPECT_EQ(std::stod(rs.Value("preco").value()), 1.25);
  rs.Close();

  auto count = connection.Execute("SELECT COUNT(*) AS total FROM produto WHERE nome IS NULL");
  EXPECT_EQ(count->Value("TOTAL"), "2");  // row 3 and the NULL parameter of row 5
}

TEST(Connection, ProviderErrorsFillErrorsAndAreRaised) {
  TempDir dir;
  Connection connection;
  connection.Open(SqliteString(MakeDatabase(dir)));
  // The error that is thrown must also be item 0 of Errors, with the provider source, a
  // description and a five-character SQLSTATE.
  const Error raised = ErrorOf([&] { connection.Execute("SELEC nonsense FROM nowhere"); });
  ASSERT_NE(raised.Number, 0);
  ASSERT_GE(connection.GetErrors().Count(), 1u);
  const Error& first = connection.GetErrors().Item(0);
  EXPECT_EQ(first.Number, raised.Number);
  EXPECT_EQ(first.Source, kProviderSource);
  EXPECT_FALSE(first.Description.empty());
  EXPECT_EQ(first.SQLState.size(), 5u);
  EXPECT_EQ(connection.State(), adStateOpen);  // a failed statement leaves the connection open

  // A recordset's failure lands in its connection's Errors, replacing the earlier ones.
  Recordset rs;
  // No cursor arguments are given, so the defaults are used. The failure must leave rs closed, and
  // the description must name the missing table.
  const Error openError = ErrorOf([&] { rs.Open("SELECT * FROM missing_table", connection); });
  EXPECT_NE(openError.Number, 0);
  EXPECT_EQ(rs.State(), adStateClosed);
  ASSERT_GE(connection.GetErrors().Count(), 1u);
  EXPECT_NE(connection.GetErrors().Item(0).Description.find("missing_table"), std::string::npos)
      << connection.GetErrors().Item(0).Description;
}

TEST(Connection, AFailedOpenStaysClosedWithItsErrors) {
  struct Case {
    const char* name;
    const char* text;
    std::int32_t number;
  } cases[] = {
      {"unknown driver", "Driver=No Such Driver;Database=x", kProviderErrFail},
      {"unknown provider", "Provider=Other.Jet.4.0;Data Source=x", kAdoErrProviderNotFound},
      {"malformed string", "Driver=\"SQLite3", kProviderErrBadInitString},
      {"empty string", "", kProviderErrFail},
  };
  // Each case throws its listed number, stays closed and records at least one error. Afterwards,
  // Execute raises kAdoErrObjectClosed and Recordset::Open raises kAdoErrInvalidConnection.
  for (const auto& c : cases) {
    Connection connection;
    EXPECT_EQ(ErrorOf([&] { connection.Open(std::string(c.text)); }).Number, c.number) << c.name;
    EXPECT_EQ(connection.State(), adStateClosed) << c.name;
    EXPECT_GE(connection.GetErrors().Count(), 1u) << c.name;
    EXPECT_EQ(ErrorOf([&] { connection.Execute("SELECT 1"); }).Number, kAdoErrObjectClosed);
    Recordset rs;
    EXPECT_EQ(ErrorOf([&] { rs.Open("SELECT 1", connection); }).Number, kAdoErrInvalidConnection);
  }
}

TEST(Connection, ForgetsThePasswordAfterOpenUnlessToldToKeepIt) {
  TempDir dir;
  const std::string base = SqliteString(MakeDatabase(dir));
  Connection connection;
  connection.Open(base + ";PWD=s3cr3t;Persist Security Info=False");
  // The PWD is gone from ConnectionString once the connection is open. Changing the string while
  // open raises kAdoErrObjectOpen.
  EXPECT_EQ(connection.ConnectionString().find("s3cr3t"), std::string::npos);
  EXPECT_EQ(ErrorOf([&] { connection.SetConnectionString("x"); }).Number, kAdoErrObjectOpen);
  connection.Close();

  Connection keeping;
  keeping.Open(base + ";PWD=s3cr3t;Persist Security Info=True");
  EXPECT_NE(keeping.ConnectionString().find("s3cr3t"), std::string::npos);
}

TEST(ReadProviderDrivers, ReadsThePrefixSettingsWithDefaults) {
  Registry& registry = MachineRegistry();
  // With the key deleted, the default driver FreeTDS is returned for SQL Server.
  registry.DeleteTree(RegRoot::LocalMachine, kProvidersKey, kKeyWow64_64Key);
  EXPECT_EQ(ReadProviderDrivers().sqlServer, "FreeTDS");
  // A SQLOLEDB value under kProvidersKey in the 64-bit view replaces the default, and
  // ToOdbcConnectionString then uses it.
  ASSERT_EQ(registry.CreateKeyAndSetValue(RegRoot::LocalMachine, kProvidersKey, "SQLOLEDB",
                                          RegValue::String("Other SQL Driver"), kKeyWow64_64Key),
            kErrorSuccess);
  EXPECT_EQ(ReadProviderDrivers().sqlServer, "Other SQL Driver");
  EXPECT_EQ(
      ToOdbcConnectionString("Provider=SQLOLEDB.1;Data Source=h", "", "", ReadProviderDrivers()),
      "Driver=Other SQL Driver;Server=h;");
  // The key is deleted again so later tests see the defaults.
  registry.DeleteTree(RegRoot::LocalMachine, kProvidersKey, kKeyWow64_64Key);
}

// PostgreSQL through its ODBC driver, against the server that tools/testenv/services.sh starts.
class PostgreSql : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body unless all four variables are set.
    for (const char* name : {"QOV_PG_HOST", "QOV_PG_PORT", "QOV_PG_USER", "QOV_PG_PASSWORD"}) {
      if (!std::getenv(name)) GTEST_SKIP() << name << " is not set: no PostgreSQL server";
    }
  }
  static std::string Text(const std::string& password) {
    // The password is appended unquoted, so it must not contain ';' or braces.
    return std::string("Driver=PostgreSQL Unicode;Server=") + std::getenv("QOV_PG_HOST") +
           ";Port=" + std::getenv("QOV_PG_PORT") +
           ";Database=postgres;UID=" + std::getenv("QOV_PG_USER") + ";PWD=" + password;
  }
};

TEST_F(PostgreSql, AWrongPasswordGivesAnErrorAndNoConnection) {
  Connection connection;
  // This bounds how long a refused login can block the test.
  connection.SetConnectionTimeout(10);
  const std::string wrong = "not-the-password";
  const Error raised = ErrorOf([&] { connection.Open(Text(wrong)); });
  EXPECT_NE(raised.Number, 0);
  EXPECT_EQ(connection.State(), adStateClosed);
  ASSERT_GE(connection.GetErrors().Count(), 1u);
  EXPECT_EQ(connection.GetErrors().Item(0).Number, raised.Number);
  EXPECT_NE(raised.Description.find("password authentication failed"), std::string::npos)
      << raised.Description;
  // No error description may echo the password that was sent.
  for (const Error& error : connection.GetErrors()) {
    EXPECT_EQ(error.Description.find(wrong), std::string::npos) << error.Description;
  }
}

TEST_F(PostgreSql, TheRightPasswordOpensAndRunsAQuery) {
  Connection connection;
  connection.Open(Text(std::getenv("QOV_PG_PASSWORD")));
  ASSERT_EQ(connection.State(), adStateOpen);
  Recordset rs;
  // The ? is bound, so the server joins the text with 'x' instead of running it as SQL.
  rs.Open("SELECT ? || 'x' AS joined", connection, adOpenStatic, adLockReadOnly, -1,
          {std::string("'; DROP TABLE pg_class; --")});
  EXPECT_EQ(rs.Value("joined"), "'; DROP TABLE pg_class; --x");
}

}  // namespace
}  // namespace qov::platform::ado
