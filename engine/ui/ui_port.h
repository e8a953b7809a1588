#pragma once
// The one narrow port through which the engine talks to windows. The engine never links Qt: the
// program installs a side of this port at start-up (the Qt one with a display, HeadlessUi for
// silent runs without one), and tests install a ScriptedUi. Calls come from the main thread.
//
// Message boxes take the Win32 style bits and answer with the Win32 result numbers, so that the
// callers read as the system's own code does.

#include <cstdint>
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

// Whose window a message box belongs to.
enum class MessageBoxOwner { None, StartupWindow };

// What the program asks of the start-up windows.
struct StartupWindowsRequest {
  std::string SplashPicture;  // host path of "setup.bmp" beside the program; "" for none
  std::string SupportFolder;  // where the preparing window writes its logo (Windows path)
};

class UiPort {
 public:
  virtual ~UiPort() = default;

  virtual int MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                         MessageBoxOwner owner = MessageBoxOwner::None) = 0;

  // Handles the window messages that are waiting; returns at once when there are none.
  virtual void ProcessMessages() = 0;

  // The preparing window and the optional splash window. ShowStartupWindows returns whether it
  // created them; the other calls are made only when it did.
  virtual bool ShowStartupWindows(const StartupWindowsRequest& request) = 0;
  virtual void SetStartupProgress(int minimum, int maximum, int position) = 0;
  virtual void StepStartupProgress() = 0;
  virtual void ReloadStartupLogo(std::string_view logoFile) = 0;
  virtual void HideStartupWindows() = 0;

  // The wizard's dialogs: created hidden at start-up, one per key, freed at the run's end.
  virtual void InitDialogs(std::string_view supportFolder) = 0;
  virtual std::uintptr_t LoadDialog(std::string_view key, std::string_view dialogFile) = 0;
  virtual void FreeDialogs() = 0;

  // Lets the user pick a folder; false when cancelled.
  virtual bool BrowseForFolder(std::string_view title, std::string_view initialFolder,
                               std::string& folder) = 0;

  // The language dialog: the user picks one of the languages, `selected` (an index into them)
  // preselected and set to the choice; false when cancelled. A side without windows keeps the
  // preselected entry.
  virtual bool ChooseLanguage(const std::vector<std::string>& languages, int& selected);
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
