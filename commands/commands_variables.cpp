// "Set Variable", "Mathematics" and "Evaluate Expression".

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "commands/builtin_commands.h"
#include "engine/messages/engine_messages.h"
#include "engine/script/component_store.h"
#include "engine/script/control_flow.h"
#include "engine/script/engine_globals.h"
#include "engine/script/install_queries.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/progress_report.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/validation.h"
#include "engine/vars/VariableManager.h"
#include "engine/vars/expression.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

constexpr std::string_view kSetVariableOrigin = "Set Variable Action";
// The origin of the cancel flag that a script's ABORT sets.
constexpr std::string_view kAbortOrigin = "Set Variable Tricke";

// The names whose statements do more than store: they show progress or look for log files.
bool SetsMoreThanAVariable(const TStatementView& statement) {
  const std::string_view name = VariableNameIn(SplitPersistMarker(statement.Param(1)).Name);
  return platform::AsciiEqualsIgnoringCase(name, "PROGRESS") ||
         platform::AsciiEqualsIgnoringCase(name, "PROGRESSTEXT") ||
         platform::AsciiEqualsIgnoringCase(name, "NATIVE_LOGGING");
}

// What a "Set Variable" statement's parameters say, read once per statement.
struct TPreparedSetVariable {
  explicit TPreparedSetVariable(const TStatementView& statement) : Value(statement.Param(2)) {
    const TPersistTarget target = SplitPersistMarker(statement.Param(1));
    Persist = target.Persist;
    // A part of the statement's parameter, which outlives the run.
    const std::string_view name = VariableNameIn(target.Name);
    Name = TResultName(name);
    NativeLogging = platform::AsciiEqualsIgnoringCase(name, "NATIVE_LOGGING");
    Abort = platform::AsciiEqualsIgnoringCase(name, "ABORT");
    Timeout = platform::AsciiEqualsIgnoringCase(name, "TAVO_TIMEOUT");
    Progress = platform::AsciiEqualsIgnoringCase(name, "PROGRESS");
    ProgressText = platform::AsciiEqualsIgnoringCase(name, "PROGRESSTEXT");
    CopiesAVariable =
        Value.Reference() && !NativeLogging && !Abort && !Timeout && !Progress && !ProgressText;
  }
  TParamTemplate Value;
  TResultName Name;
  bool Persist = false;
  bool NativeLogging = false;
  bool Abort = false;
  bool Timeout = false;
  bool Progress = false;
  bool ProgressText = false;
  // The value is one reference "$NAME$" and the name asks for nothing beyond the store: the
  // value may go from variable to variable in place.
  bool CopiesAVariable = false;
};

void DoSetVariable(TCommandContext& context) {
  const TPreparedSetVariable& statement = context.Prepared<TPreparedSetVariable>();
  if (statement.CopiesAVariable && SelectedLanguage.empty() &&
      CopyIntoResultVariable(statement.Name, statement.Value.Name(), statement.Value.Hash())) {
    if (statement.Persist) AddPersistentName(statement.Name.Name);
    return;
  }
  std::string value =
      SelectedLanguage.empty() ? statement.Value.Expanded() : context.Localized(2, 1);
  const bool persist = statement.Persist;
  const std::string_view name = statement.Name.Name;

  // A variable not defined yet reads '' here as it would once created empty.
  if (statement.NativeLogging && value != GetScriptVariable(name) && !value.empty() &&
      !platform::AsciiEqualsIgnoringCase(value, kFalseText) && !NativeLogExists(value, true)) {
    // A base whose four log files cannot be found or made would lose the undo entries.
    value.clear();
  }

  SetResultVariable(statement.Name, value, kSetVariableOrigin);
  if (persist) AddPersistentName(name);
  // The cancel flag follows ABORT even when a preset kept ABORT itself; the run then ends as a
  // user's cancel ends it.
  if (statement.Abort) {
    SetScriptVariableChecked("TAVO_IsCancelled", value, kAbortOrigin);
    UserCancelled = IsTrueText(value);
  }
  if (statement.Timeout) {
    DownloadTimeoutSeconds = ParseScriptInt32(value).value_or(kDefaultDownloadTimeoutSeconds);
  }
  const bool progressSet = statement.Progress;
  if (progressSet || statement.ProgressText) {
    // The position must be a number; a text ends the statement as an error.
    const std::string progress = progressSet ? value : GetScriptVariable("PROGRESS");
    const std::optional<std::int32_t> position = ParseScriptInt32(progress);
    if (!position) throw EScriptRunError(NotAnIntegerText(progress));
    // The page shown now follows the script's own progress.
    WorkerBusy = true;
    try {
      RefreshProgress(GetScriptVariable("PROGRESSTEXT"), false, *position, 100, 0);
    } catch (...) {
      WorkerBusy = false;
      throw;
    }
    WorkerBusy = false;
  }
}

// The three cells of the "Mathematics" random numbers live for the process.
std::int32_t RandomMultiplier = 0;
std::int32_t RandomIncrement = 0;
std::int32_t RandomState = 0;

std::int64_t RequireInt64(std::string_view text) {
  const std::optional<std::int64_t> value = ParseScriptInt64(text);
  if (!value) throw EScriptRunError(NotAnIntegerText(text));
  return *value;
}

std::int32_t Wrap32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// An operand of "Mathematics": a literal number is read once per statement.
struct TOperand {
  explicit TOperand(std::string_view text) : Template(text) {
    if (Template.Literal()) Literal = ParseScriptInt64(text);
  }
  // Throws for a text that is no number.
  std::int64_t Number() const {
    if (Template.Reference()) {
      // Read in place; a value that holds a "$" takes the long road, which also gives the error.
      // Plain digits the store read already when they were written.
      static_assert(TValueShape::kMaxDigits == kPlainInt64Digits);
      std::int64_t number = 0;
      const std::optional<bool> read = GlobalVariableManager->ReadStoredValue(
          Template.Name(), Template.Hash(),
          [&number](std::string_view value, const TValueShape& shape) {
            if (shape.Digits != 0) {
              number = shape.Number;
              return true;
            }
            if (shape.HoldsDollar) return false;
            const std::optional<std::int64_t> parsed = ParseScriptInt64(value);
            if (parsed) number = *parsed;
            return parsed.has_value();
          });
      if (read && *read) return number;
    }
    if (!Template.Literal()) return RequireInt64(Template.Expanded());
    if (!Literal) throw EScriptRunError(NotAnIntegerText(Template.Text()));
    return *Literal;
  }
  TParamTemplate Template;
  std::optional<std::int64_t> Literal;
};

// What a "Mathematics" statement's parameters say, read once per statement.
struct TPreparedMathematics {
  explicit TPreparedMathematics(const TStatementView& statement)
      : First(statement.Param(1)), Second(statement.Param(2)), Target(statement.Param(4)) {
    if (const std::optional<std::int64_t> parsed = ParseScriptInt64(statement.Param(3))) {
      Code = Wrap32(*parsed);
    }
  }
  TOperand First;
  TOperand Second;
  TResultName Target;
  std::optional<std::int32_t> Code;
};

// The result text of an operation: a number is written out in place, without a string.
class TMathResult {
 public:
  TMathResult() = default;
  TMathResult(const TMathResult&) = delete;
  TMathResult& operator=(const TMathResult&) = delete;

  void SetNumber(std::int64_t number) {
    const std::to_chars_result written = std::to_chars(digits_, digits_ + sizeof digits_, number);
    view_ = std::string_view(digits_, static_cast<std::size_t>(written.ptr - digits_));
    // The store's reading of the digits written, without reading them (ShapeOf).
    shape_ = TValueShape{};
    if (number >= 0 && view_.size() <= TValueShape::kMaxDigits) {
      shape_.Number = number;
      shape_.Digits = static_cast<std::uint8_t>(view_.size());
    }
  }
  void SetText(std::string text) {
    text_ = std::move(text);
    view_ = text_;
    shape_ = ShapeOf(view_);
  }
  void Clear() {
    view_ = {};
    shape_ = TValueShape{};
  }
  std::string_view View() const { return view_; }
  // ShapeOf(View()).
  const TValueShape& Shape() const { return shape_; }

 private:
  char digits_[20];  // "-9223372036854775808"
  std::string text_;
  std::string_view view_;
  TValueShape shape_;
};

// Writes the result text of an operation; false for a code that names none. Throws for a number
// that does not convert, a division by zero and an empty text for code 11.
bool Calculate(std::int32_t code, const TPreparedMathematics& statement, TMathResult& out) {
  std::int64_t a = 0;
  std::int64_t b = 0;
  if (code != 11) a = statement.First.Number();
  if (code < 10 || code == 13) b = statement.Second.Number();
  const auto wrapped = [](std::uint64_t value) { return static_cast<std::int64_t>(value); };
  const std::uint64_t ua = static_cast<std::uint64_t>(a);
  const std::uint64_t ub = static_cast<std::uint64_t>(b);
  std::int64_t result = 0;
  switch (code) {
    case 0:
      result = wrapped(ua + ub);
      break;
    case 1:
      result = wrapped(ua - ub);
      break;
    case 2:
      result = wrapped(ua * ub);
      break;
    case 3:
    case 4:
      if (b == 0) throw EScriptRunError("Division by zero");
      if (a == INT64_MIN && b == -1) throw EScriptRunError("Integer overflow");
      result = code == 3 ? a / b : a % b;
      break;
    case 5:
      result = a & b;
      break;
    case 6:
      result = a | b;
      break;
    case 7:
      result = a ^ b;
      break;
    case 8:
    case 9: {
      const unsigned count = static_cast<unsigned>(ub & 0xFF);
      if (count >= 64) {
        result = 0;
      } else {
        result = wrapped(code == 8 ? ua << count : ua >> count);
      }
      break;
    }
    case 10:
      result = ~a;
      break;
    case 11: {
      const std::string ansi = platform::Utf8ToAnsi(statement.First.Template.Expanded());
      if (ansi.empty()) throw EScriptRunError("Empty text");
      result = static_cast<unsigned char>(ansi[0]);
      break;
    }
    case 12:
      out.SetText(platform::AnsiToUtf8(std::string(1, static_cast<char>(ua & 0xFF))));
      return true;
    case 13:
      RandomMultiplier = Wrap32(a);
      RandomIncrement = Wrap32(b);
      result = wrapped(ua + ub);
      break;
    case 14:
      RandomState = Wrap32(a);
      result = RandomState;
      break;
    case 15: {
      const std::int32_t x =
          Wrap32(static_cast<std::int64_t>(RandomMultiplier) * RandomState + RandomIncrement);
      RandomState = x % 32767;
      if (a == 0) throw EScriptRunError("Division by zero");
      result = a == -1 ? 0 : x % a;
      break;
    }
    default:
      return false;
  }
  out.SetNumber(result);
  return true;
}

// The result text of the statement's operation, kept in `out`; '' for an error or a code that
// names none.
std::string_view MathematicsResult(const TPreparedMathematics& statement, TMathResult& out) {
  out.Clear();
  const std::optional<std::int32_t> code = statement.Code;
  if (!code) return {};
  try {
    if (!Calculate(*code, statement, out)) out.Clear();
  } catch (const std::exception&) {
    out.Clear();
  }
  return out.View();
}

void DoMathematics(TCommandContext& context) {
  const TPreparedMathematics& statement = context.Prepared<TPreparedMathematics>();
  const std::string_view target = statement.Target.Name;
  const std::optional<std::int32_t> code = statement.Code;
  // The target is created before the operands are read (they may name it). When it exists
  // already, computing first and replacing its value is the same in one store operation less;
  // when not, the result is computed again after the creation. Codes 13 to 15 move the random
  // numbers, so they are computed once, the long way.
  const bool repeatable = !code || *code < 13 || *code > 15;
  TMathResult result;
  if (repeatable && !target.empty() &&
      ReplaceResultVariable(statement.Target, MathematicsResult(statement, result),
                            result.Shape())) {
    return;
  }
  const std::string& origin = context.Origin();
  CreateResultVariable(target, origin);
  SetScriptVariableChecked(target, MathematicsResult(statement, result), origin);
}

void DoEvaluateExpression(TCommandContext& context) {
  RunEvaluateExpression(context.Param(1), context.Param(2), context.Command());
}

// Codes 13 and 14 seed the random numbers: their result is optional.
bool CheckMathematics(TCheckContext& context) {
  const std::string_view code = context.Param(3);
  if (code == "13" || code == "14" || !context.Param(4).empty()) return true;
  return context.Fail(std::string(kMsgVariableRequired));
}

bool CheckEvaluateExpression(TCheckContext& context) {
  if (!IsValidExpression(context.Param(1))) return context.Fail(std::string(kMsgExpressionSyntax));
  return true;
}

constexpr unsigned kKeep = kCommandKeepsEngineCache | kCommandStoreOnly;

// In the order of Calculate; the numbers are 64-bit, the random ones 32-bit.
constexpr TParamValue kMathematicsOperations[] = {
    {"0", "first + second"},
    {"1", "first - second"},
    {"2", "first * second"},
    {"3", "first / second, whole"},
    {"4", "the remainder of first / second"},
    {"5", "first AND second, bit by bit"},
    {"6", "first OR second, bit by bit"},
    {"7", "first XOR second, bit by bit"},
    {"8", "first shifted left by second bits"},
    {"9", "first shifted right by second bits"},
    {"10", "NOT first, bit by bit"},
    {"11", "the character code of the first character of the first (a text)"},
    {"12", "the character whose code is first"},
    {"13", "seed the random numbers: first the multiplier, second the increment"},
    {"14", "seed the random numbers: first the state"},
    {"15", "the next random number, modulo first"},
};

const TCommandSpec kVariableCommands[] = {
    {.Name = "Set Variable",
     .Params = {{"variable", kParamDefines, kParamDollarForm | kParamPersistMarker}, {"value"}},
     .Run = DoSetVariable,
     .Traits = kKeep,
     .BeyondStore = SetsMoreThanAVariable},
    {.Name = "Mathematics",
     .Params = {{"first number"},
                {"second number"},
                {"operation", kParamNumber, kParamDefault, kMathematicsOperations},
                {"result", kParamOptionalResult}},
     .Run = DoMathematics,
     .Traits = kKeep,
     .Check = CheckMathematics},
    {.Name = "Evaluate Expression",
     .Params = {{"expression"}, {"result", kParamDefines}},
     .Run = DoEvaluateExpression,
     .Traits = kKeep,
     .Check = CheckEvaluateExpression},
};

}  // namespace

std::span<const TCommandSpec> VariableCommands() { return kVariableCommands; }

}  // namespace qov::engine
