#include "actions/system/GameUX.h"

#include <gtest/gtest.h>

#include "platform/gameux/game_explorer.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

using qov::testing::ReadFile;
using qov::testing::ScopedPrefix;
using qov::testing::WriteFile;

class GameUXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameExplorerHelper();
    WriteFile(prefix_.Root() / "drive_c/Games/Acme/acme.exe", "MZ");
    std::filesystem::create_directories(Support());
  }
  void TearDown() override { ResetGameExplorerHelper(); }
  std::filesystem::path Support() const { return prefix_.Root() / "drive_c/Support"; }
  ScopedPrefix prefix_;
};

TEST_F(GameUXTest, WritesTheLibraryOnceAndRegistersThroughIt) {
  ASSERT_TRUE(WriteGameExplorerHelper("C:\\Support"));
  EXPECT_EQ(GameExplorerHelperPath, "C:\\Support\\gameux.dll");
  EXPECT_EQ(ReadFile(Support() / "gameux.dll").substr(1, 3), "ELF");
  EXPECT_EQ(RegisterWithGameExplorer("C:\\Games\\Acme\\acme.exe", "C:\\Games\\Acme", 3), 0);
  // A second write in the run writes nothing, and the first library still serves.
  EXPECT_FALSE(WriteGameExplorerHelper("C:\\Other\\"));
  EXPECT_EQ(GameExplorerHelperPath, "C:\\Support\\gameux.dll");
  const auto games = platform::ListGames();
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].scope, 3);
  EXPECT_EQ(games[0].installFolder, "C:\\Games\\Acme");
  EXPECT_EQ(UnregisterFromGameExplorer("C:\\Games\\Acme\\acme.exe"), 0);
  EXPECT_TRUE(platform::ListGames().empty());
}

TEST_F(GameUXTest, WithoutAWrittenLibraryTheCallsAnswerMaxInt) {
  EXPECT_EQ(RegisterWithGameExplorer("C:\\Games\\Acme\\acme.exe", "C:\\Games\\Acme", 3),
            kGameUxFailed);
  EXPECT_EQ(UnregisterFromGameExplorer("C:\\Games\\Acme\\acme.exe"), 2147483647);
}

TEST_F(GameUXTest, AFileLeftInTheWayIsNeverLoaded) {
  WriteFile(Support() / "gameux.dll", "planted");
  EXPECT_FALSE(WriteGameExplorerHelper("C:\\Support"));
  EXPECT_EQ(GameExplorerHelperPath, "C:\\Support\\gameux.dll");  // remembered all the same
  EXPECT_EQ(ReadFile(Support() / "gameux.dll"), "planted");
  EXPECT_EQ(RegisterWithGameExplorer("C:\\Games\\Acme\\acme.exe", "C:\\Games\\Acme", 3),
            kGameUxFailed);
  EXPECT_TRUE(platform::ListGames().empty());
}

TEST_F(GameUXTest, ALibraryWithoutTheExportAnswersMaxInt) {
  ASSERT_TRUE(WriteGameExplorerHelper("C:\\Support"));
  // Replace the written library by one that loads but lacks both exports.
  const std::string other = ReadFile("/lib/x86_64-linux-gnu/libm.so.6");
  if (other.empty()) GTEST_SKIP() << "no libm to stand in for a foreign library";
  WriteFile(Support() / "gameux.dll", other);
  EXPECT_EQ(UnregisterFromGameExplorer("C:\\Games\\Acme\\acme.exe"), kGameUxFailed);
  EXPECT_EQ(RegisterWithGameExplorer("C:\\Games\\Acme\\acme.exe", "C:\\Games", 2), kGameUxFailed);
}

}  // namespace
}  // namespace qov::actions
