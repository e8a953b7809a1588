/*
 * Builds the command table from the families' rows, keeps the one table and plug-in road the
 * program hands in, and defines the out-of-line helpers of command and check contexts. The table
 * indexes rows by exact name for dispatch and also keeps a name-sorted list of the same pointers.
 * Both point into the families' arrays, which must outlive the table. Until UseCommands runs, an
 * empty table answers every look-up. A parameter template sorts its text once, so later expansions
 * can skip the general expander.
 */
#include "engine/script/command_spec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/validation.h"
#include "engine/script/wow64_views.h"
#include "engine/vars/VariableManager.h"
#include "platform/text/text.h"

namespace qov::engine {
TCommandTable::TCommandTable(std::span<const std::span<const TCommandSpec>> families) {
  for (const std::span<const TCommandSpec> family : families) {
    for (const TCommandSpec& spec : family) {
      // emplace fails for a second row with an existing name, so the duplicate is caught before it
      // reaches sorted_.
      if (!byName_.emplace(spec.Name, &spec).second) {
        throw ECommandTableError("The script command \"" + std::string(spec.Name) +
                                 "\" is registered twice");
      }
      sorted_.push_back(&spec);
    }
  }
  // Names compare byte by byte, so "Zip" sorts before "add"; Rows() hands out this order.
  std::sort(sorted_.begin(), sorted_.end(),
            [](const TCommandSpec* a, const TCommandSpec* b) { return a->Name < b->Name; });
}

const TCommandSpec* TCommandTable::Find(std::string_view name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

TCommandTable BuildCommandTableOrStop(std::span<const std::span<const TCommandSpec>> families) {
  try {
    return TCommandTable(families);
  } catch (const ECommandTableError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::fflush(stderr);
    // The process ends here because a broken table is a fault of the program; stderr is flushed
    // first so the message is not lost.
    std::abort();
  }
}

namespace {
TCommandSet& Installed() {
  // A function-local static exists from its first use, whatever the order of static
  // initialisation.
  static TCommandSet commands;
  return commands;
}
}  // namespace

void UseCommands(const TCommandSet& commands) { Installed() = commands; }

const TCommandTable& InstalledCommands() {
  // Built with no families, so Find answers null for every name.
  static const TCommandTable none({});
  const TCommandTable* table = Installed().Table;
  return table != nullptr ? *table : none;
}

TPluginRoad InstalledPluginRoad() { return Installed().Plugin; }

void RunCommandWithoutFsRedirection(const TCommandSpec& row, TCommandContext& context) {
  // The guard lives until the handler returns.
  const TFsRedirectionOff redirection(false);
  row.Run(context);
}

TParamTemplate::TParamTemplate(std::string_view text) : text_(text) {
  const std::size_t dollar = text.find('$');
  if (dollar == std::string_view::npos) return;
  // As TVariableManager::Expand singles it out.
  if (dollar == 0 && text.size() > 2 && text.find('$', 1) == text.size() - 1) {
    kind_ = kReference;
    name_ = text.substr(1, text.size() - 2);
    // The hash is taken once here, and Expanded reuses it for every expansion.
    hash_ = GlobalVariableManager->HashOf(name_);
  } else {
    kind_ = kMixed;
  }
}

std::string TParamTemplate::Expanded() const {
  switch (kind_) {
    case kLiteral:
      return std::string(text_);
    case kReference:
      return GlobalVariableManager->ExpandReference(text_, name_, hash_);
    case kMixed:
      break;
  }
  return ExpandVariables(text_);
}

TFamilyStates& TCommandContext::FamilyStates() const { return run_.FamilyStates; }

std::string TCommandContext::Expanded(int n) const { return ExpandVariables(Param(n)); }

std::string TCommandContext::Normalized(int n) const { return NormalizePath(Param(n)); }

std::string TCommandContext::ExpandedPath(int n) const {
  return NormalizePath(ExpandVariables(Param(n)));
}

std::string TCommandContext::Localized(int n, int textNo) const {
  if (SelectedLanguage.empty()) return ExpandVariables(Param(n));
  return ExpandVariables(LocalizeStatementText(Param(n), Header(), textNo));
}

const std::string& TCommandContext::Origin() const { return run_.OriginOf(statement_.Index); }

void TCommandContext::StoreResult(std::string_view name, std::string_view value) const {
  SetResultVariable(name, value, Origin());
}

TVariableManager& TCommandContext::Variables() const { return *GlobalVariableManager; }

void TCommandContext::RefuseFlow() const {
  throw std::logic_error("\"" + std::string(spec_.Name) + "\" is no control-flow command");
}

bool TCheckContext::IsDefinedReference(std::string_view text, bool literalCounts) const {
  const std::string name = StripDollarSigns(text);
  // When stripping yields a name, that name is judged; otherwise the text counts as a literal or
  // as a bare name.
  if (!name.empty()) return IsDefined(name);
  return literalCounts || IsDefined(text);
}

bool TCheckContext::RequireAndDefine(int n) {
  const std::string_view name = Param(n);
  if (name.empty()) return Fail(std::string(kMsgVariableRequired));
  Define(name);
  return true;
}

}  // namespace qov::engine
