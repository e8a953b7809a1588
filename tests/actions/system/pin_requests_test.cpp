#include "actions/system/pin_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/prefix/prefix.h"
#include "platform/shelllink/pinning.h"
#include "platform/shelllink/shell_link.h"
#include "tests/actions/system/acme_shortcut.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

using platform::PinPlace;

class PinRequests : public AcmeShortcutTest {
 protected:
  // "T" for the taskbar, "S" for the Start menu.
  static std::string PinnedPlaces() {
    std::string places;
    if (platform::IsPinnedTo(PinPlace::Taskbar, kShortcut)) places += "T";
    if (platform::IsPinnedTo(PinPlace::StartMenu, kShortcut)) places += "S";
    return places;
  }
};

std::string Request(const std::string& marks, const char* shortcut = kShortcut) {
  return std::string(shortcut) + "|" + marks + "|" + kTarget;
}

TEST_F(PinRequests, OnlyTheDifferenceBetweenTheInstalledAndTheNewRequestsChanges) {
  const struct {
    const char* why;
    const char* pinnedBefore;  // by the installed version
    bool pin;
    std::vector<std::string> previous, current;
    const char* pinnedAfter;
  } cases[] = {
      {"a new request is pinned", "", true, {}, {Request("7X")}, "TS"},
      {"a pin asked for again is kept, only the new place is added",
       "T",
       true,
       {Request("7")},
       {Request("7X")},
       "TS"},
      {"a pin no longer asked for is taken away", "TS", true, {Request("7X")}, {Request("X")}, "S"},
      {"the same shortcut in another case is the same request",
       "T",
       true,
       {Request("7", "c:\\users\\public\\desktop\\ACME TOOL.LNK")},
       {Request("7")},
       "T"},
      {"marks other than 7, X and 8 pin nothing", "", true, {}, {Request("QZ")}, ""},
      {"unpinning takes away every installed pin",
       "TS",
       false,
       {Request("7X")},
       {Request("7X")},
       ""},
      {"a request without marks is left alone", "T", false, {Request("")}, {}, "T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    platform::UnpinFromPlace(PinPlace::Taskbar, kShortcut);
    platform::UnpinFromPlace(PinPlace::StartMenu, kShortcut);
    const std::string before = c.pinnedBefore;
    if (before.find('T') != std::string::npos) platform::PinToPlace(PinPlace::Taskbar, kShortcut);
    if (before.find('S') != std::string::npos) platform::PinToPlace(PinPlace::StartMenu, kShortcut);
    ProcessPinRequests(c.pin, c.previous, c.current, nullptr);
    EXPECT_EQ(PinnedPlaces(), c.pinnedAfter);
  }
}

}  // namespace
}  // namespace qov::actions
