#include "actions/system/uQOVSysInfo.h"

#include <gtest/gtest.h>

#include "engine/services/utility.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

using qov::testing::ScopedPrefix;

void ChangeProfile(const std::function<void(platform::OsProfile&)>& change) {
  platform::OsProfile profile = platform::CurrentOsProfile(platform::MachineRegistry(), "user");
  change(profile);
  platform::SetOsProfile(platform::MachineRegistry(), profile);
}

TEST(ServicePackFromText, TakesTheLargestNumberItContains) {
  struct Case {
    const char* text;
    std::uint32_t expected;
  } cases[] = {
      {"Service Pack 1", 1},
      {"Service Pack 10", 10},  // not 1
      {"Service Pack 3, v.3311", 3},
      {"SP2 build 7", 7},  // the largest n found anywhere wins
      {"", 0},
      {"Service Pack", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ServicePackFromText(c.text), c.expected) << c.text;
}

TEST(SysInfo, AnAdministratorWhoIsNotElevatedIsNotAdministrator) {
  ScopedPrefix prefix;
  EXPECT_TRUE(IsAdminGroupMember());
  EXPECT_TRUE(IsAdministrator());
  ChangeProfile([](platform::OsProfile& p) { p.elevated = false; });
  EXPECT_TRUE(IsAdminGroupMember());
  EXPECT_FALSE(IsAdministrator());
  EXPECT_TRUE(IsUsersGroupMember());
  EXPECT_FALSE(IsGuestsGroupMember());
  EXPECT_FALSE(IsPowerUsersGroupMember());
}

TEST(SysInfo, OsVersionUserAndComputerComeFromTheMachine) {
  ScopedPrefix prefix;
  ChangeProfile([](platform::OsProfile& p) {
    p.majorVersion = 6;
    p.minorVersion = 2;
    p.servicePack = "";
    p.computerName = "BUILD-PC";
  });
  bool isNT = false;
  std::uint32_t major = 0, minor = 0, sp = 9;
  GetOSVersion(isNT, major, minor, sp);
  EXPECT_TRUE(isNT);
  EXPECT_EQ(major, 6u);
  EXPECT_EQ(minor, 2u);
  EXPECT_EQ(sp, 0u);
  EXPECT_EQ(GetLocalComputerName(), "BUILD-PC");
  EXPECT_EQ(GetUserOrDomainName(false), "BUILD-PC");
  EXPECT_EQ(GetUserOrDomainName(true),
            platform::CurrentOsProfile(platform::MachineRegistry(), "user").userName);
  ChangeProfile([](platform::OsProfile& p) { p.computerName = "A-NAME-LONGER-THAN-15"; });
  EXPECT_EQ(GetLocalComputerName(), "");
}

TEST(SysInfo, GetLongPathGivesTheNamesOnDiskAndLeavesMissingPathsAlone) {
  ScopedPrefix prefix;
  qov::testing::WriteFile(prefix.Root() / "drive_c/Program Files/Acme Tools/Read Me.txt", "x");
  EXPECT_EQ(GetLongPath("\"c:\\program files\\ACME TOOLS\\read me.TXT\""),
            "c:\\Program Files\\Acme Tools\\Read Me.txt");
  EXPECT_EQ(GetLongPath("C:\\Nowhere\\file.txt\\"), "C:\\Nowhere\\file.txt");
  EXPECT_EQ(GetLongPath("C:"), "C:");
  EXPECT_EQ(GetShortPath("C:\\Nowhere"), "");
}

TEST(SysInfo, SpecialFolder38FollowsTheRegistryView) {
  ScopedPrefix prefix;
  platform::Prefix::Current().EnsureLayout();
  const std::uint32_t before = engine::RegistryViewFlag;
  engine::RegistryViewFlag = engine::kKeyWow64_32Key;
  EXPECT_EQ(GetSpecialFolder(38), "C:\\Program Files (x86)\\");
  engine::RegistryViewFlag = engine::kKeyWow64_64Key;
  EXPECT_EQ(GetSpecialFolder(38), "C:\\Program Files\\");
  engine::RegistryViewFlag = before;
  EXPECT_EQ(GetSpecialFolder(0x7777), "");
}

TEST(SysInfo, FirstCdRomDriveAndBootDir) {
  ScopedPrefix prefix;
  EXPECT_EQ(GetFirstCdRomDrive(), "");
  ASSERT_EQ(platform::DefineDrive('E', platform::DriveType::CdRom, prefix.Root()), 0);
  ASSERT_EQ(platform::DefineDrive('D', platform::DriveType::Removable, prefix.Root()), 0);
  EXPECT_EQ(GetFirstCdRomDrive(), "E:\\");
  EXPECT_EQ(GetBootDir(), "");
  ASSERT_EQ(
      platform::MachineRegistry().CreateKeyAndSetValue(
          platform::RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup",
          "BootDir", platform::RegValue::String("C:\\"), engine::RegistryViewFlag),
      0);
  EXPECT_EQ(GetBootDir(), "C:\\");
}

TEST(SysInfo, ScreenAndMemoryAnswersHaveTheirBounds) {
  int width = 0, height = 0, bits = 0;
  GetScreenSize(width, height);
  GetDisplayColors(bits);
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(bits, 32);
  SetScreenInfoProvider([] { return TScreenInfo{1920, 1080, 24}; });
  GetScreenSize(width, height);
  GetDisplayColors(bits);
  EXPECT_EQ(height, 1080);
  EXPECT_EQ(bits, 24);
  SetScreenInfoProvider(nullptr);
  std::uint64_t physical = 0, pageFile = 0, virtualMemory = 0;
  GetMemoryStatus(true, physical, pageFile, virtualMemory);
  EXPECT_GT(physical, 0u);
  EXPECT_LE(physical, 0xFFFFFFFFu);
  EXPECT_GE(pageFile, physical);
  EXPECT_EQ(virtualMemory, 0x7FFE0000u);
  std::uint64_t freePhysical = 0;
  GetMemoryStatus(false, freePhysical, pageFile, virtualMemory);
  EXPECT_LE(freePhysical, physical);
  EXPECT_LT(virtualMemory, 0x7FFE0000u);
}

TEST(SysInfo, WindowsLanguageIsTheMachinesLanguage) {
  ScopedPrefix prefix;
  std::string name;
  std::uint16_t langId = 0;
  GetWindowsLanguage(name, langId);
  EXPECT_EQ(name, "English (United States)");
  EXPECT_EQ(langId, 0x409);
  // Named in the machine's own language, as that Windows names it; an id of no locale has no
  // name but keeps its number.
  const struct {
    std::uint32_t lcid;
    std::string name;
  } cases[] = {
      {0x0407, "Deutsch (Deutschland)"},
      {0x040C,
       "Fran\xC3\xA7"
       "ais (France)"},
      {0x041D, "Svenska (Sverige)"},
      {0x0411, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E (\xE6\x97\xA5\xE6\x9C\xAC)"},
      {0x0404,
       "\xE4\xB8\xAD\xE6\x96\x87\xEF\xBC\x88\xE7\xB9\x81\xE9\xAB\x94\xEF\xBC\x8C"
       "\xE5\x8F\xB0\xE7\x81\xA3\xEF\xBC\x89"},
      {0x1234, ""},
  };
  for (const auto& c : cases) {
    ChangeProfile([&](platform::OsProfile& p) { p.lcid = c.lcid; });
    GetWindowsLanguage(name, langId);
    EXPECT_EQ(name, c.name) << std::hex << c.lcid;
    EXPECT_EQ(langId, c.lcid);
  }
}

}  // namespace
}  // namespace qov::actions
