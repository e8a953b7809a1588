#pragma once
// The ADO objects as late-bound callers see them (ADODB.Connection, Recordset, Fields, Field,
// Errors, Error), for libraries that hand a connection or a recordset to their host. Members are
// named as ADO names them; an ADO error raises ComError with ADO's number, source and
// description.
//
// Connection: ConnectionString, ConnectionTimeout, CommandTimeout, CursorLocation (get and put),
//   State, Errors, Open([ConnectionString], [UserID], [Password], [Options]), Execute(CommandText)
//   -> Recordset, Close, and ExecuteWithParameters(CommandText, [Value1, ...]) -> Recordset: the
//   statement with its "?" markers bound to the values in order, as a static, read-only
//   recordset. That member is how a Command reaches its connection: it takes plain values, so a
//   command of one library can run on a connection object that another library handed over.
// Command: ActiveConnection (a Connection object, put by reference), CommandText, CommandType
//   (text only), Parameters (Append, Count, Item(index or name)), CreateParameter([Name], [Type],
//   [Direction], [Size], [Value]) -> Parameter (Name, Type, Direction, Size, Value; input only),
//   Execute -> Recordset. Each parameter's value is converted to its Type before it is bound;
//   nothing of a value ever becomes part of the statement's text.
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
  const std::shared_ptr<Recordset>& Shared() const { return recordset_; }

 private:
  std::shared_ptr<Recordset> recordset_;
};

inline constexpr std::int32_t adCmdText = 1;
inline constexpr std::int32_t adParamInput = 1;
// The most values one statement binds through ExecuteWithParameters.
inline constexpr std::size_t kMaxStatementParameters = 256;

class CommandObject : public DispatchObject {
 public:
  CommandObject();

 private:
  std::shared_ptr<Dispatch> activeConnection_;
  std::string commandText_;
  std::shared_ptr<Dispatch> parameters_;
};

// A value handed to ExecuteWithParameters as the statement parameter it binds: Empty and Null
// bind NULL, whole numbers and Booleans (1 or 0) an integer, other numbers a double, dates their
// "yyyy-mm-dd hh:nn:ss" text, texts themselves; an object raises type mismatch (13).
Parameter VariantToParameter(const Variant& value);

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
