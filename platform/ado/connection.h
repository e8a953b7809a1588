#pragma once
// ADODB.Connection over unixODBC. The connection string is ADO's (see connection_string.h); Open
// turns it into the ODBC string of the provider's driver and connects with SQLDriverConnect.
// Failures fill Errors with the driver's records and raise the first as AdoError; the connection
// then stays closed.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/ado_types.h"

namespace qov::platform::ado {

namespace detail {
struct Session;
}

class Recordset;

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Holds no password after a successful Open unless the string says Persist Security Info=True.
  const std::string& ConnectionString() const { return connectionString_; }
  void SetConnectionString(std::string text);  // raises 3705 while open

  int ConnectionTimeout() const { return connectionTimeout_; }  // seconds; 0 = no limit
  void SetConnectionTimeout(int seconds);
  int CommandTimeout() const { return commandTimeout_; }  // seconds; 0 = no limit
  void SetCommandTimeout(int seconds);
  CursorLocation GetCursorLocation() const { return cursorLocation_; }
  void SetCursorLocation(CursorLocation location) { cursorLocation_ = location; }

  ObjectState State() const;

  // Connection.Open(ConnectionString, UserID, Password, Options). A non-empty user or password
  // takes the place of the one in the string.
  void Open(std::optional<std::string> connectionString = std::nullopt,
            std::string_view userId = "", std::string_view password = "", long options = -1);

  // Runs a statement with its parameters bound to the "?" markers. A statement that returns rows
  // gives an open recordset (forward-only, or static with a client cursor), any other a closed
  // one; recordsAffected gets the driver's count of changed rows (-1 when unknown).
  std::unique_ptr<Recordset> Execute(std::string_view commandText,
                                     const std::vector<Parameter>& parameters = {},
                                     long* recordsAffected = nullptr);

  void Close();  // raises 3704 when closed

  const Errors& GetErrors() const { return *errors_; }
  Errors& GetErrors() { return *errors_; }

 private:
  friend class Recordset;

  std::string connectionString_;
  int connectionTimeout_ = 15;
  int commandTimeout_ = 30;
  CursorLocation cursorLocation_ = adUseServer;
  std::shared_ptr<Errors> errors_;
  std::shared_ptr<detail::Session> session_;
};

}  // namespace qov::platform::ado
