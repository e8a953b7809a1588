/*
 * Runs SQL through ODBC for a Session and turns what the driver returns into ADO errors, column
 * descriptions and field values. ExecuteStatement allocates a statement on the session's
 * connection handle, prepares it, binds each parameter by its variant alternative, executes it,
 * and registers it in the session as a weak pointer so Disconnect can free it before the
 * connection handle goes. DescribeColumns maps each result column's SQL type to an ADO DataType,
 * and FetchRow advances one row and reads every column in chunks, as text or as bytes. Driver
 * failures in ExecuteStatement and FetchRow pass through Diagnostics and RaiseProviderErrors,
 * which fill the session's Errors and throw the first record.
 */
#include "platform/ado/odbc_session.h"

#include <algorithm>
#include <string>

#include "platform/ado/text_backend.h"

namespace qov::platform::ado::detail {
namespace {

// Maps a SQLSTATE to an ADO provider number by its class prefix or exact value: "28000" gives the
// authentication number, "42S02" and "37000" the command number, "HYT00" and "HYT01" the timeout,
// "23000" the integrity number, and anything else, such as "08001", the generic failure.
std::int32_t NumberFor(std::string_view state) {
  if (state.starts_with("28")) return kProviderErrAuthFailed;
  if (state.starts_with("42") || state.starts_with("37")) return kProviderErrCommand;
  if (state == "HYT00" || state == "HYT01") return kProviderErrTimeout;
  if (state.starts_with("23")) return kProviderErrIntegrity;
  return kProviderErrFail;
}

// Sets binary only for the three binary SQL types, so that FetchRow reads them as SQL_C_BINARY
// rather than text. Any SQL type not listed, including a driver's own codes, falls back to
// adVarChar and is read as text.
DataType TypeFor(SQLSMALLINT sqlType, bool& binary) {
  binary = false;
  switch (sqlType) {
    case SQL_SMALLINT:
      return adSmallInt;
    case SQL_INTEGER:
      return adInteger;
    case SQL_TINYINT:
      return adTinyInt;
    case SQL_BIGINT:
      return adBigInt;
    case SQL_REAL:
      return adSingle;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return adDouble;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return adNumeric;
    case SQL_BIT:
      return adBoolean;
    case SQL_CHAR:
      return adChar;
    case SQL_VARCHAR:
      return adVarChar;
    case SQL_LONGVARCHAR:
      return adLongVarChar;
    case SQL_WCHAR:
      return adWChar;
    case SQL_WVARCHAR:
      return adVarWChar;
    case SQL_WLONGVARCHAR:
      return adLongVarWChar;
    case SQL_TYPE_DATE:
    case SQL_DATE:
      return adDBDate;
    case SQL_TYPE_TIME:
    case SQL_TIME:
      return adDBTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return adDBTimeStamp;
    case SQL_GUID:
      return adGUID;
    case SQL_BINARY:
      binary = true;
      return adBinary;
    case SQL_VARBINARY:
      binary = true;
      return adVarBinary;
    case SQL_LONGVARBINARY:
      binary = true;
      return adLongVarBinary;
    default:
      return adVarChar;
  }
}

}  // namespace

// Free nulls the handle, so a Statement already freed by Session::Disconnect or Recordset::Close
// is not freed a second time here.
Statement::~Statement() { Free(); }

void Statement::Free() {
  if (handle != SQL_NULL_HSTMT) {
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    handle = SQL_NULL_HSTMT;
  }
}

Session::~Session() { Disconnect(); }

// Frees in dependency order: statements first, then the connection handle, then the environment.
// Statements still held by a recordset are reached through the weak pointers and freed in place;
// their Statement objects live on with a null handle. SQLDisconnect runs only when connected, but
// the connection handle is freed either way. A repeated call finds null handles and only resets
// text and connected.
void Session::Disconnect() {
  for (auto& weak : statements) {
    if (auto statement = weak.lock()) statement->Free();
  }
  statements.clear();
  if (dbc != SQL_NULL_HDBC) {
    if (connected) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    dbc = SQL_NULL_HDBC;
  }
  if (env != SQL_NULL_HENV) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    env = SQL_NULL_HENV;
  }
  text.reset();
  connected = false;
}

// Reads records 1, 2, 3 and so on until SQLGetDiagRec stops succeeding, which happens after the
// last record. state holds the five-character SQLSTATE plus its NUL. A message longer than the
// buffer comes back truncated and still terminated, and SQL_SUCCEEDED accepts it.
std::vector<Error> Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<Error> records;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH * 2] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN result =
        SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length);
    if (!SQL_SUCCEEDED(result)) break;
    Error error;
    error.SQLState = reinterpret_cast<const char*>(state);
    error.NativeError = native;
    error.Description = reinterpret_cast<const char*>(message);
    error.Number = NumberFor(error.SQLState);
    error.Source = kProviderSource;
    records.push_back(std::move(error));
  }
  if (records.empty()) {
    records.push_back(Error{kProviderErrFail, "Unspecified error", kProviderSource, "HY000", 0});
  }
  return records;
}

// records must not be empty, because front() is read. Diagnostics always supplies at least one
// record.
void RaiseProviderErrors(Errors& errors, std::vector<Error> records) {
  errors.Clear();
  for (const auto& record : records) errors.Add(record);
  throw AdoError(records.front());
}

void RaiseAdo(std::int32_t number, const char* source, const char* description) {
  throw AdoError(Error{number, description, source, "", 0});
}

std::shared_ptr<Statement> ExecuteStatement(Session& session, std::string_view sql,
                                            const std::vector<Parameter>& parameters) {
  if (!session.connected) {
    RaiseAdo(kAdoErrInvalidConnection, "ADODB.Recordset",
             "The connection cannot be used to perform this operation. It is either closed or "
             "invalid in this context.");
  }
  // Shared before allocation: if a later step throws, the Statement destructor frees the handle as
  // statement leaves scope.
  auto statement = std::make_shared<Statement>();
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, session.dbc, &statement->handle))) {
    RaiseProviderErrors(*session.errors, Diagnostics(SQL_HANDLE_DBC, session.dbc));
  }
  // A timeout of 0 or less sets nothing, which leaves the driver's own default.
  if (session.commandTimeout > 0) {
    // Not every driver keeps a query time-out; one that refuses it runs without.
    SQLSetStmtAttr(statement->handle, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(session.commandTimeout)), 0);
  }
  // SQL_NTS needs a NUL-terminated string, which a string_view does not promise, so the text is
  // copied.
  const std::string text(sql);
  if (!SQL_SUCCEEDED(SQLPrepare(statement->handle,
                                reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())),
                                SQL_NTS))) {
    RaiseProviderErrors(*session.errors, Diagnostics(SQL_HANDLE_STMT, statement->handle));
  }
  // The bound buffers must stay put until SQLExecute has read them.
  std::vector<SQLLEN> indicators(parameters.size());
  // Parameter i binds to marker i + 1. The bound data pointers point into parameters, which must
  // stay alive until SQLExecute.
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN result = SQL_SUCCESS;
    if (const auto* text = std::get_if<std::string>(&parameters[i])) {
      // The indicator gives the exact byte count, so the text needs no NUL. The column size is
      // floored at 1: an empty string binds with size 1 and length 0.
      indicators[i] = static_cast<SQLLEN>(text->size());
      result =
          SQLBindParameter(statement->handle, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                           std::max<SQLULEN>(text->size(), 1), 0, const_cast<char*>(text->data()),
                           static_cast<SQLLEN>(text->size()), &indicators[i]);
    } else if (const auto* integer = std::get_if<std::int64_t>(&parameters[i])) {
      // Fixed-size C types ignore column size and buffer length, hence the zeros. Indicator 0
      // marks a value that is not NULL.
      indicators[i] = 0;
      result =
          SQLBindParameter(statement->handle, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0,
                           0, const_cast<std::int64_t*>(integer), 0, &indicators[i]);
    } else if (const auto* real = std::get_if<double>(&parameters[i])) {
      indicators[i] = 0;
      result = SQLBindParameter(statement->handle, number, SQL_PARAM_INPUT, SQL_C_DOUBLE,
                                SQL_DOUBLE, 0, 0, const_cast<double*>(real), 0, &indicators[i]);
    } else {
      // Any other alternative binds as NULL: SQL_NULL_DATA in the indicator and no buffer.
      indicators[i] = SQL_NULL_DATA;
      result = SQLBindParameter(statement->handle, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                1, 0, nullptr, 0, &indicators[i]);
    }
    if (!SQL_SUCCEEDED(result)) {
      RaiseProviderErrors(*session.errors, Diagnostics(SQL_HANDLE_STMT, statement->handle));
    }
  }
  const SQLRETURN result = SQLExecute(statement->handle);
  // SQL_NO_DATA counts as success; a searched UPDATE or DELETE that touches no row returns it.
  if (!SQL_SUCCEEDED(result) && result != SQL_NO_DATA) {
    RaiseProviderErrors(*session.errors, Diagnostics(SQL_HANDLE_STMT, statement->handle));
  }
  // Entries whose statements were already destroyed are pruned before this one is added, so the
  // list does not grow with dead entries.
  std::erase_if(session.statements, [](const auto& weak) { return weak.expired(); });
  session.statements.push_back(statement);
  return statement;
}

// A statement without a result set, such as an INSERT, gives count 0 and an empty vector, which
// Recordset::Run takes as no rowset. Names longer than 255 bytes are cut to fit the buffer.
// definedSize is the driver's column size, for example 50 for VARCHAR(50).
std::vector<Column> DescribeColumns(SQLHSTMT statement) {
  SQLSMALLINT count = 0;
  SQLNumResultCols(statement, &count);
  std::vector<Column> columns;
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
    SQLCHAR name[256] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    SQLDescribeCol(statement, i, name, sizeof name, &nameLength, &sqlType, &size, &digits,
                   &nullable);
    Column column;
    column.name = reinterpret_cast<const char*>(name);
    column.type = TypeFor(sqlType, column.binary);
    column.definedSize = static_cast<long>(size);
    columns.push_back(std::move(column));
  }
  return columns;
}

bool FetchRow(Session& session, SQLHSTMT statement, const std::vector<Column>& columns,
              std::vector<FieldValue>& values) {
  const SQLRETURN fetched = SQLFetch(statement);
  if (fetched == SQL_NO_DATA) return false;
  if (!SQL_SUCCEEDED(fetched)) {
    RaiseProviderErrors(*session.errors, Diagnostics(SQL_HANDLE_STMT, statement));
  }
  // Every value starts as NULL; only a column that yields data gets a string.
  values.assign(columns.size(), std::nullopt);
  char buffer[4096];
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const SQLSMALLINT target = columns[i].binary ? SQL_C_BINARY : SQL_C_CHAR;
    // A text chunk carries its terminating NUL; a binary one does not.
    const std::size_t room = columns[i].binary ? sizeof buffer : sizeof buffer - 1;
    std::string value;
    bool isNull = false;
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN result = SQLGetData(statement, static_cast<SQLUSMALLINT>(i + 1), target,
                                          buffer, sizeof buffer, &indicator);
      // SQL_NO_DATA ends the column with whatever has been appended so far, which is empty if it
      // comes on the first call.
      if (result == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(result)) {
        RaiseProviderErrors(*session.errors, Diagnostics(SQL_HANDLE_STMT, statement));
      }
      if (indicator == SQL_NULL_DATA) {
        isNull = true;
        break;
      }
      // A chunk is partial when the driver reports truncation and the remaining length is unknown
      // or exceeds room. Example: a 10000-byte text value has indicator 10000 > 4095, so 4095
      // bytes are kept. The next call reports 5905 and keeps another 4095. The third reports 1810
      // ≤ 4095 and ends the value at 10000 bytes.
      const bool more = result == SQL_SUCCESS_WITH_INFO &&
                        (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room);
      // The indicator is the length remaining, not the bytes written. Taking the minimum with room
      // keeps the append within the chunk.
      const std::size_t got = more ? room : std::min(room, static_cast<std::size_t>(indicator));
      value.append(buffer, got);
      if (!more) break;
    }
    // A value that is present but empty becomes an empty string, distinct from NULL.
    if (!isNull) values[i] = std::move(value);
  }
  return true;
}

}  // namespace qov::platform::ado::detail
