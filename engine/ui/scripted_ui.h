#pragma once
// The side of the UI port for tests: answers are given in advance and every call is recorded
// with its arguments as texts, in order.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/ui_port.h"

namespace qov::engine {

struct UiCall {
  std::string Name;               // the port's member: "MessageBox", "LoadDialog", ...
  std::vector<std::string> Args;  // its arguments as texts, in order

  bool operator==(const UiCall&) const = default;
};

class ScriptedUi : public UiPort {
 public:
  // Message box answers, used in order; a box asked when none is left gets its default button.
  void AnswerMessageBox(int result) { messageBoxAnswers_.push_back(result); }
  // Folder browsing answers, used in order; nullopt cancels. None left: cancelled.
  void AnswerBrowseForFolder(std::optional<std::string> folder) {
    browseAnswers_.push_back(std::move(folder));
  }
  // Language dialog answers, used in order: the index chosen, or nullopt to cancel. None left:
  // the preselected entry.
  void AnswerChooseLanguage(std::optional<int> index) { languageAnswers_.push_back(index); }
  // Whether ShowStartupWindows creates the windows (true by default, as with a display).
  void SetStartupWindowsAvailable(bool available) { startupWindowsAvailable_ = available; }
  // Page showing answers, used in order. None left: a modal showing ends with Next, a modeless
  // one gives the page's handle from LoadDialog's numbering.
  void AnswerShowDialog(TShowDialogResult result) { showAnswers_.push_back(std::move(result)); }
  // Answers of the retry and overwrite questions, used in order. None left: as the headless
  // side answers (retry No, overwrite Yes).
  void AnswerQuestion(TQuestionAnswer answer) { questionAnswers_.push_back(answer); }
  // Answers of the web-media retry questions, used in order: the proxy values for Yes, nullopt
  // for No; the extraction choice. None left: as the headless side (No, Cancel).
  void AnswerRetryDownload(std::optional<TProxyValues> proxy) {
    retryDownloadAnswers_.push_back(std::move(proxy));
  }
  void AnswerRetryExtraction(TRetryExtractionAnswer answer) {
    retryExtractionAnswers_.push_back(answer);
  }
  void SetScreenDpi(int dpi) { screenDpi_ = dpi; }
  // Whether the desktop has a notification area (true by default).
  void SetTrayAvailable(bool available) { trayAvailable_ = available; }
  void SetTopLevelWindows(std::vector<TTopLevelWindow> windows) { windows_ = std::move(windows); }
  // Whether the page shown offers a Cancel (false by default).
  void SetPageOffersCancel(bool offers) { pageOffersCancel_ = offers; }
  bool PageOffersCancel() const override { return pageOffersCancel_; }

  const std::vector<UiCall>& Calls() const { return calls_; }
  // The names of the calls, in order.
  std::vector<std::string> CallNames() const;
  // The calls of one member, in order.
  std::vector<UiCall> CallsNamed(std::string_view name) const;

  int MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                 MessageBoxOwner owner = MessageBoxOwner::ActiveDialog) override;
  void ProcessMessages() override;
  bool ShowStartupWindows(const StartupWindowsRequest& request) override;
  void SetStartupProgress(int minimum, int maximum, int position) override;
  void StepStartupProgress() override;
  void ReloadStartupLogo(std::string_view logoFile) override;
  void HideStartupWindows() override;
  void ExpectDialogs() override;
  void InitDialogs(std::string_view supportFolder) override;
  // Returns 1 for the first dialog, 2 for the next, and so on.
  std::uintptr_t LoadDialog(std::string_view key, std::string_view dialogFile) override;
  void FreeDialogs() override;
  void PrepareDialog(std::string_view key) override;
  void DetachDialog(std::string_view key) override;
  // Recorded with the key and "modal" or "modeless".
  TShowDialogResult ShowDialog(std::string_view key, bool modal) override;
  void HideDialog(std::string_view key) override;
  // Recorded with the text and the three numbers.
  void ShowProgress(const TProgressView& progress) override;
  TQuestionAnswer AskRetry(std::string_view caption, std::string_view text) override;
  // Recorded with the proxy server, port and user it was shown (never the password).
  bool AskRetryDownload(TProxyValues& proxy, std::string_view failure) override;
  TRetryExtractionAnswer AskRetryExtraction() override;
  TQuestionAnswer AskOverwrite(std::string_view caption, std::string_view text) override;
  // Recorded with "visible" or "hidden" and the hint; answers SetTrayAvailable's value.
  bool SetTrayIcon(bool visible, std::string_view hint) override;
  void ShowTrayBalloon(std::string_view title, std::string_view text, std::uint32_t iconFlags,
                       int timeoutMs) override;
  void ShowOwnBalloon(std::string_view title, std::string_view text, int infoFlags,
                      int timeoutMs) override;
  void HideDialogToTray() override;
  void RestoreDialogFromTray() override;
  // Recorded with "shown" or "removed".
  void SetTaskbarOverlay(bool show) override;
  // Recorded with the state's number and the two values.
  void SetTaskbarProgress(TTaskbarState state, std::int64_t completed, std::int64_t total) override;
  int ScreenDpi() override;
  std::vector<TTopLevelWindow> TopLevelWindows() override;
  // Recorded with the title, the initial folder and the owner window.
  bool BrowseForFolder(std::string_view title, std::string_view initialFolder, std::string& folder,
                       std::uintptr_t ownerWindow = 0) override;
  // Recorded with the languages and the preselected index.
  bool ChooseLanguage(const std::vector<std::string>& languages, int& selected) override;

 private:
  void Record(std::string name, std::vector<std::string> args = {});
  TQuestionAnswer NextAnswer(TQuestionAnswer fallback);

  std::vector<UiCall> calls_;
  std::deque<int> messageBoxAnswers_;
  std::deque<std::optional<std::string>> browseAnswers_;
  std::deque<std::optional<int>> languageAnswers_;
  std::deque<TShowDialogResult> showAnswers_;
  std::deque<TQuestionAnswer> questionAnswers_;
  std::deque<std::optional<TProxyValues>> retryDownloadAnswers_;
  std::deque<TRetryExtractionAnswer> retryExtractionAnswers_;
  std::vector<TTopLevelWindow> windows_;
  bool pageOffersCancel_ = false;
  int screenDpi_ = 96;
  bool startupWindowsAvailable_ = true;
  bool trayAvailable_ = true;
  std::uintptr_t nextDialogHandle_ = 1;
};

}  // namespace qov::engine
