#include "platform/ado/ado_automation.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

namespace qov::platform::ado {
namespace {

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
  template <class Fn>
  Variant Read(Fn&& fn) {
    return RaiseAsComError([&] { return fn(recordset_->GetFields().Item(index_)); });
  }

  std::shared_ptr<Recordset> recordset_;
  std::size_t index_;
};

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

template <class T>
std::optional<T> ParseNumber(const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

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

ConnectionObject::ConnectionObject(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {
  PropertyGet("ConnectionString", [this] { return Variant(connection_->ConnectionString()); });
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
    if (location != adUseClient && location != adUseServer) {
      throw ComError(kAdoErrArgumentsWrong, "ADODB.Connection",
                     "Arguments are of the wrong type, are out of acceptable range, or are in "
                     "conflict with one another.");
    }
    connection_->SetCursorLocation(static_cast<CursorLocation>(location));
  });
  PropertyGet("State", [this] { return Variant(static_cast<std::int32_t>(connection_->State())); });
  PropertyGet("Errors",
              [this] { return Variant(std::make_shared<ErrorsObject>(connection_->GetErrors())); });
  Method("Open", 4, [this](const Args& a) {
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
  PropertyGet("Fields", [this] {
    RaiseAsComError([&] { recordset_->GetFields(); });
    return Variant(std::make_shared<FieldsObject>(recordset_));
  });
  Method("Collect", 1, [this](const Args& a) {
    return RaiseAsComError([&] { return FieldValueToVariant(FieldByKey(*recordset_, a.At(0))); });
  });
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
