#include "wizard/startup/qt_ui_module.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/messages/engine_messages.h"
#include "engine/script/engine_globals.h"
#include "engine/script/main_thread_queue.h"
#include "engine/script/runtime_services.h"
#include "engine/script/worker_watch.h"
#include "platform/text/text.h"

namespace qov::wizard {

namespace {

constexpr std::string_view kCancelledVariable = "TAVO_IsCancelled";
constexpr std::string_view kShowDesignOrigin = "ShowDesign";
constexpr std::chrono::milliseconds kPageProgressInterval{kPageProgressIntervalMs};

// Whether the Qt side will draw on no screen, where a silent showing makes no page current (the
// caller named such a platform, or the program did for want of a display); false when it cannot
// be told without loading it.
bool SurelyOffscreen() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform != nullptr &&
         (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0);
}

}  // namespace

TLazyQtUi::TLazyQtUi(TOpen open, std::function<void()> close)
    : open_(std::move(open)), close_(std::move(close)) {}

// The application must be made on the main thread, whichever thread asks first.
engine::UiPort& TLazyQtUi::Real() const {
  if (real_ == nullptr) {
    engine::Synchronize([this] {
      if (real_ == nullptr) real_ = Open();
    });
  }
  return *real_.load();
}

engine::UiPort* TLazyQtUi::Open() const {
  if (!dialogFolder_) return open_(nullptr);
  std::vector<TQovQtUiPage> pages;
  pages.reserve(pages_.size());
  for (const TWaitingPage& page : pages_) {
    pages.push_back({page.Key.c_str(), page.DialogFile.c_str(), page.Files.Form.data(),
                     page.Files.Form.size(), page.Files.Rules.data(), page.Files.Rules.size()});
  }
  const TQovQtUiResume resume{dialogFolder_->c_str(), pages.data(), pages.size(),
                              shownKey_ ? shownKey_->c_str() : nullptr};
  engine::UiPort* port = open_(&resume);
  pages_.clear();
  if (pagesFreed_) port->FreeDialogs();
  return port;
}

bool TLazyQtUi::PagesWaitSilently() const { return PagesWait() && engine::SilentMode.load(); }

// What the Qt side's timers would have done by now: the host form polls the watchdogs, and while
// a worker runs every page hands the cancel flag on (and shows the progress once the run is no
// longer silent, which loads the Qt side).
void TLazyQtUi::RunWaitingTimers() {
  const auto now = std::chrono::steady_clock::now();
  if (now >= nextWatchdogPoll_) {
    nextWatchdogPoll_ = now + engine::kWatchdogPollInterval;
    engine::PollWatchdogs();
  }
  if (!pages_.empty() && now >= nextProgressTick_) {
    nextProgressTick_ = now + kPageProgressInterval;
    PageProgressTick();
  }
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

// Before the Qt side is loaded no page has been shown.
bool TLazyQtUi::PageOffersCancel() const {
  return real_ != nullptr && real_.load()->PageOffersCancel();
}

// Before the application exists there is no window nor error of one to handle.
void TLazyQtUi::ProcessMessages() {
  if (real_ != nullptr) {
    real_.load()->ProcessMessages();
  } else if (PagesWait() && dialogFolder_) {
    RunWaitingTimers();
  }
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

// A shown run's pages need the Qt side: it is opened now, so that it can prepare for them while
// the start-up goes on. A silent run's wait for it (the Qt side prepares nothing for them).
void TLazyQtUi::ExpectDialogs() {
  if (real_ == nullptr && engine::SilentMode.load()) {
    pagesWait_ = true;
    return;
  }
  Real().ExpectDialogs();
}

// The dialogs' state waits for the Qt side (dialogFolder_); the script's cancel variable is set
// now, as the Qt side's InitDialogs sets it.
void TLazyQtUi::InitDialogs(std::string_view supportFolder) {
  if (real_ != nullptr) {
    real_.load()->InitDialogs(supportFolder);
    return;
  }
  dialogFolder_ = std::string(supportFolder);
  pages_.clear();
  checkedForms_.clear();
  shownKey_.reset();
  nextWatchdogPoll_ = std::chrono::steady_clock::now() + engine::kWatchdogPollInterval;
  engine::SetScriptVariableChecked(kCancelledVariable, "FALSE", kShowDesignOrigin);
}

// A waiting page has no window yet: it has no handle to give.
std::uintptr_t TLazyQtUi::LoadDialog(std::string_view key, std::string_view dialogFile) {
  if (!PagesWait() || !dialogFolder_) return Real().LoadDialog(key, dialogFile);
  TWaitingPage page{platform::AsciiUpper(key), std::string(dialogFile),
                    CheckPageFiles(dialogFile, &checkedForms_)};
  if (pages_.empty()) nextProgressTick_ = std::chrono::steady_clock::now() + kPageProgressInterval;
  // A page loaded again under its key keeps its place, as in the registry.
  const auto same = std::find_if(pages_.begin(), pages_.end(), [&](const TWaitingPage& waiting) {
    return waiting.Key == page.Key;
  });
  if (same != pages_.end()) {
    *same = std::move(page);
  } else {
    pages_.push_back(std::move(page));
  }
  return 0;
}

// Without the Qt side no dialog was loaded: nothing to free but the waiting pages. Their timers
// stop, and a Qt side loaded later frees what it took up, as the Qt side would have freed it.
void TLazyQtUi::FreeDialogs() {
  if (real_ != nullptr) {
    real_.load()->FreeDialogs();
    return;
  }
  pages_.clear();
  checkedForms_.clear();
  shownKey_.reset();
  if (pagesWait_) {
    pagesWait_ = false;
    pagesFreed_ = true;
  }
}

// Preparing and detaching do nothing to a page while the run is silent.
void TLazyQtUi::PrepareDialog(std::string_view key) {
  if (!PagesWaitSilently()) Real().PrepareDialog(key);
}

void TLazyQtUi::DetachDialog(std::string_view key) {
  if (!PagesWaitSilently()) Real().DetachDialog(key);
}

// A silent showing shows nothing and ends with Next. Where there may be a screen it also sets the
// cancel variable back and makes its page the current one, which the Qt side takes up when it is
// loaded.
engine::TShowDialogResult TLazyQtUi::ShowDialog(std::string_view key, bool modal) {
  if (!PagesWaitSilently()) return Real().ShowDialog(key, modal);
  if (!SurelyOffscreen()) {
    engine::SetScriptVariableChecked(kCancelledVariable, "FALSE", kShowDesignOrigin);
    shownKey_ = std::string(key);
  }
  engine::TShowDialogResult result;
  if (!modal) result.Outcome = engine::TDialogOutcome::Modeless;
  return result;
}

// Hiding changes nothing while no waiting page is current or named.
void TLazyQtUi::HideDialog(std::string_view key) {
  if (PagesWaitSilently()) {
    const auto waiting = [this](std::string_view name) {
      const std::string upper = platform::AsciiUpper(name);
      return std::any_of(pages_.begin(), pages_.end(),
                         [&](const TWaitingPage& page) { return page.Key == upper; });
    };
    if (!waiting(key) && (!shownKey_ || !waiting(*shownKey_))) return;
  }
  Real().HideDialog(key);
}

void TLazyQtUi::ShowProgress(const engine::TProgressView& progress) {
  Real().ShowProgress(progress);
}

engine::TQuestionAnswer TLazyQtUi::AskRetry(std::string_view caption, std::string_view text) {
  return Real().AskRetry(caption, text);
}

engine::TQuestionAnswer TLazyQtUi::AskOverwrite(std::string_view caption, std::string_view text) {
  return Real().AskOverwrite(caption, text);
}

bool TLazyQtUi::AskRetryDownload(engine::TProxyValues& proxy, std::string_view failure) {
  return Real().AskRetryDownload(proxy, failure);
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
