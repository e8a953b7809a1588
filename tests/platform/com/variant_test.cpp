#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "platform/com/com_error.h"
#include "platform/com/dispatch.h"

namespace qov::platform {
namespace {

class Plain : public DispatchObject {};

std::string DisplayForTest(const Variant& value) {
  std::string type = "type " + std::to_string(static_cast<int>(value.Type()));
  try {
    return type + " '" + value.ToString() + "'";
  } catch (const ComError&) {
    return type;
  }
}

// The Basic error number a conversion raised, or 0 when it succeeded.
int ErrorOf(const std::function<void()>& conversion) {
  try {
    conversion();
    return 0;
  } catch (const ComError& e) {
    return e.Number();
  }
}

TEST(VariantTest, ToString_FollowsAutomationRules) {
  struct Case {
    const char* label;
    Variant value;
    std::string text;
  } cases[] = {
      {"empty", Variant(), ""},
      {"true", Variant(true), "True"},
      {"false", Variant(false), "False"},
      {"i2", Variant::I2(-7), "-7"},
      {"i4", Variant(std::int32_t{-42}), "-42"},
      {"i8", Variant(std::int64_t{9007199254740993}), "9007199254740993"},
      {"short double", Variant(0.1), "0.1"},
      {"whole double", Variant(3.0), "3"},
      {"large double", Variant(1e20), "1E+20"},
      {"15 digits", Variant(123456789012345678.0), "1.23456789012346E+17"},
      {"small double", Variant(0.000015), "1.5E-05"},
      {"currency", Variant::Currency(12345), "1.2345"},
      {"currency trailing zeros", Variant::Currency(15000), "1.5"},
      {"negative currency", Variant::Currency(-5), "-0.0005"},
      {"date", Variant::Date(MakeOleDate(2024, 2, 29)), "29/02/2024"},
      {"date and time", Variant::Date(MakeOleDate(2024, 2, 29, 13, 5, 9)), "29/02/2024 13:05:09"},
      {"time only", Variant::Date(0.5), "12:00:00"},
      {"text with NUL", Variant(std::string("a\0b", 3)), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.ToString(), c.text) << c.label;
}

TEST(VariantTest, ToString_RaisesForValuesWithoutText) {
  EXPECT_EQ(ErrorOf([] { (void)Variant::Null().ToString(); }), kErrInvalidUseOfNull);
  EXPECT_EQ(ErrorOf([] { (void)Variant::Missing().ToString(); }), kErrTypeMismatch);
  EXPECT_EQ(ErrorOf([] { (void)Variant::Nothing().ToString(); }), kErrTypeMismatch);
  EXPECT_EQ(ErrorOf([] { (void)Variant(std::make_shared<Plain>()).ToString(); }), kErrTypeMismatch);
}

TEST(VariantTest, ToLong_RoundsHalfToEvenAndChecksRange) {
  struct Case {
    Variant value;
    std::int32_t expected;  // when error == 0
    int error;
  } cases[] = {
      {Variant("42"), 42, 0},
      {Variant(" 42 "), 42, 0},
      {Variant("+7"), 7, 0},
      {Variant("2.5"), 2, 0},
      {Variant("3.5"), 4, 0},
      {Variant(-2.5), -2, 0},
      {Variant(0.5), 0, 0},
      {Variant(1.5), 2, 0},
      {Variant("1e3"), 1000, 0},
      {Variant("&H10"), 16, 0},
      {Variant("&HFFFFFFFF"), -1, 0},
      {Variant(true), -1, 0},
      {Variant(), 0, 0},
      {Variant::Currency(25000), 2, 0},
      {Variant::Date(MakeOleDate(1900, 1, 1)), 2, 0},
      {Variant(""), 0, kErrTypeMismatch},
      {Variant("abc"), 0, kErrTypeMismatch},
      {Variant("12abc"), 0, kErrTypeMismatch},
      {Variant("1,5"), 0, kErrTypeMismatch},
      {Variant("inf"), 0, kErrTypeMismatch},
      {Variant("nan"), 0, kErrTypeMismatch},
      {Variant("2147483648"), 0, kErrOverflow},
      {Variant(2147483647.5), 0, kErrOverflow},
      {Variant(-2147483648.0), std::numeric_limits<std::int32_t>::min(), 0},
      {Variant("1e400"), 0, kErrOverflow},
      {Variant(1e10), 0, kErrOverflow},
      {Variant::Null(), 0, kErrInvalidUseOfNull},
      {Variant::Missing(), 0, kErrTypeMismatch},
  };
  for (const auto& c : cases) {
    std::int32_t got = 0;
    int error = ErrorOf([&] { got = c.value.ToI4(); });
    EXPECT_EQ(error, c.error) << DisplayForTest(c.value);
    if (c.error == 0) {
      EXPECT_EQ(got, c.expected) << DisplayForTest(c.value);
    }
  }
}

TEST(VariantTest, IntegerWidths_OverflowAtTheirOwnLimits) {
  EXPECT_EQ(Variant("32767").ToI2(), 32767);
  EXPECT_EQ(Variant("-32768").ToI2(), -32768);
  EXPECT_EQ(ErrorOf([] { (void)Variant(std::int32_t{32768}).ToI2(); }), kErrOverflow);
  EXPECT_EQ(Variant("9223372036854775807").ToI8(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ErrorOf([] { (void)Variant("9223372036854775808").ToI8(); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([] { (void)Variant(9.3e18).ToI8(); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([] { (void)Variant(std::int64_t{1} << 40).ToI4(); }), kErrOverflow);
}

TEST(VariantTest, ToBool_AcceptsWordsAndNumbers) {
  struct Case {
    Variant value;
    bool expected;
    int error;
  } cases[] = {
      {Variant("true"), true, 0},
      {Variant(" FALSE "), false, 0},
      {Variant("0"), false, 0},
      {Variant("2"), true, 0},
      {Variant("-0.0"), false, 0},
      {Variant(), false, 0},
      {Variant(0.0), false, 0},
      {Variant(std::int32_t{-1}), true, 0},
      {Variant("yes"), false, kErrTypeMismatch},
      {Variant::Null(), false, kErrInvalidUseOfNull},
  };
  for (const auto& c : cases) {
    bool got = false;
    EXPECT_EQ(ErrorOf([&] { got = c.value.ToBool(); }), c.error) << DisplayForTest(c.value);
    if (c.error == 0) {
      EXPECT_EQ(got, c.expected) << DisplayForTest(c.value);
    }
  }
}

TEST(VariantTest, ToDouble_ReadsTextWithAPoint) {
  EXPECT_DOUBLE_EQ(Variant("1.5").ToDouble(), 1.5);
  EXPECT_DOUBLE_EQ(Variant("-.5").ToDouble(), -0.5);
  EXPECT_DOUBLE_EQ(Variant("1e-400").ToDouble(), 0.0);
  EXPECT_DOUBLE_EQ(Variant(true).ToDouble(), -1.0);
  EXPECT_DOUBLE_EQ(Variant::Currency(-12345).ToDouble(), -1.2345);
  EXPECT_EQ(ErrorOf([] { (void)Variant("1.5.2").ToDouble(); }), kErrTypeMismatch);
  EXPECT_EQ(ErrorOf([] { (void)Variant("-").ToDouble(); }), kErrTypeMismatch);
}

TEST(VariantTest, ToCurrency_ScalesByTenThousandAndChecksRange) {
  EXPECT_EQ(Variant(std::int32_t{5}).ToCurrency(), 50000);
  EXPECT_EQ(Variant("1.25").ToCurrency(), 12500);
  EXPECT_EQ(Variant("-1.5").ToCurrency(), -15000);
  EXPECT_EQ(ErrorOf([] { (void)Variant(1e16).ToCurrency(); }), kErrOverflow);
  EXPECT_EQ(ErrorOf([] { (void)Variant(std::int64_t{1} << 60).ToCurrency(); }), kErrOverflow);
}

TEST(VariantTest, ToDate_ReadsBothWrittenFormsAndRejectsImpossibleDays) {
  struct Case {
    const char* text;
    double expected;
    int error;
  } cases[] = {
      {"29/02/2024", MakeOleDate(2024, 2, 29), 0},
      {"2024-01-05 10:20:30", MakeOleDate(2024, 1, 5, 10, 20, 30), 0},
      {"2024-01-05T10:20", MakeOleDate(2024, 1, 5, 10, 20), 0},
      {"06:00", 0.25, 0},
      {"36526", 36526.0, 0},
      {"29/02/2023", 0, kErrTypeMismatch},
      {"31/04/2024", 0, kErrTypeMismatch},
      {"2024-13-01", 0, kErrTypeMismatch},
      {"2024-01-05 24:00", 0, kErrTypeMismatch},
      {"tomorrow", 0, kErrTypeMismatch},
      {"1e10", 0, kErrOverflow},
  };
  for (const auto& c : cases) {
    double got = 0;
    EXPECT_EQ(ErrorOf([&] { got = Variant(c.text).ToDate(); }), c.error) << c.text;
    if (c.error == 0) {
      EXPECT_DOUBLE_EQ(got, c.expected) << c.text;
    }
  }
}

TEST(VariantTest, OleDates_CountFromTheEpochBothWays) {
  EXPECT_EQ(MakeOleDate(1899, 12, 30), 0.0);
  EXPECT_EQ(MakeOleDate(1900, 1, 1), 2.0);
  EXPECT_EQ(MakeOleDate(2000, 1, 1), 36526.0);
  // Before the epoch the time still counts forward from the day's midnight.
  EXPECT_EQ(MakeOleDate(1899, 12, 29, 6), -1.25);
  DateParts p = SplitOleDate(-1.25);
  EXPECT_EQ(p.year, 1899);
  EXPECT_EQ(p.month, 12);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.hour, 6);
  // A time that rounds up to midnight moves to the next day.
  p = SplitOleDate(MakeOleDate(2024, 12, 31) + 0.9999999);
  EXPECT_EQ(p.year, 2025);
  EXPECT_EQ(p.month, 1);
  EXPECT_EQ(p.day, 1);
  EXPECT_EQ(p.hour, 0);
}

TEST(VariantTest, Objects_ConvertOnlyToObjects) {
  auto object = std::make_shared<Plain>();
  EXPECT_EQ(Variant(object).ToObject(), object);
  EXPECT_EQ(Variant(object).ObjectAs<Plain>(), object);
  EXPECT_TRUE(Variant::Nothing().IsNothing());
  EXPECT_EQ(Variant::Nothing().ToObject(), nullptr);
  EXPECT_EQ(ErrorOf([] { (void)Variant("x").ToObject(); }), kErrTypeMismatch);
  EXPECT_EQ(ErrorOf([] { (void)Variant().ToObject(); }), kErrTypeMismatch);
}

TEST(VariantTest, ChangeType_KeepsTheTargetTypeOrRaises) {
  Variant text = Variant(std::int32_t{12}).ChangeType(VarType::BStr);
  EXPECT_EQ(text.Type(), VarType::BStr);
  EXPECT_EQ(text.RawString(), "12");
  Variant flag = Variant("False").ChangeType(VarType::Bool);
  EXPECT_EQ(flag.Type(), VarType::Bool);
  EXPECT_FALSE(flag.RawBool());
  EXPECT_EQ(Variant("7").ChangeType(VarType::I2).Type(), VarType::I2);
  EXPECT_TRUE(Variant::Null().ChangeType(VarType::Null).IsNull());
  EXPECT_EQ(ErrorOf([] { (void)Variant().ChangeType(VarType::Null); }), kErrTypeMismatch);
  EXPECT_EQ(ErrorOf([] { (void)Variant("1").ChangeType(VarType::Error); }), kErrTypeMismatch);
}

TEST(VariantTest, ConversionErrors_CarryTheDispatchHResults) {
  try {
    (void)Variant("abc").ToI4();
    FAIL() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.HResultCode(), kDispETypeMismatch);
    EXPECT_EQ(e.Description(), "Type mismatch");
  }
  try {
    (void)Variant(1e10).ToI4();
    FAIL() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.HResultCode(), kDispEOverflow);
    EXPECT_EQ(e.Description(), "Overflow");
  }
}

}  // namespace
}  // namespace qov::platform
