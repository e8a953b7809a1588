#include "actions/msi/msi_handoff.h"

#include <gtest/gtest.h>

#include "engine/script/runtime_services.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

TEST(IsReservedMsiProperty, KnowsTheInstallersNamesInAnyCase) {
  for (const char* name : {"UILEVEL", "allusers", "SupportDir", "MsiLogging", "msilogging"}) {
    EXPECT_TRUE(IsReservedMsiProperty(name)) << name;
  }
  for (const char* name : {"TARGETDIR_X", "MYVAR", ""}) EXPECT_FALSE(IsReservedMsiProperty(name));
}

bool NothingExists(const std::string&) { return false; }

class HandOffTest : public ::testing::Test {
 protected:
  HandOffTest() {
    engine::GlobalVariableManager->Clear();
    engine::SetScriptVariable("TARGETDIR", "C:\\App", "test");
    state_.DataFolderPath = "C:\\Cache\\Rev\\";
    state_.MediaFolder = "\\Cache\\";
    state_.SourceFolderPath = "C:\\Src\\";
    state_.PropertiesText = engine::FormatCommaText({"P0000000A_1", "D:\\Gone\\App"});
    state_.VariablesText =
        engine::FormatCommaText({"UILEVEL", "5", "MYDIR", "$TARGETDIR$\\\\bin", "SILENT", "true",
                                 "TITLE", "Demo", "SERVICEPASSWORD", "hunter2"});
  }
  ~HandOffTest() override { engine::GlobalVariableManager->Clear(); }
  TMsiPhaseState state_;
};

TEST_F(HandOffTest, InstallWritesSourcesPropertiesAndTheScriptsOwnVariables) {
  state_.Install = true;
  EXPECT_EQ(HandOffText(state_, NothingExists),
            "SourceDir\r\nC:\\Cache\\Rev\\\r\n$ex\r\n"
            "MEDIAPACKAGEPATH\r\n\\Cache\\\r\n$ex\r\n"
            "P0000000A_1\r\nD:\\Gone\\App\r\n$ex\r\n"
            "MYDIR\r\nC:\\App\\bin\r\n$ex\r\n"
            "SILENT\r\ntrue\r\n$ex\r\n"
            "TITLE\r\nDemo\r\n$ex\r\n");
  EXPECT_TRUE(state_.UiSilent);
  EXPECT_EQ(state_.UiTitle, "Demo");
}

TEST_F(HandOffTest, RemovalPointsPathsThatAreGoneToTheCachedSources) {
  state_.Install = false;
  const std::string text = HandOffText(state_, NothingExists);
  EXPECT_NE(text.find("P0000000A_1\r\nC:\\Cache\\Rev\\\r\n"), std::string::npos) << text;
}

TEST_F(HandOffTest, PatchNamesItsSourceTwice) {
  state_.IsPatch = true;
  const std::string text = HandOffText(state_, NothingExists);
  EXPECT_TRUE(text.starts_with("SourceDir\r\nC:\\Src\\\r\n$ex\r\nSRCDIREX\r\nC:\\Src\\\r\n$ex\r\n"))
      << text;
  EXPECT_EQ(text.find("MEDIAPACKAGEPATH"), std::string::npos);
}

TEST_F(HandOffTest, FileIsPrivateExclusiveAndGoneAfterwards) {
  qov::testing::ScopedPrefix prefix;
  platform::Prefix::Current().EnsureLayout();
  state_.PhaseProductCode = "{11111111-2222-3333-4444-555555555555}";
  std::filesystem::path host;
  ASSERT_EQ(platform::ToHostPath(HandOffPath(state_), host), platform::kErrorSuccess);
  // A link planted in its place is replaced, never written through.
  const auto victim = prefix.Root() / "victim.txt";
  qov::testing::WriteFile(victim, "keep");
  std::filesystem::create_symlink(victim, host);
  WriteHandOffFile(state_);
  EXPECT_EQ(qov::testing::ReadFile(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(host));
  const std::string text = qov::testing::ReadFile(host);
  EXPECT_NE(text.find("MYDIR"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);  // no password in the clear
  EXPECT_EQ(std::filesystem::status(host).permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);
  DeleteHandOffFile(state_);
  EXPECT_FALSE(std::filesystem::exists(host));
}

}  // namespace
}  // namespace qov::actions
