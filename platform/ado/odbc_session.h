#pragma once
// Internal: the ODBC handles behind one open connection, shared by the connection and the
// recordsets opened on it, and the statement runner they both use.

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string_view>
#include <vector>

#include "platform/ado/ado_types.h"

namespace qov::platform::ado::detail {

// A statement handle that the session can free when the connection closes under it.
struct Statement {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  ~Statement();
  void Free();
};

class TextDatabase;

struct Session {
  // Set for a connection of the text driver, which has no ODBC handles.
  std::shared_ptr<TextDatabase> text;
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool connected = false;
  int commandTimeout = 30;
  std::shared_ptr<Errors> errors;
  std::vector<std::weak_ptr<Statement>> statements;

  ~Session();
  void Disconnect();
};

// Collects the diagnostic records of a handle as provider errors. When the handle has none, one
// generic record stands in so that a failure is never silent.
std::vector<Error> Diagnostics(SQLSMALLINT type, SQLHANDLE handle);

// Clears the errors, records these and raises the first.
[[noreturn]] void RaiseProviderErrors(Errors& errors, std::vector<Error> records);

[[noreturn]] void RaiseAdo(std::int32_t number, const char* source, const char* description);

// Prepares, binds and executes; the statement is registered with the session. Raises the
// provider's errors (into session.errors) on failure.
std::shared_ptr<Statement> ExecuteStatement(Session& session, std::string_view sql,
                                            const std::vector<Parameter>& parameters);

struct Column {
  std::string name;
  DataType type = adEmpty;
  long definedSize = 0;
  bool binary = false;
};

std::vector<Column> DescribeColumns(SQLHSTMT statement);

// Fetches the next row into values; false at the end. Raises provider errors on failure.
bool FetchRow(Session& session, SQLHSTMT statement, const std::vector<Column>& columns,
              std::vector<FieldValue>& values);

}  // namespace qov::platform::ado::detail
