#include "actions/system/uSystemRestore.h"

#include <gtest/gtest.h>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/restore/system_restore.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

using qov::testing::ScopedPrefix;

TEST(RestoreStatusName, NamesTheKnownStatuses) {
  struct Case {
    std::int32_t status;
    const char* name;
  } cases[] = {{0, ""},
               {10, "SAFEMODE"},
               {13, "SEQUENCE"},
               {80, "FILERENAME"},
               {112, "DISKFULL"},
               {1058, "DISABLED"},
               {1359, "INTERNAL"},
               {1460, "TIMEOUT"},
               {kMaxInt, "UNINSTALLED"},
               {5, "UNKNOWN"},
               {-1, "UNKNOWN"}};
  for (const auto& c : cases) EXPECT_EQ(RestoreStatusName(c.status), c.name) << c.status;
}

TEST(RestorePoints, BeginEndAndRemoveOnAClientMachine) {
  ScopedPrefix prefix;
  const std::int32_t sequence = BeginRestorePoint(std::string(70, 'x'), 0);
  ASSERT_NE(sequence, kMaxInt);
  EXPECT_EQ(GetRestorePointStatusName(), "");
  auto points = platform::ListRestorePoints();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].description, std::string(64, 'x'));
  EXPECT_TRUE(points[0].open);
  EXPECT_TRUE(EndRestorePoint(sequence, false));
  EXPECT_FALSE(platform::ListRestorePoints()[0].open);
  EXPECT_FALSE(EndRestorePoint(sequence, false));
  EXPECT_EQ(GetRestorePointStatusName(), "SEQUENCE");
  EXPECT_EQ(RemoveRestorePoint(sequence), 0);
  EXPECT_EQ(LastRestoreStatus, 0);
  EXPECT_TRUE(platform::ListRestorePoints().empty());
  // The removal's own failure does not reach the status.
  EXPECT_EQ(RemoveRestorePoint(sequence), platform::kErrorInvalidData);
  EXPECT_EQ(LastRestoreStatus, 0);
}

TEST(RestorePoints, EndingAsCancelledRemovesThePoint) {
  ScopedPrefix prefix;
  const std::int32_t sequence = BeginRestorePoint("cancel me", 12);
  ASSERT_NE(sequence, kMaxInt);
  EXPECT_EQ(platform::ListRestorePoints().at(0).restorePointType, 12u);
  EXPECT_TRUE(EndRestorePoint(sequence, true));
  EXPECT_TRUE(platform::ListRestorePoints().empty());
}

TEST(RestorePoints, WithoutSystemRestoreEveryCallAnswersMaxInt) {
  ScopedPrefix prefix;
  platform::OsProfile profile = platform::CurrentOsProfile(platform::MachineRegistry(), "user");
  profile.productType = platform::ProductType::Server;
  platform::SetOsProfile(platform::MachineRegistry(), profile);
  EXPECT_FALSE(IsSystemRestoreAvailable());
  EXPECT_EQ(BeginRestorePoint("x", 0), 2147483647);
  EXPECT_EQ(GetRestorePointStatusName(), "UNINSTALLED");
  EXPECT_FALSE(EndRestorePoint(1, false));
  EXPECT_EQ(RemoveRestorePoint(1), kMaxInt);
  EXPECT_EQ(LastRestoreStatus, kMaxInt);
}

}  // namespace
}  // namespace qov::actions
