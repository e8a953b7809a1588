#include "platform/com/variant.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/com/com_error.h"
#include "platform/com/dispatch.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::int64_t kCurrencyScale = 10000;
// The range of dates automation accepts: 1 January 100 to 31 December 9999.
constexpr double kMinOleDate = -657434.0;
constexpr double kMaxOleDate = 2958466.0;

[[noreturn]] void ThrowTypeMismatch() { throw ComError(kDispETypeMismatch); }
[[noreturn]] void ThrowOverflow() { throw ComError(kDispEOverflow); }
[[noreturn]] void ThrowNull() { throw ComError(kErrInvalidUseOfNull); }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A decimal or "&H" hexadecimal number written in text; false when the text is not one.
// `overflow` is set when it is a number too large for a double.
bool ParseNumber(std::string_view text, double& out, bool& overflow) {
  overflow = false;
  text = TrimBlanks(text);
  if (text.empty()) return false;
  if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h')) {
    std::uint64_t value = 0;
    auto digits = text.substr(2);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec == std::errc::result_out_of_range) {
      overflow = true;
      return true;
    }
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    // Hex literals of up to eight digits are 32-bit and wrap to negative, as Basic reads them.
    if (digits.size() <= 8 && value > 0x7FFFFFFFu) {
      out = static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
    } else {
      out = static_cast<double>(value);
    }
    return true;
  }
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
    text = TrimBlanks(text);
  }
  // from_chars would also take "inf" and "nan"; a number starts with a digit or the point.
  if (text.empty() ||
      !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) {
    return false;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // A negative exponent underflows to zero; anything else is too large.
    auto exponent = text.find_first_of("eE");
    if (exponent != std::string_view::npos && exponent + 1 < text.size() &&
        text[exponent + 1] == '-') {
      value = 0;
    } else {
      overflow = true;
      return true;
    }
  } else if (ec != std::errc()) {
    return false;
  }
  out = negative ? -value : value;
  return true;
}

// A whole number written in decimal digits only, read exactly (a double would lose digits of
// large 64-bit values).
bool ParseWholeNumber(std::string_view text, std::int64_t& out, bool& overflow) {
  overflow = false;
  text = TrimBlanks(text);
  if (text.empty()) return false;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  std::string_view parsed = text.front() == '+' ? text.substr(1) : text;
  auto [end, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), out);
  if (ec == std::errc::result_out_of_range) overflow = true;
  return ec == std::errc() || overflow;
}

// Rounds half to even, the way automation turns fractions into integers.
double RoundHalfEven(double value) {
  double floor = std::floor(value);
  double diff = value - floor;
  if (diff > 0.5) return floor + 1;
  if (diff < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

std::int64_t DoubleToInteger(double value, std::int64_t min, std::int64_t max) {
  if (std::isnan(value)) ThrowOverflow();
  double rounded = RoundHalfEven(value);
  // The bounds compare as doubles; 2^63 is not an int64 any more.
  if (rounded < static_cast<double>(min) || rounded >= -static_cast<double>(min) ||
      rounded > static_cast<double>(max)) {
    ThrowOverflow();
  }
  return static_cast<std::int64_t>(rounded);
}

std::string FormatDouble(double value) {
  if (value == 0) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  return buffer;
}

std::string FormatCurrency(std::int64_t scaled) {
  bool negative = scaled < 0;
  std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(scaled + 1)) + 1 : static_cast<std::uint64_t>(scaled);
  std::string text = std::to_string(magnitude / kCurrencyScale);
  std::uint64_t fraction = magnitude % kCurrencyScale;
  if (fraction != 0) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04llu", static_cast<unsigned long long>(fraction));
    std::string tail = digits;
    while (tail.back() == '0') tail.pop_back();
    text += "." + tail;
  }
  return negative ? "-" + text : text;
}

std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Days from 1970-01-01 to the OLE epoch, 1899-12-30.
constexpr std::int64_t kOleEpochDays = -25569;

bool ValidDay(int y, int m, int d) {
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

bool ReadInt(std::string_view& text, int maxDigits, int& out) {
  int digits = 0;
  out = 0;
  while (!text.empty() && digits < maxDigits && text.front() >= '0' && text.front() <= '9') {
    out = out * 10 + (text.front() - '0');
    text.remove_prefix(1);
    ++digits;
  }
  return digits > 0;
}

bool Take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// "dd/mm/yyyy", "yyyy-mm-dd", each optionally followed by " hh:mm[:ss]" (or "T" for the ISO
// form), or a time alone.
bool ParseDate(std::string_view text, double& out) {
  text = TrimBlanks(text);
  int y = 1899, m = 12, d = 30, hh = 0, mi = 0, ss = 0;
  bool haveDate = false;
  std::string_view rest = text;
  int first = 0;
  if (!ReadInt(rest, 4, first)) return false;
  if (!rest.empty() && rest.front() == '-') {
    y = first;
    if (!Take(rest, '-') || !ReadInt(rest, 2, m) || !Take(rest, '-') || !ReadInt(rest, 2, d)) {
      return false;
    }
    haveDate = true;
  } else if (!rest.empty() && rest.front() == '/') {
    d = first;
    if (!Take(rest, '/') || !ReadInt(rest, 2, m) || !Take(rest, '/') || !ReadInt(rest, 4, y)) {
      return false;
    }
    haveDate = true;
  } else {
    rest = text;
  }
  if (haveDate && !ValidDay(y, m, d)) return false;
  if (haveDate && !rest.empty()) {
    if (rest.front() != ' ' && rest.front() != 'T') return false;
    rest.remove_prefix(1);
    rest = TrimBlanks(rest);
  }
  if (!rest.empty()) {
    if (!ReadInt(rest, 2, hh) || !Take(rest, ':') || !ReadInt(rest, 2, mi)) return false;
    if (Take(rest, ':') && !ReadInt(rest, 2, ss)) return false;
    if (!rest.empty() || hh > 23 || mi > 59 || ss > 59) return false;
  }
  out = MakeOleDate(y, m, d, hh, mi, ss);
  return true;
}

std::string FormatDate(double oleDate) {
  DateParts p = SplitOleDate(oleDate);
  char buffer[40];
  bool hasDate = !(p.year == 1899 && p.month == 12 && p.day == 30);
  bool hasTime = p.hour != 0 || p.minute != 0 || p.second != 0;
  std::string text;
  if (hasDate || !hasTime) {
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", p.day, p.month, p.year);
    text = buffer;
  }
  if (hasTime) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", p.hour, p.minute, p.second);
    if (!text.empty()) text += ' ';
    text += buffer;
  }
  return text;
}

void CheckDateRange(double value) {
  if (std::isnan(value) || value < kMinOleDate || value >= kMaxOleDate) ThrowOverflow();
}

}  // namespace

double MakeOleDate(int year, int month, int day, int hour, int minute, int second) {
  double days = static_cast<double>(DaysFromCivil(year, month, day) - kOleEpochDays);
  double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // Before the epoch the fraction still counts forward in time from the day's midnight.
  return days < 0 ? days - time : days + time;
}

DateParts SplitOleDate(double oleDate) {
  double whole = std::trunc(oleDate);
  double fraction = std::fabs(oleDate - whole);
  auto seconds = static_cast<std::int64_t>(std::llround(fraction * 86400.0));
  auto days = static_cast<std::int64_t>(whole);
  if (seconds >= 86400) {
    seconds -= 86400;
    days += oleDate < 0 ? -1 : 1;
  }
  DateParts p{};
  CivilFromDays(days + kOleEpochDays, p.year, p.month, p.day);
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  return p;
}

Variant::Variant(bool value) : type_(VarType::Bool), payload_(value) {}
Variant::Variant(std::int32_t value) : type_(VarType::I4), payload_(std::int64_t{value}) {}
Variant::Variant(std::int64_t value) : type_(VarType::I8), payload_(value) {}
Variant::Variant(double value) : type_(VarType::R8), payload_(value) {}
Variant::Variant(std::string value) : type_(VarType::BStr), payload_(std::move(value)) {}
Variant::Variant(std::string_view value) : type_(VarType::BStr), payload_(std::string(value)) {}
Variant::Variant(const char* value) : type_(VarType::BStr), payload_(std::string(value)) {}
Variant::Variant(std::shared_ptr<Dispatch> object)
    : type_(VarType::Dispatch), payload_(std::move(object)) {}

Variant Variant::Null() { return Variant(VarType::Null, std::monostate{}); }
Variant Variant::Nothing() { return Variant(VarType::Dispatch, std::shared_ptr<Dispatch>()); }
Variant Variant::I2(std::int16_t value) { return Variant(VarType::I2, std::int64_t{value}); }
Variant Variant::Currency(std::int64_t scaled) { return Variant(VarType::Currency, scaled); }
Variant Variant::Date(double oleDate) { return Variant(VarType::Date, oleDate); }
Variant Variant::Error(std::int32_t scode) { return Variant(VarType::Error, std::int64_t{scode}); }
Variant Variant::Missing() { return Error(kDispEParamNotFound); }

bool Variant::IsNothing() const { return type_ == VarType::Dispatch && !RawObject(); }
bool Variant::IsMissing() const {
  return type_ == VarType::Error && RawInteger() == kDispEParamNotFound;
}

std::int64_t Variant::RawInteger() const {
  auto* value = std::get_if<std::int64_t>(&payload_);
  return value ? *value : 0;
}
double Variant::RawDouble() const {
  auto* value = std::get_if<double>(&payload_);
  return value ? *value : 0.0;
}
bool Variant::RawBool() const {
  auto* value = std::get_if<bool>(&payload_);
  return value && *value;
}
const std::string& Variant::RawString() const {
  static const std::string kEmpty;
  auto* value = std::get_if<std::string>(&payload_);
  return value ? *value : kEmpty;
}
const std::shared_ptr<Dispatch>& Variant::RawObject() const {
  static const std::shared_ptr<Dispatch> kNone;
  auto* value = std::get_if<std::shared_ptr<Dispatch>>(&payload_);
  return value ? *value : kNone;
}

std::string Variant::ToString() const {
  switch (type_) {
    case VarType::Empty:
      return {};
    case VarType::Null:
      ThrowNull();
    case VarType::Bool:
      return RawBool() ? "True" : "False";
    case VarType::I2:
    case VarType::I4:
    case VarType::I8:
      return std::to_string(RawInteger());
    case VarType::R8:
      return FormatDouble(RawDouble());
    case VarType::Currency:
      return FormatCurrency(RawInteger());
    case VarType::Date:
      return FormatDate(RawDouble());
    case VarType::BStr:
      return RawString();
    case VarType::Dispatch:
    case VarType::Error:
      break;
  }
  ThrowTypeMismatch();
}

double Variant::ToDouble() const {
  switch (type_) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
      ThrowNull();
    case VarType::Bool:
      return RawBool() ? -1 : 0;
    case VarType::I2:
    case VarType::I4:
    case VarType::I8:
      return static_cast<double>(RawInteger());
    case VarType::Currency:
      return static_cast<double>(RawInteger()) / kCurrencyScale;
    case VarType::R8:
    case VarType::Date:
      return RawDouble();
    case VarType::BStr: {
      double value = 0;
      bool overflow = false;
      if (!ParseNumber(RawString(), value, overflow)) ThrowTypeMismatch();
      if (overflow) ThrowOverflow();
      return value;
    }
    case VarType::Dispatch:
    case VarType::Error:
      break;
  }
  ThrowTypeMismatch();
}

std::int64_t Variant::ToI8() const {
  switch (type_) {
    case VarType::I2:
    case VarType::I4:
    case VarType::I8:
      return RawInteger();
    case VarType::Currency:
      return DoubleToInteger(RoundHalfEven(static_cast<double>(RawInteger()) / kCurrencyScale),
                             std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max());
    case VarType::BStr: {
      std::int64_t whole = 0;
      bool overflow = false;
      if (ParseWholeNumber(RawString(), whole, overflow)) {
        if (overflow) ThrowOverflow();
        return whole;
      }
      break;
    }
    default:
      break;
  }
  return DoubleToInteger(ToDouble(), std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max());
}

std::int32_t Variant::ToI4() const {
  std::int64_t value = ToI8();
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    ThrowOverflow();
  }
  return static_cast<std::int32_t>(value);
}

std::int16_t Variant::ToI2() const {
  std::int64_t value = ToI8();
  if (value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max()) {
    ThrowOverflow();
  }
  return static_cast<std::int16_t>(value);
}

bool Variant::ToBool() const {
  switch (type_) {
    case VarType::Bool:
      return RawBool();
    case VarType::BStr: {
      std::string_view text = TrimBlanks(RawString());
      if (AsciiEqualsIgnoringCase(text, "True")) return true;
      if (AsciiEqualsIgnoringCase(text, "False")) return false;
      return ToDouble() != 0;
    }
    default:
      return ToDouble() != 0;
  }
}

std::int64_t Variant::ToCurrency() const {
  switch (type_) {
    case VarType::Currency:
      return RawInteger();
    case VarType::I2:
    case VarType::I4:
    case VarType::I8: {
      constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / kCurrencyScale;
      if (RawInteger() > kLimit || RawInteger() < -kLimit) ThrowOverflow();
      return RawInteger() * kCurrencyScale;
    }
    default:
      return DoubleToInteger(ToDouble() * kCurrencyScale, std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max());
  }
}

double Variant::ToDate() const {
  double value = 0;
  switch (type_) {
    case VarType::Date:
      return RawDouble();
    case VarType::BStr: {
      if (ParseDate(RawString(), value)) return value;
      bool overflow = false;
      if (!ParseNumber(RawString(), value, overflow)) ThrowTypeMismatch();
      if (overflow) ThrowOverflow();
      break;
    }
    default:
      value = ToDouble();
      break;
  }
  CheckDateRange(value);
  return value;
}

std::shared_ptr<Dispatch> Variant::ToObject() const {
  if (type_ != VarType::Dispatch) ThrowTypeMismatch();
  return RawObject();
}

Variant Variant::ChangeType(VarType target) const {
  if (target == type_) return *this;
  switch (target) {
    case VarType::Empty:
      return Variant();
    case VarType::Bool:
      return Variant(ToBool());
    case VarType::I2:
      return I2(ToI2());
    case VarType::I4:
      return Variant(ToI4());
    case VarType::I8:
      return Variant(ToI8());
    case VarType::R8:
      return Variant(ToDouble());
    case VarType::Currency:
      return Currency(ToCurrency());
    case VarType::Date:
      return Date(ToDate());
    case VarType::BStr:
      return Variant(ToString());
    case VarType::Dispatch:
      return Variant(ToObject());
    case VarType::Null:
    case VarType::Error:
      break;
  }
  ThrowTypeMismatch();
}

}  // namespace qov::platform
