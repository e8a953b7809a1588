/*
 * Implements the Connection lifecycle. Open parses the ADO string, then either attaches a
 * text-file database or builds the ODBC string and connects through an environment handle and a
 * connection handle held in a detail::Session. The single Errors object is shared with every
 * session and text database, so their diagnostics land in Connection.Errors. The connection counts
 * as open only while session_ is set and connected. Execute and Close require that state, while
 * SetConnectionString and Open require the opposite.
 */
#include "platform/ado/connection.h"

#include <string.h>

#include "platform/ado/connection_string.h"
#include "platform/ado/odbc_environment.h"
#include "platform/ado/odbc_session.h"
#include "platform/ado/recordset.h"
#include "platform/ado/text_backend.h"

namespace qov::platform::ado {
namespace {

constexpr const char* kSource = "ADODB.Connection";

// The ODBC string holds the password: wipe it once the driver has it.
struct WipedString {
  std::string text;
  // explicit_bzero is used so the zeroing is not dropped as a dead store just before the buffer is
  // freed.
  ~WipedString() { explicit_bzero(text.data(), text.size()); }
};

}  // namespace

Connection::Connection() : errors_(std::make_shared<Errors>()) {}

Connection::~Connection() {
  if (session_) session_->Disconnect();
}

void Connection::SetConnectionString(std::string text) {
  if (State() == adStateOpen) {
    detail::RaiseAdo(kAdoErrObjectOpen, kSource,
                     "Operation is not allowed when the object is open.");
  }
  connectionString_ = std::move(text);
}

void Connection::SetConnectionTimeout(int seconds) {
  if (seconds < 0) {
    detail::RaiseAdo(kAdoErrArgumentsWrong, kSource,
                     "Arguments are of the wrong type, are out of acceptable range, or are in "
                     "conflict with one another.");
  }
  connectionTimeout_ = seconds;
}

void Connection::SetCommandTimeout(int seconds) {
  if (seconds < 0) {
    detail::RaiseAdo(kAdoErrArgumentsWrong, kSource,
                     "Arguments are of the wrong type, are out of acceptable range, or are in "
                     "conflict with one another.");
  }
  commandTimeout_ = seconds;
  // An open session picks up the new timeout at once; otherwise Open copies it into the session it
  // creates.
  if (session_) session_->commandTimeout = seconds;
}

ObjectState Connection::State() const {
  return session_ && session_->connected ? adStateOpen : adStateClosed;
}

void Connection::Open(std::optional<std::string> connectionString, std::string_view userId,
                      std::string_view password, long /*options*/) {
  if (State() == adStateOpen) {
    detail::RaiseAdo(kAdoErrObjectOpen, kSource,
                     "Operation is not allowed when the object is open.");
  }
  // The argument replaces the stored string before parsing, so it stays in place even when parsing
  // or connecting fails.
  if (connectionString) connectionString_ = std::move(*connectionString);
  // Errors are cleared at the start of each Open, so they describe only the latest attempt.
  errors_->Clear();
  ConnectionPairs pairs;
  try {
    pairs = ParseConnectionString(connectionString_);
  } catch (const AdoError& error) {
    errors_->Add(error.Details());
    throw;
  }
  // Text databases bypass ODBC entirely, so no ODBC string holding a password is built for them.
  if (detail::IsTextDriver(pairs)) {
    auto session = std::make_shared<detail::Session>();
    session->errors = errors_;
    session->commandTimeout = commandTimeout_;
    session->text = std::make_shared<detail::TextDatabase>(pairs, errors_);
    session->connected = true;
    session_ = std::move(session);
    // As on the ODBC path, the stored string loses its password unless Persist Security Info
    // allows it.
    connectionString_ = ConnectionStringAfterOpen(connectionString_);
    return;
  }
  EnsureOdbcConfiguration();
  // Declared outside the try so the wipe runs when Open returns or throws, after the driver has
  // read the string.
  WipedString odbc;
  try {
    odbc.text = ToOdbcConnectionString(connectionString_, userId, password, ReadProviderDrivers());
  } catch (const AdoError& error) {
    errors_->Add(error.Details());
    throw;
  }

  auto session = std::make_shared<detail::Session>();
  session->errors = errors_;
  session->commandTimeout = commandTimeout_;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &session->env))) {
    detail::RaiseProviderErrors(
        *errors_, {Error{kProviderErrFail, "The ODBC environment could not be created.",
                         kProviderSource, "HY001", 0}});
  }
  // ODBC 3 behaviour must be declared on the environment before a connection handle is allocated
  // from it.
  SQLSetEnvAttr(session->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, session->env, &session->dbc))) {
    detail::RaiseProviderErrors(*errors_, detail::Diagnostics(SQL_HANDLE_ENV, session->env));
  }
  // Zero means no limit, so the driver's own login timeout is left unchanged.
  if (connectionTimeout_ > 0) {
    SQLSetConnectAttr(session->dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connectionTimeout_)), 0);
  }
  // With SQL_DRIVER_NOPROMPT, a string missing required attributes fails instead of opening a
  // dialog; the completed output string is not requested.
  const SQLRETURN result = SQLDriverConnect(
      session->dbc, nullptr, reinterpret_cast<SQLCHAR*>(odbc.text.data()),
      static_cast<SQLSMALLINT>(odbc.text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(result)) {
    detail::RaiseProviderErrors(*errors_, detail::Diagnostics(SQL_HANDLE_DBC, session->dbc));
  }
  // session_ is set only after a successful connect, so any earlier raise leaves State() closed.
  session->connected = true;
  session_ = std::move(session);
  connectionString_ = ConnectionStringAfterOpen(connectionString_);
}

std::unique_ptr<Recordset> Connection::Execute(std::string_view commandText,
                                               const std::vector<Parameter>& parameters,
                                               long* recordsAffected) {
  if (State() != adStateOpen) {
    detail::RaiseAdo(kAdoErrObjectClosed, kSource,
                     "Operation is not allowed when the object is closed.");
  }
  // Every statement is requested as forward-only and read-only; the cursor location is passed
  // along, and the recordset binds the parameters.
  auto recordset = std::make_unique<Recordset>();
  recordset->OpenOn(session_, cursorLocation_, commandText, adOpenForwardOnly, adLockReadOnly,
                    parameters, recordsAffected);
  return recordset;
}

void Connection::Close() {
  if (State() != adStateOpen) {
    detail::RaiseAdo(kAdoErrObjectClosed, kSource,
                     "Operation is not allowed when the object is closed.");
  }
  // Disconnect runs before the session is released; the destructor does the same for a connection
  // dropped while still open.
  session_->Disconnect();
  session_.reset();
}

}  // namespace qov::platform::ado
