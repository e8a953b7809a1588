#include "actions/system/uUserGroup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/accounts/accounts.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

using qov::testing::ScopedPrefix;

bool IsMember(const std::string& group, const std::string& user) {
  const auto members = platform::LocalGroupMembers(group);
  return std::find(members.begin(), members.end(), user) != members.end();
}

TEST(GroupNameToSid, MapsTheBuiltinEnglishNamesOnly) {
  struct Case {
    const char* name;
    const char* sid;
  } cases[] = {
      {"Administrators", "S-1-5-32-544"},
      {"ADMINISTRATORS", "S-1-5-32-544"},  // case ignored
      {"administrator", ""},               // one letter off: not a built-in name
      {"Remote Desktop Users", "S-1-5-32-555"},
      {"Cryptographic Operators", "S-1-5-32-569"},
      {"Users", "S-1-5-32-545"},
      {"Site Editors", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GroupNameToSid(c.name), c.sid) << c.name;
}

TEST(CreateLocalUser, AddsTheUserToTheLocalNameOfABuiltinGroupAndToOwnGroupsAsWritten) {
  ScopedPrefix prefix;
  // A German machine: the built-in groups carry German names.
  ASSERT_EQ(platform::NetLocalGroupSetName("", "Administrators", "Administratoren"), 0);
  ASSERT_EQ(CreateLocalGroup("", "Site Editors", "edit"), 0);
  EXPECT_EQ(CreateLocalUser("", "anna", "Anna", "editor", "pw", true, true, false,
                            {"Administrators", "Site Editors"}),
            0);
  EXPECT_TRUE(IsMember("Administratoren", "anna"));
  EXPECT_TRUE(IsMember("Site Editors", "anna"));
  const auto user = platform::FindUser("anna");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->flags, 0x1u | 0x40u | 0x10000u);
  EXPECT_EQ(user->fullName, "Anna");
  EXPECT_TRUE(platform::CheckUserPassword("anna", "pw"));
}

TEST(CreateLocalUser, AnExistingAccountStillJoinsTheListedGroupsAndNoOthers) {
  ScopedPrefix prefix;
  ASSERT_EQ(CreateLocalUser("", "ben", "", "", "first", false, false, false, {}), 0);
  ASSERT_EQ(CreateLocalGroup("", "Backup Team", ""), 0);
  EXPECT_EQ(CreateLocalUser("", "ben", "", "", "second", false, false, true, {"Backup Team"}),
            platform::kNerrUserExists);
  EXPECT_TRUE(IsMember("Backup Team", "ben"));
  EXPECT_FALSE(IsMember("Administrators", "ben"));
  // The failed creation changed nothing of the account itself.
  EXPECT_TRUE(platform::CheckUserPassword("ben", "first"));
  EXPECT_EQ(platform::FindUser("ben")->flags & 0x2u, 0u);
}

TEST(CreateLocalUser, DisabledAccountAndEmptyPassword) {
  ScopedPrefix prefix;
  EXPECT_EQ(CreateLocalUser("", "kiosk", "", "", "", false, false, true, {"", "No Such Group"}), 0);
  EXPECT_EQ(platform::FindUser("kiosk")->flags, 0x1u | 0x2u);
  EXPECT_TRUE(platform::CheckUserPassword("kiosk", ""));
}

TEST(AddLocalGroupMember, EmptyNamesAndUnknownAccountsAddNothingAndYieldZero) {
  ScopedPrefix prefix;
  EXPECT_EQ(AddLocalGroupMember("", "", "Users"), 0);
  EXPECT_EQ(AddLocalGroupMember("", "nobody", "Users"), 0);
  EXPECT_EQ(AddLocalGroupMember("", "Guest", ""), 0);
  EXPECT_EQ(AddLocalGroupMember("", "Guest", "Power Users"), 0);
  EXPECT_TRUE(IsMember("Power Users", "Guest"));
  EXPECT_EQ(AddLocalGroupMember("", "Guest", "Power Users"), platform::kErrorMemberInAlias);
}

TEST(LocalGroups, CreateAndDeleteReportTheSystemStatus) {
  ScopedPrefix prefix;
  EXPECT_EQ(CreateLocalGroup("", "Ops", "operators"), 0);
  EXPECT_EQ(CreateLocalGroup("", "Ops", ""), platform::kErrorAliasExists);
  EXPECT_EQ(DeleteLocalGroup("", "Ops"), 0);
  EXPECT_EQ(DeleteLocalGroup("", "Ops"), platform::kNerrGroupNotFound);
  EXPECT_EQ(DeleteLocalUser("", "nobody"), platform::kNerrUserNotFound);
  std::string sid;
  EXPECT_EQ(FindAccountSid("", "Administrators", sid), 0);
  EXPECT_EQ(sid, "S-1-5-32-544");
  std::string name;
  EXPECT_TRUE(SidToAccountName("S-1-5-32-545", name));
  EXPECT_EQ(name, "Users");
  EXPECT_FALSE(SidToAccountName("no sid", name));
}

}  // namespace
}  // namespace qov::actions

namespace qov::actions {
namespace {

TEST(ParseGroupList, TakesTheFirstFieldOfEachItem) {
  struct Case {
    const char* text;
    std::vector<std::string> groups;
  } cases[] = {
      {"Administrators", {"Administrators"}},
      {"Administrators,Users", {"Administrators", "Users"}},
      {" Remote Desktop Users , Site Editors ", {"Remote Desktop Users", "Site Editors"}},
      {"\"Administrators,the admins\",\"Power Users\"", {"Administrators", "Power Users"}},
      {"\"Ops, Night\",Guests", {"Ops", "Guests"}},
      {"", {}},
      {",,Users,", {"Users"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseGroupList(c.text), c.groups) << c.text;
}

}  // namespace
}  // namespace qov::actions
