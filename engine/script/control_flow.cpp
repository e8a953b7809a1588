// The run's control flow: conditions, block skips and the wizard loop's fetch. The statements'
// own handlers ("If", "While", ...) live with their family in commands/.

#include "engine/script/control_flow.h"

#include <cctype>
#include <string>

#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_services.h"
#include "engine/script/validation.h"
#include "engine/vars/VariableManager.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// ScanBlock for a statement whose block end is not known yet; kept out of line, so that the
// cached look-up is small enough to inline.
[[gnu::noinline]] int ScanBlockUncached(TScriptRun& run, bool stopAtBranches,
                                        std::vector<int>& cache) {
  const int from = run.Pc;
  int depth = 0;
  for (int i = from + 1;; ++i) {
    if (i > run.Count())
      throw EScriptRunError(MissingMatchText(kCmdEnd, run.CommandOf(from), from));
    run.CountScannedStatement();
    if (run.IsDisabled(i)) continue;
    const std::string_view command = run.CommandOf(i);
    if (command == kCmdIf || command == kCmdWizardLoop) {
      ++depth;
    } else if (command == kCmdEnd) {
      if (depth == 0) return cache[from] = i;
      --depth;
    } else if (stopAtBranches && depth == 0 && (command == kCmdElse || command == kCmdElseIf)) {
      return cache[from] = i;
    }
  }
}

// The active "Else", "Else If" or "End" that ends the current branch (stopAtBranches), or the
// block's own "End"; nested "If" and "Wizard Loop" blocks are passed over. Inline: a false
// condition finds where to go on here, most often in the cache.
inline int ScanBlock(TScriptRun& run, bool stopAtBranches) {
  std::vector<int>& cache = run.ScanCache(stopAtBranches ? kScanNextBranch : kScanBlockEnd);
  const int known = cache[run.Pc];
  return known >= 0 ? known : ScanBlockUncached(run, stopAtBranches, cache);
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The condition on two numbers.
bool CompareNumbers(char op, std::int32_t l, std::int32_t r) {
  switch (op) {
    case kOpEquals:
    case kOpContains:
    case kOpContainsIgnoringCase:
    case kOpEqualsIgnoringCase:
      return l == r;
    case kOpGreater:
      return l > r;
    default:
      return false;
  }
}

// CompareConditionValues with the value already read as a number (nothing when it is none).
bool CompareParsedValues(char op, std::string_view left, std::string_view right,
                         std::optional<std::int32_t> r) {
  // The value is most often a literal text: when it is no number, the variable's value need not
  // be parsed.
  const std::optional<std::int32_t> l = r ? ParseScriptInt32(left) : std::nullopt;
  if (l && r) return CompareNumbers(op, *l, *r);
  switch (op) {
    case kOpEquals:
      return left == right;
    case kOpContains:
      return left.find(right) != std::string_view::npos;
    case kOpGreater:
      return left.compare(right) > 0;  // char_traits compare bytes as unsigned
    case kOpContainsIgnoringCase:
      return platform::LatinUpper(left).find(platform::LatinUpper(right)) != std::string::npos;
    case kOpEqualsIgnoringCase:
      return platform::EqualsTextIgnoringCase(left, right);
    default:
      return false;
  }
}

// A condition's parameters as read once per statement; the value is parsed here when it is a
// literal.
struct TPreparedCondition {
  explicit TPreparedCondition(const TStatementView& statement)
      : Variable(statement.Param(1)),
        Name(VariableNameIn(Variable)),
        NameHash(GlobalVariableManager->HashOf(Name)),
        Op(statement.Param(2)),
        Value(statement.Param(3)),
        Negate(IsTrueText(statement.Param(4))) {
    if (Value.Literal()) ValueNumber = ParseScriptInt32(Value.Text());
  }
  std::string_view Variable;
  std::string_view Name;  // of the variable Variable designates
  std::uint32_t NameHash;
  std::string_view Op;
  TParamTemplate Value;
  std::optional<std::int32_t> ValueNumber;
  bool Negate;
};

// The condition on texts as they stand (translated when a language is in force).
bool TestCondition(std::string_view variable, std::string_view op, std::string_view value) {
  if (op.size() == 1 && op[0] == kOpDefined) return ScriptVariableExists(variable);
  // A text without "$" holds no reference: it is its own expansion.
  std::string left = GetScriptVariable(VariableNameIn(variable));
  if (left.find('$') != std::string::npos) left = ExpandVariables(left);
  std::string expandedValue;
  std::string_view right = value;
  if (value.find('$') != std::string_view::npos) right = expandedValue = ExpandVariables(value);
  if (op.size() == 1 && op[0] == kOpVersionGreater) return IsVersionGreater(left, right);
  return CompareConditionValues(op, left, right);
}

}  // namespace

std::string MissingMatchText(std::string_view wanted, std::string_view from, int number) {
  return "No matching \"" + std::string(wanted) + "\" for \"" + std::string(from) +
         "\" (statement " + std::to_string(number) + ")";
}

// Both widths: the magnitude is gathered in 64 bits and checked against the width's range; hex
// may name the full bit pattern ("$FFFFFFFF" is -1 in 32 bits). The result goes out through a
// reference: an optional returned from here made every parse stall on its flag's store.
bool ParseScriptInteger(std::string_view text, int bits, std::int64_t& result) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  const std::uint64_t limit =
      base == 16 ? (bits == 64 ? UINT64_MAX : 0xFFFFFFFFull) : (std::uint64_t{1} << (bits - 1));
  // value * base + digit <= limit, without a division per digit (nor one per call: the bases
  // are constants here).
  const std::uint64_t limitQuotient = base == 16 ? limit >> 4 : limit / 10;
  const std::uint64_t limitRemainder = base == 16 ? limit & 15 : limit % 10;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && IsHexDigit(c)) {
      digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
    } else {
      return false;
    }
    if (value > limitQuotient || (value == limitQuotient && digit > limitRemainder)) return false;
    value = value * base + digit;
  }
  if (base == 16) {
    std::int64_t pattern = bits == 64
                               ? static_cast<std::int64_t>(value)
                               : static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    result =
        negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(pattern)) : pattern;
    return true;
  }
  if (!negative && value == (std::uint64_t{1} << (bits - 1))) return false;
  result = negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
  return true;
}

bool CompareConditionValues(std::string_view op, std::string_view left, std::string_view right) {
  if (op.size() != 1) return false;
  return CompareParsedValues(op[0], left, right, ParseScriptInt32(right));
}

bool IsVersionGreater(std::string_view left, std::string_view right) {
  std::string l(left);
  std::string r(right);
  for (int part = 0; part < 4; ++part) {
    const int a = TakeVersionPart(l);
    const int b = TakeVersionPart(r);
    if (a != b) return a > b;
  }
  return false;
}

bool TestStatementCondition(const TCommandContext& context) {
  if (!SelectedLanguage.empty()) {
    const bool result = TestCondition(LocalizeStatementText(context.Param(1), context.Header(), 1),
                                      context.Param(2),
                                      LocalizeStatementText(context.Param(3), context.Header(), 2));
    return context.Flag(4) ? !result : result;
  }
  const TPreparedCondition& condition = context.Prepared<TPreparedCondition>();
  const std::string_view op = condition.Op;
  bool result;
  if (op.size() != 1) {
    result = false;  // no operator compares
  } else if (op[0] == kOpDefined || op[0] == kOpVersionGreater) {
    result = TestCondition(condition.Variable, op, condition.Value.Text());
  } else if (!condition.Value.Literal()) {
    std::string left = GlobalVariableManager->GetValue(condition.Name, condition.NameHash);
    if (left.find('$') != std::string::npos) left = ExpandVariables(left);
    const std::string right = condition.Value.Expanded();
    result = CompareParsedValues(op[0], left, right, ParseScriptInt32(right));
  } else {
    // The variable's value is compared in place when it is its own expansion (holds no "$"), as
    // the store read it when it was written; so are the plain digits of a number.
    const auto compare = [&](std::string_view left) {
      return CompareParsedValues(op[0], left, condition.Value.Text(), condition.ValueNumber);
    };
    // 1 or 0 for the result, -1 for a value that needs expanding.
    const auto compareInPlace = [&](std::string_view left, const TValueShape& shape) -> int {
      if (condition.ValueNumber && shape.Digits != 0 && shape.Digits <= kPlainInt32Digits) {
        return CompareNumbers(op[0], static_cast<std::int32_t>(shape.Number),
                              *condition.ValueNumber);
      }
      if (shape.HoldsDollar) return -1;
      return compare(left);
    };
    const std::optional<int> compared =
        GlobalVariableManager->ReadStoredValue(condition.Name, condition.NameHash, compareInPlace);
    if (compared && *compared >= 0) {
      result = *compared != 0;
    } else {
      std::string left = GlobalVariableManager->GetValue(condition.Name, condition.NameHash);
      if (left.find('$') != std::string::npos) left = ExpandVariables(left);
      result = compare(left);
    }
  }
  return condition.Negate ? !result : result;
}

void ResolveBlockSkips(TScriptRun& run) {
  if (run.SkipToNextBranch) {
    run.SkipToNextBranch = false;
    const int stop = ScanBlock(run, true);
    const std::string_view command = run.CommandOf(stop);
    if (command == kCmdElse) {
      run.Pc = stop;  // the Else branch runs
    } else if (command == kCmdElseIf) {
      --run.OpenBranches;
      run.ElseIfBySkip = true;
      run.Pc = stop - 1;
    } else {
      run.EndPending = true;
      run.Pc = stop - 1;
    }
  } else if (run.SkipToEnd) {
    run.SkipToEnd = false;
    run.EndPending = true;
    run.Pc = ScanBlock(run, false) - 1;
  }
}

void FetchWizardStatement(TScriptRun& run) {
  auto firstEndAfter = [&run](int from) {
    std::vector<int>& cache = run.ScanCache(kScanWizardEnd);
    if (cache[from] >= 0) return cache[from];
    for (int i = from + 1;; ++i) {
      if (i > run.Count()) {
        throw EScriptRunError(MissingMatchText(kCmdEnd, kCmdWizardLoop, from));
      }
      if (!run.IsDisabled(i) && run.CommandOf(i) == kCmdEnd) return cache[from] = i;
    }
  };
  auto leaveAt = [&run](int end) {
    run.WizardActive = false;
    run.WizardLeaving = true;
    run.Pc = end;
  };

  if (run.WizardDirection == 0) {
    leaveAt(firstEndAfter(run.Pc));
    return;
  }
  for (int i = run.Pc + run.WizardDirection;; i += run.WizardDirection) {
    run.CheckNumber(i);
    if (run.IsDisabled(i)) continue;
    const std::string_view command = run.CommandOf(i);
    if (command == kCmdDisplayDialog) {
      run.Pc = i;
      return;
    }
    if (command == kCmdEnd) {
      leaveAt(i);
      return;
    }
    if (command == kCmdWizardLoop) {
      leaveAt(firstEndAfter(i));
      return;
    }
  }
}

}  // namespace qov::engine
