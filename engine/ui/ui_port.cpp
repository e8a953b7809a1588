/*
 * Holds the process's port behind a mutex, creating a HeadlessUi on first use. It also works out,
 * from the Win32 style bits, the answer a message box gets when nobody clicks it.
 */
#include "engine/ui/ui_port.h"

#include <mutex>

#include "engine/ui/headless_ui.h"

namespace qov::engine {
namespace {

// Guards currentPort in CurrentUi and SetCurrentUi, not the use of the port they hand out.
std::mutex portMutex;
std::shared_ptr<UiPort> currentPort;

}  // namespace

int DefaultMessageBoxResult(std::uint32_t style) {
  struct Buttons {
    int first, second, third;
  };
  // A button type outside the listed ones is treated as a box with OK only.
  Buttons buttons{kIdOk, 0, 0};
  switch (style & kMbTypeMask) {
    case kMbOkCancel:
      buttons = {kIdOk, kIdCancel, 0};
      break;
    case kMbAbortRetryIgnore:
      buttons = {kIdAbort, kIdRetry, kIdIgnore};
      break;
    case kMbYesNoCancel:
      buttons = {kIdYes, kIdNo, kIdCancel};
      break;
    case kMbYesNo:
      buttons = {kIdYes, kIdNo, 0};
      break;
    case kMbRetryCancel:
      buttons = {kIdRetry, kIdCancel, 0};
      break;
    default:
      break;
  }
  switch (style & kMbDefMask) {
    case kMbDefButton2:
      // With kMbOkCancel | kMbDefButton2 this gives Cancel; with kMbOk | kMbDefButton2 the second
      // button is 0, so it gives OK.
      return buttons.second != 0 ? buttons.second : buttons.first;
    case kMbDefButton3:
      return buttons.third != 0 ? buttons.third : buttons.first;
    default:
      return buttons.first;
  }
}

int UnattendedMessageBoxResult(std::uint32_t style) {
  const int answer = DefaultMessageBoxResult(style);
  if (answer != kIdRetry) return answer;
  // kMbRetryCancel has Retry as its default, so it gives Cancel; kMbAbortRetryIgnore |
  // kMbDefButton2 gives Abort.
  return (style & kMbTypeMask) == kMbAbortRetryIgnore ? kIdAbort : kIdCancel;
}

UiPort& CurrentUi() {
  std::lock_guard lock(portMutex);
  // This also runs after SetCurrentUi(nullptr), which puts a fresh headless port in place.
  if (!currentPort) currentPort = std::make_shared<HeadlessUi>();
  return *currentPort;
}

std::shared_ptr<UiPort> SetCurrentUi(std::shared_ptr<UiPort> port) {
  std::lock_guard lock(portMutex);
  // The previous port may be null when none had been created yet.
  std::shared_ptr<UiPort> previous = std::move(currentPort);
  currentPort = std::move(port);
  return previous;
}

}  // namespace qov::engine
