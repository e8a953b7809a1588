#pragma once
// ADODB.Recordset over an ODBC statement, read-only. A static cursor (also every keyset or dynamic
// request, and every recordset of a client-side connection) reads all rows at Open and can move
// anywhere; a forward-only cursor reads one row at a time, RecordCount is -1, and MoveFirst runs
// the statement again.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/ado_types.h"

namespace qov::platform::ado {

namespace detail {
struct Session;
struct Statement;
}  // namespace detail

class Connection;
class Recordset;

class Field {
 public:
  const std::string& Name() const { return name_; }
  DataType Type() const { return type_; }
  long DefinedSize() const { return definedSize_; }
  // The value in the current row; raises 3021 when there is none (BOF or EOF).
  const FieldValue& Value() const;

 private:
  friend class Recordset;
  Field(const Recordset* owner, std::size_t index) : owner_(owner), index_(index) {}

  const Recordset* owner_;
  std::size_t index_;
  std::string name_;
  DataType type_ = adEmpty;
  long definedSize_ = 0;
};

class Fields {
 public:
  std::size_t Count() const { return items_.size(); }
  // By position, or by name with case ignored; raise 3265 when there is no such field.
  const Field& Item(std::size_t index) const;
  const Field& Item(std::string_view name) const;
  const Field& operator[](std::size_t index) const { return Item(index); }
  const Field& operator[](std::string_view name) const { return Item(name); }

 private:
  friend class Recordset;
  std::vector<Field> items_;
};

class Recordset {
 public:
  Recordset() = default;
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  CursorType GetCursorType() const { return cursorType_; }
  void SetCursorType(CursorType type) { cursorType_ = type; }
  LockType GetLockType() const { return lockType_; }
  void SetLockType(LockType type) { lockType_ = type; }
  CursorLocation GetCursorLocation() const { return cursorLocation_; }
  void SetCursorLocation(CursorLocation location) { cursorLocation_ = location; }

  // Recordset.Open(Source, ActiveConnection, CursorType, LockType, Options) with the statement's
  // parameters bound to its "?" markers. Unspecified cursor and lock types keep the properties'.
  // Positioned on the first row when there is one. Raises 3705 when already open, 3709 when the
  // connection is closed, and the provider's errors (also in the connection's Errors).
  void Open(std::string_view source, Connection& connection,
            CursorType cursorType = adOpenUnspecified, LockType lockType = adLockUnspecified,
            long options = -1, const std::vector<Parameter>& parameters = {});

  ObjectState State() const { return open_ ? adStateOpen : adStateClosed; }
  bool Eof() const;  // "EOF": raise 3704 when closed
  bool Bof() const;
  // Static: the number of rows; forward-only: -1.
  long RecordCount() const;

  void MoveFirst();
  void MoveNext();      // raises 3021 at EOF
  void MovePrevious();  // static only (3219 otherwise); raises 3021 at BOF
  void MoveLast();      // static only (3219 otherwise)

  const Fields& GetFields() const;  // raises 3704 when closed
  // Shorthand for GetFields().Item(...).Value().
  const FieldValue& Value(std::string_view fieldName) const;

  void Close();  // raises 3704 when closed

  // A recordset of the caller's own rows, bound to no connection, as a program builds one with
  // Fields.Append, Open without a source, AddNew, field values and UpdateBatch. It is static and
  // client-side; rows added are kept (there is no source to send them to).
  void AppendField(std::string name, DataType type, long definedSize = 0);  // 3705 when open
  void OpenDisconnected();  // 3705 when open; 3001 without fields
  // Adds an empty row (all NULL) at the end and moves to it. Raises 3251 on a recordset read
  // from a connection.
  void AddNew();
  // Sets a field of the current row; 3251 as AddNew, 3021 without a current row.
  void SetValue(std::string_view fieldName, FieldValue value);
  // The same by the field's position (names may repeat, as in a join's "*"); 3265 beyond the end.
  void SetValue(std::size_t fieldIndex, FieldValue value);
  void UpdateBatch();  // 3251 as AddNew

 private:
  friend class Field;
  friend class Connection;

  // Open's work; recordsAffected (for Connection.Execute) gets the driver's row count.
  void OpenOn(std::shared_ptr<detail::Session> session, CursorLocation connectionLocation,
              std::string_view source, CursorType cursorType, LockType lockType,
              const std::vector<Parameter>& parameters, long* recordsAffected);
  void Run(long* recordsAffected);
  void RunText(long* recordsAffected);
  void CheckOpen() const;
  void CheckUpdatable() const;
  void ReadForwardRow();
  const FieldValue& CurrentValue(std::size_t index) const;

  CursorType cursorType_ = adOpenForwardOnly;
  LockType lockType_ = adLockReadOnly;
  CursorLocation cursorLocation_ = adUseServer;
  bool open_ = false;
  std::string source_;
  std::vector<Parameter> parameters_;
  std::shared_ptr<detail::Session> session_;
  std::shared_ptr<detail::Statement> statement_;  // forward-only while rows remain
  Fields fields_;
  std::vector<std::vector<FieldValue>> rows_;  // static: all rows; forward-only: the current one
  long position_ = 0;                          // static: row index (-1 BOF, size EOF)
  bool forwardEof_ = true;
  bool forwardMoved_ = false;
  // Text driver, forward-only: the rows not read yet.
  std::vector<std::vector<FieldValue>> textRows_;
  std::size_t textNext_ = 0;
  bool disconnected_ = false;
};

}  // namespace qov::platform::ado
