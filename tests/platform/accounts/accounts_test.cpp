#include "platform/accounts/accounts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::ReadFile;
using qov::testing::ScopedPrefix;

NewUser User(std::string name, std::string password = "pw") {
  NewUser user;
  user.name = std::move(name);
  user.password = std::move(password);
  return user;
}

TEST(Accounts, BuiltinGroupsHaveTheirWellKnownSids) {
  ScopedPrefix prefix;
  struct Case {
    const char* name;
    const char* sid;
  } cases[] = {{"Administrators", "S-1-5-32-544"}, {"users", "S-1-5-32-545"},
               {"GUESTS", "S-1-5-32-546"},         {"Power Users", "S-1-5-32-547"},
               {"Replicator", "S-1-5-32-552"},     {"Event Log Readers", "S-1-5-32-573"}};
  for (const auto& c : cases) {
    std::string sid;
    EXPECT_EQ(LookupAccountName("", c.name, sid), kErrorSuccess) << c.name;
    EXPECT_EQ(sid, c.sid) << c.name;
    std::string name, domain;
    EXPECT_EQ(LookupAccountSid(c.sid, name, domain), kErrorSuccess);
    EXPECT_EQ(domain, "BUILTIN");
  }
}

TEST(Accounts, TheRunningUserIsAMemberOfUsersAndAdministrators) {
  ScopedPrefix prefix;
  const std::string user = Prefix::Current().UserName();
  const std::string sid = CurrentUserSid();
  ASSERT_TRUE(IsSidText(sid));
  std::string name, domain;
  ASSERT_EQ(LookupAccountSid(sid, name, domain), kErrorSuccess);
  EXPECT_EQ(name, CurrentOsProfile(MachineRegistry(), user).userName);
  const auto users = LocalGroupMembers("Users");
  EXPECT_NE(std::find(users.begin(), users.end(), name), users.end());
  const auto admins = LocalGroupMembers("Administrators");
  EXPECT_NE(std::find(admins.begin(), admins.end(), name), admins.end());
}

TEST(NetUserAdd, StoresAHashNeverThePassword) {
  ScopedPrefix prefix;
  NewUser user = User("alice", "Tr0ub4dor&3");
  user.fullName = "Alice A.";
  user.comment = "test account";
  user.flags = kUfScript | kUfDontExpirePasswd;
  ASSERT_EQ(NetUserAdd("", user), kErrorSuccess);
  const auto stored = FindUser("ALICE");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->fullName, "Alice A.");
  EXPECT_EQ(stored->comment, "test account");
  EXPECT_EQ(stored->flags, kUfScript | kUfDontExpirePasswd);
  EXPECT_EQ(stored->accountExpires, 0xFFFFFFFFu);
  EXPECT_TRUE(CheckUserPassword("alice", "Tr0ub4dor&3"));
  EXPECT_FALSE(CheckUserPassword("alice", "tr0ub4dor&3"));
  EXPECT_EQ(ReadFile(prefix.Root() / "accounts.db").find("Tr0ub4dor"), std::string::npos);
  EXPECT_EQ(ReadFile(prefix.Root() / "accounts.db-wal").find("Tr0ub4dor"), std::string::npos);
}

TEST(NetUserAdd, RefusesNamesTakenByUsersOrGroupsAndOtherServers) {
  ScopedPrefix prefix;
  ASSERT_EQ(NetUserAdd("", User("bob")), kErrorSuccess);
  EXPECT_EQ(NetUserAdd("", User("BOB")), kNerrUserExists);
  EXPECT_EQ(NetUserAdd("", User("Administrators")), kNerrGroupExists);
  EXPECT_EQ(NetUserAdd("\\\\ELSEWHERE", User("carol")), kNerrInvalidComputer);
  const std::string computer = CurrentOsProfile(MachineRegistry(), "user").computerName;
  EXPECT_EQ(NetUserAdd("\\\\" + computer, User("carol")), kErrorSuccess);
  EXPECT_EQ(NetUserAdd(computer, User("dave")), kErrorSuccess);
}

TEST(NetUserAdd, RefusesNamesTheSystemRefuses) {
  ScopedPrefix prefix;
  const struct {
    std::string name;
    WinError result;
  } cases[] = {
      {"bad/name", kNerrBadUsername},
      {"a\"b", kNerrBadUsername},
      {"back\\slash", kNerrBadUsername},
      {"[x]", kNerrBadUsername},
      {"a:b", kNerrBadUsername},
      {"a;b", kNerrBadUsername},
      {"a|b", kNerrBadUsername},
      {"a=b", kNerrBadUsername},
      {"a,b", kNerrBadUsername},
      {"a+b", kNerrBadUsername},
      {"a*b", kNerrBadUsername},
      {"a?b", kNerrBadUsername},
      {"<ab>", kNerrBadUsername},
      {"tab\tname", kNerrBadUsername},
      {"...", kNerrBadUsername},  // dots and blanks only
      {". .", kNerrBadUsername},
      {"abcdefghijklmnopqrstuvwxyz01", kNerrBadUsername},  // 28 characters
      {"abcdefghijklmnopqrstu", kNerrBadUsername},         // 21
      {"abcdefghijklmnopqrst", kErrorSuccess},             // 20, the most there may be
      {"\u00e9l\u00e8ve-\u00e9t\u00e9-\u00e0-la-plage",
       kErrorSuccess},  // 20 characters, more bytes
      {"j.doe smith-2_x@y", kErrorSuccess},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NetUserAdd("", User(c.name)), c.result) << c.name;
    EXPECT_EQ(FindUser(c.name).has_value(), c.result == kErrorSuccess) << c.name;
  }
}

TEST(NetUserDel, RemovesTheUserAndItsMemberships) {
  ScopedPrefix prefix;
  ASSERT_EQ(NetUserAdd("", User("erin")), kErrorSuccess);
  std::string sid;
  ASSERT_EQ(LookupAccountName("", "erin", sid), kErrorSuccess);
  ASSERT_EQ(NetLocalGroupAddMembers("", "Power Users", sid), kErrorSuccess);
  EXPECT_EQ(NetLocalGroupAddMembers("", "Users", sid), kErrorMemberInAlias)
      << "a new account joins Users by itself";
  EXPECT_EQ(NetUserDel("", "Erin"), kErrorSuccess);
  EXPECT_FALSE(FindUser("erin"));
  for (const char* group : {"Users", "Power Users"}) {
    const auto members = LocalGroupMembers(group);
    EXPECT_EQ(std::find(members.begin(), members.end(), "erin"), members.end()) << group;
  }
  EXPECT_EQ(NetUserDel("", "erin"), kNerrUserNotFound);
  EXPECT_EQ(NetUserDel("", "Users"), kNerrUserNotFound);  // a group is no user
}

TEST(NetLocalGroup, AddsMembersOnceAndDeletesGroups) {
  ScopedPrefix prefix;
  ASSERT_EQ(NetLocalGroupAdd("", "Site Editors", "edit the site"), kErrorSuccess);
  EXPECT_EQ(NetLocalGroupAdd("", "site editors", ""), kErrorAliasExists);
  EXPECT_EQ(FindLocalGroup("SITE EDITORS")->comment, "edit the site");
  ASSERT_EQ(NetUserAdd("", User("frank")), kErrorSuccess);
  std::string sid;
  ASSERT_EQ(LookupAccountName("", "frank", sid), kErrorSuccess);
  EXPECT_EQ(NetLocalGroupAddMembers("", "Site Editors", sid), kErrorSuccess);
  EXPECT_EQ(NetLocalGroupAddMembers("", "Site Editors", sid), kErrorMemberInAlias);
  EXPECT_EQ(NetLocalGroupAddMembers("", "Site Editors", "S-1-5-21-1-2-3-9999"), kErrorNoSuchMember);
  EXPECT_EQ(NetLocalGroupAddMembers("", "No Such Group", sid), kNerrGroupNotFound);
  EXPECT_EQ(NetLocalGroupAddMembers("", "Site Editors", kSidEveryone), kErrorSuccess);
  EXPECT_EQ(LocalGroupMembers("Site Editors"), (std::vector<std::string>{"Everyone", "frank"}));
  EXPECT_EQ(NetLocalGroupDel("", "Site Editors"), kErrorSuccess);
  EXPECT_EQ(NetLocalGroupDel("", "Site Editors"), kNerrGroupNotFound);
  EXPECT_EQ(NetLocalGroupDel("", "frank"), kNerrGroupNotFound);
}

TEST(NetLocalGroupSetName, KeepsTheSidOfARenamedBuiltinGroup) {
  ScopedPrefix prefix;
  ASSERT_EQ(NetLocalGroupSetName("", "Users", "Benutzer"), kErrorSuccess);
  std::string name, domain, sid;
  ASSERT_EQ(LookupAccountSid("S-1-5-32-545", name, domain), kErrorSuccess);
  EXPECT_EQ(name, "Benutzer");
  EXPECT_EQ(LookupAccountName("", "Users", sid), kErrorNoneMapped);
  EXPECT_EQ(NetLocalGroupSetName("", "Benutzer", "Administrators"), kErrorAliasExists);
}

TEST(LookupAccount, AnswersWellKnownDomainQualifiedAndUnknownNames) {
  ScopedPrefix prefix;
  const std::string computer = CurrentOsProfile(MachineRegistry(), "user").computerName;
  struct Case {
    std::string name;
    WinError error;
    const char* sid;
  } cases[] = {
      {"Everyone", kErrorSuccess, "S-1-1-0"},
      {"NT AUTHORITY\\Authenticated Users", kErrorSuccess, "S-1-5-11"},
      {"BUILTIN\\Administrators", kErrorSuccess, "S-1-5-32-544"},
      {computer + "\\Guest", kErrorSuccess, nullptr},
      {"OTHERDOMAIN\\Guest", kErrorNoneMapped, ""},
      {"nobody", kErrorNoneMapped, ""},
      {"", kErrorNoneMapped, ""},
  };
  for (const auto& c : cases) {
    std::string sid;
    EXPECT_EQ(LookupAccountName("", c.name, sid), c.error) << c.name;
    if (c.sid) {
      EXPECT_EQ(sid, c.sid) << c.name;
    }
  }
  std::string name, domain;
  EXPECT_EQ(LookupAccountSid("not a sid", name, domain), kErrorInvalidSid);
  EXPECT_EQ(LookupAccountSid("S-1-5-21-1-2-3-4242", name, domain), kErrorNoneMapped);
}

TEST(IsSidText, AcceptsOnlyTheTextForm) {
  EXPECT_TRUE(IsSidText("S-1-5-32-544"));
  EXPECT_TRUE(IsSidText("S-1-1-0"));
  EXPECT_FALSE(IsSidText("S-1"));
  EXPECT_FALSE(IsSidText("S-1-5-"));
  EXPECT_FALSE(IsSidText("S-1-5-x"));
  EXPECT_FALSE(IsSidText("Administrators"));
}

}  // namespace
}  // namespace qov::platform
