#include "engine/services/utility.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/services/file_utils.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;

TEST(TextHelpers, QuotesAndNumbers) {
  struct {
    std::string_view in;
    std::string noQuotes;
    std::string stripped;
  } cases[] = {
      {"\"C:\\Program Files\\App\\\"", "C:\\Program Files\\App\\", "C:\\Program Files\\App"},
      {"\"\"\"", "", ""},
      {"", "", ""},
      {"C:\\\\", "C:\\\\", "C:\\"},  // only one backslash goes
      {"\"C:\\\"x", "C:\\x", "C:\\x"},
      {"\\\"", "\\", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoveQuotes(c.in), c.noQuotes) << c.in;
    EXPECT_EQ(StripQuotesAndBackslash(c.in), c.stripped) << c.in;
  }
  EXPECT_EQ(Int64ToStr(0), "0");
  EXPECT_EQ(Int64ToStr(-42), "-42");
  EXPECT_EQ(Int64ToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(Int64ToStr(INT64_MAX), "9223372036854775807");
}

fs::path HostOf(std::string_view windowsPath) {
  std::string rest(windowsPath.substr(3));
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return platform::Prefix::Current().DriveC() / rest;
}

class UtilityUnitTest : public ::testing::Test {
 protected:
  void TearDown() override { RegistryViewFlag = 0; }
  testing::ScopedPrefix prefix_;
};

TEST_F(UtilityUnitTest, StartUp_On64BitMachine_Uses32BitViewAndCreatesMorvask) {
  RegistryViewFlag = 0;
  InitUtilityUnit();
  EXPECT_EQ(RegistryViewFlag, kKeyWow64_32Key);
  const std::string user = platform::Prefix::Current().UserName();
  EXPECT_EQ(PerUserDataFolder, "C:\\Users\\" + user + "\\AppData\\Local\\Morvask\\");
  EXPECT_TRUE(fs::is_directory(HostOf(PerUserDataFolder)));
}

TEST_F(UtilityUnitTest, StartUp_On32BitMachine_UsesNoViewFlag) {
  platform::Registry& registry = platform::MachineRegistry();
  platform::OsProfile profile = platform::CurrentOsProfile(registry);
  profile.is64Bit = false;
  platform::SetOsProfile(registry, profile);
  RegistryViewFlag = kKeyWow64_32Key;
  InitUtilityUnit();
  EXPECT_EQ(RegistryViewFlag, 0u);
  EXPECT_TRUE(fs::is_directory(HostOf(PerUserDataFolder)));
}

TEST_F(UtilityUnitTest, StartUp_WithoutLocalAppData_FallsBackToAppData) {
  platform::Registry& registry = platform::MachineRegistry();
  for (const char* key :
       {"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"}) {
    ASSERT_EQ(registry.DeleteValue(platform::RegRoot::CurrentUser, key, "Local AppData"),
              platform::kErrorSuccess);
  }
  InitUtilityUnit();
  const std::string user = platform::Prefix::Current().UserName();
  EXPECT_EQ(PerUserDataFolder, "C:\\Users\\" + user + "\\AppData\\Roaming\\Morvask\\");
  EXPECT_TRUE(fs::is_directory(HostOf(PerUserDataFolder)));
}

TEST_F(UtilityUnitTest, GetSpecialFolder64_ReadsProgramFilesFromThe64BitView) {
  InitUtilityUnit();
  RegistryViewFlag = kKeyWow64_64Key;  // a statement's view, in force when it is called
  struct {
    int csidl;
    std::string path;
  } cases[] = {
      {38, "C:\\Program Files\\"},
      {43, "C:\\Program Files\\Common Files\\"},
      {37, "C:\\Windows\\system32\\"},
      {0x7E, ""},  // unknown: stays empty, no lone "\"
  };
  for (const auto& c : cases) {
    std::string path = "junk";
    GetSpecialFolder64(c.csidl, path);
    EXPECT_EQ(path, c.path) << c.csidl;
    EXPECT_EQ(RegistryViewFlag, kKeyWow64_32Key) << c.csidl;
  }
  // The shell, asked by the 32-bit program, answers with its own view.
  std::string shell;
  EXPECT_TRUE(GetShellFolderPath(38, shell));
  EXPECT_EQ(shell, "C:\\Program Files (x86)");
}

}  // namespace
}  // namespace qov::engine
