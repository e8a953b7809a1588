/*
 * Runs the hidden host form. Its timer calls the engine's watchdog poll through RunGuarded at the
 * engine's interval for as long as the form exists, and the feature-tree menu is opened with the
 * form and closed with it. It also shows a page whose showing was held back and brings the active
 * page forward again.
 */
#include "wizard/hostform/uImageListPool.h"

#include <QCoreApplication>
#include <QWidget>

#include "engine/script/mscriptexec.h"
#include "engine/script/worker_watch.h"
#include "wizard/controls/widget_factory.h"
#include "wizard/dialogs/feature_tree.h"
#include "wizard/dialogs/uDlgAPI.h"

namespace qov::wizard {

std::unique_ptr<TImageListPool> ImageListPool;

namespace {

// Returns the window of the registry entry whose handle equals engine::ActiveDialogHandle, or null
// when no entry matches.
QWidget* ActiveWindow() {
  for (const auto& entry : DialogRegistry()) {
    if (entry.second && entry.second->WindowHandle() == engine::ActiveDialogHandle) {
      return entry.second->Window();
    }
  }
  return nullptr;
}

}  // namespace

TImageListPool::TImageListPool() {
  watchdogTimer_.setInterval(engine::kWatchdogPollInterval);
  QObject::connect(&watchdogTimer_, &QTimer::timeout, this,
                   [] { RunGuarded([] { engine::PollWatchdogs(); }); });
  watchdogTimer_.start();
  OpenFeatureMenu(this);
}

TImageListPool::~TImageListPool() { CloseFeatureMenu(this); }

void TImageListPool::ShowPendingDialog() {
  TPoolTemplate* pending = PendingDialog;
  // When there is no window, PendingDialog is kept as it is. It is cleared only after a real show.
  if (pending == nullptr || pending->Window() == nullptr) return;
  pending->Window()->show();
  pending->Window()->activateWindow();
  QCoreApplication::processEvents();
  // The active handle changes only after the window is shown and the pending events have run.
  engine::ActiveDialogHandle = pending->WindowHandle();
  PendingDialog = nullptr;
}

void TImageListPool::RestoreFromTray() {
  if (HiddenInTray) {
    HiddenInTray = false;
    // The pending page is shown first so that it has become the active handle; ActiveWindow below
    // then finds it and restores it.
    ShowPendingDialog();
  }
  if (QWidget* window = ActiveWindow()) {
    window->showNormal();
    window->activateWindow();
  }
}

}  // namespace qov::wizard
