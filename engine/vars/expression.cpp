/*
 * Evaluates a setup condition: comparisons of double-quoted operands, joined by "and" or "or" and
 * grouped by parentheses. ConditionParser reads the text in one pass through Expression, Term,
 * Comparison and Operand, all sharing one read position, and recurses on each "(". Comparisons go
 * through CompareOperands, which compares by value when both operands are integers and byte by
 * byte otherwise. EvaluateExpression and IsValidExpression are thin layers over EvaluateCondition.
 */
#include "engine/vars/expression.h"

#include <algorithm>

namespace qov::engine {
namespace {

constexpr char kQuote = '"';

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The parse reads the caller's text as if it were wrapped in one pair of parentheses, so the
// outermost level is an ordinary term. Offsets below count in that wrapped text.
class ConditionParser {
 public:
  ConditionParser(std::string_view expression, TExpressionDiagnostic* diagnostic)
      : text_(expression), diagnostic_(diagnostic) {}

  TConditionValue Run() {
    TConditionValue value = Expression();
    if (value == TConditionValue::Error) return value;
    if (pos_ < Size()) {
      // Only a ")" stops the outermost level early: the one that closed it has no opening one.
      --pos_;
      return Fail("a closing parenthesis has no opening one");
    }
    return value;
  }

 private:
  // The wrapped text is "(" + text_ + ")"; At(i) reads it without building it.
  std::size_t Size() const { return text_.size() + 2; }
  char At(std::size_t i) const {
    if (i == 0) return '(';
    if (i == text_.size() + 1) return ')';
    return text_[i - 1];
  }
  bool AtEnd() const { return pos_ >= Size(); }

  void SkipSpaces() {
    while (!AtEnd() && At(pos_) == ' ') ++pos_;
  }

  // Only the first failure is recorded, because the callers above it return Error at once. For the
  // wrapped text "(x)" with pos_ at 1, the caller's offset is 0.
  TConditionValue Fail(std::string_view why) {
    if (diagnostic_ != nullptr && !failed_) {
      // Offsets in the caller's text: the leading "(" is ours, the trailing ")" is its end.
      diagnostic_->Position = std::min(pos_ == 0 ? 0 : pos_ - 1, text_.size());
      diagnostic_->Message.assign(why);
    }
    failed_ = true;
    return TConditionValue::Error;
  }

  // The run of characters up to the next space or double quote; a view of the caller's text
  // unless it reaches our closing ")".
  std::string_view Word() {
    const std::size_t start = pos_;
    while (!AtEnd() && At(pos_) != ' ' && At(pos_) != kQuote) ++pos_;
    // A word that ends at or before our closing ")" lies within the caller's text; start is at
    // least 1 here, because Word always follows a Term.
    if (pos_ <= text_.size() + 1) return text_.substr(start - 1, pos_ - start);
    // The word ran into our closing ")", which has no place in the caller's text, so it is copied
    // with the ")" appended.
    wordScratch_.assign(text_.substr(start - 1));
    wordScratch_.push_back(')');
    return wordScratch_;
  }

  // Joining words have no precedence and are applied left to right: "a" or "b" and "c" reads as
  // ("a" or "b") and "c".
  TConditionValue Expression() {
    TConditionValue value = Term();
    if (value == TConditionValue::Error) return value;
    for (;;) {
      SkipSpaces();
      if (AtEnd() || At(pos_) == ')') return value;
      const std::size_t wordAt = pos_;
      const std::string_view word = Word();
      // Both sides are always evaluated, so an error in the right term fails the whole condition
      // even when the left one already decides it.
      const TConditionValue term = Term();
      if (term == TConditionValue::Error) return term;
      const bool isTrue = value == TConditionValue::True;
      const bool termTrue = term == TConditionValue::True;
      if (word == "and") {
        value = isTrue && termTrue ? TConditionValue::True : TConditionValue::False;
      } else if (word == "or") {
        value = isTrue || termTrue ? TConditionValue::True : TConditionValue::False;
      } else {
        pos_ = wordAt;
        return Fail(word.empty()
                        ? std::string("\"and\" or \"or\" expected between two conditions")
                        : "\"" + std::string(word) +
                              "\" is not a joining word (\"and\" or \"or\", in lower case)");
      }
    }
  }

  TConditionValue Term() {
    SkipSpaces();
    if (AtEnd()) return Fail("a condition is missing");
    const char c = At(pos_);
    if (c == '(') {
      // Bounds the recursion that each "(" starts.
      if (depth_ >= kMaxExpressionNesting) return Fail("parentheses are nested too deeply");
      ++pos_;
      ++depth_;
      const TConditionValue value = Expression();
      --depth_;
      if (value == TConditionValue::Error) return value;
      SkipSpaces();
      if (AtEnd() || At(pos_) != ')') return Fail("a closing parenthesis is missing");
      ++pos_;
      return value;
    }
    if (c == kQuote) return Comparison();
    if (c == ')') return Fail("a condition is missing");
    return Fail("a quoted operand or \"(\" expected");
  }

  // Reads a quoted operand; the opening quote is at pos_. The result views `scratch` only when
  // the operand holds doubled quotes, else the text itself.
  bool Operand(std::string& scratch, std::string_view& operand) {
    const std::size_t opening = pos_;
    ++pos_;
    const std::size_t start = pos_;
    bool copied = false;
    while (!AtEnd()) {
      const char c = At(pos_);
      if (c != kQuote) {
        if (copied) scratch.push_back(c);
        ++pos_;
        continue;
      }
      // A doubled quote stands for one quote inside the operand. The copy into scratch starts only
      // at the first one, so operands without doubled quotes stay views of the text.
      if (pos_ + 1 < Size() && At(pos_ + 1) == kQuote) {
        if (!copied) {
          scratch.assign(text_.substr(start - 1, pos_ - start));
          copied = true;
        }
        scratch.push_back(kQuote);
        pos_ += 2;
        continue;
      }
      operand = copied ? std::string_view(scratch) : text_.substr(start - 1, pos_ - start);
      ++pos_;
      return true;
    }
    // An unclosed quote runs to the end, because our closing ")" is never a quote. Going back to
    // the opening quote makes the diagnostic point at it.
    pos_ = opening;
    return false;
  }

  TConditionValue Comparison() {
    std::string_view left;
    std::string_view right;
    if (!Operand(leftScratch_, left)) return Fail("this double quote is not closed");
    SkipSpaces();
    const std::size_t operatorAt = pos_;
    // Word stops at a quote, so "a"="b" with no spaces still yields the operator "=".
    const std::string_view op = Word();
    SkipSpaces();
    if (AtEnd() || At(pos_) != kQuote) return Fail("the right operand of a comparison is missing");
    if (!Operand(rightScratch_, right)) return Fail("this double quote is not closed");
    SkipSpaces();

    const int order = CompareOperands(left, right);
    bool result;
    if (op == "=") {
      result = order == 0;
    } else if (op == "<>") {
      result = order != 0;
    } else if (op == "<=") {
      result = order <= 0;
    } else if (op == "<") {
      result = order < 0;
    } else if (op == ">=") {
      result = order >= 0;
    } else if (op == ">") {
      result = order > 0;
    } else {
      // The diagnostic points at the operator, not at the right operand that was already read.
      pos_ = operatorAt;
      return Fail(op.empty() ? std::string("a comparison operator is missing")
                             : "\"" + std::string(op) +
                                   "\" is not a comparison operator (=, <>, <, <=, >, >=)");
    }
    return result ? TConditionValue::True : TConditionValue::False;
  }

  std::string_view text_;
  TExpressionDiagnostic* diagnostic_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool failed_ = false;
  std::string wordScratch_;
  std::string leftScratch_;
  std::string rightScratch_;
};

// Compares two integer operands of any length by value.
int CompareIntegers(std::string_view a, std::string_view b) {
  const auto split = [](std::string_view& digits) {
    bool negative = false;
    // Callers pass only operands that passed IsIntegerOperand, so front() always has a character
    // to read.
    if (digits.front() == '+' || digits.front() == '-') {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    // Stripping the leading zeros lets the length stand for the magnitude: "007" and "7" both
    // become "7". All zeros become empty.
    const std::size_t first = digits.find_first_not_of('0');
    digits = first == std::string_view::npos ? std::string_view() : digits.substr(first);
    return negative && !digits.empty();  // "-0" is zero
  };
  const bool negativeA = split(a);
  const bool negativeB = split(b);
  if (negativeA != negativeB) return negativeA ? -1 : 1;
  int magnitude = 0;
  // With the signs equal, the longer digit string is the larger magnitude. Equal lengths compare
  // lexically, which matches numeric order for digits. For "-12" against "-3", the magnitude
  // comparison gives 1 and the negation gives -1.
  if (a.size() != b.size()) {
    magnitude = a.size() < b.size() ? -1 : 1;
  } else {
    const int c = a.compare(b);
    magnitude = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return negativeA ? -magnitude : magnitude;
}

}  // namespace

// Allows an optional sign and digits only, so " 5" and "5.0" are not integers and are compared as
// text.
bool IsIntegerOperand(std::string_view Text) {
  if (Text.empty()) return false;
  std::size_t i = 0;
  if (Text[0] == '+' || Text[0] == '-') {
    if (Text.size() == 1) return false;
    i = 1;
  }
  for (; i < Text.size(); ++i) {
    if (!IsDigit(Text[i])) return false;
  }
  return true;
}

int CompareOperands(std::string_view Left, std::string_view Right) {
  // Numeric order applies only when both sides are integers: "10" against "9" gives 1, while "10"
  // against "9a" compares bytes and gives -1.
  if (IsIntegerOperand(Left) && IsIntegerOperand(Right)) return CompareIntegers(Left, Right);
  // string_view compares through memcmp: unsigned bytes, the shorter of a prefix pair first.
  const int c = Left.compare(Right);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TConditionValue EvaluateCondition(std::string_view Expression, TExpressionDiagnostic* Diagnostic) {
  return ConditionParser(Expression, Diagnostic).Run();
}

// An error is mapped to its own result string, separate from the true and false strings.
std::string_view EvaluateExpression(std::string_view Expression) {
  switch (EvaluateCondition(Expression)) {
    case TConditionValue::True:
      return kExpressionTrue;
    case TConditionValue::False:
      return kExpressionFalse;
    case TConditionValue::Error:
      break;
  }
  return kExpressionError;
}

bool IsValidExpression(std::string_view Expression, TExpressionDiagnostic* Diagnostic) {
  std::string quoted(Expression);
  // Each "$" becomes a quote, one character for one, so an unexpanded "$NAME$" reads as a quoted
  // operand and diagnostic positions still match the caller's text. Only the syntax counts here,
  // because the operands' values are not the real ones.
  std::replace(quoted.begin(), quoted.end(), '$', kQuote);
  return EvaluateCondition(quoted, Diagnostic) != TConditionValue::Error;
}

}  // namespace qov::engine
