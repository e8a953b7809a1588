// Evaluates arbitrary text as a condition, as written in a script and as evaluated. Any text
// gives TRUE, FALSE or ERROR; an error names a position inside the text. A crash, a hang or an
// exception is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/vars/expression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qov::engine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  TExpressionDiagnostic why;
  const TConditionValue value = EvaluateCondition(text, &why);
  if (value == TConditionValue::Error) {
    if (why.Message.empty() || why.Position > text.size()) std::abort();
  }
  const std::string_view word = EvaluateExpression(text);
  const std::string_view expected = value == TConditionValue::True    ? kExpressionTrue
                                    : value == TConditionValue::False ? kExpressionFalse
                                                                      : kExpressionError;
  if (word != expected) std::abort();

  TExpressionDiagnostic scriptWhy;
  if (!IsValidExpression(text, &scriptWhy) && scriptWhy.Position > text.size()) std::abort();
  return 0;
}
