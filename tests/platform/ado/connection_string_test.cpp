/*
 * Tests the connection-string helpers: parsing text into ordered key/value pairs, looking up a
 * key, translating provider strings into ODBC strings using driver names the caller supplies, and
 * removing passwords. Failures are checked by the ADO error number they throw, which ErrorOf reads
 * back.
 */
#include "platform/ado/connection_string.h"

#include <gtest/gtest.h>

#include "platform/ado/ado_types.h"

namespace qov::platform::ado {
namespace {

// Returns the Number of the AdoError that call throws, or 0 if it returns normally. Any other
// exception type propagates and fails the test.
std::int32_t ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const AdoError& error) {
    return error.Number();
  }
  return 0;
}

// The cases cover several parsing rules. Spaces around keys and unquoted values are trimmed. In
// double- or single-quoted values a doubled quote is one quote, and in braced values a doubled '}'
// is one brace. A doubled '=' in a key stands for one literal '='. Empty segments between
// semicolons are skipped, and a quoted value keeps its inner spaces.
TEST(ParseConnectionString, ReadsPairsByTheOleDbRules) {
  struct Case {
    const char* text;
    ConnectionPairs expected;
  } cases[] = {
      {"Provider = SQLOLEDB.1; UID=sa; Pwd=x; Persist Security Info=False;  Initial Catalog=db",
       {{"Provider", "SQLOLEDB.1"},
        {"UID", "sa"},
        {"Pwd", "x"},
        {"Persist Security Info", "False"},
        {"Initial Catalog", "db"}}},
      {"Location=\"\";Extended Properties=\"database=DDES736\"",
       {{"Location", ""}, {"Extended Properties", "database=DDES736"}}},
      {"a=\"x;y\";b='say \"hi\"';c=\"it\"\"s\"",
       {{"a", "x;y"}, {"b", "say \"hi\""}, {"c", "it\"s"}}},
      {"Driver={Text Driver (*.txt; *.csv)};Dbq=/data;",
       {{"Driver", "Text Driver (*.txt; *.csv)"}, {"Dbq", "/data"}}},
      {"pwd={a}}b}", {{"pwd", "a}b"}}},
      {"k==ey=v", {{"k=ey", "v"}}},
      {";; ;", {}},
      {"a=  spaced value  ;b=", {{"a", "spaced value"}, {"b", ""}}},
      {"a=\"  kept  \"", {{"a", "  kept  "}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseConnectionString(c.text), c.expected) << c.text;
}

TEST(ParseConnectionString, RefusesMalformedStrings) {
  // Each string lacks something: an '=', a closing quote or brace, or a key, or it has text after
  // a closing quote. All must throw kProviderErrBadInitString instead of returning partial pairs.
  for (const char* bad : {"Provider", "a=\"open", "a={open", "a=\"x\"junk;b=1", "=value"}) {
    EXPECT_EQ(ErrorOf([&] { ParseConnectionString(bad); }), kProviderErrBadInitString) << bad;
  }
}

TEST(FindPair, TheLastOccurrenceCountsAndCaseIsIgnored) {
  // The keys differ only in case, so FindPair treats them as one key and returns the later value,
  // "b".
  const auto pairs = ParseConnectionString("user id=a;USER ID=b");
  EXPECT_EQ(FindPair(pairs, "User ID"), "b");
  EXPECT_FALSE(FindPair(pairs, "Password").has_value());
}

TEST(ToOdbcConnectionString, MapsProvidersAndKeys) {
  const ProviderDrivers drivers{"FreeTDS", "IBM DB2 ODBC DRIVER"};
  struct Case {
    const char* name;
    const char* ado;
    const char* user;
    const char* password;
    const char* odbc;
  } cases[] = {
      {"SQL Server",
       "Provider = SQLOLEDB.1; UID=u; Pwd=p; Persist Security Info=False;  Initial "
       "Catalog=DDES736; "
       "Data Source=srv\\inst",
       "", "", "Driver=FreeTDS;UID=u;PWD=p;Database=DDES736;Server=srv\\inst;"},
      {"DB2",
       "Provider=IBMDADB2.1;Password=p;Persist Security Info=False;User ID=u;Data Source=DB;"
       "Location=\"\";Extended Properties=\"database=DB\"",
       "", "", "Driver=IBM DB2 ODBC DRIVER;PWD=p;UID=u;Database=DB;"},
      {"ODBC string passed through", "Driver={Text (*.txt; *.csv)};Dbq=/data;Extensions=csv,txt;",
       "", "", "Driver={Text (*.txt; *.csv)};Dbq=/data;Extensions=csv,txt;"},
      {"MSDASQL with extended properties", "Provider=MSDASQL.1;Extended Properties=\"DSN=x;UID=a\"",
       "", "", "DSN=x;UID=a;"},
      {"arguments replace user and password", "Provider=SQLOLEDB;User ID=a;Password=b", "c", "d",
       "Driver=FreeTDS;UID=c;PWD=d;"},
      {"a value cannot add attributes", "Driver=SQLite3;Database=x.db", "", "p;Driver=Evil}x",
       "Driver=SQLite3;Database=x.db;PWD={p;Driver=Evil}}x};"},
  };
  // The expected strings show the mapping rules. Keys are renamed (Pwd or Password becomes PWD,
  // User ID becomes UID, Initial Catalog becomes Database). OLE DB-only keys such as Persist
  // Security Info are dropped, and a string that already names a Driver passes unchanged.
  // Non-empty user and password arguments replace the string's own. A password containing ';' or
  // '}' is wrapped in braces with '}' doubled, so it stays one value.
  for (const auto& c : cases) {
    EXPECT_EQ(ToOdbcConnectionString(c.ado, c.user, c.password, drivers), c.odbc) << c.name;
  }
  // A provider with no driver in ProviderDrivers throws kAdoErrProviderNotFound.
  EXPECT_EQ(ErrorOf([&] {
              ToOdbcConnectionString("Provider=Other.Jet.4.0;Data Source=a", "", "", drivers);
            }),
            kAdoErrProviderNotFound);
}

TEST(ConnectionStringAfterOpen, DropsThePasswordUnlessSecurityInfoPersists) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"Provider=SQLOLEDB.1;UID=u;Pwd=secret;Persist Security Info=False;Data Source=s",
       "Provider=SQLOLEDB.1;UID=u;Persist Security Info=False;Data Source=s"},
      {"Driver=SQLite3;Password=\"a;b\";Database=x", "Driver=SQLite3;Database=x"},
      {"Provider=MSDASQL;Extended Properties=\"DSN=x;PWD=secret\"",
       "Provider=MSDASQL;Extended Properties=\"DSN=x;\""},
      {"Provider=SQLOLEDB;Password=kept;Persist Security Info=True",
       "Provider=SQLOLEDB;Password=kept;Persist Security Info=True"},
  };
  // With Persist Security Info=False, or no such key, each password pair is removed along with its
  // separator, including one quoted or inside Extended Properties. With True the string is kept as
  // given. Other pairs keep their spelling and order.
  for (const auto& c : cases) EXPECT_EQ(ConnectionStringAfterOpen(c.before), c.after) << c.before;
}

// Pwd is removed here even though Persist Security Info=True. The ';' that ended the inner PWD
// pair's predecessor stays inside the quoted Extended Properties.
TEST(ConnectionStringWithoutPassword, DropsEveryPasswordEvenWhenSecurityInfoPersists) {
  // For messages: nothing a string says keeps its password in them.
  EXPECT_EQ(ConnectionStringWithoutPassword(
                "Provider=MSDASQL;Pwd=a;Persist Security Info=True;"
                "Extended Properties=\"DSN=x;PWD=secret\""),
            "Provider=MSDASQL;Persist Security Info=True;Extended Properties=\"DSN=x;\"");
}

}  // namespace
}  // namespace qov::platform::ado
