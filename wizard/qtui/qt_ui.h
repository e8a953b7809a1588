#pragma once
// The Qt side of the UI port: dialogs are real Qt widgets. Without a display the program runs
// on Qt's offscreen platform: the dialogs are still built (a silent run's once it loads the Qt
// side, qt_ui_module.h), and message boxes and folder browsing answer as the headless side does,
// since nobody can click.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/headless_ui.h"
#include "engine/ui/ui_port.h"
#include "wizard/hostform/VqTrayIcon.h"
#include "wizard/hostform/utrayicon.h"
#include "wizard/qtui/startup_windows.h"
#include "wizard/startup/qt_ui_module.h"

class QApplication;
class QTimer;

namespace qov::wizard {

// The application of the process; picks the offscreen platform when there is no display and
// QT_QPA_PLATFORM does not name one. Qt sees only the program name, so no setup parameter is
// taken for one of its own options.
std::unique_ptr<QApplication> CreateApplication(const char* programName);
// Whether the running application draws on no screen.
bool IsOffscreen();

class TLauncherEntrySender;

class QtUi : public engine::UiPort {
 public:
  // Needs a QApplication. Installs the main thread's wake-up, so that a call a worker queues
  // wakes a page's loop; the destructor removes it. On the offscreen platform a page is shown
  // only when offscreenPagesWait (a host that clicks them itself: tests, the demo); otherwise a
  // showing answers as the headless side, since nobody could end it.
  explicit QtUi(bool offscreenPagesWait = false);
  ~QtUi() override;

  int MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                 engine::MessageBoxOwner owner = engine::MessageBoxOwner::ActiveDialog) override;
  // Nobody answers on the offscreen platform, also where the program clicks the pages itself.
  bool HasUser() const override { return !IsOffscreen(); }
  // The page shown has an enabled Cancel, and somebody can click it.
  bool PageOffersCancel() const override;
  // The window a message box belongs to: the preparing window while it is shown when the
  // caller asks for it, else the page shown now (null when there is none).
  QWidget* OwnerOf(engine::MessageBoxOwner owner);
  // Where the tray icons live: the desktop's notification area unless a test gives its own.
  void SetTrayBackend(std::shared_ptr<TTrayBackend> backend) { trayBackend_ = std::move(backend); }
  void ProcessMessages() override;
  // Qt's keyboard state where there is a display (Caps Lock where the display is X11's); none
  // on the offscreen platform.
  engine::TKeyboardState KeyboardState() override;
  bool ShowStartupWindows(const engine::StartupWindowsRequest& request) override;
  void SetStartupProgress(int minimum, int maximum, int position) override;
  void StepStartupProgress() override;
  void ReloadStartupLogo(std::string_view logoFile) override;
  void HideStartupWindows() override;
  // The preparing window while it is shown (null otherwise).
  TSetupInit* StartupWindow() { return init_.get(); }
  // Starts filling the font database on a thread of its own (see TQtSession).
  void ExpectDialogs() override;
  void InitDialogs(std::string_view supportFolder) override;
  // What InitDialogs does, for a port that opened after the run's InitDialogs was answered
  // without it (qt_ui_module.h): the script's variables are left as they are. Then the pages a
  // silent start-up checked load as they would have then (their trace lines were written then),
  // and the page its last silent showing made current becomes current where there is a screen.
  // An error of a page (none is expected: the same bytes passed the same checks) waits for the
  // next message pump, as a handler's does.
  void ResumeDialogs(const TQovQtUiResume& resume);
  std::uintptr_t LoadDialog(std::string_view key, std::string_view dialogFile) override;
  void FreeDialogs() override;
  void PrepareDialog(std::string_view key) override;
  void DetachDialog(std::string_view key) override;
  engine::TShowDialogResult ShowDialog(std::string_view key, bool modal) override;
  void HideDialog(std::string_view key) override;
  void ShowProgress(const engine::TProgressView& progress) override;
  engine::TQuestionAnswer AskRetry(std::string_view caption, std::string_view text) override;
  engine::TQuestionAnswer AskOverwrite(std::string_view caption, std::string_view text) override;
  bool AskRetryDownload(engine::TProxyValues& proxy, std::string_view failure) override;
  engine::TRetryExtractionAnswer AskRetryExtraction() override;
  // The host form's tray icon (Tray); false on a desktop without a notification area (the
  // offscreen platform has none).
  bool SetTrayIcon(bool visible, std::string_view hint) override;
  void ShowTrayBalloon(std::string_view title, std::string_view text, std::uint32_t iconFlags,
                       int timeoutMs) override;
  // The self-drawn balloon of the host form's second tray icon (TrayEx).
  void ShowOwnBalloon(std::string_view title, std::string_view text, int infoFlags,
                      int timeoutMs) override;
  void HideDialogToTray() override;
  void RestoreDialogFromTray() override;
  // No desktop of this platform shows an overlay on a taskbar button through Qt: the state is
  // kept (OverlayShown) and not drawn.
  void SetTaskbarOverlay(bool show) override;
  bool OverlayShown() const { return overlayShown_; }
  // The tray icons, made at their first use.
  TTrayIcon& Tray();
  TVqTrayIcon& TrayEx();
  // The state is kept (TaskbarState); a dock that reads the launcher-entry interface on the
  // session bus shows the progress and the error state.
  void SetTaskbarProgress(engine::TTaskbarState state, std::int64_t completed,
                          std::int64_t total) override;
  engine::TTaskbarState TaskbarState() const { return taskbarState_; }
  int ScreenDpi() override;
  std::vector<engine::TTopLevelWindow> TopLevelWindows() override;
  bool BrowseForFolder(std::string_view title, std::string_view initialFolder, std::string& folder,
                       std::uintptr_t ownerWindow = 0) override;
  bool ChooseLanguage(const std::vector<std::string>& languages, int& selected) override;

 private:
  engine::TQuestionAnswer AskFiveButtons(std::string_view caption, std::string_view text,
                                         bool error);
  // Runs the dialog modally with the taskbar paused, then puts the taskbar state back.
  int ExecPaused(class QDialog& dialog);

  engine::HeadlessUi headless_;
  bool offscreenPagesWait_;
  engine::TTaskbarState taskbarState_ = engine::TTaskbarState::NoProgress;
  // Ends the taskbar's pause when a balloon's time has passed.
  void ArmBalloonTimer(int timeoutMs);

  bool overlayShown_ = false;
  std::shared_ptr<TTrayBackend> trayBackend_;
  std::unique_ptr<TTrayIcon> tray_;
  std::unique_ptr<TVqTrayIcon> trayEx_;
  std::unique_ptr<QTimer> win7Timer_;
  std::unique_ptr<TLauncherEntrySender> launcher_;
  std::unique_ptr<TSetupInit> init_;
  std::unique_ptr<TSetupSplash> splash_;
};

// The program's windows for its lifetime: creates the application, installs a QtUi as the
// current port, and at the end frees the dialogs (while the application still exists) and puts
// the headless port back.
class TQtSession {
 public:
  // makeUi, when given, makes the port installed instead of a QtUi.
  explicit TQtSession(const char* programName,
                      const std::function<std::shared_ptr<engine::UiPort>()>& makeUi = nullptr);
  ~TQtSession();
  TQtSession(const TQtSession&) = delete;
  TQtSession& operator=(const TQtSession&) = delete;

 private:
  std::unique_ptr<QApplication> application_;
};

}  // namespace qov::wizard
