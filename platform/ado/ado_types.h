#pragma once
// The shared vocabulary of the ADO stand-in: enumerations with ADO's numbers, field values,
// statement parameters, and the Errors collection with the error that operations raise.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace qov::platform::ado {

enum ObjectState : int { adStateClosed = 0, adStateOpen = 1 };
enum CursorLocation : int { adUseServer = 2, adUseClient = 3 };
enum CursorType : int {
  adOpenUnspecified = -1,
  adOpenForwardOnly = 0,
  adOpenKeyset = 1,
  adOpenDynamic = 2,
  adOpenStatic = 3,
};
enum LockType : int {
  adLockUnspecified = -1,
  adLockReadOnly = 1,
  adLockPessimistic = 2,
  adLockOptimistic = 3,
  adLockBatchOptimistic = 4,
};

// DataTypeEnum numbers of the field types the ODBC backend produces.
enum DataType : int {
  adEmpty = 0,
  adSmallInt = 2,
  adInteger = 3,
  adSingle = 4,
  adDouble = 5,
  adCurrency = 6,
  adBSTR = 8,
  adBoolean = 11,
  adTinyInt = 16,
  adUnsignedTinyInt = 17,
  adBigInt = 20,
  adGUID = 72,
  adBinary = 128,
  adChar = 129,
  adWChar = 130,
  adNumeric = 131,
  adDBDate = 133,
  adDBTime = 134,
  adDBTimeStamp = 135,
  adVarChar = 200,
  adLongVarChar = 201,
  adVarWChar = 202,
  adLongVarWChar = 203,
  adVarBinary = 204,
  adLongVarBinary = 205,
};

// A field's value in the current row: the text the driver gives (UTF-8; numbers and dates in
// their usual text form, binary data as bytes), or nothing for NULL. Field::Type says how to read
// it.
using FieldValue = std::optional<std::string>;

// A statement parameter, bound to a "?" marker: NULL, text, integer or floating point. Values are
// always bound, never pasted into the SQL text.
using Parameter = std::variant<std::monostate, std::string, std::int64_t, double>;

// Numbers that callers see (the automation numbers of ADO's own errors, the HRESULTs of provider
// errors).
inline constexpr std::int32_t kAdoErrArgumentsWrong = 3001;
inline constexpr std::int32_t kAdoErrNoCurrentRecord = 3021;
inline constexpr std::int32_t kAdoErrOperationNotAllowed = 3219;
inline constexpr std::int32_t kAdoErrUpdateNotSupported = 3251;
inline constexpr std::int32_t kAdoErrItemNotFound = 3265;
inline constexpr std::int32_t kAdoErrObjectClosed = 3704;
inline constexpr std::int32_t kAdoErrObjectOpen = 3705;
inline constexpr std::int32_t kAdoErrProviderNotFound = 3706;
inline constexpr std::int32_t kAdoErrInvalidConnection = 3709;
inline constexpr std::int32_t kProviderErrFail = static_cast<std::int32_t>(0x80004005);
inline constexpr std::int32_t kProviderErrCommand = static_cast<std::int32_t>(0x80040E14);
inline constexpr std::int32_t kProviderErrAuthFailed = static_cast<std::int32_t>(0x80040E4D);
inline constexpr std::int32_t kProviderErrTimeout = static_cast<std::int32_t>(0x80040E31);
inline constexpr std::int32_t kProviderErrIntegrity = static_cast<std::int32_t>(0x80040E2F);
inline constexpr std::int32_t kProviderErrBadInitString = static_cast<std::int32_t>(0x80040E73);

inline constexpr const char* kProviderSource = "Qov ODBC Provider";

struct Error {
  std::int32_t Number = 0;
  std::string Description;
  std::string Source;
  std::string SQLState;
  std::int32_t NativeError = 0;
};

// Connection.Errors: the provider's errors of the last failed operation.
class Errors {
 public:
  std::size_t Count() const { return items_.size(); }
  const Error& Item(std::size_t index) const { return items_.at(index); }
  void Clear() { items_.clear(); }
  void Add(Error error) { items_.push_back(std::move(error)); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<Error> items_;
};

// What an ADO operation raises: number, source and description as the caller's Err object holds
// them.
class AdoError : public std::runtime_error {
 public:
  explicit AdoError(Error error)
      : std::runtime_error(error.Description), error_(std::move(error)) {}
  std::int32_t Number() const { return error_.Number; }
  const std::string& Source() const { return error_.Source; }
  const std::string& Description() const { return error_.Description; }
  const Error& Details() const { return error_; }

 private:
  Error error_;
};

}  // namespace qov::platform::ado
