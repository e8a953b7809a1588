#include "platform/gameux/game_explorer.h"

#include <gtest/gtest.h>

#include "platform/accounts/accounts.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::ScopedPrefix;

class GameExplorerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qov::testing::WriteFile(prefix_.Root() / "drive_c/Games/Acme/acme.exe", "MZ");
  }
  ScopedPrefix prefix_;
};

TEST_F(GameExplorerTest, RegistersPerScopeUnderTheGameUxKey) {
  ASSERT_EQ(GameExplorerInstall("C:\\Games\\Acme\\acme.exe", "C:\\Games\\Acme", kGisAllUsers),
            kSOk);
  ASSERT_EQ(GameExplorerInstall("C:\\Games\\Acme\\acme.exe", "C:\\Games\\Acme", kGisCurrentUser),
            kSOk);
  const auto games = ListGames();
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].scope, kGisAllUsers);
  EXPECT_EQ(games[1].scope, kGisCurrentUser);
  const std::string key =
      "Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\Games\\" + games[0].instanceId;
  EXPECT_EQ(MachineRegistry().QueryText(RegRoot::LocalMachine, key, "ConfigApplicationPath",
                                        kKeyWow64_64Key),
            "C:\\Games\\Acme");
  EXPECT_EQ(MachineRegistry().OpenKey(RegRoot::LocalMachine,
                                      "Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\" +
                                          CurrentUserSid() + "\\" + games[1].instanceId,
                                      kKeyWow64_64Key),
            kErrorSuccess);
}

TEST_F(GameExplorerTest, RegisteringAgainUpdatesTheOneEntry) {
  ASSERT_EQ(GameExplorerInstall("C:\\Games\\Acme\\acme.exe", "C:\\Old", kGisAllUsers), kSOk);
  ASSERT_EQ(GameExplorerInstall("c:\\games\\acme\\ACME.exe", "C:\\Games\\Acme", kGisAllUsers),
            kSOk);
  const auto games = ListGames();
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].installFolder, "C:\\Games\\Acme");
}

TEST_F(GameExplorerTest, UninstallRemovesBothScopesAndReportsUnknownGames) {
  ASSERT_EQ(GameExplorerInstall("C:\\Games\\Acme\\acme.exe", "C:\\Games\\Acme", kGisAllUsers),
            kSOk);
  ASSERT_EQ(GameExplorerInstall("C:\\Games\\Acme\\acme.exe", "C:\\Games\\Acme", kGisCurrentUser),
            kSOk);
  EXPECT_EQ(GameExplorerUninstall("C:\\GAMES\\Acme\\acme.exe"), kSOk);
  EXPECT_TRUE(ListGames().empty());
  EXPECT_EQ(GameExplorerUninstall("C:\\Games\\Acme\\acme.exe"), kHresultNotFound);
}

TEST_F(GameExplorerTest, RefusesMissingFilesAndUnknownScopes) {
  EXPECT_EQ(GameExplorerInstall("C:\\Games\\none.exe", "C:\\Games", kGisAllUsers),
            kHresultFileNotFound);
  EXPECT_EQ(GameExplorerInstall("C:\\Games\\Acme\\acme.exe", "C:\\Games", 1), kEInvalidArg);
  EXPECT_EQ(GameExplorerInstall("", "C:\\Games", kGisAllUsers), kEInvalidArg);
  EXPECT_TRUE(ListGames().empty());
}

}  // namespace
}  // namespace qov::platform
