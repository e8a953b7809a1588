#pragma once
// The dialog API: every wizard page of the run, preloaded hidden at start-up and kept under its
// dialog key (the index of its "Display Dialog" statement) until the run ends.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wizard/dialogs/uPool.h"

namespace qov::wizard {

inline constexpr std::string_view kRulesFileSuffix = ".qovf";

extern std::string DialogSupportFolder;
extern bool RecenterNext;
extern std::string CurrentDialogKey;

// The registry: upper-cased keys in loading order, each with its form (null when its file could
// not be loaded).
using TDialogRegistry = std::vector<std::pair<std::string, std::unique_ptr<TPoolTemplate>>>;
const TDialogRegistry& DialogRegistry();

void InitDialogs(std::string_view supportDir);
// Builds the dialog from its form file and its rules file (DialogFile + ".qovf"); a form
// already under the key is freed first. Errors pass to the caller: a file that cannot be loaded
// leaves the key with an empty slot, a missing rules file leaves the form without rules.
std::uintptr_t LoadDialog(std::string_view key, std::string_view dialogFile);
TPoolTemplate* FindDialog(std::string_view key);
void FreeDialogs();

}  // namespace qov::wizard
