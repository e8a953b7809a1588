#include "platform/files/machine_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {
namespace fs = std::filesystem;

// What a store records of a host path names the same place in the machine, and once the prefix
// is elsewhere, the place in the prefix as it is now.
TEST(MachinePath, ARecordedPathNamesThePlaceInThePrefixAsItIsNow) {
  qov::testing::ScopedPrefix original;
  const fs::path driveC = Prefix::Current().DriveC();
  ASSERT_EQ(DefineDrive('D', DriveType::Fixed, original.Root() / "d"), kErrorSuccess);
  const struct {
    fs::path host;
    const char* recorded;
  } cases[] = {
      {driveC / "Program Files (x86)/App/app.txt", "C:\\Program Files (x86)\\App\\app.txt"},
      {driveC / "Windows/SysWOW64/x.dll", "C:\\Windows\\SysWOW64\\x.dll"},  // as found
      {driveC / "App/./sub/../a.txt", "C:\\App\\a.txt"},
      {driveC, "C:\\"},
      {original.Root() / "d/data.txt", "D:\\data.txt"},
      {"/opt/lib/libx.so", "Z:\\opt\\lib\\libx.so"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToRecordedWindowsPath(c.host), c.recorded) << c.host;

  qov::testing::ScopedPrefix moved;
  const fs::path movedC = moved.Root() / "drive_c";
  EXPECT_EQ(FromRecordedWindowsPath("C:\\Program Files (x86)\\App\\app.txt"),
            movedC / "Program Files (x86)/App/app.txt");
  EXPECT_EQ(FromRecordedWindowsPath("c:\\a\\..\\..\\b"), movedC / "b") << "never above the root";
  EXPECT_EQ(FromRecordedWindowsPath("Z:\\opt\\lib\\libx.so"), fs::path("/opt/lib/libx.so"));
  for (const std::string& refused :
       {(original.Root() / "drive_c/App/app.txt").string(), std::string("App\\app.txt"),
        std::string("C:App"), std::string("D:\\data.txt"), std::string("")}) {
    EXPECT_EQ(FromRecordedWindowsPath(refused), std::nullopt) << refused;
  }
}

TEST(MachinePath, OnlyAPathWithoutDriveShareOrRootIsRelative) {
  for (const char* relative : {"plain.txt", "sub\\made", "..\\x", ".\\x", "1:\\x"}) {
    EXPECT_TRUE(IsRelativeWindowsPath(relative)) << relative;
  }
  for (const char* full : {"C:\\x", "c:/x", "C:x", "\\\\server\\share", "\\x", "/x", ""}) {
    EXPECT_FALSE(IsRelativeWindowsPath(full)) << full;
  }
}

}  // namespace
}  // namespace qov::platform
