#pragma once
// The side of the UI port for runs without a display: nothing is shown. Message boxes go to
// stderr and the trace log and answer their default button; the start-up windows are not
// created; dialogs are not built; folder browsing is cancelled.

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
                 MessageBoxOwner owner = MessageBoxOwner::None) override;
  void ProcessMessages() override {}
  bool ShowStartupWindows(const StartupWindowsRequest&) override { return false; }
  void SetStartupProgress(int, int, int) override {}
  void StepStartupProgress() override {}
  void ReloadStartupLogo(std::string_view) override {}
  void HideStartupWindows() override {}
  void InitDialogs(std::string_view) override {}
  std::uintptr_t LoadDialog(std::string_view, std::string_view) override { return 0; }
  void FreeDialogs() override {}
  bool BrowseForFolder(std::string_view, std::string_view, std::string& folder) override;

 private:
  std::ostream& errors_;
};

// "caption: text" on one line (line breaks of the text become blanks), as the headless side
// writes a message box to stderr and the trace log.
std::string HeadlessMessageLine(std::string_view caption, std::string_view text);

}  // namespace qov::engine
