#include "actions/msi/remove_assemblies.h"

#include <gtest/gtest.h>

#include "platform/files/path_mapper.h"
#include "platform/msi/msi_database.h"
#include "platform/prefix/prefix.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using platform::msi::MsiDatabase;

class RemoveAssembliesTest : public ::testing::Test {
 protected:
  RemoveAssembliesTest() {
    platform::Prefix::Current().EnsureLayout();
    fs::path host;
    platform::ToHostPath("C:\\Support", host);
    fs::create_directories(host);
    platform::ToHostPath(kPackage, host);
    MsiDatabase::Open(host, MsiDatabase::Mode::Create, db_);
    // A component key that would end a quoted SQL text stays a plain value.
    for (const char* component : {"Core", "Ui' OR '1'='1"}) {
      db_.Put("MsiAssembly", {component, "Complete", "", "", "0"});
    }
    db_.Put("MsiAssemblyName", {"Core", "Name", "Demo Core"});
    db_.Put("MsiAssemblyName", {"Core", "Version", "1.0.0.0"});
    db_.Put("MsiAssemblyName", {"Core", "Culture", "neutral"});
    db_.Put("MsiAssemblyName", {"Ui' OR '1'='1", "Name", "Demo.Ui"});
    db_.Put("MsiAssemblyName", {"Ui' OR '1'='1", "Version", "2.0.0.0"});
  }

  TUtilityRunner Recorder(std::vector<std::string>& runs, int (*code)(const std::string&)) {
    return [&runs, code](const std::string& utility, const std::string& parameters,
                         const std::string& folder) {
      runs.push_back(utility + " " + parameters + " in " + folder);
      return code(utility);
    };
  }

  static constexpr const char* kPackage = "C:\\Support\\setup.msi";
  qov::testing::ScopedPrefix prefix_;
  MsiDatabase db_;
};

TEST_F(RemoveAssembliesTest, FirstUtilityThatSucceedsEndsTheCommand) {
  std::vector<std::string> runs;
  RemoveAssemblies(kPackage, "C:\\Support", "C:\\Windows",
                   Recorder(runs, [](const std::string&) { return 0; }));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], "C:\\Support\\mgacy.exe /u Demo Core,Version=1.0.0.0 in C:\\Support\\");
  EXPECT_EQ(runs[1], "C:\\Support\\mgacy.exe /u Demo.Ui,Version=2.0.0.0 in C:\\Support\\");
  fs::path config;
  platform::ToHostPath("C:\\Support\\mgacy.exe.config", config);
  EXPECT_NE(qov::testing::ReadFile(config).find("imageVersion=\"v4.0.30319\""), std::string::npos);
}

TEST_F(RemoveAssembliesTest, AFailingLastRunHandsTheListToTheNextUtility) {
  std::vector<std::string> runs;
  RemoveAssemblies(kPackage, "C:\\Support", "C:\\Windows",
                   Recorder(runs, [](const std::string& utility) {
                     return utility.ends_with("gacutil.exe") ? 0 : 1;
                   }));
  ASSERT_EQ(runs.size(), 6u);
  EXPECT_TRUE(runs[2].starts_with("C:\\Support\\mgac.exe /u Demo Core"));
  EXPECT_TRUE(runs[4].starts_with(
      "C:\\Windows\\Microsoft.NET\\Framework\\v1.1.4322\\gacutil.exe /u Demo Core"));
}

TEST_F(RemoveAssembliesTest, ListsOfDifferentLengthsRemoveNothing) {
  db_.Put("MsiAssembly", {"NoVersion", "Complete", "", "", "0"});
  db_.Put("MsiAssemblyName", {"NoVersion", "Name", "Demo.Lonely"});
  std::vector<std::string> runs;
  EXPECT_EQ(RemovePackageAssemblies(kPackage, "C:\\Support\\mgacy.exe",
                                    Recorder(runs, [](const std::string&) { return 1; })),
            0);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(RemovePackageAssemblies("C:\\Support\\none.msi", "x.exe",
                                    Recorder(runs, [](const std::string&) { return 1; })),
            0);
  EXPECT_TRUE(runs.empty());
}

}  // namespace
}  // namespace qov::actions
