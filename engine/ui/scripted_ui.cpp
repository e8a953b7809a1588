/*
 * Carries out the port for tests by recording each call and answering from answers queued in
 * advance. Every member first appends a UiCall with its arguments as texts to calls_, in call
 * order. Question-type members then take the front of their own first-in-first-out queue, or a
 * fallback when it is empty. CallNames and CallsNamed read the record back. LoadDialog and a
 * modeless ShowDialog without a queued answer draw from one handle counter.
 */
#include "engine/ui/scripted_ui.h"

namespace qov::engine {

namespace {

// Gives the text recorded as MessageBox's fourth argument; a value outside the enum also gives
// "None".
const char* MessageBoxOwnerName(MessageBoxOwner owner) {
  switch (owner) {
    case MessageBoxOwner::ActiveDialog:
      return "ActiveDialog";
    case MessageBoxOwner::StartupWindow:
      return "StartupWindow";
    case MessageBoxOwner::None:
      break;
  }
  return "None";
}

}  // namespace

void ScriptedUi::Record(std::string name, std::vector<std::string> args) {
  calls_.push_back(UiCall{std::move(name), std::move(args)});
}

std::vector<std::string> ScriptedUi::CallNames() const {
  std::vector<std::string> names;
  for (const UiCall& call : calls_) names.push_back(call.Name);
  return names;
}

std::vector<UiCall> ScriptedUi::CallsNamed(std::string_view name) const {
  std::vector<UiCall> found;
  for (const UiCall& call : calls_) {
    // A copy of each matching call, in order; empty when none matches.
    if (call.Name == name) found.push_back(call);
  }
  return found;
}

int ScriptedUi::MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                           MessageBoxOwner owner) {
  // The style is recorded in decimal: kMbYesNo | kMbIconQuestion (0x24) is recorded as "36".
  Record("MessageBox", {std::string(caption), std::string(text), std::to_string(style),
                        MessageBoxOwnerName(owner)});
  // The fallback is the plain default button, not the unattended answer, so an empty queue can
  // yield Retry.
  if (messageBoxAnswers_.empty()) return DefaultMessageBoxResult(style);
  const int answer = messageBoxAnswers_.front();
  messageBoxAnswers_.pop_front();
  return answer;
}

void ScriptedUi::ProcessMessages() { Record("ProcessMessages"); }

bool ScriptedUi::ShowStartupWindows(const StartupWindowsRequest& request) {
  Record("ShowStartupWindows", {request.SplashPicture, request.SupportFolder});
  // The call is recorded even when the windows are reported as not created.
  return startupWindowsAvailable_;
}

void ScriptedUi::SetStartupProgress(int minimum, int maximum, int position) {
  Record("SetStartupProgress",
         {std::to_string(minimum), std::to_string(maximum), std::to_string(position)});
}

void ScriptedUi::StepStartupProgress() { Record("StepStartupProgress"); }

void ScriptedUi::ReloadStartupLogo(std::string_view logoFile) {
  Record("ReloadStartupLogo", {std::string(logoFile)});
}

void ScriptedUi::HideStartupWindows() { Record("HideStartupWindows"); }

void ScriptedUi::ExpectDialogs() { Record("ExpectDialogs"); }

void ScriptedUi::InitDialogs(std::string_view supportFolder) {
  Record("InitDialogs", {std::string(supportFolder)});
}

std::uintptr_t ScriptedUi::LoadDialog(std::string_view key, std::string_view dialogFile) {
  Record("LoadDialog", {std::string(key), std::string(dialogFile)});
  // Post-increment: the first dialog gets 1, the next 2.
  return nextDialogHandle_++;
}

void ScriptedUi::FreeDialogs() { Record("FreeDialogs"); }

void ScriptedUi::PrepareDialog(std::string_view key) {
  Record("PrepareDialog", {std::string(key)});
}

void ScriptedUi::DetachDialog(std::string_view key) { Record("DetachDialog", {std::string(key)}); }

TShowDialogResult ScriptedUi::ShowDialog(std::string_view key, bool modal) {
  Record("ShowDialog", {std::string(key), modal ? "modal" : "modeless"});
  // A queued answer is returned as it is, whatever the modal flag, and uses no handle.
  if (!showAnswers_.empty()) {
    TShowDialogResult answer = std::move(showAnswers_.front());
    showAnswers_.pop_front();
    return answer;
  }
  TShowDialogResult result;
  if (!modal) {
    result.Outcome = TDialogOutcome::Modeless;
    // Shares the counter with LoadDialog: after two LoadDialog calls this returns 3, and the next
    // LoadDialog returns 4.
    result.Window = nextDialogHandle_++;
  }
  return result;
}

void ScriptedUi::HideDialog(std::string_view key) { Record("HideDialog", {std::string(key)}); }

void ScriptedUi::ShowProgress(const TProgressView& progress) {
  // The numbers are recorded as Position, Max, Min, in that order.
  Record("ShowProgress", {progress.Text, std::to_string(progress.Position),
                          std::to_string(progress.Max), std::to_string(progress.Min)});
}

// AskRetry and AskOverwrite share this one queue, so queued answers are consumed in the order of
// the calls of both.
TQuestionAnswer ScriptedUi::NextAnswer(TQuestionAnswer fallback) {
  if (questionAnswers_.empty()) return fallback;
  const TQuestionAnswer answer = questionAnswers_.front();
  questionAnswers_.pop_front();
  return answer;
}

bool ScriptedUi::AskRetryDownload(TProxyValues& proxy, std::string_view failure) {
  // The password is left out of the record.
  Record("AskRetryDownload", {proxy.Server, proxy.Port, proxy.User, std::string(failure)});
  if (retryDownloadAnswers_.empty()) return false;
  std::optional<TProxyValues> answer = std::move(retryDownloadAnswers_.front());
  retryDownloadAnswers_.pop_front();
  // A queued nullopt answers No and leaves the proxy fields as they were.
  if (!answer) return false;
  // Yes replaces all four fields, the password included.
  proxy = std::move(*answer);
  return true;
}

TRetryExtractionAnswer ScriptedUi::AskRetryExtraction() {
  Record("AskRetryExtraction", {});
  if (retryExtractionAnswers_.empty()) return TRetryExtractionAnswer::Cancel;
  const TRetryExtractionAnswer answer = retryExtractionAnswers_.front();
  retryExtractionAnswers_.pop_front();
  return answer;
}

TQuestionAnswer ScriptedUi::AskRetry(std::string_view caption, std::string_view text) {
  Record("AskRetry", {std::string(caption), std::string(text)});
  return NextAnswer(TQuestionAnswer::No);
}

TQuestionAnswer ScriptedUi::AskOverwrite(std::string_view caption, std::string_view text) {
  Record("AskOverwrite", {std::string(caption), std::string(text)});
  return NextAnswer(TQuestionAnswer::Yes);
}

bool ScriptedUi::SetTrayIcon(bool visible, std::string_view hint) {
  Record("SetTrayIcon", {visible ? "visible" : "hidden", std::string(hint)});
  return trayAvailable_;
}

void ScriptedUi::ShowOwnBalloon(std::string_view title, std::string_view text, int infoFlags,
                                int timeoutMs) {
  Record("ShowOwnBalloon", {std::string(title), std::string(text), std::to_string(infoFlags),
                            std::to_string(timeoutMs)});
}

void ScriptedUi::HideDialogToTray() { Record("HideDialogToTray"); }

void ScriptedUi::RestoreDialogFromTray() { Record("RestoreDialogFromTray"); }

void ScriptedUi::SetTaskbarOverlay(bool show) {
  Record("SetTaskbarOverlay", {show ? "shown" : "removed"});
}

void ScriptedUi::ShowTrayBalloon(std::string_view title, std::string_view text,
                                 std::uint32_t iconFlags, int timeoutMs) {
  Record("ShowTrayBalloon", {std::string(title), std::string(text), std::to_string(iconFlags),
                             std::to_string(timeoutMs)});
}

void ScriptedUi::SetTaskbarProgress(TTaskbarState state, std::int64_t completed,
                                    std::int64_t total) {
  // The state is recorded as its number, so Paused is recorded as "8".
  Record("SetTaskbarProgress", {std::to_string(static_cast<int>(state)), std::to_string(completed),
                                std::to_string(total)});
}

int ScriptedUi::ScreenDpi() {
  Record("ScreenDpi");
  return screenDpi_;
}

std::vector<TTopLevelWindow> ScriptedUi::TopLevelWindows() {
  Record("TopLevelWindows");
  return windows_;
}

bool ScriptedUi::BrowseForFolder(std::string_view title, std::string_view initialFolder,
                                 std::string& folder, std::uintptr_t ownerWindow) {
  Record("BrowseForFolder",
         {std::string(title), std::string(initialFolder), std::to_string(ownerWindow)});
  std::optional<std::string> answer;
  if (!browseAnswers_.empty()) {
    answer = std::move(browseAnswers_.front());
    browseAnswers_.pop_front();
  }
  // With no queued answer or a queued nullopt, the folder becomes empty and false is returned.
  folder = answer.value_or(std::string());
  return answer.has_value();
}

bool ScriptedUi::ChooseLanguage(const std::vector<std::string>& languages, int& selected) {
  // The preselected index comes first, then the languages in order.
  std::vector<std::string> args = {std::to_string(selected)};
  args.insert(args.end(), languages.begin(), languages.end());
  Record("ChooseLanguage", std::move(args));
  // With no answer queued, the preselected index stays and the call counts as confirmed.
  if (languageAnswers_.empty()) return true;
  const std::optional<int> answer = languageAnswers_.front();
  languageAnswers_.pop_front();
  // A queued nullopt cancels and leaves the selected index unchanged.
  if (!answer) return false;
  selected = *answer;
  return true;
}

}  // namespace qov::engine
