#include "engine/vars/expression.h"

#include <gtest/gtest.h>

#include <string>

namespace qov::engine {
namespace {

struct Case {
  const char* text;
  const char* result;
};

TEST(EvaluateExpression, ComparisonsJoinsAndErrors) {
  const Case cases[] = {
      // Texts: byte order, case-sensitive, a prefix sorts first.
      {R"("a" = "a")", "TRUE"},
      {R"("a" = "A")", "FALSE"},
      {R"("b" > "a")", "TRUE"},
      {R"("ab" > "a")", "TRUE"},
      {R"("" < "a")", "TRUE"},
      {R"("" = "")", "TRUE"},
      {"\"\xC3\xA9\" > \"z\"", "TRUE"},  // bytes compare unsigned
      // Numbers when both sides are integers, texts otherwise.
      {R"("10" > "9")", "TRUE"},
      {R"("10" > "9x")", "FALSE"},
      {R"("-5" < "+3")", "TRUE"},
      {R"("007" = "7")", "TRUE"},
      {R"("-0" = "+0")", "TRUE"},
      {R"("-10" < "-9")", "TRUE"},
      {R"("+" < "-")", "TRUE"},        // a lone sign is text: '+' (43) before '-' (45)
      {R"(" 1" = "1")", "FALSE"},      // a space makes a text
      {R"("1.10" > "1.9")", "FALSE"},  // dotted versions are texts
      {R"("99999999999999999999" > "9223372036854775807")", "TRUE"},
      {R"("-99999999999999999999" < "-9223372036854775808")", "TRUE"},
      {R"("4294967296" > "2147483647")", "TRUE"},
      // Every operator.
      {R"("1" <> "2")", "TRUE"},
      {R"("2" <= "2")", "TRUE"},
      {R"("3" <= "2")", "FALSE"},
      {R"("1" < "1")", "FALSE"},
      {R"("2" >= "2")", "TRUE"},
      {R"("1" >= "2")", "FALSE"},
      {R"("a"="b")", "FALSE"},
      {R"("a"<>"b")", "TRUE"},
      // Joining words: same rank, left to right, both sides always read.
      {R"("a" = "a" and "b" = "c")", "FALSE"},
      {R"("a" = "b" or "c" = "c")", "TRUE"},
      {R"("a" = "a" or "b" = "b" and "c" = "d")", "FALSE"},
      {R"("a" = "b" and "b" = "b" or "c" = "c")", "TRUE"},
      {R"(("a" = "a") and ("b" = "b"))", "TRUE"},
      {R"("a" = "a" or ("b" = "b" and "c" = "d"))", "TRUE"},
      {R"(  ( ( "a" = "a" ) )  )", "TRUE"},
      // Quoting: a doubled quote is one quote inside the operand.
      {R"("a""b" = "a""b")", "TRUE"},
      {R"("a""b" = "a"b")", "ERROR"},
      {R"("""" = """")", "TRUE"},
      // Malformed conditions.
      {R"(("a" = "a")", "ERROR"},
      {R"("a" = "a"))", "ERROR"},
      {R"("a" == "a")", "ERROR"},
      {R"("a" = "a" AND "b" = "b")", "ERROR"},
      {R"("a" = "a" xor "b" = "b")", "ERROR"},
      {R"("a" = )", "ERROR"},
      {R"("a" "b")", "ERROR"},
      {"", "ERROR"},
      {"   ", "ERROR"},
      {"()", "ERROR"},
      {R"("a)", "ERROR"},
      {R"(a = "a")", "ERROR"},
      {R"("a" = "a" and)", "ERROR"},
      {R"("a" = "a" "b" = "b")", "ERROR"},
      {"\"a\" = \"a\"\tand \"b\" = \"b\"", "ERROR"},  // a tab is no blank
      {"\"a\" =\t\"a\"", "ERROR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EvaluateExpression(c.text), c.result) << c.text;
  }
}

TEST(EvaluateExpression, DeepNestingIsAnErrorNotACrash) {
  const std::size_t ok = kMaxExpressionNesting - 1;
  const std::string fits = std::string(ok, '(') + R"("a" = "a")" + std::string(ok, ')');
  EXPECT_EQ(EvaluateExpression(fits), "TRUE");

  const std::size_t deep = 100000;
  const std::string tooDeep = std::string(deep, '(') + R"("a" = "a")" + std::string(deep, ')');
  TExpressionDiagnostic why;
  EXPECT_EQ(EvaluateCondition(tooDeep, &why), TConditionValue::Error);
  EXPECT_EQ(why.Message, "parentheses are nested too deeply");
}

TEST(EvaluateCondition, DiagnosticNamesTheFaultAndItsPosition) {
  struct Diagnosed {
    const char* text;
    std::size_t position;
    const char* message;
  };
  const Diagnosed cases[] = {
      {R"("a" == "a")", 4, R"("==" is not a comparison operator (=, <>, <, <=, >, >=))"},
      {R"("a" "a")", 4, "a comparison operator is missing"},
      {R"("a" = "a" AND "b" = "b")", 10,
       R"("AND" is not a joining word ("and" or "or", in lower case))"},
      {R"(("a" = "a")", 10, "a closing parenthesis is missing"},
      {R"("a" = "a"))", 9, "a closing parenthesis has no opening one"},
      {R"("a" = )", 6, "the right operand of a comparison is missing"},
      {R"("a" = "a)", 6, "this double quote is not closed"},
      {"", 0, "a condition is missing"},
      {"x", 0, R"(a quoted operand or "(" expected)"},
  };
  for (const Diagnosed& c : cases) {
    TExpressionDiagnostic why;
    EXPECT_EQ(EvaluateCondition(c.text, &why), TConditionValue::Error) << c.text;
    EXPECT_EQ(why.Position, c.position) << c.text;
    EXPECT_EQ(why.Message, c.message) << c.text;
  }
}

TEST(IsValidExpression, ReadsReferencesAsQuotedOperands) {
  EXPECT_TRUE(IsValidExpression(R"($A$ = "x")"));
  EXPECT_TRUE(IsValidExpression(R"($A$ = $B$ and ($C$ <> "1" or $D$ >= "2"))"));
  EXPECT_FALSE(IsValidExpression(R"($A$ = "x)"));
  EXPECT_FALSE(IsValidExpression(R"($A$ == "x")"));
  EXPECT_FALSE(IsValidExpression(R"(A = "x")"));
  TExpressionDiagnostic why;
  EXPECT_FALSE(IsValidExpression(R"($A$ = "x" AND $B$ = "y")", &why));
  EXPECT_EQ(why.Position, 10u);
}

TEST(IsIntegerOperand, SignOnlyWithDigitsAfterIt) {
  EXPECT_TRUE(IsIntegerOperand("0"));
  EXPECT_TRUE(IsIntegerOperand("-12"));
  EXPECT_TRUE(IsIntegerOperand("+007"));
  EXPECT_FALSE(IsIntegerOperand(""));
  EXPECT_FALSE(IsIntegerOperand("-"));
  EXPECT_FALSE(IsIntegerOperand("+-1"));
  EXPECT_FALSE(IsIntegerOperand("1 "));
  EXPECT_FALSE(IsIntegerOperand("1e3"));
}

}  // namespace
}  // namespace qov::engine
