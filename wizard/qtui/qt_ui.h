#pragma once
// The Qt side of the UI port: dialogs are real Qt widgets. Without a display the program runs
// on Qt's offscreen platform: the dialogs are still built (silent runs preload them too), and
// message boxes and folder browsing answer as the headless side does, since nobody can click.

#include <memory>
#include <string>

#include "engine/ui/headless_ui.h"
#include "engine/ui/ui_port.h"

class QApplication;

namespace qov::wizard {

// The application of the process; picks the offscreen platform when there is no display and
// QT_QPA_PLATFORM does not name one. Qt sees only the program name, so no setup parameter is
// taken for one of its own options.
std::unique_ptr<QApplication> CreateApplication(const char* programName);
// Whether the running application draws on no screen.
bool IsOffscreen();

class QtUi : public engine::UiPort {
 public:
  QtUi();  // needs a QApplication

  int MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                 engine::MessageBoxOwner owner = engine::MessageBoxOwner::None) override;
  void ProcessMessages() override;
  // The start-up windows are not built on this side yet: none are shown.
  bool ShowStartupWindows(const engine::StartupWindowsRequest&) override { return false; }
  void SetStartupProgress(int, int, int) override {}
  void StepStartupProgress() override {}
  void ReloadStartupLogo(std::string_view) override {}
  void HideStartupWindows() override {}
  void InitDialogs(std::string_view supportFolder) override;
  std::uintptr_t LoadDialog(std::string_view key, std::string_view dialogFile) override;
  void FreeDialogs() override;
  bool BrowseForFolder(std::string_view title, std::string_view initialFolder,
                       std::string& folder) override;

 private:
  engine::HeadlessUi headless_;
};

// The program's windows for its lifetime: creates the application, installs a QtUi as the
// current port, and at the end frees the dialogs (while the application still exists) and puts
// the headless port back.
class TQtSession {
 public:
  explicit TQtSession(const char* programName);
  ~TQtSession();
  TQtSession(const TQtSession&) = delete;
  TQtSession& operator=(const TQtSession&) = delete;

 private:
  std::unique_ptr<QApplication> application_;
};

}  // namespace qov::wizard
