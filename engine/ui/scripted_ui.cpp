#include "engine/ui/scripted_ui.h"

namespace qov::engine {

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
    if (call.Name == name) found.push_back(call);
  }
  return found;
}

int ScriptedUi::MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                           MessageBoxOwner owner) {
  Record("MessageBox", {std::string(caption), std::string(text), std::to_string(style),
                        owner == MessageBoxOwner::StartupWindow ? "StartupWindow" : "None"});
  if (messageBoxAnswers_.empty()) return DefaultMessageBoxResult(style);
  const int answer = messageBoxAnswers_.front();
  messageBoxAnswers_.pop_front();
  return answer;
}

void ScriptedUi::ProcessMessages() { Record("ProcessMessages"); }

bool ScriptedUi::ShowStartupWindows(const StartupWindowsRequest& request) {
  Record("ShowStartupWindows", {request.SplashPicture, request.SupportFolder});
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

void ScriptedUi::InitDialogs(std::string_view supportFolder) {
  Record("InitDialogs", {std::string(supportFolder)});
}

std::uintptr_t ScriptedUi::LoadDialog(std::string_view key, std::string_view dialogFile) {
  Record("LoadDialog", {std::string(key), std::string(dialogFile)});
  return nextDialogHandle_++;
}

void ScriptedUi::FreeDialogs() { Record("FreeDialogs"); }

bool ScriptedUi::BrowseForFolder(std::string_view title, std::string_view initialFolder,
                                 std::string& folder) {
  Record("BrowseForFolder", {std::string(title), std::string(initialFolder)});
  std::optional<std::string> answer;
  if (!browseAnswers_.empty()) {
    answer = std::move(browseAnswers_.front());
    browseAnswers_.pop_front();
  }
  folder = answer.value_or(std::string());
  return answer.has_value();
}

bool ScriptedUi::ChooseLanguage(const std::vector<std::string>& languages, int& selected) {
  std::vector<std::string> args = {std::to_string(selected)};
  args.insert(args.end(), languages.begin(), languages.end());
  Record("ChooseLanguage", std::move(args));
  if (languageAnswers_.empty()) return true;
  const std::optional<int> answer = languageAnswers_.front();
  languageAnswers_.pop_front();
  if (!answer) return false;
  selected = *answer;
  return true;
}

}  // namespace qov::engine
