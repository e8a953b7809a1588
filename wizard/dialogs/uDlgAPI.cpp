#include "wizard/dialogs/uDlgAPI.h"

#include <QCoreApplication>
#include <QWidget>

#include "engine/script/runtime_services.h"
#include "platform/text/text.h"
#include "wizard/dialogs/current_folder.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/dialogs/translation_table.h"

namespace qov::wizard {

std::string DialogSupportFolder;
bool RecenterNext = false;
std::string CurrentDialogKey;

namespace {

constexpr std::string_view kCancelledVariable = "TAVO_IsCancelled";
constexpr std::string_view kShowDesignOrigin = "ShowDesign";

TDialogRegistry& Registry() {
  static TDialogRegistry registry;
  return registry;
}

std::string AppendBackslash(std::string_view folder) {
  std::string text(folder);
  if (!text.empty() && text.back() != '\\') text += '\\';
  return text;
}

void ProcessPendingMessages() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
}

}  // namespace

const TDialogRegistry& DialogRegistry() { return Registry(); }

void InitDialogs(std::string_view supportDir) {
  DialogSupportFolder = supportDir;
  HtmlBaseFolder = AppendBackslash(supportDir);
  RecenterNext = true;
  Registry().clear();
  CurrentDialogKey.clear();
  engine::SetScriptVariableChecked(kCancelledVariable, "FALSE", kShowDesignOrigin);
}

std::uintptr_t LoadDialog(std::string_view key, std::string_view dialogFile) {
  const TScopedCurrentFolder folder(dialogFile);
  const std::string upperKey = platform::AsciiUpper(key);
  TDialogRegistry& registry = Registry();
  std::unique_ptr<TPoolTemplate>* slot = nullptr;
  for (auto& entry : registry) {
    if (entry.first == upperKey) slot = &entry.second;
  }
  if (slot == nullptr) {
    registry.emplace_back(upperKey, nullptr);
    slot = &registry.back().second;
  } else if (*slot) {
    if (QWidget* window = (*slot)->Window()) window->hide();
    slot->reset();
    ProcessPendingMessages();
  }
  *slot = TPoolTemplate::CreateFromFile(dialogFile);
  const std::string rulesFile = std::string(dialogFile) + std::string(kRulesFileSuffix);
  (*slot)->Rules = engine::FormatCommaText(SplitFileLines(ReadDialogFile(rulesFile)));
  return (*slot)->WindowHandle();
}

TPoolTemplate* FindDialog(std::string_view key) {
  const std::string upperKey = platform::AsciiUpper(key);
  for (auto& entry : Registry()) {
    if (entry.first == upperKey) return entry.second.get();
  }
  return nullptr;
}

void FreeDialogs() {
  for (auto& entry : Registry()) entry.second.reset();
  Registry().clear();
  ClearTranslations();
}

}  // namespace qov::wizard
