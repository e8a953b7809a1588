/*
 * Tests the memory, environment and browser-version queries. It checks how byte figures round to
 * megabytes on fixed input and that the host's live figures agree with one another. It also checks
 * reads from a registry held in a temporary prefix that each test sets up for itself.
 */
#include "commands/system_queries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

// The cases pair kind 0 with Load and kinds 1 to 6 with the six byte figures in the order they are
// set; any other kind, here 7 and -1, gives -1.
TEST(MemoryStatus, FiguresInMegabytesRoundedHalfToEven) {
  constexpr std::uint64_t kMb = 1048576;
  TMemoryStatus status;
  status.Load = 42;
  status.TotalPhysical = 4 * kMb + kMb / 2;          // 4.5: to the even 4
  status.AvailablePhysical = 3 * kMb + kMb / 2;      // 3.5: to the even 4
  status.TotalPageFile = 8 * kMb + kMb / 2 + 1;      // above the half: up
  status.AvailablePageFile = 2 * kMb + kMb / 2 - 1;  // below the half: down
  // 0x7FFE0000 divided by 1048576 is 2047.875, which is past the half and so rounds up to 2048.
  status.TotalVirtual = 0x7FFE0000u;                 // 2047.875
  status.AvailableVirtual = 0;
  const struct {
    int kind;
    int expected;
  } cases[] = {{0, 42}, {1, 4}, {2, 4}, {3, 9}, {4, 2}, {5, 2048}, {6, 0}, {7, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(MemoryStatusMB(status, c.kind), c.expected) << c.kind;
}

TEST(MemoryStatus, TheMachinesFiguresHangTogether) {
  const TMemoryStatus status = ReadMemoryStatus();
  EXPECT_GT(status.TotalPhysical, 0u);
  EXPECT_LE(status.AvailablePhysical, status.TotalPhysical);
  EXPECT_LE(status.Load, 100u);
  EXPECT_GE(status.TotalPageFile, status.TotalPhysical);
  // The total virtual figure must read 2048 MB on whichever machine runs this, and the available
  // figure must be no more than that.
  EXPECT_EQ(GetMemoryStatusMB(5), 2048);
  EXPECT_LE(GetMemoryStatusMB(6), 2048);
}

TEST(EnvironmentBlock, EveryStringOfTheMachinesEnvironmentJoinedByNewLineTokens) {
  // The prefix gives the test a registry of its own, so the probe value under the current user's
  // Environment key is seen only here.
  qov::testing::ScopedPrefix prefix;
  ASSERT_EQ(platform::MachineRegistry().CreateKeyAndSetValue(platform::RegRoot::CurrentUser,
                                                             "Environment", "QOV_BLOCK_PROBE",
                                                             platform::RegValue::String("a=b")),
            platform::kErrorSuccess);
  setenv("QOV_HOST_ONLY", "1", 1);
  const std::string block = GetEnvironmentBlock();
  unsetenv("QOV_HOST_ONLY");
  const std::string token = "$NEWLINE$";
  // Wrapping the block in tokens lets one search find the probe whether it is the first string,
  // the last, or one in between.
  EXPECT_NE((token + block + token).find(token + "QOV_BLOCK_PROBE=a=b" + token), std::string::npos)
      << block;
  EXPECT_EQ(block.find("QOV_HOST_ONLY"), std::string::npos);  // the host's own is not the machine's
  EXPECT_FALSE(block.ends_with(token));
  EXPECT_FALSE(block.starts_with(token));
}

TEST(InternetExplorerVersion, ReadFromTheRegistryEmptyWhenAbsent) {
  qov::testing::ScopedPrefix prefix;
  platform::Registry& registry = platform::MachineRegistry();
  const std::string key = "SOFTWARE\\Microsoft\\Internet Explorer";
  // Deleting the key first makes the absent case hold even if the prefix already held it.
  registry.DeleteTree(platform::RegRoot::LocalMachine, key);
  EXPECT_EQ(GetInternetExplorerVersion(), "");
  ASSERT_EQ(registry.CreateKeyAndSetValue(platform::RegRoot::LocalMachine, key, "Version",
                                          platform::RegValue::String("9.11.9600.17843")),
            platform::kErrorSuccess);
  EXPECT_EQ(GetInternetExplorerVersion(), "9.11.9600.17843");
}

}  // namespace
}  // namespace qov::engine
