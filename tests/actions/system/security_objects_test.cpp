#include "actions/system/security_objects.h"

#include <gtest/gtest.h>

#include "platform/accounts/accounts.h"
#include "platform/prefix/prefix.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

using platform::AccessEntry;
using platform::AccessList;
using platform::SecurityObjectKind;
using qov::testing::ScopedPrefix;

constexpr std::uint8_t kInherit = platform::kObjectInheritAce | platform::kContainerInheritAce;
constexpr std::uint32_t kRead = platform::kFileGenericRead | platform::kFileGenericExecute;

class SetAccessControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(prefix_.Root() / "drive_c/App/Data");
  }
  static AccessList ListOf(SecurityObjectKind kind, const std::string& name, bool& inherited) {
    AccessList list;
    EXPECT_EQ(platform::GetAccessList(kind, name, list, inherited), platform::kErrorSuccess);
    return list;
  }
  static AccessList Explicit(const AccessList& granted) {
    AccessList list = platform::InheritedAccessList();
    list.insert(list.end(), granted.begin(), granted.end());
    return list;
  }
  ScopedPrefix prefix_;
};

TEST_F(SetAccessControlTest, FullReplacesTheReadGrantOfTheSameAccount) {
  TAccessControlRequest request;
  request.ObjectName = "C:\\App\\Data";
  request.Kind = SecurityObjectKind::File;
  request.GrantMode = request.Everyone = request.Read = request.Full = true;
  SetAccessControl(request);
  bool inherited = true;
  EXPECT_EQ(ListOf(SecurityObjectKind::File, "C:\\App\\Data", inherited),
            Explicit({{"S-1-1-0", platform::kFileAllAccess, kInherit}}));
  EXPECT_FALSE(inherited);
}

TEST_F(SetAccessControlTest, GrantsEachChosenAccountInOrder) {
  platform::NewUser user;
  user.name = "webuser";
  ASSERT_EQ(platform::NetUserAdd("", user), platform::kErrorSuccess);
  std::string webSid;
  ASSERT_EQ(platform::LookupAccountName("", "webuser", webSid), platform::kErrorSuccess);
  TAccessControlRequest request;
  request.ObjectName = "C:\\App";
  request.Kind = SecurityObjectKind::File;
  request.GrantMode = request.CurrentUser = request.AuthenticatedUsers = true;
  request.NamedAccount = true;
  request.AccountName = "webuser";
  request.Read = true;
  SetAccessControl(request);
  bool inherited = true;
  EXPECT_EQ(ListOf(SecurityObjectKind::File, "C:\\App", inherited),
            Explicit({{platform::CurrentUserSid(), kRead, kInherit},
                      {"S-1-5-11", kRead, kInherit},
                      {webSid, kRead, kInherit}}));
  // The account may also be named by its SID text.
  request.CurrentUser = request.AuthenticatedUsers = false;
  request.AccountName = webSid;
  request.Read = false;
  request.Full = true;
  SetAccessControl(request);
  const AccessList list = ListOf(SecurityObjectKind::File, "C:\\App", inherited);
  EXPECT_EQ(list.back(), (AccessEntry{webSid, platform::kFileAllAccess, kInherit}));
  EXPECT_EQ(std::count_if(list.begin(), list.end(),
                          [&](const AccessEntry& entry) { return entry.sid == webSid; }),
            1);
}

TEST_F(SetAccessControlTest, ResetEmptyWinsOverResetRemoveAndLeavesNobodyAccess) {
  TAccessControlRequest request;
  request.ObjectName = "C:\\App";
  request.Kind = SecurityObjectKind::File;
  request.ResetEmpty = request.ResetRemove = true;
  SetAccessControl(request);
  bool inherited = true;
  EXPECT_TRUE(ListOf(SecurityObjectKind::File, "C:\\App", inherited).empty());
  EXPECT_FALSE(inherited);
}

TEST_F(SetAccessControlTest, RemovingTheListGoesBackToTheInheritedOneNotToEveryone) {
  TAccessControlRequest grant;
  grant.ObjectName = "C:\\App";
  grant.Kind = SecurityObjectKind::File;
  grant.GrantMode = grant.Everyone = grant.Full = true;
  SetAccessControl(grant);
  TAccessControlRequest remove;
  remove.ObjectName = "C:\\App";
  remove.Kind = SecurityObjectKind::File;
  remove.ResetRemove = true;
  SetAccessControl(remove);
  bool inherited = false;
  const AccessList list = ListOf(SecurityObjectKind::File, "C:\\App", inherited);
  EXPECT_TRUE(inherited);
  for (const auto& entry : list) EXPECT_NE(entry.sid, "S-1-1-0");
}

TEST_F(SetAccessControlTest, PrinterFullControlAddsTheJobEntry) {
  TAccessControlRequest request;
  request.ObjectName = "Office";
  request.Kind = SecurityObjectKind::Printer;
  request.GrantMode = request.Everyone = request.Full = true;
  SetAccessControl(request);
  bool inherited = true;
  EXPECT_EQ(
      ListOf(SecurityObjectKind::Printer, "Office", inherited),
      Explicit({{"S-1-1-0", 0xF000C, 0},
                {"S-1-1-0", 0xF0010, platform::kObjectInheritAce | platform::kInheritOnlyAce}}));
}

TEST_F(SetAccessControlTest, RaisesForNoKindAMissingObjectOrAnUnknownAccount) {
  TAccessControlRequest request;
  request.ObjectName = "C:\\App";
  EXPECT_THROW(SetAccessControl(request), ESecurityError);
  request.Kind = SecurityObjectKind::File;
  request.ObjectName = "C:\\Missing";
  EXPECT_THROW(SetAccessControl(request), ESecurityError);
  request.ObjectName = "C:\\App";
  request.GrantMode = request.NamedAccount = request.Read = true;
  request.AccountName = "nobody";
  EXPECT_THROW(SetAccessControl(request), ESecurityError);
}

TEST_F(SetAccessControlTest, SharesAreCreatedAndDeletedWithTheSystemsStatus) {
  EXPECT_EQ(CreateShare("C:\\App", "", "AppShare", "the app"), 0);
  platform::ShareInfo share;
  ASSERT_EQ(platform::NetShareGetInfo("", "appshare", share), platform::kErrorSuccess);
  EXPECT_EQ(share.path, "C:\\App");
  EXPECT_EQ(share.remark, "the app");
  EXPECT_EQ(share.maxUses, -1);
  EXPECT_EQ(share.permissions, 255u);
  EXPECT_EQ(CreateShare("C:\\App", "", "AppShare", ""), platform::kNerrDuplicateShare);
  EXPECT_EQ(DeleteShare("APPSHARE", ""), 0);
  EXPECT_EQ(DeleteShare("AppShare", ""), platform::kNerrNetNameNotFound);
}

}  // namespace
}  // namespace qov::actions
