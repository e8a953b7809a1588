#pragma once
// A real X server for the tests of what a user meets on a screen (Xvfb, kept from resetting as a
// desktop's server is), and a user at it: keys and clicks go in through the XTEST extension, as
// the keyboard and the mouse give them, to the window that has the focus or lies under the
// pointer. No window manager runs: the user gives the focus to a window before typing into it.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qov::testing {

class XScreen {
 public:
  // Starts the server at the size. Available() is false (the test skips) on a machine without
  // Xvfb or the XTEST library.
  explicit XScreen(int width = 1280, int height = 1024);
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  bool Available() const { return display_ != nullptr; }
  std::string WhyNotAvailable() const { return why_; }
  // ":N", for DISPLAY.
  const std::string& Name() const { return name_; }

  // The shown top-level window with this title (other than `besides`: the page before it, whose
  // title the next one shares), waited for; 0 when none came in time.
  unsigned long WaitForWindow(const std::string& title, unsigned long besides = 0,
                              std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Whether no shown window has this title any more, waited for.
  bool WaitUntilGone(const std::string& title,
                     std::chrono::milliseconds limit = std::chrono::seconds(15));
  // The titles of the shown top-level windows.
  std::vector<std::string> Titles();

  // Gives the window the keyboard focus and puts the pointer over it.
  void Focus(unsigned long window);
  // Presses and releases a key, with modifiers before it: "Return", "Escape", "ctrl+End",
  // "alt+y", "space" (X key names).
  void Key(const std::string& keys);
  // Types the text (printable ASCII), with Shift where a character needs it.
  void Type(const std::string& text);
  // A left click at a place of the window.
  void Click(unsigned long window, int x, int y);
  // The window's size.
  std::pair<int, int> SizeOf(unsigned long window);
  // Resizes the window as a window manager does when the user drags its frame.
  void Resize(unsigned long window, int width, int height);
  // Whether the window tells a window manager that its size is fixed (its normal hints give a
  // minimum and a maximum size equal to its size), so that its frame offers no resizing.
  bool SaysFixedSize(unsigned long window);
  // A picture of the window as the screen shows it (PNG); false when it could not be taken.
  bool Save(unsigned long window, const std::filesystem::path& png);

 private:
  void Sync();

  int server_ = -1;  // the server's process id
  void* display_ = nullptr;
  void* xtest_ = nullptr;
  std::string name_;
  std::string why_;
};

}  // namespace qov::testing
