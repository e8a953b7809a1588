// "If", "Else If", "Else", "End", "While", "Wend", "Repeat", "Until", "Break", "Continue",
// "Wizard Loop", "GoTo Label", "Comment", "Ignore", "Terminate Install" and
// "Terminate with Exit Code".

#include <string>

#include "commands/builtin_commands.h"
#include "engine/script/control_flow.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_services.h"
#include "engine/script/validation.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// ScanLoop for a statement whose partner is not known yet; kept out of line, so that the cached
// look-up is small enough to inline.
[[gnu::noinline]] int ScanLoopUncached(TScriptRun& run, std::string_view target, bool forward,
                                       std::vector<int>& cache) {
  // Statements are numbered 1 to `Count()`. The scan begins next to `from` and never examines
  // `from` itself.
  const int from = run.Pc;
  // The ends still expected of the nested loops entered; a vector, so that deep nesting in a
  // damaged script cannot exhaust the stack.
  std::vector<std::string_view> nested;
  const int step = forward ? 1 : -1;
  // The loop has no end condition; it ends only by returning a match or by throwing at either end
  // of the script.
  for (int i = from + step;; i += step) {
    if (i < 1 || i > run.Count()) {
      throw EScriptRunError(MissingMatchText(target, run.CommandOf(from), from));
    }
    // Each statement visited is counted, including disabled ones.
    run.CountScannedStatement();
    // Disabled statements neither match nor change the nesting.
    if (run.IsDisabled(i)) continue;
    const std::string_view command = run.CommandOf(i);
    // Only a match at nesting depth zero counts. The result is cached under the starting
    // statement, so the next search from there is a lookup.
    if (nested.empty() && command == target) return cache[from] = i;
    // Scanning forward, each loop opener pushes the end it expects; scanning backward, each end
    // pushes its opener. Example: searching forward from a While at 5 for Wend, a Repeat at 6
    // pushes Until, the Until at 8 pops it, and the Wend at 9 is at depth zero, so 9 is returned
    // and cache[5] = 9.
    if (forward) {
      if (command == kCmdWhile) {
        nested.push_back(kCmdWend);
      } else if (command == kCmdRepeat) {
        nested.push_back(kCmdUntil);
      } else if (!nested.empty() && command == nested.back()) {
        nested.pop_back();
      }
    } else {
      if (command == kCmdWend) {
        nested.push_back(kCmdWhile);
      } else if (command == kCmdUntil) {
        nested.push_back(kCmdRepeat);
      } else if (!nested.empty() && command == nested.back()) {
        nested.pop_back();
      }
    }
  }
}

// The loop statement `target` that belongs to the current one, scanning forward (a nested loop
// met on the way is passed over whole) or backward (likewise from its end). Inline: a loop's end
// finds its start here on every pass, most often in the cache.
inline int ScanLoop(TScriptRun& run, std::string_view target, bool forward, int kind) {
  // There is one cache per kind of search, indexed by statement number. A negative entry means
  // that statement has not been scanned yet.
  std::vector<int>& cache = run.ScanCache(kind);
  const int known = cache[run.Pc];
  return known >= 0 ? known : ScanLoopUncached(run, target, forward, cache);
}

// The message names the offending command and its statement number.
[[noreturn]] void RefuseOutsideLoop(const TScriptRun& run) {
  throw EScriptRunError("\"" + std::string(run.CommandOf(run.Pc)) +
                        "\" outside a loop (statement " + std::to_string(run.Pc) + ")");
}

void PopLoop(TScriptRun& run) {
  if (run.LoopStack.empty()) RefuseOutsideLoop(run);
  run.LoopStack.pop_back();
}

void OpenCondition(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  // The branch is counted before its condition is tested, so a failed If also counts as open until
  // its End.
  ++run.OpenBranches;
  // A false condition only sets the flag; the statements are skipped elsewhere.
  if (!TestStatementCondition(context)) run.SkipToNextBranch = true;
}

void DoIf(TCommandContext& context) { OpenCondition(context); }

void DoElseIf(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  // Reaching this Else If by skipping out of a failed branch means its own condition must be
  // tested as a new one.
  if (run.ElseIfBySkip) {
    run.ElseIfBySkip = false;
    OpenCondition(context);
  } else if (run.OpenBranches > 0 && !run.WizardLeaving) {
    // The branch before it was taken.
    run.SkipToEnd = true;
  } else {
    OpenCondition(context);
  }
}

// Reaching Else by running means the branch before it was taken, so everything up to its End is
// skipped.
void DoElse(TCommandContext& context) { context.Flow().SkipToEnd = true; }

void DoEnd(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  // An End that is expected by `EndPending` closes one branch and clears the expectation.
  if (run.EndPending) {
    --run.OpenBranches;
    run.EndPending = false;
  } else if (run.OpenBranches > 0 && !run.WizardLeaving) {
    --run.OpenBranches;
  } else {
    // With no open branch to close, an End only clears `WizardLeaving`.
    run.WizardLeaving = false;
  }
}

void DoWhile(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  // A true condition enters the loop and pushes the entry that Wend, Until, Break and Continue
  // rely on.
  if (TestStatementCondition(context)) {
    run.LoopStack.push_back(kCmdWhile);
  } else {
    // A false condition jumps to the matching Wend, past the body, without pushing a loop entry.
    run.Pc = ScanLoop(run, kCmdWend, true, kScanWendForward);
  }
}

void DoWend(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  // The target is found before popping, so a Wend with no loop open still fails on the search or
  // on the pop.
  const int target = ScanLoop(run, kCmdWhile, false, kScanWhileBackward);
  PopLoop(run);
  // Pc is set one before the While, so the While runs again and re-tests its condition. That While
  // pushes a new entry, which is why the old one was popped just before.
  run.Pc = target - 1;
}

void DoRepeat(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  // Repeat always enters the loop; its condition is tested only at Until.
  run.LoopStack.push_back(kCmdRepeat);
}

void DoUntil(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  // A true condition ends the loop, and execution continues after Until.
  if (TestStatementCondition(context)) {
    PopLoop(run);
    return;
  }
  const int target = ScanLoop(run, kCmdRepeat, false, kScanRepeatBackward);
  PopLoop(run);
  // Pc is set one before the Repeat, so the Repeat runs again and pushes a fresh entry in place of
  // the one just popped.
  run.Pc = target - 1;
}

void DoBreak(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  if (run.LoopStack.empty()) PopLoop(run);  // raises
  // The kind of the innermost loop decides whether the search is for Wend or for Until.
  const bool inWhile = run.LoopStack.back() == kCmdWhile;
  const int target = inWhile ? ScanLoop(run, kCmdWend, true, kScanWendForward)
                             : ScanLoop(run, kCmdUntil, true, kScanUntilForward);
  run.LoopStack.pop_back();
  // Pc lands on the loop's end, so that end does not run and its pop is done here instead.
  run.Pc = target;
}

void DoContinue(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  if (run.LoopStack.empty()) PopLoop(run);  // raises
  const bool inWhile = run.LoopStack.back() == kCmdWhile;
  // Continue jumps to the loop's start without popping, so the loop's entry stays for the next
  // pass.
  run.Pc = inWhile ? ScanLoop(run, kCmdWhile, false, kScanWhileBackward)
                   : ScanLoop(run, kCmdRepeat, false, kScanRepeatBackward);
}

void DoWizardLoop(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  run.WizardActive = true;
  // Direction 1 is the forward step, the same one a Next result from a dialog gives.
  run.WizardDirection = 1;
}

void DoGoToLabel(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  // `LabelList` holds flat pairs of a label name and its statement number as text, and the search
  // steps over them two at a time.
  const std::string name = platform::LatinUpper(context.Param(1));
  for (std::size_t i = 0; i + 1 < run.LabelList.size(); i += 2) {
    if (platform::EqualsTextIgnoringCase(run.LabelList[i], name)) {
      run.Pc = std::stoi(run.LabelList[i + 1]);
      // Any block state from the statement the jump leaves is dropped.
      run.ClearBlockState();
      return;
    }
  }
  // A label that is not found at run time is an error, even though `CheckGoToLabel` tests labels
  // ahead of time.
  throw EScriptRunError("Label \"" + name + "\" not found");
}

// Used for Label, Comment and Ignore. A label's position is read from `LabelList`, not by running
// the Label statement.
void DoNothing(TCommandContext&) {}

void DoTerminateInstall(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  run.EndRequested = true;
}

void DoTerminateWithExitCode(TCommandContext& context) {
  // An exit code that does not parse as a 32-bit integer becomes 0.
  ProcessExitCode = ParseScriptInt32(context.Expanded(1)).value_or(0);
  context.Flow().EndRequested = true;
}

}  // namespace

namespace {

bool CheckCondition(TCheckContext& context) {
  const std::string_view variable = context.Param(1);
  if (variable.empty()) return context.Fail(std::string(kMsgVariableRequired));
  // The "defined" operator tests only the variable itself, so the check passes without looking at
  // the value.
  if (context.Param(2) == std::string_view(&kOpDefined, 1)) return true;
  const std::string_view value = context.Param(3);
  if (!context.IsDefinedReference(value, true)) {
    return context.Fail(std::string(kMsgVariableNotDefined) + std::string(value));
  }
  if (!context.IsDefinedReference(variable, false)) {
    return context.Fail(std::string(kMsgVariableNotDefined) + std::string(variable));
  }
  return true;
}

bool CheckGoToLabel(TCheckContext& context) {
  const std::string_view name = context.Param(1);
  if (!context.HasLabel(name)) {
    return context.Fail(std::string(kMsgLabelUndefined) + std::string(name));
  }
  return true;
}

// Every control-flow command shares these traits.
constexpr unsigned kFlow = kCommandControlFlow | kCommandKeepsEngineCache | kCommandStoreOnly;
// Each code is one character followed by a terminating NUL, so `kOpCodes[i]` can be used as a C
// string.
constexpr char kOpCodes[][2] = {{kOpEquals, 0},
                                {kOpContains, 0},
                                {kOpGreater, 0},
                                {kOpContainsIgnoringCase, 0},
                                {kOpEqualsIgnoringCase, 0},
                                {kOpDefined, 0},
                                {kOpVersionGreater, 0}};
// Each description is paired with the operator code at the same index in `kOpCodes`.
constexpr TParamValue kOperators[] = {
    {kOpCodes[0], "equals the value (as numbers when both are, else as texts)"},
    {kOpCodes[1], "contains the value"},
    {kOpCodes[2], "is greater than the value"},
    {kOpCodes[3], "contains the value, case ignored"},
    {kOpCodes[4], "equals the value, case ignored"},
    {kOpCodes[5], "the variable is defined (the value is not read)"},
    {kOpCodes[6], "is a higher dotted version than the value"},
};
// These parameters are shared by If, Else If, While and Until. Their order fixes the numbers the
// handlers read: variable 1, operator 2, value 3, negate 4.
const std::initializer_list<TParamSpec> kConditionParams = {
    {"variable", kParamReads, kParamChecked},
    {"operator", kParamNumber, kParamDefault, kOperators},
    {"value", kParamText, kParamChecked},
    {"negate", kParamFlag},
};

// Only If, Else If, While and Until test conditions, so only they get `CheckCondition`.
const TCommandSpec kControlFlowCommands[] = {
    {.Name = kCmdIf,
     .Params = kConditionParams,
     .Run = DoIf,
     .Traits = kFlow,
     .Check = CheckCondition},
    {.Name = kCmdElseIf,
     .Params = kConditionParams,
     .Run = DoElseIf,
     .Traits = kFlow,
     .Check = CheckCondition},
    {.Name = kCmdElse, .Run = DoElse, .Traits = kFlow},
    {.Name = kCmdEnd, .Run = DoEnd, .Traits = kFlow},
    {.Name = kCmdWhile,
     .Params = kConditionParams,
     .Run = DoWhile,
     .Traits = kFlow,
     .Check = CheckCondition},
    {.Name = kCmdWend, .Run = DoWend, .Traits = kFlow},
    {.Name = kCmdRepeat, .Run = DoRepeat, .Traits = kFlow},
    {.Name = kCmdUntil,
     .Params = kConditionParams,
     .Run = DoUntil,
     .Traits = kFlow,
     .Check = CheckCondition},
    {.Name = kCmdBreak, .Run = DoBreak, .Traits = kFlow},
    {.Name = kCmdContinue, .Run = DoContinue, .Traits = kFlow},
    {.Name = kCmdWizardLoop, .Run = DoWizardLoop, .Traits = kFlow},
    {.Name = kCmdLabel, .Params = {{"label", kParamLabel}}, .Run = DoNothing, .Traits = kFlow},
    {.Name = kCmdGoToLabel,
     .Params = {{"label", kParamLabel}},
     .Run = DoGoToLabel,
     .Traits = kFlow,
     .Check = CheckGoToLabel},
    {.Name = kCmdComment, .Params = {{"text"}}, .Run = DoNothing, .Traits = kFlow},
    {.Name = kCmdIgnore, .Run = DoNothing, .Traits = kFlow},
    {.Name = kCmdTerminateInstall, .Run = DoTerminateInstall, .Traits = kFlow},
    {.Name = kCmdTerminateWithExitCode,
     .Params = {{"exit code", kParamNumber}},
     .Run = DoTerminateWithExitCode,
     .Traits = kFlow},
};

}  // namespace

// Returns a span over the static table, which stays valid for the whole program.
std::span<const TCommandSpec> ControlFlowCommands() { return kControlFlowCommands; }

}  // namespace qov::engine
