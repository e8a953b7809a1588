#include "platform/restore/system_restore.h"

#include <gtest/gtest.h>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::ScopedPrefix;

StateManagerStatus Begin(std::string description, std::uint32_t type = 0) {
  StateManagerStatus status;
  EXPECT_TRUE(
      SRSetRestorePoint({kBeginNestedSystemChange, type, 0, std::move(description)}, status));
  return status;
}

TEST(SystemRestore, BeginOpensEndClosesAndCancelRemoves) {
  ScopedPrefix prefix;
  ASSERT_TRUE(IsSystemRestorePresent());
  const auto first = Begin("Install Acme", kRestoreTypeApplicationInstall);
  const auto second = Begin("Second");
  EXPECT_EQ(second.sequenceNumber, first.sequenceNumber + 1);
  StateManagerStatus status;
  ASSERT_TRUE(SRSetRestorePoint({kEndNestedSystemChange, 0, first.sequenceNumber, ""}, status));
  ASSERT_TRUE(SRSetRestorePoint(
      {kEndNestedSystemChange, kRestoreTypeCancelledOperation, second.sequenceNumber, ""}, status));
  const auto points = ListRestorePoints();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].sequenceNumber, first.sequenceNumber);
  EXPECT_EQ(points[0].description, "Install Acme");
  EXPECT_FALSE(points[0].open);
  // Closing twice, or a number never opened, is a bad sequence.
  EXPECT_FALSE(SRSetRestorePoint({kEndNestedSystemChange, 0, first.sequenceNumber, ""}, status));
  EXPECT_EQ(status.status, static_cast<std::uint32_t>(kErrorInvalidData));
  EXPECT_EQ(SRRemoveRestorePoint(static_cast<std::uint32_t>(first.sequenceNumber)), kErrorSuccess);
  EXPECT_TRUE(ListRestorePoints().empty());
  EXPECT_EQ(SRRemoveRestorePoint(static_cast<std::uint32_t>(first.sequenceNumber)),
            kErrorInvalidData);
}

TEST(SystemRestore, KeepsTheFirst64CharactersOfTheDescription) {
  ScopedPrefix prefix;
  const std::string description(70, 'd');
  Begin(description);
  EXPECT_EQ(ListRestorePoints().at(0).description, std::string(64, 'd'));
}

TEST(SystemRestore, CutsTheDescriptionBetweenCharactersNotBytes) {
  std::string accented;
  for (int i = 0; i < 70; ++i) accented += "\xC3\xA9";  // 70 times U+00E9, two bytes each
  EXPECT_EQ(RestoreDescription(accented), accented.substr(0, 128));
  EXPECT_EQ(RestoreDescription("d\xE2\x82\xAC"), "d\xE2\x82\xAC");
  EXPECT_EQ(RestoreDescription(std::string(63, 'd') + "\xE2\x82\xAC!"),
            std::string(63, 'd') + "\xE2\x82\xAC");
}

TEST(SystemRestore, DisabledAnswersServiceDisabled) {
  ScopedPrefix prefix;
  ASSERT_EQ(
      MachineRegistry().CreateKeyAndSetValue(
          RegRoot::LocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore",
          "DisableSR", RegValue::Dword(1), kKeyWow64_64Key),
      kErrorSuccess);
  StateManagerStatus status;
  EXPECT_FALSE(SRSetRestorePoint({kBeginNestedSystemChange, 0, 0, "x"}, status));
  EXPECT_EQ(status.status, 1058u);
  EXPECT_TRUE(ListRestorePoints().empty());
}

TEST(SystemRestore, IsMissingOnServerEditions) {
  ScopedPrefix prefix;
  OsProfile profile = CurrentOsProfile(MachineRegistry(), "user");
  profile.productType = ProductType::Server;
  SetOsProfile(MachineRegistry(), profile);
  EXPECT_FALSE(IsSystemRestorePresent());
}

}  // namespace
}  // namespace qov::platform
