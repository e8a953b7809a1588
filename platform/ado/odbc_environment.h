#pragma once
// Where the ODBC driver manager finds its drivers and data sources. unixODBC reads ODBCSYSINI
// (the folder of odbcinst.ini and the system odbc.ini) and ODBCINI (the user's odbc.ini). When the
// user has set neither, they point into the prefix, <prefix>/odbc, whose odbcinst.ini is created
// on first use with the host's drivers that are installed: "SQLite3", "SQLite", "PostgreSQL
// Unicode", "PostgreSQL ANSI" and "FreeTDS". Drivers and data sources added later (by the setup's
// ODBC commands) are kept.
//
// unixODBC remembers the folder of its first use for the rest of the process, so ODBCSYSINI names
// a link of the process's own (in the temporary folder) that each call turns to the current
// prefix's folder: after a change of prefix the drivers and data sources are the new prefix's.
// A child process that inherits the link makes its own.

#include <filesystem>

namespace qov::platform::ado {

// Sets the variables (unless the user set them) and lays out the prefix's ODBC folder. Returns
// the folder that ODBCSYSINI leads to: the prefix's, or the user's.
std::filesystem::path EnsureOdbcConfiguration();

}  // namespace qov::platform::ado
