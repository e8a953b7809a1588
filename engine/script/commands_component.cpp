// "Define Component", "Delete Component", "Set Component State", "Get Component State",
// "Set Component Space", "Get Component Space", "Set Component Choice",
// "Set Component Visibility", "Save Feature Selections" and "Load Feature Selections". None of
// them fails visibly: a missing component or an unusable size does nothing.

#include <charconv>
#include <string>

#include "engine/script/component_store.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/wow64_views.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// Parameter n translated (as the statement's textNo-th text) when a language is in force, then
// expanded.
std::string Localized(TScriptRun& run, const TStatement& statement, int n, int textNo) {
  std::string text = run.Parameter(statement.Index, n);
  if (!SelectedLanguage.empty()) text = LocalizeStatementText(text, statement.Header, textNo);
  return ExpandVariables(text);
}

bool RawFlag(TScriptRun& run, const TStatement& statement, int n) {
  return IsTrueText(run.Parameter(statement.Index, n));
}

// A result variable named by the raw parameter; false (nothing to do) when it is empty.
bool PrepareResult(const std::string& name, const TStatement& statement) {
  if (name.empty()) return false;
  CreateResultVariable(name, ActionOrigin(statement));
  return true;
}

// A signed 64-bit number: decimal, or hexadecimal behind "$" or "0x".
bool ParseSize(std::string_view text, std::int64_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0)) return false;
  value =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

void RemoveFirstAscii(std::vector<std::string>& list, std::string_view name) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (platform::AsciiEqualsIgnoringCase(*it, name)) {
      list.erase(it);
      return;
    }
  }
}

void DoDefineComponent(TScriptRun& run, const TStatement& statement) {
  const std::string name = Localized(run, statement, 1, 1);
  const std::string description = Localized(run, statement, 3, 2);
  if (!SelectedLanguage.empty()) {
    // The translated name keeps the size the script gave the original one.
    const std::int64_t size = GetComponentSize(ExpandedParameter(run, statement, 1));
    if (size != 0) {
      ComponentSizes.Add(name);
      ComponentSizes.Add(std::to_string(size));
    }
  }
  DefineComponent(name, description, RawFlag(run, statement, 2));
}

void DoDeleteComponent(TScriptRun& run, const TStatement& statement) {
  const std::string name = Localized(run, statement, 1, 1);
  if (ComponentExists(name) && !IsComponentDeleted(name)) DeletedComponents.push_back(name);
}

void DoSetComponentState(TScriptRun& run, const TStatement& statement) {
  SetComponentState(Localized(run, statement, 1, 1), RawFlag(run, statement, 2));
}

void DoGetComponentState(TScriptRun& run, const TStatement& statement) {
  const std::string& result = run.Parameter(statement.Index, 2);
  if (!PrepareResult(result, statement)) return;
  SetScriptVariableChecked(result, BoolToText(GetComponentState(Localized(run, statement, 1, 1))),
                           ActionOrigin(statement));
}

void DoSetComponentSpace(TScriptRun& run, const TStatement& statement) {
  const std::string name = Localized(run, statement, 1, 1);
  std::int64_t size = 0;
  if (!ParseSize(ExpandedParameter(run, statement, 2), size) || !ComponentExists(name)) return;
  const std::string upper = platform::LatinUpper(name);
  for (std::size_t i = 0; i < ComponentSizes.Count(); ++i) {
    if (platform::LatinUpper(ComponentSizes[i]) != upper) continue;
    if (i + 1 < ComponentSizes.Count()) {
      ComponentSizes.Set(i + 1, std::to_string(size));
    } else {
      ComponentSizes.Add(std::to_string(size));
    }
    return;
  }
  ComponentSizes.Add(name);
  ComponentSizes.Add(std::to_string(size));
}

void DoGetComponentSpace(TScriptRun& run, const TStatement& statement) {
  const std::string& result = run.Parameter(statement.Index, 2);
  if (!PrepareResult(result, statement)) return;
  const std::string name = Localized(run, statement, 1, 1);
  const std::int64_t size = name.empty() ? GetSelectedComponentsSize() : GetComponentSize(name);
  SetScriptVariableChecked(result, std::to_string(size), ActionOrigin(statement));
}

void DoSetComponentChoice(TScriptRun& run, const TStatement& statement) {
  const std::string name = Localized(run, statement, 1, 1);
  if (RawFlag(run, statement, 2)) {
    RemoveFirstAscii(FixedComponents, name);
  } else if (ComponentExists(name) && !IsComponentFixed(name)) {
    FixedComponents.push_back(name);
  }
}

void DoSetComponentVisibility(TScriptRun& run, const TStatement& statement) {
  const std::string name = Localized(run, statement, 1, 1);
  if (RawFlag(run, statement, 2)) {
    RemoveFirstAscii(HiddenComponents, name);
  } else if (ComponentExists(name) && !IsComponentHidden(name)) {
    HiddenComponents.push_back(name);
  }
}

void DoSaveFeatureSelections(TScriptRun& run, const TStatement& statement) {
  const TFsRedirectionOff redirection(false);
  SaveFeatureSelections(ExpandedParameter(run, statement, 1), true, true);
}

void DoLoadFeatureSelections(TScriptRun& run, const TStatement& statement) {
  const TFsRedirectionOff redirection(false);
  const std::string path = ExpandedParameter(run, statement, 1);
  if (FileExistsAnsi(path)) LoadFeatureSelections(path, true, true);
}

}  // namespace

void RegisterComponentCommands(TCommandTable& table) {
  constexpr unsigned kKeep = kCommandKeepsEngineCache;
  table.Register("Define Component", DoDefineComponent, kKeep);
  table.Register("Delete Component", DoDeleteComponent, kKeep);
  table.Register("Set Component State", DoSetComponentState, kKeep);
  table.Register("Get Component State", DoGetComponentState, kKeep);
  table.Register("Set Component Space", DoSetComponentSpace, kKeep);
  table.Register("Get Component Space", DoGetComponentSpace, kKeep);
  table.Register("Set Component Choice", DoSetComponentChoice, kKeep);
  table.Register("Set Component Visibility", DoSetComponentVisibility, kKeep);
  table.Register("Save Feature Selections", DoSaveFeatureSelections);
  table.Register("Load Feature Selections", DoLoadFeatureSelections);
}

}  // namespace qov::engine
