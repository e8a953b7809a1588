#pragma once
// The second backend of Connection: the ODBC text driver. A connection string whose driver is the
// text driver ("Driver={Microsoft Text Driver (*.txt; *.csv)};Dbq=<folder>;Extensions=csv,txt;")
// opens the folder instead of an ODBC connection. A statement names its tables as the text driver
// accepts them (Empreendimento.csv, [Empreendimento.csv], [Empreendimento#csv]); each such file
// is read per the folder's Schema.ini into an in-memory SQLite database the first time a
// statement names it, and read again when the file or Schema.ini has changed since. The statement
// then runs on SQLite, with its "?" markers bound to the parameters, a CStr() function, and text
// columns that compare and sort with case ignored (accents count), LIKE likewise.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/ado_types.h"
#include "platform/ado/connection_string.h"

struct sqlite3;

namespace qov::platform::ado::detail {

struct Column;

// True when the connection string names the text driver (and no OLE DB provider).
bool IsTextDriver(const ConnectionPairs& pairs);

// The statement with every table reference it names rewritten to the loaded table's name, and the
// file names of those tables (as written, without duplicates). Only a name whose extension is in
// `extensions` (lower case) counts as a table.
std::string RewriteTableNames(std::string_view sql, const std::vector<std::string>& extensions,
                              std::vector<std::string>& tables);

class TextDatabase {
 public:
  // Opens over the folder of Dbq (or DefaultDir): a Windows path of the machine or a host path.
  // Raises AdoError (into `errors`) when the folder does not exist.
  TextDatabase(const ConnectionPairs& pairs, std::shared_ptr<Errors> errors);
  ~TextDatabase();
  TextDatabase(const TextDatabase&) = delete;
  TextDatabase& operator=(const TextDatabase&) = delete;

  struct Result {
    std::vector<Column> columns;  // empty for a statement that returns no rows
    std::vector<std::vector<FieldValue>> rows;
    long changes = -1;
  };
  // Loads the tables the statement names, then runs it. Errors are raised as provider errors into
  // the connection's Errors.
  Result Run(std::string_view sql, const std::vector<Parameter>& parameters);

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  struct Loaded {
    std::filesystem::file_time_type fileTime;
    std::uintmax_t fileSize = 0;
    std::filesystem::file_time_type schemaTime;
    std::uintmax_t schemaSize = 0;
    bool schemaExists = false;
  };

  void Load(const std::string& fileName);
  [[noreturn]] void Raise(const std::string& message, std::int32_t number = kProviderErrCommand);

  std::filesystem::path folder_;
  std::vector<std::string> extensions_;
  std::shared_ptr<Errors> errors_;
  sqlite3* db_ = nullptr;
  std::map<std::string, Loaded> loaded_;  // by table name (lower case)
};

}  // namespace qov::platform::ado::detail
