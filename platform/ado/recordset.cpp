/*
 * Implements Recordset over an ODBC statement or the text driver, and also over rows the caller
 * builds with no connection. Open checks state and hands to OpenOn, which settles cursor type and
 * location, stores the session, source and parameters, and calls Run. Run or RunText fills
 * fields_, then either loads every row into rows_ for a static cursor or keeps one current row for
 * a forward-only one, refilled by ReadForwardRow from the live statement or from textRows_. The
 * Move methods, Eof, Bof and CurrentValue share that state: position_ for static cursors,
 * forwardEof_ and forwardMoved_ for forward-only. Each Field holds its owner and index, so its
 * value follows the current row.
 */
#include "platform/ado/recordset.h"

#include "platform/ado/connection.h"
#include "platform/ado/odbc_session.h"
#include "platform/ado/text_backend.h"
#include "platform/text/text.h"

namespace qov::platform::ado {
namespace {

constexpr const char* kSource = "ADODB.Recordset";
constexpr const char* kNoCurrentRecord =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
    "requires a current record.";

}  // namespace

// The value is looked up at call time, so it raises 3021 once the recordset is at BOF or EOF.
const FieldValue& Field::Value() const { return owner_->CurrentValue(index_); }

const Field& Fields::Item(std::size_t index) const {
  if (index >= items_.size()) {
    detail::RaiseAdo(kAdoErrItemNotFound, "ADODB.Fields",
                     "Item cannot be found in the collection corresponding to the requested name "
                     "or ordinal.");
  }
  return items_[index];
}

// Returns the first field that matches with ASCII case ignored. When names repeat, only the first
// can be reached by name.
const Field& Fields::Item(std::string_view name) const {
  for (const Field& field : items_) {
    if (AsciiEqualsIgnoringCase(field.Name(), name)) return field;
  }
  detail::RaiseAdo(kAdoErrItemNotFound, "ADODB.Fields",
                   "Item cannot be found in the collection corresponding to the requested name or "
                   "ordinal.");
}

// Releases the handle of a forward-only cursor that was still reading rows.
Recordset::~Recordset() {
  if (statement_) statement_->Free();
}

void Recordset::Open(std::string_view source, Connection& connection, CursorType cursorType,
                     LockType lockType, long /*options*/,
                     const std::vector<Parameter>& parameters) {
  if (open_) {
    detail::RaiseAdo(kAdoErrObjectOpen, kSource,
                     "Operation is not allowed when the object is open.");
  }
  if (connection.State() != adStateOpen) {
    detail::RaiseAdo(kAdoErrInvalidConnection, kSource,
                     "The connection cannot be used to perform this operation. It is either closed "
                     "or invalid in this context.");
  }
  // The recordset shares the connection's session. Session::Disconnect can still free this
  // recordset's statement through the session's weak list.
  OpenOn(connection.session_, connection.GetCursorLocation(), source,
         cursorType == adOpenUnspecified ? cursorType_ : cursorType,
         lockType == adLockUnspecified ? lockType_ : lockType, parameters, nullptr);
}

void Recordset::OpenOn(std::shared_ptr<detail::Session> session, CursorLocation connectionLocation,
                       std::string_view source, CursorType cursorType, LockType lockType,
                       const std::vector<Parameter>& parameters, long* recordsAffected) {
  // A client-side cursor is always static, as is any cursor that can move backwards here.
  if (connectionLocation == adUseClient) cursorLocation_ = adUseClient;
  // For example, a server-side adOpenKeyset becomes adOpenStatic, a server-side adOpenForwardOnly
  // stays forward-only, and any client-side request is static. cursorLocation_ only ever moves
  // toward client-side.
  cursorType_ = (cursorLocation_ == adUseClient || cursorType != adOpenForwardOnly)
                    ? adOpenStatic
                    : adOpenForwardOnly;
  lockType_ = lockType;
  session_ = std::move(session);
  source_ = std::string(source);
  parameters_ = parameters;
  Run(recordsAffected);
}

// Text-driver sessions have no ODBC handles, so they branch off before any ODBC call.
void Recordset::Run(long* recordsAffected) {
  if (session_->text) {
    RunText(recordsAffected);
    return;
  }
  auto statement = detail::ExecuteStatement(*session_, source_, parameters_);
  if (recordsAffected) {
    SQLLEN count = -1;
    // count stays -1 when SQLRowCount fails, which tells the caller the number is unknown.
    if (!SQL_SUCCEEDED(SQLRowCount(statement->handle, &count))) count = -1;
    *recordsAffected = static_cast<long>(count);
  }
  const auto columns = detail::DescribeColumns(statement->handle);
  if (columns.empty()) {  // no rows to show: the recordset stays closed, as ADO leaves it
    statement->Free();
    return;
  }
  // Fields and rows are replaced, not appended, because MoveFirst on a forward-only cursor calls
  // Run again.
  fields_.items_.clear();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    Field field(this, i);
    field.name_ = columns[i].name;
    field.type_ = columns[i].type;
    field.definedSize_ = columns[i].definedSize;
    fields_.items_.push_back(std::move(field));
  }
  rows_.clear();
  // Static: every row is read now and the handle freed, so later reading never touches the driver.
  // position_ 0 is the first row, or EOF when rows_ is empty.
  if (cursorType_ == adOpenStatic) {
    std::vector<FieldValue> row;
    while (detail::FetchRow(*session_, statement->handle, columns, row)) rows_.push_back(row);
    statement->Free();
    position_ = 0;
  } else {
    // Forward-only keeps the statement and loads its first row. forwardMoved_ false records that
    // MoveNext has not been called yet, which Bof and MoveFirst read.
    statement_ = std::move(statement);
    forwardMoved_ = false;
    ReadForwardRow();
  }
  // Set only after success: an exception from ExecuteStatement or FetchRow leaves the recordset
  // closed.
  open_ = true;
}

void Recordset::RunText(long* recordsAffected) {
  if (!session_->connected) {
    detail::RaiseAdo(kAdoErrInvalidConnection, kSource,
                     "The connection cannot be used to perform this operation. It is either closed "
                     "or invalid in this context.");
  }
  // The text driver hands back the whole result at once, including the change count for
  // recordsAffected.
  auto result = session_->text->Run(source_, parameters_);
  if (recordsAffected) *recordsAffected = result.changes;
  // No columns: the recordset stays closed, as on the ODBC path.
  if (result.columns.empty()) return;
  fields_.items_.clear();
  for (std::size_t i = 0; i < result.columns.size(); ++i) {
    Field field(this, i);
    field.name_ = result.columns[i].name;
    field.type_ = result.columns[i].type;
    field.definedSize_ = result.columns[i].definedSize;
    fields_.items_.push_back(std::move(field));
  }
  rows_.clear();
  textRows_.clear();
  if (cursorType_ == adOpenStatic) {
    rows_ = std::move(result.rows);
    position_ = 0;
  } else {
    // The whole result is at hand; a forward-only cursor still shows one row at a time.
    textRows_ = std::move(result.rows);
    textNext_ = 0;
    forwardMoved_ = false;
  }
  open_ = true;
  if (cursorType_ != adOpenStatic) ReadForwardRow();
}

// Loads the next row as rows_[0], or marks EOF. For the text driver it moves rows out of textRows_
// in order and clears them at the end. For ODBC it rebuilds the column list from fields_, taking
// binary from the same three types for which TypeFor set it, so FetchRow asks for the same C types
// as before. At the end, or with no statement, it frees and drops the statement.
void Recordset::ReadForwardRow() {
  if (session_ && session_->text) {
    if (textNext_ < textRows_.size()) {
      rows_.assign(1, std::move(textRows_[textNext_++]));
      forwardEof_ = false;
    } else {
      rows_.clear();
      textRows_.clear();
      forwardEof_ = true;
    }
    return;
  }
  std::vector<detail::Column> columns;
  for (const Field& field : fields_.items_) {
    columns.push_back(
        {field.name_, field.type_, field.definedSize_,
         field.type_ == adBinary || field.type_ == adVarBinary || field.type_ == adLongVarBinary});
  }
  rows_.assign(1, {});
  if (!statement_ || statement_->handle == SQL_NULL_HSTMT ||
      !detail::FetchRow(*session_, statement_->handle, columns, rows_[0])) {
    rows_.clear();
    forwardEof_ = true;
    if (statement_) statement_->Free();
    statement_.reset();
    return;
  }
  forwardEof_ = false;
}

void Recordset::CheckOpen() const {
  if (!open_) {
    detail::RaiseAdo(kAdoErrObjectClosed, kSource,
                     "Operation is not allowed when the object is closed.");
  }
}

// Static example: with 3 rows, position 3 is EOF, and with no rows position 0 already is.
bool Recordset::Eof() const {
  CheckOpen();
  if (cursorType_ == adOpenStatic) return position_ >= static_cast<long>(rows_.size());
  return forwardEof_;
}

// Static: true for an empty set or at position -1 after MovePrevious from row 0. Forward-only:
// true only for an empty result, the one case that reaches EOF before any MoveNext.
bool Recordset::Bof() const {
  CheckOpen();
  if (cursorType_ == adOpenStatic) return rows_.empty() || position_ < 0;
  return forwardEof_ && !forwardMoved_;
}

long Recordset::RecordCount() const {
  CheckOpen();
  return cursorType_ == adOpenStatic ? static_cast<long>(rows_.size()) : -1;
}

// A forward-only cursor cannot go back. Before any MoveNext it is already on the first row; after
// one, it closes and runs the same source and parameters again, so the SQL executes a second time.
// If that run throws, the recordset stays closed.
void Recordset::MoveFirst() {
  CheckOpen();
  if (cursorType_ == adOpenStatic) {
    position_ = 0;
    return;
  }
  if (!forwardMoved_) return;
  if (statement_) statement_->Free();
  statement_.reset();
  open_ = false;
  Run(nullptr);
}

void Recordset::MoveNext() {
  CheckOpen();
  // A static cursor can move at most to position size, which Eof then reports.
  if (Eof()) detail::RaiseAdo(kAdoErrNoCurrentRecord, kSource, kNoCurrentRecord);
  if (cursorType_ == adOpenStatic) {
    ++position_;
    return;
  }
  forwardMoved_ = true;
  ReadForwardRow();
}

void Recordset::MovePrevious() {
  CheckOpen();
  if (cursorType_ != adOpenStatic) {
    detail::RaiseAdo(kAdoErrOperationNotAllowed, kSource,
                     "Operation is not allowed in this context.");
  }
  // From row 0 this moves to -1, which Bof reports, so a second call raises.
  if (Bof()) detail::RaiseAdo(kAdoErrNoCurrentRecord, kSource, kNoCurrentRecord);
  --position_;
}

void Recordset::MoveLast() {
  CheckOpen();
  if (cursorType_ != adOpenStatic) {
    detail::RaiseAdo(kAdoErrOperationNotAllowed, kSource,
                     "Operation is not allowed in this context.");
  }
  // On an empty set position stays 0, which is both EOF and BOF.
  position_ = rows_.empty() ? 0 : static_cast<long>(rows_.size()) - 1;
}

const Fields& Recordset::GetFields() const {
  CheckOpen();
  return fields_;
}

const FieldValue& Recordset::Value(std::string_view fieldName) const {
  return GetFields().Item(fieldName).Value();
}

const FieldValue& Recordset::CurrentValue(std::size_t index) const {
  CheckOpen();
  if (Eof() || Bof()) detail::RaiseAdo(kAdoErrNoCurrentRecord, kSource, kNoCurrentRecord);
  // A forward-only cursor holds its single current row at rows_[0].
  const auto& row =
      cursorType_ == adOpenStatic ? rows_[static_cast<std::size_t>(position_)] : rows_[0];
  return row[index];
}

// disconnected_ is reset, so a later Open from a connection gives a read-only recordset again.
void Recordset::Close() {
  CheckOpen();
  if (statement_) statement_->Free();
  statement_.reset();
  rows_.clear();
  textRows_.clear();
  fields_.items_.clear();
  session_.reset();
  open_ = false;
  disconnected_ = false;
}

void Recordset::AppendField(std::string name, DataType type, long definedSize) {
  if (open_) {
    detail::RaiseAdo(kAdoErrObjectOpen, "ADODB.Fields",
                     "Operation is not allowed when the object is open.");
  }
  // Fields get consecutive indices, which CurrentValue and SetValue use as positions within a row.
  Field field(this, fields_.items_.size());
  field.name_ = std::move(name);
  field.type_ = type;
  field.definedSize_ = definedSize;
  fields_.items_.push_back(std::move(field));
}

void Recordset::OpenDisconnected() {
  if (open_) {
    detail::RaiseAdo(kAdoErrObjectOpen, kSource,
                     "Operation is not allowed when the object is open.");
  }
  // At least one appended field is required. The recordset opens with no rows, so it is at EOF and
  // BOF until AddNew.
  if (fields_.items_.empty()) {
    detail::RaiseAdo(kAdoErrArgumentsWrong, kSource,
                     "Arguments are of the wrong type, are out of acceptable range, or are in "
                     "conflict with one another.");
  }
  cursorLocation_ = adUseClient;
  cursorType_ = adOpenStatic;
  lockType_ = adLockBatchOptimistic;
  rows_.clear();
  position_ = 0;
  disconnected_ = true;
  open_ = true;
}

void Recordset::CheckUpdatable() const {
  CheckOpen();
  // Only disconnected recordsets accept changes. Every recordset read from a connection is
  // read-only, whatever lockType_ says.
  if (!disconnected_) {
    detail::RaiseAdo(kAdoErrUpdateNotSupported, kSource,
                     "Current Recordset does not support updating. This may be a limitation of "
                     "the provider, or of the selected locktype.");
  }
}

void Recordset::AddNew() {
  CheckUpdatable();
  // The new row holds one default FieldValue, meaning NULL, per field.
  rows_.emplace_back(fields_.items_.size());
  position_ = static_cast<long>(rows_.size()) - 1;
}

void Recordset::SetValue(std::string_view fieldName, FieldValue value) {
  CheckUpdatable();
  // The field lookup comes before the current-row check, so an unknown name raises 3265 even when
  // there is no current row.
  const std::size_t index = fields_.Item(fieldName).index_;
  if (Eof() || Bof()) detail::RaiseAdo(kAdoErrNoCurrentRecord, kSource, kNoCurrentRecord);
  rows_[static_cast<std::size_t>(position_)][index] = std::move(value);
}

void Recordset::SetValue(std::size_t fieldIndex, FieldValue value) {
  CheckUpdatable();
  const std::size_t index = fields_.Item(fieldIndex).index_;
  if (Eof() || Bof()) detail::RaiseAdo(kAdoErrNoCurrentRecord, kSource, kNoCurrentRecord);
  rows_[static_cast<std::size_t>(position_)][index] = std::move(value);
}

// Rows already live in rows_ and there is nothing to send them to, so this only checks that
// updates are allowed.
void Recordset::UpdateBatch() { CheckUpdatable(); }

}  // namespace qov::platform::ado
