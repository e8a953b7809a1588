#include "wizard/startup/qt_ui_module.h"

#include <utility>

#include "engine/script/main_thread_queue.h"
#include "engine/script/runtime_services.h"

namespace qov::wizard {

TLazyQtUi::TLazyQtUi(TOpen open, std::function<void()> close)
    : open_(std::move(open)), close_(std::move(close)) {}

// The application must be made on the main thread, whichever thread asks first.
engine::UiPort& TLazyQtUi::Real() const {
  if (real_ == nullptr) {
    engine::Synchronize([this] {
      if (real_ == nullptr) real_ = open_(dialogFolder_ ? dialogFolder_->c_str() : nullptr);
    });
  }
  return *real_.load();
}

void TLazyQtUi::Close() {
  if (real_ != nullptr) {
    real_ = nullptr;
    close_();
  } else {
    engine::SetCurrentUi(nullptr);
  }
}

int TLazyQtUi::MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                          engine::MessageBoxOwner owner) {
  return Real().MessageBox(caption, text, style, owner);
}

bool TLazyQtUi::HasUser() const { return Real().HasUser(); }

// Before the application exists there is no window nor error of one to handle.
void TLazyQtUi::ProcessMessages() {
  if (real_ != nullptr) real_.load()->ProcessMessages();
}

engine::TKeyboardState TLazyQtUi::KeyboardState() { return Real().KeyboardState(); }

bool TLazyQtUi::ShowStartupWindows(const engine::StartupWindowsRequest& request) {
  return Real().ShowStartupWindows(request);
}

void TLazyQtUi::SetStartupProgress(int minimum, int maximum, int position) {
  Real().SetStartupProgress(minimum, maximum, position);
}

void TLazyQtUi::StepStartupProgress() { Real().StepStartupProgress(); }

void TLazyQtUi::ReloadStartupLogo(std::string_view logoFile) { Real().ReloadStartupLogo(logoFile); }

void TLazyQtUi::HideStartupWindows() { Real().HideStartupWindows(); }

// A script with pages needs the Qt side: it is opened now, so that it can prepare for them while
// the start-up goes on.
void TLazyQtUi::ExpectDialogs() { Real().ExpectDialogs(); }

// The dialogs' state waits for the Qt side (dialogFolder_); the script's cancel variable is set
// now, as the Qt side's InitDialogs sets it.
void TLazyQtUi::InitDialogs(std::string_view supportFolder) {
  if (real_ != nullptr) {
    real_.load()->InitDialogs(supportFolder);
    return;
  }
  dialogFolder_ = std::string(supportFolder);
  engine::SetScriptVariableChecked("TAVO_IsCancelled", "FALSE", "ShowDesign");
}

std::uintptr_t TLazyQtUi::LoadDialog(std::string_view key, std::string_view dialogFile) {
  return Real().LoadDialog(key, dialogFile);
}

// Without the Qt side no dialog was loaded: nothing to free.
void TLazyQtUi::FreeDialogs() {
  if (real_ != nullptr) real_.load()->FreeDialogs();
}

void TLazyQtUi::PrepareDialog(std::string_view key) { Real().PrepareDialog(key); }

void TLazyQtUi::DetachDialog(std::string_view key) { Real().DetachDialog(key); }

engine::TShowDialogResult TLazyQtUi::ShowDialog(std::string_view key, bool modal) {
  return Real().ShowDialog(key, modal);
}

void TLazyQtUi::HideDialog(std::string_view key) { Real().HideDialog(key); }

void TLazyQtUi::ShowProgress(const engine::TProgressView& progress) {
  Real().ShowProgress(progress);
}

engine::TQuestionAnswer TLazyQtUi::AskRetry(std::string_view caption, std::string_view text) {
  return Real().AskRetry(caption, text);
}

engine::TQuestionAnswer TLazyQtUi::AskOverwrite(std::string_view caption, std::string_view text) {
  return Real().AskOverwrite(caption, text);
}

bool TLazyQtUi::AskRetryDownload(engine::TProxyValues& proxy) {
  return Real().AskRetryDownload(proxy);
}

engine::TRetryExtractionAnswer TLazyQtUi::AskRetryExtraction() {
  return Real().AskRetryExtraction();
}

bool TLazyQtUi::SetTrayIcon(bool visible, std::string_view hint) {
  return Real().SetTrayIcon(visible, hint);
}

void TLazyQtUi::ShowTrayBalloon(std::string_view title, std::string_view text,
                                std::uint32_t iconFlags, int timeoutMs) {
  Real().ShowTrayBalloon(title, text, iconFlags, timeoutMs);
}

void TLazyQtUi::ShowOwnBalloon(std::string_view title, std::string_view text, int infoFlags,
                               int timeoutMs) {
  Real().ShowOwnBalloon(title, text, infoFlags, timeoutMs);
}

void TLazyQtUi::HideDialogToTray() { Real().HideDialogToTray(); }

void TLazyQtUi::RestoreDialogFromTray() { Real().RestoreDialogFromTray(); }

void TLazyQtUi::SetTaskbarOverlay(bool show) { Real().SetTaskbarOverlay(show); }

void TLazyQtUi::SetTaskbarProgress(engine::TTaskbarState state, std::int64_t completed,
                                   std::int64_t total) {
  Real().SetTaskbarProgress(state, completed, total);
}

int TLazyQtUi::ScreenDpi() { return Real().ScreenDpi(); }

std::vector<engine::TTopLevelWindow> TLazyQtUi::TopLevelWindows() {
  return Real().TopLevelWindows();
}

bool TLazyQtUi::BrowseForFolder(std::string_view title, std::string_view initialFolder,
                                std::string& folder, std::uintptr_t ownerWindow) {
  return Real().BrowseForFolder(title, initialFolder, folder, ownerWindow);
}

bool TLazyQtUi::ChooseLanguage(const std::vector<std::string>& languages, int& selected) {
  return Real().ChooseLanguage(languages, selected);
}

namespace {

// Closes the port when the run's windows go.
struct TLazyQtSession {
  std::shared_ptr<TLazyQtUi> Port;
  ~TLazyQtSession() { Port->Close(); }
};

}  // namespace

std::shared_ptr<void> OpenLazyQtWindows(TLazyQtUi::TOpen open, std::function<void()> close) {
  auto session = std::make_shared<TLazyQtSession>();
  session->Port = std::make_shared<TLazyQtUi>(std::move(open), std::move(close));
  engine::SetCurrentUi(session->Port);
  return session;
}

}  // namespace qov::wizard
