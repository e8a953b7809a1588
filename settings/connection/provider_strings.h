#pragma once
// The ADO connection strings of the two database systems the factory knows, built from
// key/value pairs. Values are quoted where they need it (a ";", a quote, blanks at either end, a
// leading "{"), so that no server name, database or password can add attributes of its own;
// ordinary values give the strings as they always were.

#include <string>
#include <string_view>

namespace qov::settings {

inline constexpr const char* kSgbdSqlServer = "MSSQL";
inline constexpr const char* kSgbdDb2 = "DB2UDB";

// The value as an ADO connection string carries it: as it is, or in double quotes with inner
// double quotes doubled.
std::string QuoteConnectionValue(std::string_view value);

// The string for a DBMS name (compared in upper case): SQL Server ("MSSQL") or DB2 ("DB2UDB",
// where the server is not used); empty for any other name.
std::string BuildConnectionString(std::string_view sgbd, std::string_view servidor,
                                  std::string_view bancoDados, std::string_view usuario,
                                  std::string_view senha);

}  // namespace qov::settings
