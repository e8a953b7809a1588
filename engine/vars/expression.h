#pragma once
// Conditions of the "Evaluate Expression" statement, after their variable references were
// replaced by quoted values:
//
//   expression := term { ("and" | "or") term }     same rank, applied left to right
//   term       := "(" expression ")" | comparison
//   comparison := quoted operator quoted          operators = <> <= < >= >
//
// A quoted operand is a double quote, any characters, a closing double quote; two double quotes
// in a row inside it stand for one. Spaces are the only blanks. Two operands that are both
// integers compare as numbers, any others byte by byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace qov::engine {

enum class TConditionValue : int { Error = -1, False = 0, True = 1 };

inline constexpr std::string_view kExpressionTrue = "TRUE";
inline constexpr std::string_view kExpressionFalse = "FALSE";
inline constexpr std::string_view kExpressionError = "ERROR";

// Parentheses nested deeper than this make the condition an error rather than exhaust the stack.
inline constexpr std::size_t kMaxExpressionNesting = 256;

// Why a condition is malformed: the 0-based offset into the caller's text where the parse gave
// up (the text's length when it ended too early) and a sentence for the user.
struct TExpressionDiagnostic {
  std::size_t Position = 0;
  std::string Message;
};

// Never raises. With a diagnostic given, an error fills it.
TConditionValue EvaluateCondition(std::string_view Expression,
                                  TExpressionDiagnostic* Diagnostic = nullptr);

// "TRUE", "FALSE" or "ERROR".
std::string_view EvaluateExpression(std::string_view Expression);

// Whether a condition as written in the script (references still between dollar signs) is well
// formed: each "$" becomes a double quote, so a reference reads as a quoted operand.
bool IsValidExpression(std::string_view Expression, TExpressionDiagnostic* Diagnostic = nullptr);

// Both texts integers: compared as numbers of any size ("007" equals "7", "-0" equals "+0").
// Otherwise compared as bytes, unsigned. Returns <0, 0 or >0.
int CompareOperands(std::string_view Left, std::string_view Right);

// At least one character, all digits, but the first may be "+" or "-" when more follow.
bool IsIntegerOperand(std::string_view Text);

}  // namespace qov::engine
