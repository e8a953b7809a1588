/*
 * Exposes the database layer (Connection, Recordset, Fields) to automation callers as dispatch
 * objects with named properties and methods, and converts values between Variants, the layer's
 * text field values and statement parameters. ConnectionObject wraps a Connection; its Execute
 * returns a RecordsetObject, whose Fields gives a FieldsObject that hands out FieldObjects. A
 * CommandObject collects CommandText and ParameterObjects, converts each value to its declared
 * type, then calls ExecuteWithParameters on its connection object with the text first and the
 * values after. Failures of the layer are passed through RaiseAsComError, and argument checks
 * throw ComError under an ADODB source name.
 */
#include "platform/ado/ado_automation.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace qov::platform::ado {
namespace {

// One item of the Errors collection, holding its own copy of an Error, so its read-only properties
// do not depend on the connection's later error list.
class ErrorObject : public DispatchObject {
 public:
  explicit ErrorObject(Error error) : error_(std::move(error)) {
    PropertyGet("Number", [this] { return Variant(error_.Number); });
    PropertyGet("Description", [this] { return Variant(error_.Description); });
    PropertyGet("Source", [this] { return Variant(error_.Source); });
    PropertyGet("SQLState", [this] { return Variant(error_.SQLState); });
    PropertyGet("NativeError", [this] { return Variant(error_.NativeError); });
  }

 private:
  Error error_;
};

// A snapshot of the connection's Errors when it was asked for, as a caller reads it right after
// the failure.
class ErrorsObject : public DispatchObject {
 public:
  explicit ErrorsObject(const Errors& errors) {
    for (const Error& error : errors) items_.push_back(error);
    PropertyGet("Count", [this] { return Variant(static_cast<std::int32_t>(items_.size())); });
    // Item takes a zero-based ordinal only. With two errors, Item(1) works and Item(2) or Item(-1)
    // raises item not found; each call builds a new ErrorObject from a copy of that Error.
    Method("Item", 1, [this](const Args& a) {
      const std::int32_t index = a.Long(0);
      if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) {
        throw ComError(kAdoErrItemNotFound, "ADODB.Errors",
                       "Item cannot be found in the collection corresponding to the requested "
                       "name or ordinal.");
      }
      return Variant(std::make_shared<ErrorObject>(items_[static_cast<std::size_t>(index)]));
    });
  }

 private:
  std::vector<Error> items_;
};

// Integer and double keys select by position through ToI4 (a key of 2.0 picks index 2); any other
// key selects by name through ToString. A negative index becomes Count(), one past the end, so
// Fields::Item raises its own error instead of the cast producing a huge size_t.
const Field& FieldByKey(const Recordset& recordset, const Variant& key) {
  const Fields& fields = recordset.GetFields();
  switch (key.Type()) {
    case VarType::I2:
    case VarType::I4:
    case VarType::I8:
    case VarType::R8: {
      const std::int32_t index = key.ToI4();
      if (index < 0) return fields.Item(fields.Count());  // raises "item not found"
      return fields.Item(static_cast<std::size_t>(index));
    }
    default:
      return fields.Item(key.ToString());
  }
}

// A field is found again by its position at every call, so that a recordset closed under it
// raises "closed" instead of reading a field that is gone.
class FieldObject : public DispatchObject {
 public:
  FieldObject(std::shared_ptr<Recordset> recordset, std::size_t index)
      : recordset_(std::move(recordset)), index_(index) {
    PropertyGet("Name", [this] { return Read([](const Field& f) { return Variant(f.Name()); }); });
    PropertyGet("Type", [this] {
      return Read([](const Field& f) { return Variant(static_cast<std::int32_t>(f.Type())); });
    });
    PropertyGet("DefinedSize", [this] {
      return Read(
          [](const Field& f) { return Variant(static_cast<std::int32_t>(f.DefinedSize())); });
    });
    PropertyGet("Value", [this] { return Read(FieldValueToVariant); });
  }

 private:
  // Every getter reaches the field through GetFields().Item(index_) inside RaiseAsComError, so a
  // closed recordset or an index past the end fails at the property read, not when the FieldObject
  // was made.
  template <class Fn>
  Variant Read(Fn&& fn) {
    return RaiseAsComError([&] { return fn(recordset_->GetFields().Item(index_)); });
  }

  std::shared_ptr<Recordset> recordset_;
  std::size_t index_;
};

// Turns the field that FieldByKey found back into a position by comparing addresses, because
// FieldObject keeps an index. If no entry matches it returns Count(), an index whose later reads
// raise item not found.
std::size_t IndexOf(const Recordset& recordset, const Field& field) {
  const Fields& fields = recordset.GetFields();
  for (std::size_t i = 0; i < fields.Count(); ++i) {
    if (&fields.Item(i) == &field) return i;
  }
  return fields.Count();
}

class FieldsObject : public DispatchObject {
 public:
  explicit FieldsObject(std::shared_ptr<Recordset> recordset) : recordset_(std::move(recordset)) {
    PropertyGet("Count", [this] {
      return RaiseAsComError(
          [&] { return Variant(static_cast<std::int32_t>(recordset_->GetFields().Count())); });
    });
    // The key is resolved here, so a bad name or ordinal raises at Item. The new FieldObject takes
    // a copy of recordset_, keeping the recordset alive as long as any field object exists.
    Method("Item", 1, [this](const Args& a) {
      return RaiseAsComError([&] {
        return Variant(std::make_shared<FieldObject>(
            recordset_, IndexOf(*recordset_, FieldByKey(*recordset_, a.At(0)))));
      });
    });
  }

 private:
  std::shared_ptr<Recordset> recordset_;
};

// Shared message for the argument errors of Parameter, Parameters and Command objects.
constexpr const char* kArgumentsWrong =
    "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one "
    "another.";

[[noreturn]] void RaiseArgumentsWrong(const char* source) {
  throw ComError(kAdoErrArgumentsWrong, source, kArgumentsWrong);
}

// Types whose parameter value is bound as text; dates, times and GUIDs are included.
bool IsTextType(std::int32_t type) {
  switch (type) {
    case adBSTR:
    case adChar:
    case adWChar:
    case adVarChar:
    case adLongVarChar:
    case adVarWChar:
    case adLongVarWChar:
    case adGUID:
    case adDBDate:
    case adDBTime:
    case adDBTimeStamp:
      return true;
    default:
      return false;
  }
}

bool IsWholeNumberType(std::int32_t type) {
  switch (type) {
    case adSmallInt:
    case adInteger:
    case adTinyInt:
    case adUnsignedTinyInt:
    case adBigInt:
    case adBoolean:
      return true;
    default:
      return false;
  }
}

// adEmpty is accepted so a parameter created without a type is valid; ConvertToParameterType then
// leaves the value as it is.
bool IsKnownParameterType(std::int32_t type) {
  return IsTextType(type) || IsWholeNumberType(type) || type == adSingle || type == adDouble ||
         type == adCurrency || type == adNumeric || type == adEmpty;
}

// The value converted to the parameter's declared type, as the provider would receive it.
Variant ConvertToParameterType(const Variant& value, std::int32_t type) {
  // Null, Empty and missing values become Null whatever the declared type.
  if (value.IsNull() || value.IsEmpty() || value.IsMissing()) return Variant::Null();
  // adBoolean is also a whole-number type, so it is tested first to bind exactly 0 or 1 from
  // ToBool rather than ToI8's result. For example adDouble with the integer 3 binds 3.0.
  if (type == adBoolean) return Variant(static_cast<std::int64_t>(value.ToBool() ? 1 : 0));
  if (IsWholeNumberType(type)) return Variant(value.ToI8());
  if (type == adSingle || type == adDouble || type == adCurrency || type == adNumeric) {
    return Variant(value.ToDouble());
  }
  if (IsTextType(type)) return Variant(value.ToString());
  return value;  // adEmpty: the value's own type decides
}

class ParameterObject : public DispatchObject {
 public:
  ParameterObject(std::string name, std::int32_t type, std::int32_t direction, std::int32_t size,
                  Variant value)
      : name_(std::move(name)),
        type_(type),
        direction_(direction),
        size_(size),
        value_(std::move(value)) {
    // Type and direction are checked before any property is registered, so CreateParameter with an
    // unknown type or a non-input direction raises from this constructor.
    CheckType(type_);
    CheckDirection(direction_);
    PropertyGet("Name", [this] { return Variant(name_); });
    PropertyPut("Name", [this](const Variant& v) { name_ = v.ToString(); });
    PropertyGet("Type", [this] { return Variant(type_); });
    // The check runs before the assignment, so a rejected Type or Direction leaves the previous
    // value in place. Name and Size are stored without checks.
    PropertyPut("Type", [this](const Variant& v) {
      CheckType(v.ToI4());
      type_ = v.ToI4();
    });
    PropertyGet("Direction", [this] { return Variant(direction_); });
    PropertyPut("Direction", [this](const Variant& v) {
      CheckDirection(v.ToI4());
      direction_ = v.ToI4();
    });
    PropertyGet("Size", [this] { return Variant(size_); });
    PropertyPut("Size", [this](const Variant& v) { size_ = v.ToI4(); });
    PropertyGet("Value", [this] { return value_; });
    PropertyPut("Value", [this](const Variant& v) { value_ = v; });
  }

 private:
  static void CheckType(std::int32_t type) {
    if (!IsKnownParameterType(type)) RaiseArgumentsWrong("ADODB.Parameter");
  }
  // Only input parameters: the statements bind values, nothing comes back through them.
  static void CheckDirection(std::int32_t direction) {
    if (direction != adParamInput) RaiseArgumentsWrong("ADODB.Parameter");
  }

  std::string name_;
  std::int32_t type_;
  std::int32_t direction_;
  std::int32_t size_;
  Variant value_;
};

class ParametersObject : public DispatchObject {
 public:
  ParametersObject() {
    PropertyGet("Count", [this] { return Variant(static_cast<std::int32_t>(items_.size())); });
    // Any object is accepted, not only ParameterObject; Execute later reads each item only through
    // Get("Value") and Get("Type"). The cap of kMaxStatementParameters matches
    // ExecuteWithParameters taking that many values plus the command text.
    Method("Append", 1, [this](const Args& a) {
      auto parameter = a.Object(0);
      if (!parameter) RaiseArgumentsWrong("ADODB.Parameters");
      if (items_.size() >= kMaxStatementParameters) RaiseArgumentsWrong("ADODB.Parameters");
      items_.push_back(std::move(parameter));
      return Variant();
    });
    Method("Item", 1, [this](const Args& a) { return Variant(Find(a.At(0))); });
  }

  const std::vector<std::shared_ptr<Dispatch>>& Items() const { return items_; }

 private:
  // A string key matches Name ignoring ASCII case, and the first match wins when names repeat:
  // "ID" finds a parameter named "id". Any other key is a zero-based ordinal through ToI4. No
  // match raises item not found.
  std::shared_ptr<Dispatch> Find(const Variant& key) {
    if (key.Type() == VarType::BStr) {
      for (const auto& item : items_) {
        if (AsciiLower(item->Get("Name").ToString()) == AsciiLower(key.ToString())) return item;
      }
    } else {
      const std::int32_t index = key.ToI4();
      if (index >= 0 && static_cast<std::size_t>(index) < items_.size()) {
        return items_[static_cast<std::size_t>(index)];
      }
    }
    throw ComError(kAdoErrItemNotFound, "ADODB.Parameters",
                   "Item cannot be found in the collection corresponding to the requested name or "
                   "ordinal.");
  }

  // Shifts only A-Z by 32; every other byte, non-ASCII included, is left as it is.
  static std::string AsciiLower(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return text;
  }

  std::vector<std::shared_ptr<Dispatch>> items_;
};

// The whole text must parse: from_chars skips no whitespace and takes no leading '+', so " 12",
// "+5", "12abc" and "" all give nullopt.
template <class T>
std::optional<T> ParseNumber(const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

// A field value is optional text; no value gives Null. Integer types parse to a 32-bit Variant,
// adBigInt to 64-bit, single and double to double; a failed parse falls through to the text, so
// adInteger "42" gives 42 but "4.2" stays "4.2". adBoolean is true for any text but "0"; types not
// listed stay text.
Variant FieldValueToVariant(const Field& field) {
  const FieldValue& value = field.Value();
  if (!value) return Variant::Null();
  switch (field.Type()) {
    case adSmallInt:
    case adInteger:
    case adTinyInt:
      if (auto number = ParseNumber<std::int32_t>(*value)) return Variant(*number);
      break;
    case adBigInt:
      if (auto number = ParseNumber<std::int64_t>(*value)) return Variant(*number);
      break;
    case adSingle:
    case adDouble:
      if (auto number = ParseNumber<double>(*value)) return Variant(*number);
      break;
    case adBoolean:
      return Variant(*value != "0");
    default:
      break;
  }
  return Variant(*value);
}

// Maps a Variant to a statement parameter: Empty, Null and missing give no value, integers widen
// to 64 bits, Bool gives 1 or 0, double and currency give double, text passes through. A Date
// becomes "YYYY-MM-DD HH:MM:SS" text from SplitOleDate's parts. Any other Error value and every
// other type raise type mismatch.
Parameter VariantToParameter(const Variant& value) {
  switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null:
      return std::monostate{};
    case VarType::Error:
      if (value.IsMissing()) return std::monostate{};
      break;
    case VarType::I2:
    case VarType::I4:
    case VarType::I8:
      return value.ToI8();
    case VarType::Bool:
      return static_cast<std::int64_t>(value.RawBool() ? 1 : 0);
    case VarType::R8:
    case VarType::Currency:
      return value.ToDouble();
    case VarType::Date: {
      const DateParts parts = SplitOleDate(value.RawDouble());
      char text[32];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.year, parts.month,
                    parts.day, parts.hour, parts.minute, parts.second);
      return std::string(text);
    }
    case VarType::BStr:
      return value.RawString();
    default:
      break;
  }
  throw ComError(kErrTypeMismatch);
}

// CommandType only holds adCmdText: its getter always returns it and a put of anything else
// raises. ActiveConnection must be set by reference to an object.
CommandObject::CommandObject() : parameters_(std::make_shared<ParametersObject>()) {
  constexpr const char* kSource = "ADODB.Command";
  PropertyGet("ActiveConnection", [this] { return Variant(activeConnection_); });
  PropertyPutRef("ActiveConnection", [this](const Variant& v) {
    if (!v.IsObject()) RaiseArgumentsWrong(kSource);
    activeConnection_ = v.ToObject();
  });
  PropertyGet("CommandText", [this] { return Variant(commandText_); });
  PropertyPut("CommandText", [this](const Variant& v) { commandText_ = v.ToString(); });
  PropertyGet("CommandType", [] { return Variant(adCmdText); });
  PropertyPut("CommandType", [](const Variant& v) {
    if (v.ToI4() != adCmdText) RaiseArgumentsWrong(kSource);
  });
  PropertyGet("Parameters", [this] { return Variant(parameters_); });
  // Defaults for omitted arguments: empty name, type adEmpty, input direction, size 0 and a Null
  // value.
  Method("CreateParameter", 5, [](const Args& a) {
    return Variant(std::make_shared<ParameterObject>(a.TextOr(0, ""), a.LongOr(1, adEmpty),
                                                     a.LongOr(2, adParamInput), a.LongOr(3, 0),
                                                     a.IsMissing(4) ? Variant::Null() : a.At(4)));
  });
  // Execute ignores its own arguments. The values go in append order after the command text, each
  // converted to its parameter's current Type, and reach the connection only through dispatch by
  // name, so any object with an ExecuteWithParameters method is accepted as the connection.
  Method("Execute", 3, [this](const Args&) {
    if (!activeConnection_) {
      throw ComError(kAdoErrInvalidConnection, kSource,
                     "The connection cannot be used to perform this operation. It is either "
                     "closed or invalid in this context.");
    }
    std::vector<Variant> values{Variant(commandText_)};
    for (const auto& parameter : std::static_pointer_cast<ParametersObject>(parameters_)->Items()) {
      values.push_back(
          ConvertToParameterType(parameter->Get("Value"), parameter->Get("Type").ToI4()));
    }
    return activeConnection_->Invoke("ExecuteWithParameters", kInvokeMethod, values);
  });
}

ConnectionObject::ConnectionObject(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {
  PropertyGet("ConnectionString", [this] { return Variant(connection_->ConnectionString()); });
  // Each setter goes through RaiseAsComError, so a rejected value surfaces as a COM error to the
  // caller.
  PropertyPut("ConnectionString", [this](const Variant& v) {
    RaiseAsComError([&] { connection_->SetConnectionString(v.ToString()); });
  });
  PropertyGet("ConnectionTimeout", [this] { return Variant(connection_->ConnectionTimeout()); });
  PropertyPut("ConnectionTimeout", [this](const Variant& v) {
    RaiseAsComError([&] { connection_->SetConnectionTimeout(v.ToI4()); });
  });
  PropertyGet("CommandTimeout", [this] { return Variant(connection_->CommandTimeout()); });
  PropertyPut("CommandTimeout", [this](const Variant& v) {
    RaiseAsComError([&] { connection_->SetCommandTimeout(v.ToI4()); });
  });
  PropertyGet("CursorLocation", [this] {
    return Variant(static_cast<std::int32_t>(connection_->GetCursorLocation()));
  });
  PropertyPut("CursorLocation", [this](const Variant& v) {
    const std::int32_t location = v.ToI4();
    // Only client and server cursor locations are accepted, and nothing is stored when the value
    // is rejected.
    if (location != adUseClient && location != adUseServer) {
      throw ComError(kAdoErrArgumentsWrong, "ADODB.Connection",
                     "Arguments are of the wrong type, are out of acceptable range, or are in "
                     "conflict with one another.");
    }
    connection_->SetCursorLocation(static_cast<CursorLocation>(location));
  });
  PropertyGet("State", [this] { return Variant(static_cast<std::int32_t>(connection_->State())); });
  // Each read builds a new snapshot of the current errors.
  PropertyGet("Errors",
              [this] { return Variant(std::make_shared<ErrorsObject>(connection_->GetErrors())); });
  Method("Open", 4, [this](const Args& a) {
    // An omitted connection string is passed as nullopt, distinct from an empty string, leaving
    // the choice to Connection::Open; omitted options pass -1.
    std::optional<std::string> text;
    if (!a.IsMissing(0)) text = a.Text(0);
    const std::string user = a.TextOr(1, "");
    const std::string password = a.TextOr(2, "");
    const long options = a.LongOr(3, -1);
    RaiseAsComError([&] { connection_->Open(text, user, password, options); });
    return Variant();
  });
  Method("Execute", 1, [this](const Args& a) {
    std::shared_ptr<Recordset> recordset =
        RaiseAsComError([&] { return connection_->Execute(a.Text(0)); });
    return Variant(std::make_shared<RecordsetObject>(std::move(recordset)));
  });
  // Takes the text plus up to kMaxStatementParameters values. Every value is converted before the
  // recordset is created, so a type mismatch raises without opening anything; the recordset is
  // opened static and read-only.
  Method("ExecuteWithParameters", kMaxStatementParameters + 1, [this](const Args& a) {
    const std::string text = a.Text(0);
    std::vector<Parameter> parameters;
    for (std::size_t i = 1; i < a.Count(); ++i) parameters.push_back(VariantToParameter(a.At(i)));
    auto recordset = std::make_shared<Recordset>();
    RaiseAsComError(
        [&] { recordset->Open(text, *connection_, adOpenStatic, adLockReadOnly, -1, parameters); });
    return Variant(std::make_shared<RecordsetObject>(std::move(recordset)));
  });
  Method("Close", 0, [this](const Args&) {
    RaiseAsComError([&] { connection_->Close(); });
    return Variant();
  });
}

RecordsetObject::RecordsetObject(std::shared_ptr<Recordset> recordset)
    : recordset_(std::move(recordset)) {
  PropertyGet("State", [this] { return Variant(static_cast<std::int32_t>(recordset_->State())); });
  PropertyGet("EOF",
              [this] { return RaiseAsComError([&] { return Variant(recordset_->Eof()); }); });
  PropertyGet("BOF",
              [this] { return RaiseAsComError([&] { return Variant(recordset_->Bof()); }); });
  PropertyGet("RecordCount", [this] {
    return RaiseAsComError(
        [&] { return Variant(static_cast<std::int32_t>(recordset_->RecordCount())); });
  });
  // GetFields is called first so a closed recordset raises at Fields itself rather than on the
  // first use of the collection.
  PropertyGet("Fields", [this] {
    RaiseAsComError([&] { recordset_->GetFields(); });
    return Variant(std::make_shared<FieldsObject>(recordset_));
  });
  // Reads one value by name or ordinal directly, without making a FieldObject.
  Method("Collect", 1, [this](const Args& a) {
    return RaiseAsComError([&] { return FieldValueToVariant(FieldByKey(*recordset_, a.At(0))); });
  });
  // Registers a method with no arguments that calls a Recordset member through a pointer to member
  // under RaiseAsComError; Close shares the signature, so it is registered the same way.
  auto move = [this](std::string_view name, void (Recordset::*step)()) {
    Method(name, 0, [this, step](const Args&) {
      RaiseAsComError([&] { (recordset_.get()->*step)(); });
      return Variant();
    });
  };
  move("MoveFirst", &Recordset::MoveFirst);
  move("MoveNext", &Recordset::MoveNext);
  move("MovePrevious", &Recordset::MovePrevious);
  move("MoveLast", &Recordset::MoveLast);
  move("Close", &Recordset::Close);
}

}  // namespace qov::platform::ado
