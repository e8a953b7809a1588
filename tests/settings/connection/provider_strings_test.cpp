#include "settings/connection/provider_strings.h"

#include <gtest/gtest.h>

#include "platform/ado/connection_string.h"

namespace qov::settings {
namespace {

namespace ado = platform::ado;

TEST(ProviderStrings, OrdinaryValuesGiveTheFamiliarStrings) {
  struct Case {
    const char* sgbd;
    const char* expected;
  };
  const Case cases[] = {
      {"MSSQL",
       "Provider = SQLOLEDB.1; UID=ana; Pwd=s3nha; Persist Security Info=False;  Initial "
       "Catalog=DDES736; Data Source=SRV01"},
      {"mssql",
       "Provider = SQLOLEDB.1; UID=ana; Pwd=s3nha; Persist Security Info=False;  Initial "
       "Catalog=DDES736; Data Source=SRV01"},
      {"DB2UDB",
       "Provider=IBMDADB2.1;Password=s3nha;Persist Security Info=False;User ID=ana;Data "
       "Source=DDES736;Location=\"\";Extended Properties=\"database=DDES736\""},
      {"Db2Udb",
       "Provider=IBMDADB2.1;Password=s3nha;Persist Security Info=False;User ID=ana;Data "
       "Source=DDES736;Location=\"\";Extended Properties=\"database=DDES736\""},
      {"ORACLE", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sgbd);
    EXPECT_EQ(BuildConnectionString(c.sgbd, "SRV01", "DDES736", "ana", "s3nha"), c.expected);
  }
}

// Whatever a server, database, user or password holds, the string parses back into exactly the
// pairs the factory meant.
TEST(ProviderStrings, NoValueCanAddAnAttribute) {
  const char* values[] = {"a;Driver=evil", "a\"b", "a'b;c", " lead", "trail ", "{x}",
                          "p\"; UID=x",    "",     "\"\"",  "x=y",   "a;;b"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const auto sql =
        ado::ParseConnectionString(BuildConnectionString("MSSQL", value, value, value, value));
    ASSERT_EQ(sql.size(), 6u);
    for (const char* key : {"UID", "Pwd", "Initial Catalog", "Data Source"}) {
      EXPECT_EQ(ado::FindPair(sql, key), value) << key;
    }
    const auto db2 =
        ado::ParseConnectionString(BuildConnectionString("DB2UDB", value, value, value, value));
    ASSERT_EQ(db2.size(), 7u);
    for (const char* key : {"Password", "User ID", "Data Source"}) {
      EXPECT_EQ(ado::FindPair(db2, key), value) << key;
    }
    EXPECT_EQ(ado::FindPair(db2, "Location"), "");
    const auto extended = ado::ParseConnectionString(*ado::FindPair(db2, "Extended Properties"));
    ASSERT_EQ(extended.size(), 1u);
    EXPECT_EQ(ado::FindPair(extended, "database"), value);
  }
}

TEST(ProviderStrings, QuoteConnectionValue) {
  EXPECT_EQ(QuoteConnectionValue("plain"), "plain");
  EXPECT_EQ(QuoteConnectionValue(""), "");
  EXPECT_EQ(QuoteConnectionValue("a;b"), "\"a;b\"");
  EXPECT_EQ(QuoteConnectionValue("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace qov::settings
