// "Set Variable" and "Evaluate Expression".

#include <algorithm>
#include <string>

#include "engine/script/component_store.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// Parameter 1 of "Set Variable" may end in this marker and a flag that remembers the variable
// with the component selections.
constexpr std::string_view kPersistMarker = "$TAVO$TAVO$";
constexpr std::string_view kSetVariableOrigin = "Set Variable Action";
// The origin of the cancel flag that a script's ABORT sets.
constexpr std::string_view kAbortOrigin = "Set Variable Tricke";

void DoSetVariable(TScriptRun& run, const TStatement& statement) {
  std::string value = run.Parameter(statement.Index, 2);
  if (!SelectedLanguage.empty()) value = LocalizeStatementText(value, statement.Header, 1);
  value = ExpandVariables(value);

  std::string_view target = run.Parameter(statement.Index, 1);
  bool persist = false;
  const std::size_t marker = target.find(kPersistMarker);
  if (marker != std::string_view::npos) {
    persist = target.substr(marker + kPersistMarker.size()) == kTrueText;
    target = target.substr(0, marker);
  }
  std::string name = StripDollarSigns(target);
  if (name.empty()) name = target;
  CreateResultVariable(name, kSetVariableOrigin);

  SetScriptVariableChecked(name, value, kSetVariableOrigin);
  if (persist && std::find(PersistentVariables.begin(), PersistentVariables.end(), name) ==
                     PersistentVariables.end()) {
    PersistentVariables.push_back(name);
  }
  // The cancel flag follows ABORT even when a preset kept ABORT itself.
  if (platform::AsciiEqualsIgnoringCase(name, "ABORT")) {
    SetScriptVariableChecked("TAVO_IsCancelled", value, kAbortOrigin);
  }
}

void DoEvaluateExpression(TScriptRun& run, const TStatement& statement) {
  RunEvaluateExpression(run.Parameter(statement.Index, 1), run.Parameter(statement.Index, 2),
                        statement.Command);
}

}  // namespace

void RegisterVariableCommands(TCommandTable& table) {
  table.Register("Set Variable", DoSetVariable, kCommandKeepsEngineCache);
  table.Register("Evaluate Expression", DoEvaluateExpression, kCommandKeepsEngineCache);
}

}  // namespace qov::engine
