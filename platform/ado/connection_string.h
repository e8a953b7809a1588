#pragma once
// Connection strings: the ADO (OLE DB) form that callers write, and the ODBC form handed to the
// driver manager.
//
// The ADO form is a list of key=value pairs separated by ";": blanks around keys and values are
// ignored, a value may be quoted with "..." or '...' (the quote doubled inside stands for itself)
// or, as ODBC strings are, with {...} ("}}" inside), "==" in a key stands for "=", and when a key
// occurs twice the last one counts.
//
// The provider decides the ODBC form:
//   none, "MSDASQL"            the pairs go to ODBC as they are ("Driver=", "DSN=", ...), with
//                              those of "Extended Properties" added;
//   "SQLOLEDB", "SQLOLEDB.1"   Driver = the SQL Server ODBC driver named in the prefix's settings
//                              (default "FreeTDS");
//   "IBMDADB2", "IBMDADB2.1"   Driver = the DB2 ODBC driver named there;
// and the OLE DB keys map to ODBC ones (Data Source -> Server, or Database for DB2; Initial
// Catalog -> Database; User ID -> UID; Password -> PWD). Every ODBC value that needs it is quoted
// with {...}, "}" doubled, so that no value can add attributes of its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::platform::ado {

struct ConnectionPair {
  std::string key;
  std::string value;
  bool operator==(const ConnectionPair&) const = default;
};
using ConnectionPairs = std::vector<ConnectionPair>;

// Throws AdoError (kProviderErrBadInitString) for an unterminated quote, text after a closing
// quote, a pair without "=" or an empty key.
ConnectionPairs ParseConnectionString(std::string_view text);

// The value of the last pair with this key (case ignored).
std::optional<std::string> FindPair(const ConnectionPairs& pairs, std::string_view key);

// ADO form: values quoted with "..." where they need it.
std::string FormatConnectionString(const ConnectionPairs& pairs);
// ODBC form: values quoted with {...} where they need it. Throws AdoError
// (kProviderErrBadInitString) for a key that ODBC cannot carry (empty, or holding "=", ";", "{",
// "}" or a NUL).
std::string FormatOdbcConnectionString(const ConnectionPairs& pairs);

// The ODBC drivers that stand in for the OLE DB providers, read from the prefix's registry:
// HKLM\Software\Qov\Ado\Providers, values "SQLOLEDB" and "IBMDADB2" (64-bit view).
struct ProviderDrivers {
  std::string sqlServer = "FreeTDS";
  std::string db2 = "IBM DB2 ODBC DRIVER";
};
inline constexpr const char* kProvidersKey = "Software\\Qov\\Ado\\Providers";
ProviderDrivers ReadProviderDrivers();

// The ODBC string for an ADO string; a non-empty user or password (the arguments of
// Connection.Open) replaces the one in the string. Throws AdoError (kAdoErrProviderNotFound) for
// a provider the stand-in does not know.
std::string ToOdbcConnectionString(std::string_view adoString, std::string_view userId,
                                   std::string_view password, const ProviderDrivers& drivers);

// The ConnectionString property after a successful Open: without the password (also one inside
// "Extended Properties") unless the string says Persist Security Info=True.
std::string ConnectionStringAfterOpen(std::string_view adoString);

// The string without any password (also one inside "Extended Properties"), whatever Persist
// Security Info says: for messages and logs. Throws AdoError when the string cannot be read.
std::string ConnectionStringWithoutPassword(std::string_view adoString);

}  // namespace qov::platform::ado
