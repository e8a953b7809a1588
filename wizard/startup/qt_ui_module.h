#pragma once
// The Qt side of the UI port as a module: qovstub carries it (built from wizard/qtui and what only
// it uses) and loads it on the first call that needs a window, so that a run that never shows
// one, such as a silent setup, loads no Qt library at all. The module uses the program's own
// engine (the program exports what it needs): one copy of every global.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ui/ui_port.h"
#include "wizard/dialogs/page_files.h"

extern "C" {
// A page a silent start-up checked without the module (page_files.h): its key and form file as
// LoadDialog got them, and the bytes of its form and rules files.
struct TQovQtUiPage {
  const char* Key;
  const char* DialogFile;
  const char* Form;
  std::size_t FormSize;
  const char* Rules;
  std::size_t RulesSize;
};
// What the run asked of the dialogs before the module was loaded: InitDialogs' support folder,
// the pages in loading order, and the key the last silent showing made current (null: none).
struct TQovQtUiResume {
  const char* DialogFolder;
  const TQovQtUiPage* Pages;
  std::size_t PageCount;
  const char* ShownKey;
};
// Creates the application and the Qt port and installs the port as the current one (closing
// takes both down in the order TQtSession does). resume, when not null: the run's InitDialogs
// was answered before the module was loaded; the port takes up what it holds.
using TQovQtUiOpen = qov::engine::UiPort* (*)(const char* programName,
                                              const TQovQtUiResume* resume);
using TQovQtUiClose = void (*)();
}

namespace qov::wizard {

// The port installed until the Qt side is needed: every call that a window could answer
// differently loads it and goes there. Before that, the calls a run without windows makes are
// answered here as the Qt side would: preparing no dialog, pumping no message.
//
// A silent run's pages wait for the Qt side too: LoadDialog reads and checks them here (a damaged
// page fails the start-up as before, with the same trace lines) and the module loads them, in the
// same order and keys, when it is loaded. Until then their showings, which show nothing, are
// answered here, and the timers the Qt side would run meanwhile are run when messages are
// pumped: the pages' progress timer (the cancel flag handed to the workers) and the host form's
// watchdog poll.
class TLazyQtUi : public engine::UiPort {
 public:
  using TOpen = std::function<engine::UiPort*(const TQovQtUiResume* resume)>;
  TLazyQtUi(TOpen open, std::function<void()> close);
  // Closes the Qt side when it was opened; puts the headless port back.
  void Close();
  bool Opened() const { return real_ != nullptr; }

  int MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                 engine::MessageBoxOwner owner) override;
  bool HasUser() const override;
  bool PageOffersCancel() const override;
  void ProcessMessages() override;
  engine::TKeyboardState KeyboardState() override;
  bool ShowStartupWindows(const engine::StartupWindowsRequest& request) override;
  void SetStartupProgress(int minimum, int maximum, int position) override;
  void StepStartupProgress() override;
  void ReloadStartupLogo(std::string_view logoFile) override;
  void HideStartupWindows() override;
  void ExpectDialogs() override;
  void InitDialogs(std::string_view supportFolder) override;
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
  bool SetTrayIcon(bool visible, std::string_view hint) override;
  void ShowTrayBalloon(std::string_view title, std::string_view text, std::uint32_t iconFlags,
                       int timeoutMs) override;
  void ShowOwnBalloon(std::string_view title, std::string_view text, int infoFlags,
                      int timeoutMs) override;
  void HideDialogToTray() override;
  void RestoreDialogFromTray() override;
  void SetTaskbarOverlay(bool show) override;
  void SetTaskbarProgress(engine::TTaskbarState state, std::int64_t completed,
                          std::int64_t total) override;
  int ScreenDpi() override;
  std::vector<engine::TTopLevelWindow> TopLevelWindows() override;
  bool BrowseForFolder(std::string_view title, std::string_view initialFolder, std::string& folder,
                       std::uintptr_t ownerWindow) override;
  bool ChooseLanguage(const std::vector<std::string>& languages, int& selected) override;

 private:
  struct TWaitingPage {
    std::string Key;  // upper-cased, as the registry keeps it
    std::string DialogFile;
    TPageFiles Files;
  };

  engine::UiPort& Real() const;
  engine::UiPort* Open() const;
  // Whether a silent start-up's pages wait for the Qt side.
  bool PagesWait() const { return pagesWait_ && real_ == nullptr; }
  // The same while the run is still silent (the script may have turned its silence off).
  bool PagesWaitSilently() const;
  void RunWaitingTimers();

  TOpen open_;
  std::function<void()> close_;
  // Set once, on the main thread; read by any.
  mutable std::atomic<engine::UiPort*> real_{nullptr};
  std::optional<std::string> dialogFolder_;
  // Main thread only, until the Qt side is loaded.
  bool pagesWait_ = false;
  bool pagesFreed_ = false;  // the waiting pages were freed before the Qt side was loaded
  mutable std::vector<TWaitingPage> pages_;
  TCheckedForms checkedForms_;  // of the waiting pages
  std::optional<std::string> shownKey_;
  std::chrono::steady_clock::time_point nextWatchdogPoll_;
  std::chrono::steady_clock::time_point nextProgressTick_;
};

// Installs a TLazyQtUi for the run; the returned object closes it (RunSetupProgramWith).
std::shared_ptr<void> OpenLazyQtWindows(TLazyQtUi::TOpen open, std::function<void()> close);

}  // namespace qov::wizard
