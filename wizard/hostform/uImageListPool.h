#pragma once
// TImageListPool: the hidden host form of the wizard, from InitDialogs to FreeDialogs. It keeps
// the worker watchdogs ticking while a page waits, brings the setup back from the tray, and holds
// the feature trees' menu (feature_tree.h).

#include <QObject>
#include <QTimer>
#include <memory>

namespace qov::wizard {

class TImageListPool : public QObject {
 public:
  TImageListPool();
  ~TImageListPool() override;

  // The setup leaves the tray: the page that waited for it is shown, and the page shown now is
  // brought back to the front.
  void RestoreFromTray();
  // Shows the page whose showing was deferred while the setup was in the tray.
  static void ShowPendingDialog();

 private:
  QTimer watchdogTimer_;
};

// The one instance while dialogs exist (null otherwise).
extern std::unique_ptr<TImageListPool> ImageListPool;

}  // namespace qov::wizard
