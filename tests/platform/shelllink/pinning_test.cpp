#include "platform/shelllink/pinning.h"

#include <gtest/gtest.h>

#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/shelllink/shell_link.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

class Pinning : public ::testing::Test {
 protected:
  void SetUp() override {
    Prefix::Current().EnsureLayout();
    ASSERT_EQ(CreateDirectories("C:\\Apps"), kErrorSuccess);
    link_.target = "C:\\Apps\\tool.exe";
    link_.appUserModelId = "Tool.Id";
    ASSERT_EQ(SaveShellLink("C:\\Apps\\My Tool.lnk", link_), kErrorSuccess);
    ASSERT_EQ(WriteWholeFile("C:\\Apps\\tool.exe", "MZ"), kErrorSuccess);
  }

  qov::testing::ScopedPrefix prefix_;
  ShellLink link_;
};

TEST_F(Pinning, PinnedFoldersLieUnderTheUsersQuickLaunch) {
  const std::string taskbar = UserPinnedFolder(PinPlace::Taskbar);
  EXPECT_NE(taskbar.find("\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\User "
                         "Pinned\\TaskBar"),
            std::string::npos)
      << taskbar;
  EXPECT_EQ(
      PinnedLinkPath(PinPlace::StartMenu, "C:\\Apps\\My Tool.lnk"),
      UserPinnedFolder(PinPlace::Taskbar).substr(0, taskbar.size() - 7) + "StartMenu\\My Tool.lnk");
}

TEST_F(Pinning, PinCopiesTheLinkAndUnpinRemovesIt) {
  for (const PinPlace place : {PinPlace::Taskbar, PinPlace::StartMenu}) {
    EXPECT_FALSE(IsPinnedTo(place, "C:\\Apps\\My Tool.lnk"));
    ASSERT_EQ(PinToPlace(place, "C:\\apps\\my tool.lnk"), kErrorSuccess);
    EXPECT_TRUE(IsPinnedTo(place, "C:\\Apps\\My Tool.lnk"));
    ShellLink pinned;
    ASSERT_EQ(LoadShellLink(PinnedLinkPath(place, "C:\\Apps\\My Tool.lnk"), pinned), kErrorSuccess);
    EXPECT_EQ(pinned, link_);
    EXPECT_EQ(UnpinFromPlace(place, "C:\\Apps\\My Tool.lnk"), kErrorSuccess);
    EXPECT_FALSE(IsPinnedTo(place, "C:\\Apps\\My Tool.lnk"));
    EXPECT_EQ(UnpinFromPlace(place, "C:\\Apps\\My Tool.lnk"), kErrorFileNotFound);
  }
}

TEST_F(Pinning, PinningAProgramWritesALinkToIt) {
  ASSERT_EQ(PinToPlace(PinPlace::Taskbar, "C:\\Apps\\tool.exe"), kErrorSuccess);
  ShellLink pinned;
  ASSERT_EQ(LoadShellLink(PinnedLinkPath(PinPlace::Taskbar, "tool.exe"), pinned), kErrorSuccess);
  EXPECT_EQ(pinned.target, "C:\\Apps\\tool.exe");
  EXPECT_EQ(PinToPlace(PinPlace::Taskbar, "C:\\Apps\\missing.exe"), kErrorFileNotFound);
}

}  // namespace
}  // namespace qov::platform
