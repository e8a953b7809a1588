#include "wizard/dialogs/uDlgAPI.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QWidget>
#include <stdexcept>

#include "engine/script/engine_globals.h"
#include "engine/script/main_thread_queue.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/services/file_utils.h"
#include "engine/tracelog/tracelog.h"
#include "engine/vars/VariableManager.h"
#include "platform/text/text.h"
#include "wizard/controls/widget_factory.h"
#include "wizard/dialogs/current_folder.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/dialogs/translation_table.h"

namespace qov::wizard {

std::string DialogSupportFolder;
bool RecenterNext = false;
int LastLeft = 0, LastTop = 0, LastWidth = 0, LastHeight = 0;
std::string CurrentDialogKey;
TPoolTemplate* CurrentDialogForm = nullptr;
bool HiddenInTray = false;
TPoolTemplate* PendingDialog = nullptr;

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
  RethrowKeptError();
}

// The form's left and top as the window stands now.
void RememberPosition(TPoolTemplate& form) {
  if (QWidget* window = form.Window()) {
    LastLeft = window->x();
    LastTop = window->y();
  }
}

void ShowOrDeferDialog(TPoolTemplate& form) {
  if (HiddenInTray) {
    PendingDialog = &form;
    return;
  }
  PendingDialog = nullptr;
  QWidget* window = form.Window();
  window->show();
  // The offscreen platform has no stacking order to change.
  if (QGuiApplication::platformName() != "offscreen") window->raise();
  window->activateWindow();
  if (TFormView* view = form.View()) view->FocusFirstControl();
  engine::ActiveDialogHandle = form.WindowHandle();
  ProcessPendingMessages();
}

void HideForGood(TPoolTemplate& form) {
  form.ClosedByEngine = true;
  if (QWidget* window = form.Window()) window->hide();
  engine::ActiveDialogHandle = 0;
  if (PendingDialog == &form) PendingDialog = nullptr;
  ProcessPendingMessages();
}

void ShowStep(TPoolTemplate& form) {
  form.ClosedByEngine = false;
  ShowOrDeferDialog(form);
  if (CurrentDialogForm != nullptr && CurrentDialogForm != &form) {
    HideForGood(*CurrentDialogForm);
  }
  CurrentDialogForm = &form;
  ShowOrDeferDialog(form);
}

void HideAndForget(TPoolTemplate& form) {
  HideForGood(form);
  if (CurrentDialogForm == &form) CurrentDialogForm = nullptr;
  CurrentDialogKey.clear();
  RememberPosition(form);
}

// The pointers that name a form which is about to go.
void Forget(const TPoolTemplate* form) {
  if (form == nullptr) return;
  if (CurrentDialogForm == form) CurrentDialogForm = nullptr;
  if (PendingDialog == form) PendingDialog = nullptr;
}

// The part of TARGETDIR below its nearest existing folder, for the browse buttons (each time a
// page is shown).
void SplitTargetFolder() {
  TargetDirFull.clear();
  TargetDirSub.clear();
  if (engine::GlobalVariableManager && engine::GlobalVariableManager->Exists("TARGETDIR")) {
    TargetDirFull = engine::NormalizePath(engine::GetScriptVariable("TARGETDIR"));
  }
  std::string folder = TargetDirFull;
  while (!folder.empty() && !engine::DirectoryExistsAnsi(folder)) {
    const std::string parent =
        engine::AppendBackslash(engine::ExtractFilePath(engine::RemoveTrailingBackslash(folder)));
    if (parent == folder) break;
    folder = parent;
  }
  if (!folder.empty()) {
    const std::size_t n = engine::AppendBackslash(folder).size();
    TargetDirSub = n < TargetDirFull.size() ? TargetDirFull.substr(n) : std::string();
  }
}

}  // namespace

TDialogPosition PlaceDialog(TDialogPlacement& state, int width, int height, int screenWidth,
                            int screenHeight) {
  if (!state.RecenterNext) {
    state.RecenterNext = width != state.LastWidth || height != state.LastHeight;
  }
  TDialogPosition position{state.LastLeft, state.LastTop};
  if (state.RecenterNext) {
    position = {(screenWidth - width) / 2, (screenHeight - height) / 2};
    state.LastWidth = width;
    state.LastHeight = height;
  }
  state.RecenterNext = false;
  return position;
}

const TDialogRegistry& DialogRegistry() { return Registry(); }

void InitDialogs(std::string_view supportDir) {
  ResetDialogs(supportDir);
  engine::SetScriptVariableChecked(kCancelledVariable, "FALSE", kShowDesignOrigin);
}

void ResetDialogs(std::string_view supportDir) {
  DialogSupportFolder = supportDir;
  HtmlBaseFolder = AppendBackslash(supportDir);
  RecenterNext = true;
  Registry().clear();
  CurrentDialogKey.clear();
  CurrentDialogForm = nullptr;
  PendingDialog = nullptr;
  HiddenInTray = false;
}

namespace {

std::uintptr_t LoadDialogFrom(std::string_view key, std::string_view dialogFile,
                              const TPageFiles* checked) {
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
    Forget(slot->get());
    if (QWidget* window = (*slot)->Window()) window->hide();
    slot->reset();
    ProcessPendingMessages();
  }
  if (checked != nullptr) {
    *slot = TPoolTemplate::CreateFromBytes(dialogFile, checked->Form, true);
    (*slot)->Rules = engine::FormatCommaText(SplitFileLines(checked->Rules));
    return (*slot)->WindowHandle();
  }
  *slot = TPoolTemplate::CreateFromFile(dialogFile);
  const std::vector<std::string> rules = SplitFileLines(ReadDialogFile(RulesFileOf(dialogFile)));
  (*slot)->Rules = engine::FormatCommaText(rules);
  TraceMissingRuleControls(dialogFile, (*slot)->Model(), rules);
  return (*slot)->WindowHandle();
}

}  // namespace

std::uintptr_t LoadDialog(std::string_view key, std::string_view dialogFile) {
  return LoadDialogFrom(key, dialogFile, nullptr);
}

std::uintptr_t LoadDialog(std::string_view key, std::string_view dialogFile,
                          const TPageFiles& checked) {
  return LoadDialogFrom(key, dialogFile, &checked);
}

TPoolTemplate* FindDialog(std::string_view key) {
  const std::string upperKey = platform::AsciiUpper(key);
  for (auto& entry : Registry()) {
    if (entry.first == upperKey) return entry.second.get();
  }
  return nullptr;
}

void GetCurrentDialogName(std::string& key) { key = CurrentDialogKey; }

std::intptr_t ShowDialog(std::string_view key, std::string& customResult, bool modal) {
  customResult.clear();
  engine::SetScriptVariableChecked(kCancelledVariable, "FALSE", kShowDesignOrigin);
  const TScopedCurrentFolder folder(engine::AppendBackslash(DialogSupportFolder));
  CurrentDialogKey = key;
  if (engine::SilentMode.load()) return kDialogNext;

  TPoolTemplate* form = FindDialog(key);
  // A key that names no loaded page (its form file failed at start-up) cannot be shown.
  if (form == nullptr || form->Window() == nullptr) {
    CurrentDialogKey.clear();
    throw std::runtime_error("The dialog " + std::string(key) + " is not loaded");
  }
  QWidget* window = form->Window();
  TDialogPlacement placement{RecenterNext, LastLeft, LastTop, LastWidth, LastHeight};
  QRect screen(0, 0, 1024, 768);
  if (const QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->geometry();
  const TDialogPosition position =
      PlaceDialog(placement, window->width(), window->height(), screen.width(), screen.height());
  RecenterNext = placement.RecenterNext;
  LastWidth = placement.LastWidth;
  LastHeight = placement.LastHeight;
  window->move(screen.x() + position.Left, screen.y() + position.Top);
  engine::SetScriptVariableChecked(kCancelledVariable, "FALSE", kShowDesignOrigin);
  SplitTargetFolder();

  std::intptr_t result = 0;
  if (modal) {
    form->DialogResult = -1;
    ShowStep(*form);
    // The page's own loop: events, timers and the calls workers hand over keep running until
    // a handler sets the result. A call queued before the wait has woken the dispatcher, so
    // the wait returns at once for it.
    for (;;) {
      engine::DrainMainThreadQueue();
      RethrowKeptError();
      if (form->DialogResult != -1) break;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    result = form->DialogResult;
    if (result == kDialogCustom) customResult = form->CustomResult;
    CurrentDialogKey.clear();
  } else {
    result = static_cast<std::intptr_t>(form->WindowHandle());
    ShowStep(*form);
  }
  LastLeft = window->x();
  LastTop = window->y();
  return result;
}

void HideDialog(std::string_view key) {
  if (TPoolTemplate* current = FindDialog(CurrentDialogKey)) HideAndForget(*current);
  // A modal page stays current after its showing ended (its key is cleared then): it goes too.
  if (CurrentDialogForm != nullptr) HideAndForget(*CurrentDialogForm);
  if (TPoolTemplate* named = FindDialog(key)) HideAndForget(*named);
}

void FreeDialogs() {
  CurrentDialogForm = nullptr;
  PendingDialog = nullptr;
  CurrentDialogKey.clear();
  for (auto& entry : Registry()) entry.second.reset();
  Registry().clear();
  ClearTranslations();
}

}  // namespace qov::wizard
