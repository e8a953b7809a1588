#pragma once
// The side of the UI port for runs without a display: nothing is shown. Message boxes and the
// five-button questions go to stderr and the trace log and answer as nobody clicking would (a
// box its default button, a retry question No as a silent run does, an overwrite question Yes);
// the start-up windows are not created; dialogs are not built and a showing ends with Next;
// folder browsing is cancelled; the language choice keeps the preselected entry.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/ui/ui_port.h"

namespace qov::engine {

class HeadlessUi : public UiPort {
 public:
  // `errors` receives the message boxes (std::cerr by default; a test may pass its own).
  HeadlessUi();
  explicit HeadlessUi(std::ostream& errors);

  int MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                 MessageBoxOwner owner = MessageBoxOwner::ActiveDialog) override;
  bool HasUser() const override { return false; }
  void ProcessMessages() override {}
  bool ShowStartupWindows(const StartupWindowsRequest&) override { return false; }
  void SetStartupProgress(int, int, int) override {}
  void StepStartupProgress() override {}
  void ReloadStartupLogo(std::string_view) override {}
  void HideStartupWindows() override {}
  void InitDialogs(std::string_view) override {}
  std::uintptr_t LoadDialog(std::string_view, std::string_view) override { return 0; }
  void FreeDialogs() override {}
  void PrepareDialog(std::string_view) override {}
  void DetachDialog(std::string_view) override {}
  TShowDialogResult ShowDialog(std::string_view, bool modal) override;
  void HideDialog(std::string_view) override {}
  void ShowProgress(const TProgressView&) override {}
  TQuestionAnswer AskRetry(std::string_view caption, std::string_view text) override;
  // Nobody to ask: the media are given up, as in a silent run.
  bool AskRetryDownload(TProxyValues& proxy, std::string_view failure) override;
  TRetryExtractionAnswer AskRetryExtraction() override;
  TQuestionAnswer AskOverwrite(std::string_view caption, std::string_view text) override;
  // No notification area without a display.
  bool SetTrayIcon(bool, std::string_view) override { return false; }
  void ShowTrayBalloon(std::string_view, std::string_view, std::uint32_t, int) override {}
  void ShowOwnBalloon(std::string_view, std::string_view, int, int) override {}
  void HideDialogToTray() override {}
  void RestoreDialogFromTray() override {}
  void SetTaskbarOverlay(bool) override {}
  void SetTaskbarProgress(TTaskbarState, std::int64_t, std::int64_t) override {}
  int ScreenDpi() override { return -1; }
  std::vector<TTopLevelWindow> TopLevelWindows() override { return {}; }
  bool BrowseForFolder(std::string_view, std::string_view, std::string& folder,
                       std::uintptr_t = 0) override;
  bool ChooseLanguage(const std::vector<std::string>&, int&) override { return true; }

 private:
  std::ostream& errors_;
};

// "caption: text" on one line (line breaks of the text become blanks), as the headless side
// writes a message box to stderr and the trace log.
std::string HeadlessMessageLine(std::string_view caption, std::string_view text);

}  // namespace qov::engine
