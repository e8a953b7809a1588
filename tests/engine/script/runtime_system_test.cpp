#include "engine/script/runtime_system.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/scripted_ui.h"

namespace qov::engine {
namespace {

TEST(FindMatchingWindow, ClassAndTitlePartsAreCaseSensitiveSubstrings) {
  const std::vector<TTopLevelWindow> windows = {
      {"Shell_TrayWnd", "", nullptr},
      {"Notepad", "readme.txt - Notepad", nullptr},
      {"TPoolTemplate", "Setup - Welcome", nullptr},
      {"Notepad", "license.txt - Notepad", nullptr},
  };
  const struct {
    const char* classPart;
    const char* titlePart;
    int index;
  } cases[] = {
      {"Notepad", "", 1},                                                  // the first in Z order
      {"", "license", 3}, {"Notepad", "license", 3}, {"notepad", "", -1},  // case counts
      {"Tray", "", 0},    {"TPool", "Welcome", 2},   {"TPool", "Finish", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindMatchingWindow(windows, c.classPart, c.titlePart), c.index)
        << c.classPart << " / " << c.titlePart;
  }
  // Only the first 260 characters of a title are read.
  const std::vector<TTopLevelWindow> longTitle = {{"C", std::string(260, 'a') + "tail", nullptr}};
  EXPECT_EQ(FindMatchingWindow(longTitle, "", "tail"), -1);
}

TEST(CloseWindowsMatching, ClosesTheFirstMatchOnlyWhenAsked) {
  int closedFirst = 0;
  int closedSecond = 0;
  auto ui = std::make_shared<ScriptedUi>();
  ui->SetTopLevelWindows(
      {{"App", "One", [&] { ++closedFirst; }}, {"App", "Two", [&] { ++closedSecond; }}});
  auto scoped = std::make_unique<ScopedUi>(ui);
  EXPECT_FALSE(CloseWindowsMatching("", "", true));
  EXPECT_TRUE(CloseWindowsMatching("App", "", false));
  EXPECT_EQ(closedFirst, 0);
  EXPECT_TRUE(CloseWindowsMatching("App", "", true));
  EXPECT_EQ(closedFirst, 1);
  EXPECT_EQ(closedSecond, 0);
  EXPECT_FALSE(CloseWindowsMatching("Other", "", true));
  scoped.reset();  // the headless side lists no windows
  EXPECT_FALSE(CloseWindowsMatching("App", "", true));
}

TEST(ExitWindowsPrivileged, FailsUntilTheRestartFacilityAnswers) {
  EXPECT_FALSE(ExitWindowsPrivileged(2));
  std::uint32_t seen = 0;
  SetExitWindowsHandler([&](std::uint32_t flags) {
    seen = flags;
    return true;
  });
  EXPECT_TRUE(ExitWindowsPrivileged(6));
  EXPECT_EQ(seen, 6u);
  SetExitWindowsHandler(nullptr);
}

}  // namespace
}  // namespace qov::engine
