#include "actions/system/mPinAPI.h"

#include <gtest/gtest.h>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/shelllink/pinning.h"
#include "platform/shelllink/shell_link.h"
#include "tests/actions/system/acme_shortcut.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

using platform::PinPlace;
using qov::testing::ScopedPrefix;

class PinTest : public AcmeShortcutTest {
 protected:
  void TearDown() override { SetShellVerbSource(nullptr); }

  void SetVersion(std::uint32_t major, std::uint32_t minor) {
    platform::OsProfile profile = platform::CurrentOsProfile(platform::MachineRegistry(), "user");
    profile.majorVersion = major;
    profile.minorVersion = minor;
    platform::SetOsProfile(platform::MachineRegistry(), profile);
  }

  std::string Pin(bool taskbar, bool startMenu, bool startScreen, bool pin,
                  const char* shortcut = kShortcut, const char* target = kTarget) {
    std::string result = "unset";
    PinShortcut(shortcut, target, taskbar, startMenu, startScreen, pin, nullptr, result);
    return result;
  }
};

TEST(IsPinVerb, IgnoresCaseAndAccelerators) {
  ScopedPrefix prefix;
  struct Case {
    const char* verb;
    bool pin;
    bool taskbar;
    bool expected;
  } cases[] = {
      {"Pin to Tas&kbar", true, true, true},
      {"pin to taskbar", true, true, true},  // the list text has "&", the verb not
      {"&Pin to Taskbar", true, true, true},
      {"Unpin from Tas&kbar", true, true, false},  // the unpin text is no pin verb
      {"Unpin from Tas&kbar", false, true, true},
      {"Pin to Start Men&u", true, false, true},
      {"Pin to Start Men&u", true, true, false},
      {"&Open", true, true, false},
      {"", true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPinVerb(c.verb, c.pin, c.taskbar), c.expected) << c.verb;
  }
}

TEST_F(PinTest, PinsToTheTaskbarAndStartMenuAndUnpinsAgain) {
  std::vector<std::string> seen;
  std::string result;
  PinShortcut(
      kShortcut, kTarget, true, true, false, true,
      [&](const std::string& text, int, int, int) { seen.push_back(text); }, result);
  EXPECT_EQ(result, "");
  EXPECT_TRUE(platform::IsPinnedTo(PinPlace::Taskbar, kShortcut));
  EXPECT_TRUE(platform::IsPinnedTo(PinPlace::StartMenu, kShortcut));
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(Pin(true, true, false, false), "");
  EXPECT_FALSE(platform::IsPinnedTo(PinPlace::Taskbar, kShortcut));
  EXPECT_FALSE(platform::IsPinnedTo(PinPlace::StartMenu, kShortcut));
}

TEST_F(PinTest, VersionGatesCloseTargetsOfOlderWindows) {
  SetVersion(6, 0);
  EXPECT_EQ(Pin(true, true, false, true), "");
  EXPECT_FALSE(platform::IsPinnedTo(PinPlace::Taskbar, kShortcut));
  EXPECT_TRUE(platform::IsPinnedTo(PinPlace::StartMenu, kShortcut));
  ASSERT_EQ(platform::UnpinFromPlace(PinPlace::StartMenu, kShortcut), platform::kErrorSuccess);
  SetVersion(5, 0);
  EXPECT_EQ(Pin(true, true, false, true), "");
  EXPECT_FALSE(platform::IsPinnedTo(PinPlace::StartMenu, kShortcut));
}

TEST_F(PinTest, StartScreenCopyLandsInItsOwnSubFolderAndIsRemoved) {
  SetVersion(6, 2);
  const auto immersive = prefix_.Root() / "drive_c/Users" /
                         platform::CurrentOsProfile(platform::MachineRegistry(), "user").userName /
                         "AppData/Local/Microsoft/Windows/Immersive Application Shortcuts";
  std::filesystem::create_directories(immersive);
  const std::string folder = GetStartScreenShortcutFolder();
  EXPECT_TRUE(folder.ends_with("\\Immersive Application Shortcuts\\")) << folder;
  EXPECT_EQ(Pin(false, false, true, true), "");
  EXPECT_TRUE(std::filesystem::exists(immersive / "Acme Tool" / "Acme Tool.lnk"));
  EXPECT_EQ(Pin(false, false, true, false), "");
  EXPECT_FALSE(std::filesystem::exists(immersive / "Acme Tool"));
}

TEST_F(PinTest, StartScreenFolderFromTheRegistryEvenWhenMissing) {
  EXPECT_EQ(GetStartScreenShortcutFolder(), "");
  ASSERT_EQ(platform::MachineRegistry().CreateKeyAndSetValue(
                platform::RegRoot::LocalMachine,
                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FolderDescriptions\\"
                "{A3918781-E5F2-4890-B3D9-A7E54332328C}",
                "RelativePath", platform::RegValue::String("Start Tiles")),
            platform::kErrorSuccess);
  const std::string folder = GetStartScreenShortcutFolder();
  EXPECT_TRUE(folder.ends_with("\\Start Tiles\\")) << folder;
}

TEST_F(PinTest, AShortcutWithoutThePinVerbIsPinnedThroughItsTargetUnderItsOwnName) {
  // The shell offers no pin verb for the shortcut itself; the target has its pin verbs.
  const std::string pinnedShortcut = platform::PinnedLinkPath(PinPlace::Taskbar, kShortcut);
  const std::string pinnedTarget = platform::PinnedLinkPath(PinPlace::Taskbar, kTarget);
  SetShellVerbSource([](const std::string& file) -> std::vector<TShellVerb> {
    if (file == kShortcut) return {{"&Open", [] {}}, {"P&roperties", [] {}}};
    return {{"Pin to Tas&kbar", [file] { platform::PinToPlace(PinPlace::Taskbar, file); }},
            {"Unpin from Tas&kbar", [file] { platform::UnpinFromPlace(PinPlace::Taskbar, file); }}};
  });
  EXPECT_EQ(Pin(true, false, false, true), "");
  EXPECT_NE(pinnedShortcut, pinnedTarget);
  platform::ShellLink link;
  ASSERT_EQ(platform::LoadShellLink(pinnedShortcut, link), platform::kErrorSuccess);
  EXPECT_EQ(link.target, kTarget);
  EXPECT_FALSE(platform::IsPinnedTo(PinPlace::Taskbar, kTarget)) << "renamed after the shortcut";
}

TEST_F(PinTest, AMissingShortcutWithAnExistingTargetPinsTheTarget) {
  EXPECT_EQ(Pin(true, false, false, true, "C:\\Missing\\Acme Tool.lnk"), "");
  const std::string link = platform::PinnedLinkPath(PinPlace::Taskbar, "Acme Tool.lnk");
  platform::ShellLink pinned;
  ASSERT_EQ(platform::LoadShellLink(link, pinned), platform::kErrorSuccess);
  EXPECT_EQ(pinned.target, kTarget);
}

TEST_F(PinTest, NeitherFileOrNoTargetAsked) {
  EXPECT_EQ(Pin(true, true, true, true, "C:\\Missing\\x.lnk", "C:\\Missing\\x.exe"), "FILE");
  EXPECT_EQ(Pin(false, false, false, true), "");
  EXPECT_FALSE(platform::IsPinnedTo(PinPlace::Taskbar, kShortcut));
}

TEST_F(PinTest, AVerbThatFailsGivesExcept) {
  SetShellVerbSource([](const std::string&) -> std::vector<TShellVerb> {
    return {{"Pin to Tas&kbar", [] { throw std::runtime_error("refused"); }}};
  });
  EXPECT_EQ(Pin(true, false, false, true), "EXCEPT");
}

TEST_F(PinTest, StampsTheAppUserModelPropertiesOfExistingShortcutsOnly) {
  SetShortcutAppUserModelId(kShortcut, "Acme.Tool.1");
  ExcludeShortcutFromNewInstall(kShortcut);
  platform::ShellLink link;
  ASSERT_EQ(platform::LoadShellLink(kShortcut, link), platform::kErrorSuccess);
  EXPECT_EQ(link.appUserModelId, "Acme.Tool.1");
  EXPECT_TRUE(link.excludeFromNewInstall);
  SetShortcutAppUserModelId("C:\\Missing\\x.lnk", "X");
  EXPECT_FALSE(std::filesystem::exists(prefix_.Root() / "drive_c/Missing"));
}

}  // namespace
}  // namespace qov::actions
