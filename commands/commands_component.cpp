// "Define Component", "Delete Component", "Set Component State", "Get Component State",
// "Set Component Space", "Get Component Space", "Set Component Choice",
// "Set Component Visibility", "Save Feature Selections" and "Load Feature Selections". None of
// them fails visibly: a missing component or an unusable size does nothing.

#include <charconv>
#include <string>

#include "commands/builtin_commands.h"
#include "engine/script/component_store.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// A signed 64-bit number: decimal, or hexadecimal behind "$" or "0x".
bool ParseSize(std::string_view text, std::int64_t& value) {
  // The sign is taken off before the base prefix because `from_chars` for an unsigned type accepts
  // no sign. For example, "-$10" sets `negative`, then base 16, and leaves the digits "10".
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
  // A lone sign or prefix, such as "-" or "$", leaves nothing to parse and fails.
  if (text.empty()) return false;
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // All of the remaining text must be digits of the base, so trailing text like "10k" fails rather
  // than giving 10.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // A negative size may reach one beyond INT64_MAX. "-9223372036854775808" has magnitude 2^63,
  // which is accepted only with the minus sign.
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0)) return false;
  // The negation is done in unsigned arithmetic before converting, so magnitude 2^63 becomes
  // INT64_MIN without signed overflow. "-$10" yields -16.
  value =
      negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// Only the first entry equal to the name, ignoring ASCII case, is erased. Returning at once also
// means the iterator invalidated by `erase` is never used. Later duplicates stay, and with no
// match the list is unchanged.
void RemoveFirstAscii(std::vector<std::string>& list, std::string_view name) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (platform::AsciiEqualsIgnoringCase(*it, name)) {
      list.erase(it);
      return;
    }
  }
}

void DoDefineComponent(TCommandContext& context) {
  const std::string name = context.Localized(1, 1);
  const std::string description = context.Localized(3, 2);
  // `ComponentSizes` is a flat list of alternating name and size entries, so each record is two
  // `Add` calls.
  if (!SelectedLanguage.empty()) {
    // The translated name keeps the size the script gave the original one.
    const std::int64_t size = GetComponentSize(context.Expanded(1));
    // A size of 0 means no size is known for the untranslated name, so no pair is recorded for the
    // translated one.
    if (size != 0) {
      ComponentSizes.Add(name);
      ComponentSizes.Add(std::to_string(size));
    }
  }
  // `Flag(2)` is the "selected" parameter and the description is the third parameter, matching the
  // table below.
  DefineComponent(name, description, context.Flag(2));
}

void DoDeleteComponent(TCommandContext& context) {
  const std::string name = context.Localized(1, 1);
  // A component goes into `DeletedComponents` only if it is defined and not already listed, so
  // repeated deletes add no duplicates.
  if (ComponentExists(name) && !IsComponentDeleted(name)) DeletedComponents.push_back(name);
}

void DoSetComponentState(TCommandContext& context) {
  SetComponentState(context.Localized(1, 1), context.Flag(2));
}

void DoGetComponentState(TCommandContext& context) {
  const std::string_view result = context.Param(2);
  // With no result variable named there is nothing to store, and the state is not even read.
  if (result.empty()) return;
  // The variable is created first so that the checked assignment that follows finds it defined.
  CreateResultVariable(result, context.Origin());
  SetScriptVariableChecked(result, BoolToText(GetComponentState(context.Localized(1, 1))),
                           context.Origin());
}

void DoSetComponentSpace(TCommandContext& context) {
  const std::string name = context.Localized(1, 1);
  std::int64_t size = 0;
  // An unparsable size or an unknown component leaves the size list untouched.
  if (!ParseSize(context.Expanded(2), size) || !ComponentExists(name)) return;
  const std::string upper = platform::LatinUpper(name);
  // Names are compared in Latin upper case, and the size is the entry right after the match.
  // Example: ["Docs","1024"] with name "docs" and size "$800" matches at i = 0 and sets entry 1 to
  // "2048".
  for (std::size_t i = 0; i < ComponentSizes.Count(); ++i) {
    if (platform::LatinUpper(ComponentSizes[i]) != upper) continue;
    if (i + 1 < ComponentSizes.Count()) {
      ComponentSizes.Set(i + 1, std::to_string(size));
    } else {
      // If the matching name is the last entry, with no size after it, the size is appended to
      // complete the pair.
      ComponentSizes.Add(std::to_string(size));
    }
    return;
  }
  // With no pair for this name yet, a new name and size pair is added at the end.
  ComponentSizes.Add(name);
  ComponentSizes.Add(std::to_string(size));
}

void DoGetComponentSpace(TCommandContext& context) {
  const std::string_view result = context.Param(2);
  if (result.empty()) return;
  CreateResultVariable(result, context.Origin());
  const std::string name = context.Localized(1, 1);
  // An empty component name asks for the total size of the selected components instead of one
  // component's size.
  const std::int64_t size = name.empty() ? GetSelectedComponentsSize() : GetComponentSize(name);
  SetScriptVariableChecked(result, std::to_string(size), context.Origin());
}

void DoSetComponentChoice(TCommandContext& context) {
  const std::string name = context.Localized(1, 1);
  // When "changeable" is set, the component is taken off the fixed list. When it is clear, the
  // component is added only if defined and not already fixed.
  if (context.Flag(2)) {
    RemoveFirstAscii(FixedComponents, name);
  } else if (ComponentExists(name) && !IsComponentFixed(name)) {
    FixedComponents.push_back(name);
  }
}

void DoSetComponentVisibility(TCommandContext& context) {
  const std::string name = context.Localized(1, 1);
  // When "visible" is set, the component is unhidden. When it is clear, the component is added to
  // the hidden list only if defined and not already hidden.
  if (context.Flag(2)) {
    RemoveFirstAscii(HiddenComponents, name);
  } else if (ComponentExists(name) && !IsComponentHidden(name)) {
    HiddenComponents.push_back(name);
  }
}

void DoSaveFeatureSelections(TCommandContext& context) {
  // Saving passes the path on unchecked; only loading checks that the file exists first.
  SaveFeatureSelections(context.Expanded(1), true, true);
}

void DoLoadFeatureSelections(TCommandContext& context) {
  const std::string path = context.Expanded(1);
  // A missing file is ignored without any message.
  if (FileExistsAnsi(path)) LoadFeatureSelections(path, true, true);
}

// Every component command carries this trait except the two feature-selection commands, which use
// `kCommandFsRedirectionOff` instead.
constexpr unsigned kKeep = kCommandKeepsEngineCache;
constexpr TParamSpec kComponent{"component"};

// The parameter order here is what the handlers index by number: for "Define Component", `Flag(2)`
// is "selected" and `Localized(3, ...)` is "description".
const TCommandSpec kComponentCommands[] = {
    {.Name = "Define Component",
     .Params = {kComponent, {"selected", kParamFlag}, {"description"}},
     .Run = DoDefineComponent,
     .Traits = kKeep},
    {.Name = "Delete Component", .Params = {kComponent}, .Run = DoDeleteComponent, .Traits = kKeep},
    {.Name = "Set Component State",
     .Params = {kComponent, {"selected", kParamFlag}},
     .Run = DoSetComponentState,
     .Traits = kKeep},
    {.Name = "Get Component State",
     .Params = {kComponent, {"result", kParamDefines}},
     .Run = DoGetComponentState,
     .Traits = kKeep},
    {.Name = "Set Component Space",
     .Params = {kComponent, {"size", kParamNumber}},
     .Run = DoSetComponentSpace,
     .Traits = kKeep},
    {.Name = "Get Component Space",
     .Params = {kComponent, {"result", kParamDefines}},
     .Run = DoGetComponentSpace,
     .Traits = kKeep},
    {.Name = "Set Component Choice",
     .Params = {kComponent, {"changeable", kParamFlag}},
     .Run = DoSetComponentChoice,
     .Traits = kKeep},
    {.Name = "Set Component Visibility",
     .Params = {kComponent, {"visible", kParamFlag}},
     .Run = DoSetComponentVisibility,
     .Traits = kKeep},
    {.Name = "Save Feature Selections",
     .Params = {{"file", kParamPath}},
     .Run = DoSaveFeatureSelections,
     .Traits = kCommandFsRedirectionOff},
    {.Name = "Load Feature Selections",
     .Params = {{"file", kParamPath}},
     .Run = DoLoadFeatureSelections,
     .Traits = kCommandFsRedirectionOff},
};

}  // namespace

// Returns a span over the static table, which stays valid for the whole program.
std::span<const TCommandSpec> ComponentCommands() { return kComponentCommands; }

}  // namespace qov::engine
