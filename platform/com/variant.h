#pragma once
// The automation Variant: the value types the libraries pass through late-bound calls, and the
// conversions between them as automation performs them (numbers round half to even, texts parse
// with "." as the decimal point, True is -1). A conversion that cannot be made raises ComError
// 13 (type mismatch, DISP_E_TYPEMISMATCH); a value out of the target's range raises 6 (overflow,
// DISP_E_OVERFLOW); Null converted to any plain type raises 94 (invalid use of Null).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace qov::platform {

class Dispatch;

enum class VarType : std::uint16_t {
  Empty = 0,
  Null = 1,
  I2 = 2,
  I4 = 3,
  R8 = 5,
  Currency = 6,
  Date = 7,
  BStr = 8,
  Dispatch = 9,
  Error = 10,
  Bool = 11,
  I8 = 20,
};

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(bool value);
  Variant(std::int32_t value);
  Variant(std::int64_t value);
  Variant(double value);
  Variant(std::string value);
  Variant(std::string_view value);
  Variant(const char* value);
  Variant(std::shared_ptr<Dispatch> object);  // a null pointer is Nothing

  static Variant Null();
  static Variant Nothing();
  static Variant I2(std::int16_t value);
  static Variant Currency(std::int64_t scaledBy10000);
  static Variant Date(double oleDate);
  static Variant Error(std::int32_t scode);
  // The value of an optional argument the caller left out.
  static Variant Missing();

  VarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsObject() const { return type_ == VarType::Dispatch; }
  bool IsNothing() const;  // an object variant holding no object
  bool IsMissing() const;

  // The raw payload of a variant of that exact type (no conversion); Empty on a wrong type is not
  // checked: call these only after Type().
  std::int64_t RawInteger() const;  // I2, I4, I8, Currency (scaled), Error (scode)
  double RawDouble() const;         // R8, Date
  bool RawBool() const;
  const std::string& RawString() const;
  const std::shared_ptr<Dispatch>& RawObject() const;

  // Conversions; each raises ComError as the header says.
  std::string ToString() const;
  std::int16_t ToI2() const;
  std::int32_t ToI4() const;
  std::int64_t ToI8() const;
  double ToDouble() const;
  bool ToBool() const;
  std::int64_t ToCurrency() const;  // scaled by 10000
  double ToDate() const;
  // The object, or null for Nothing; anything else is a type mismatch.
  std::shared_ptr<Dispatch> ToObject() const;
  template <class T>
  std::shared_ptr<T> ObjectAs() const {
    return std::dynamic_pointer_cast<T>(ToObject());
  }

  // VariantChangeType: the value as a variant of another type.
  Variant ChangeType(VarType target) const;

 private:
  using Payload = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                               std::shared_ptr<Dispatch>>;
  Variant(VarType type, Payload payload) : type_(type), payload_(std::move(payload)) {}

  VarType type_ = VarType::Empty;
  Payload payload_;
};

// OLE dates: days since 30 December 1899, the time of day as the fraction (of the absolute value
// for days before the epoch).
double MakeOleDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
struct DateParts {
  int year, month, day, hour, minute, second;
};
DateParts SplitOleDate(double oleDate);

}  // namespace qov::platform
