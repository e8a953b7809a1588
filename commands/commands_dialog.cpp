// "Display Dialog" and "Hide Dialog": show one wizard page through the UI port and write the
// user's choice into a script variable; take the page shown now off the screen. Inside a
// "Wizard Loop" every page is modal and its result moves the loop.

#include "commands/commands_dialog.h"

#include <string>

#include "commands/builtin_commands.h"
#include "engine/script/command_spec.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/validation.h"
#include "engine/ui/ui_port.h"
#include "platform/text/text.h"

namespace qov::engine {

std::string_view DialogResultWord(TDialogOutcome outcome, std::string_view customResult,
                                  std::string& scratch) {
  switch (outcome) {
    case TDialogOutcome::Modeless:
      return "NOTMODAL";
    case TDialogOutcome::Cancel:
      return "CANCEL";
    case TDialogOutcome::Next:
      return "NEXT";
    case TDialogOutcome::Back:
      return "BACK";
    case TDialogOutcome::Custom:
      scratch = platform::AsciiUpper(customResult);
      return scratch;
  }
  return "NEXT";
}

int WizardStepFor(TDialogOutcome outcome, int currentStep) {
  switch (outcome) {
    case TDialogOutcome::Cancel:
      return 0;
    case TDialogOutcome::Next:
      return 1;
    case TDialogOutcome::Back:
      return -1;
    default:
      return currentStep;
  }
}

namespace {

constexpr std::string_view kWindowHandleVariable = "WINDOWHANDLE";
constexpr std::string_view kCmdHideDialog = "Hide Dialog";
constexpr std::string_view kCancelledVariable = "TAVO_IsCancelled";
constexpr std::string_view kShowDesignOrigin = "ShowDesign";

// The pages between statements: the one whose handlers come off before the next page is
// prepared, and the last page prepared.
struct TDialogCommandState {
  std::string KeyToDetach;
  std::string LastKey;
};

bool SkippedByCondition(const TCommandContext& context) {
  const std::string_view condition = context.Param(4);
  if (condition.empty()) return false;
  const bool expected = IsTrueText(context.Param(6));
  return IsTrueText(GetScriptVariable(VariableNameOf(condition))) == expected;
}

void DoDisplayDialog(TCommandContext& context) {
  if (SkippedByCondition(context)) return;
  TDialogCommandState& state = context.State<TDialogCommandState>();
  const std::string key = std::to_string(context.Statement().Index);
  state.LastKey = key;
  UiPort& ui = CurrentUi();
  if (!state.KeyToDetach.empty()) {
    ui.DetachDialog(state.KeyToDetach);
    state.KeyToDetach.clear();
  }
  ui.PrepareDialog(key);

  TScriptRun& run = context.Flow();
  const std::string origin(context.Command());
  // Every showing starts uncancelled, also one that no window shows (a silent run): the
  // script then goes the same way with and without a display.
  SetScriptVariableChecked(kCancelledVariable, "FALSE", kShowDesignOrigin);
  TShowDialogResult shown;
  if (run.WizardActive) {
    shown = ui.ShowDialog(key, true);
    state.KeyToDetach = key;
  } else if (context.Flag(3)) {
    shown = ui.ShowDialog(key, true);
    ActiveDialogHandle = 0;
    SetScriptVariable(kWindowHandleVariable, "0", origin);
    state.KeyToDetach = key;
  } else {
    shown = ui.ShowDialog(key, false);
    // Without a display (silent mode) no window was shown: the handle stays 0.
    ActiveDialogHandle = shown.Window;
    SetScriptVariable(kWindowHandleVariable, std::to_string(shown.Window), origin);
  }

  if (!SilentMode) PagesShownThisRun = true;

  std::string scratch;
  const std::string_view word = DialogResultWord(shown.Outcome, shown.CustomResult, scratch);
  if (!context.Param(2).empty()) context.StoreResult(context.Param(2), word);
  if (run.WizardActive) run.WizardDirection = WizardStepFor(shown.Outcome, run.WizardDirection);
}

void DoHideDialog(TCommandContext& context) {
  // No page has an empty key: only the page shown now is hidden.
  CurrentUi().HideDialog("");
  TDialogCommandState& state = context.State<TDialogCommandState>();
  if (!state.LastKey.empty()) {
    state.KeyToDetach = std::move(state.LastKey);
    state.LastKey.clear();
  }
  ActiveDialogHandle = 0;
  SetScriptVariable(kWindowHandleVariable, "0", kCmdHideDialog);
}

bool CheckDisplayDialog(TCheckContext& context) {
  if (context.Param(1).empty()) return context.Fail(std::string(kMsgDialogName));
  const std::string_view condition = context.Param(4);
  if (!condition.empty() && !context.IsDefinedReference(condition, false)) {
    return context.Fail(std::string(kMsgVariableNotDefined) + std::string(condition));
  }
  return true;
}

const TCommandSpec kDialogCommands[] = {
    {.Name = kCmdDisplayDialog,
     .Params = {{"dialog", kParamText, kParamChecked},
                {"result", kParamOptionalResult},
                {"modal", kParamFlag},
                {"condition", kParamText, kParamChecked},
                {"unused"},
                {"skip when", kParamFlag}},
     .Run = DoDisplayDialog,
     .Traits = kCommandControlFlow | kCommandKeepsEngineCache,
     .Check = CheckDisplayDialog},
    {.Name = kCmdHideDialog, .Run = DoHideDialog, .Traits = kCommandKeepsEngineCache},
};

}  // namespace

std::span<const TCommandSpec> DialogCommands() { return kDialogCommands; }

}  // namespace qov::engine
