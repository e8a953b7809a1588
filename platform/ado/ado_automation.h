#pragma once
// The ADO objects as late-bound callers see them (ADODB.Connection, Recordset, Fields, Field,
// Errors, Error), for libraries that hand a connection or a recordset to their host. Members are
// named as ADO names them; an ADO error raises ComError with ADO's number, source and
// description.
//
// Connection: ConnectionString, ConnectionTimeout, CommandTimeout, CursorLocation (get and put),
//   State, Errors, Open([ConnectionString], [UserID], [Password], [Options]), Execute(CommandText)
//   -> Recordset, Close.
// Recordset: State, EOF, BOF, RecordCount, Fields, Collect(index or name) -> value, MoveFirst,
//   MoveNext, MovePrevious, MoveLast, Close.
// Fields: Count, Item(index or name) -> Field. Field: Name, Type, DefinedSize, Value.
// Errors: Count, Item(index) -> Error. Error: Number, Description, Source, SQLState, NativeError.
//
// A field's value is Null for NULL, a number for the integer, floating-point and boolean types,
// and text for everything else.

#include <memory>

#include "platform/ado/connection.h"
#include "platform/ado/recordset.h"
#include "platform/com/dispatch.h"

namespace qov::platform::ado {

class ConnectionObject : public DispatchObject {
 public:
  explicit ConnectionObject(std::shared_ptr<Connection> connection);
  Connection& Inner() { return *connection_; }

 private:
  std::shared_ptr<Connection> connection_;
};

class RecordsetObject : public DispatchObject {
 public:
  explicit RecordsetObject(std::shared_ptr<Recordset> recordset);
  Recordset& Inner() { return *recordset_; }

 private:
  std::shared_ptr<Recordset> recordset_;
};

// The value of a field in the current row, as a Variant.
Variant FieldValueToVariant(const Field& field);

// Runs `body`, turning an AdoError into the ComError a late-bound caller sees.
template <class Body>
auto RaiseAsComError(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const AdoError& error) {
    throw ComError(error.Number(), error.Source(), error.Description());
  }
}

}  // namespace qov::platform::ado
