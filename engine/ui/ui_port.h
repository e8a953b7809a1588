#pragma once
// The one narrow port through which the engine talks to windows. The engine never links Qt: the
// program installs a side of this port at start-up (the Qt one with a display, HeadlessUi for
// silent runs without one), and tests install a ScriptedUi. Calls come from the main thread.
//
// Message boxes take the Win32 style bits and answer with the Win32 result numbers, so that the
// callers read as the system's own code does.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qov::engine {

// Buttons (the low four bits of the style).
inline constexpr std::uint32_t kMbOk = 0x0;
inline constexpr std::uint32_t kMbOkCancel = 0x1;
inline constexpr std::uint32_t kMbAbortRetryIgnore = 0x2;
inline constexpr std::uint32_t kMbYesNoCancel = 0x3;
inline constexpr std::uint32_t kMbYesNo = 0x4;
inline constexpr std::uint32_t kMbRetryCancel = 0x5;
inline constexpr std::uint32_t kMbTypeMask = 0xF;
// Icons.
inline constexpr std::uint32_t kMbIconError = 0x10;
inline constexpr std::uint32_t kMbIconQuestion = 0x20;
inline constexpr std::uint32_t kMbIconWarning = 0x30;
inline constexpr std::uint32_t kMbIconInformation = 0x40;
inline constexpr std::uint32_t kMbIconMask = 0xF0;
// Default button.
inline constexpr std::uint32_t kMbDefButton2 = 0x100;
inline constexpr std::uint32_t kMbDefButton3 = 0x200;
inline constexpr std::uint32_t kMbDefMask = 0xF00;

// Results.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// The answer of a box that nobody clicks: its default button (the first one unless the style
// names the second or third, which falls back to the first where the box has fewer buttons).
int DefaultMessageBoxResult(std::uint32_t style);
// The answer given where nobody can click: the default button, but never Retry (Abort or Cancel
// instead), so that no question asked again and again is answered for ever.
int UnattendedMessageBoxResult(std::uint32_t style);

// Whose window a message box belongs to: the page shown now (none when no page is shown), the
// preparing window (none when it is not shown), or no window at all.
enum class MessageBoxOwner { ActiveDialog, StartupWindow, None };

// What the program asks of the start-up windows.
struct StartupWindowsRequest {
  std::string SplashPicture;  // host path of "setup.bmp" beside the program; "" for none
  std::string SupportFolder;  // where the preparing window writes its logo (Windows path)
};

// How a page showing ended. A modal showing ends with Cancel, Next, Back or Custom; a modeless
// one returns at once with Modeless.
enum class TDialogOutcome { Modeless = 0, Cancel = 2, Next = 6, Back = 7, Custom = 8 };

struct TShowDialogResult {
  TDialogOutcome Outcome = TDialogOutcome::Next;
  std::string CustomResult;   // Custom: the Name of the control that ended the showing
  std::uintptr_t Window = 0;  // Modeless: the page's window; 0 when no window was shown
};

// The answers of the five-button questions (retry after an error, overwrite a file).
enum class TQuestionAnswer { Yes, No, Cancel, NoToAll, YesToAll };

// The proxy fields of the download retry question.
struct TProxyValues {
  std::string Server;
  std::string Port;
  std::string User;
  std::string Password;
};

// The answers of the extraction retry question.
enum class TRetryExtractionAnswer { Cancel, DownloadFresh, ExtractAgain };

// The taskbar button's progress states (the shell's own numbers).
enum class TTaskbarState { NoProgress = 0, Indeterminate = 1, Normal = 2, Error = 4, Paused = 8 };

// A top-level window as the window side lists it, in Z order.
struct TTopLevelWindow {
  std::string ClassName;
  std::string Title;
  std::function<void()> Close;  // posts cancel-mode and close to the window
};

// The keyboard as the window system sees it now: the modifier keys held down, Caps Lock on.
struct TKeyboardState {
  bool Ctrl = false;
  bool Shift = false;
  bool Alt = false;
  bool CapsLock = false;
};

// What a progress refresh shows on the page shown now (the numbers already read).
struct TProgressView {
  std::string Text;
  std::int64_t Position = 0;
  std::int64_t Max = 0;
  std::int64_t Min = 0;
};

class UiPort {
 public:
  virtual ~UiPort() = default;

  virtual int MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                         MessageBoxOwner owner = MessageBoxOwner::ActiveDialog) = 0;

  // False where nobody can see or answer a question (no display, or pages clicked by the
  // program itself): the callers then answer as a silent run does.
  virtual bool HasUser() const { return true; }
  // Whether the page shown now offers the user a Cancel (an enabled button that cancels): a
  // worker then runs until the user ends it; where nobody can, the engine bounds its time.
  virtual bool PageOffersCancel() const { return false; }

  // Handles the window messages that are waiting; returns at once when there are none.
  virtual void ProcessMessages() = 0;

  // Without a display no key is held and Caps Lock is off.
  virtual TKeyboardState KeyboardState() { return {}; }

  // The preparing window and the optional splash window. ShowStartupWindows returns whether it
  // created them; the other calls are made only when it did.
  virtual bool ShowStartupWindows(const StartupWindowsRequest& request) = 0;
  virtual void SetStartupProgress(int minimum, int maximum, int position) = 0;
  virtual void StepStartupProgress() = 0;
  virtual void ReloadStartupLogo(std::string_view logoFile) = 0;
  virtual void HideStartupWindows() = 0;

  // The wizard's dialogs: created hidden at start-up, one per key, freed at the run's end.
  // ExpectDialogs comes first, as soon as the script is known to have some: the port may start
  // preparing what they need while the start-up goes on.
  virtual void ExpectDialogs() {}
  virtual void InitDialogs(std::string_view supportFolder) = 0;
  virtual std::uintptr_t LoadDialog(std::string_view key, std::string_view dialogFile) = 0;
  virtual void FreeDialogs() = 0;
  // Makes the page ready before it is shown (texts, bound values, support files, handlers), and
  // takes its handlers off again when the next page is prepared. Nothing in silent mode.
  virtual void PrepareDialog(std::string_view key) = 0;
  virtual void DetachDialog(std::string_view key) = 0;
  // Shows the page; a modal showing returns when the user ended it (queued worker calls run
  // meanwhile). In silent mode nothing is shown and the result is Next.
  virtual TShowDialogResult ShowDialog(std::string_view key, bool modal) = 0;
  // Hides the page shown now, and the page under the key when there is one.
  virtual void HideDialog(std::string_view key) = 0;
  // Shows progress on the page shown now (its Tag-1 bars and texts, the taskbar button).
  virtual void ShowProgress(const TProgressView& progress) = 0;

  // The native engine's questions, with the buttons Yes, No, Cancel, No to All and Yes to All.
  // Retry has the error icon, Overwrite the question icon; closing the box answers Cancel.
  virtual TQuestionAnswer AskRetry(std::string_view caption, std::string_view text) = 0;
  virtual TQuestionAnswer AskOverwrite(std::string_view caption, std::string_view text) = 0;

  // The web-media retry questions ("Retry Download?", "Retry Extraction?"), modal over the page
  // shown now, the taskbar paused while they are open. The download question shows the proxy
  // fields filled from Proxy and what failed (each address and why), and hands back the edited
  // fields: true for Yes. The extraction
  // question answers DownloadFresh by itself after a minute without a choice.
  virtual bool AskRetryDownload(TProxyValues& proxy, std::string_view failure) = 0;
  virtual TRetryExtractionAnswer AskRetryExtraction() = 0;

  // The tray icon (hint = its tooltip). False when the desktop has no notification area: there
  // is no icon then, and the run goes on without it. A notification area that refuses the icon
  // raises the tray icon's error.
  virtual bool SetTrayIcon(bool visible, std::string_view hint) = 0;
  // The tray icon's own balloon (iconFlags 1 information, 2 warning, 3 error, 0 none), and the
  // balloon the program draws itself (infoFlags of TVqTrayIconInfoFlags: 0 error, 1 information,
  // 3 warning); timeout in milliseconds. The caller pauses the taskbar progress before either;
  // the side ends that pause when the timeout has passed.
  virtual void ShowTrayBalloon(std::string_view title, std::string_view text,
                               std::uint32_t iconFlags, int timeoutMs) = 0;
  virtual void ShowOwnBalloon(std::string_view title, std::string_view text, int infoFlags,
                              int timeoutMs) = 0;
  // The page shown now (ActiveDialogHandle) leaves the screen for the tray: HiddenInTray is set
  // and a page shown meanwhile waits. RestoreDialogFromTray shows, restores and raises it again
  // and clears HiddenInTray.
  virtual void HideDialogToTray() = 0;
  virtual void RestoreDialogFromTray() = 0;
  // The overlay icon of the page's taskbar button, described by the script's TITLE.
  virtual void SetTaskbarOverlay(bool show) = 0;
  // The taskbar button of the page shown now: its progress state and value.
  virtual void SetTaskbarProgress(TTaskbarState state, std::int64_t completed,
                                  std::int64_t total) = 0;

  // The screen's horizontal pixels per logical inch; -1 without a screen.
  virtual int ScreenDpi() = 0;
  // The top-level windows, in Z order.
  virtual std::vector<TTopLevelWindow> TopLevelWindows() = 0;

  // Lets the user pick a folder; false when cancelled (folder then empty). ownerWindow: the
  // window the dialog belongs to, 0 for none.
  virtual bool BrowseForFolder(std::string_view title, std::string_view initialFolder,
                               std::string& folder, std::uintptr_t ownerWindow = 0) = 0;

  // The language dialog: the user picks one of the languages, `selected` (an index into them)
  // preselected and set to the choice; false when cancelled. A side without windows keeps the
  // preselected entry.
  virtual bool ChooseLanguage(const std::vector<std::string>& languages, int& selected) = 0;
};

// The port of the process. Until one is installed it is a HeadlessUi.
UiPort& CurrentUi();
// Installs a port (null puts the headless one back) and returns the one it replaces.
std::shared_ptr<UiPort> SetCurrentUi(std::shared_ptr<UiPort> port);

// Installs a port for a scope and puts the previous one back afterwards (tests).
class ScopedUi {
 public:
  explicit ScopedUi(std::shared_ptr<UiPort> port) : previous_(SetCurrentUi(std::move(port))) {}
  ~ScopedUi() { SetCurrentUi(std::move(previous_)); }
  ScopedUi(const ScopedUi&) = delete;
  ScopedUi& operator=(const ScopedUi&) = delete;

 private:
  std::shared_ptr<UiPort> previous_;
};

}  // namespace qov::engine
