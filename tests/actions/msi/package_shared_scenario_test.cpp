// Two products on the installer-package road that install one shared file: it is counted as the
// own road counts it, stays while either product is listed, and goes with the last one.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/temp_folder.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using testing::GroupStatement;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::Statement;

constexpr const char* kGroup = "0000A001";
constexpr const char* kSharedDlls = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
constexpr const char* kSharedFile = "C:\\Program Files\\Common Files\\Shared\\app.txt";

class PackageShared : public testing::SetupScenario {
 protected:
  // A script of the product, or (with `other`) of a second one with codes of its own.
  static std::string Script(bool other, const std::vector<std::string>& statements) {
    std::string script = testing::ScriptWith(statements);
    if (!other) return script;
    for (const auto& [from, to] : {std::pair{"{1B2C3D4E-0000-4000-8000-000000000001}",
                                             "{1B2C3D4E-0000-4000-8000-0000000000C1}"},
                                   std::pair{"{1B2C3D4E-0000-4000-8000-000000000002}",
                                             "{1B2C3D4E-0000-4000-8000-0000000000C2}"},
                                   std::pair{"name = Startup Test", "name = Other Test"}}) {
      testing::ReplaceFirst(script, from, to);
    }
    return script;
  }

  // The product on the package road: the group's app.txt installed shared (and what `more`
  // makes), or everything removed when REMOVE is TRUE.
  fs::path Build(bool other, const std::vector<std::string>& more = {}) {
    std::vector<std::string> statements = {
        Statement("Set Variable", {"NATIVE_ENGINE", "FALSE"}),
        Statement("If", {"REMOVE", "0", "TRUE"}),
        Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}), Statement("Else"),
        GroupStatement("Install Files",
                       {"app.txt", "FALSE|", "C:\\Program Files\\Common Files\\Shared", "FALSE",
                        "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "TRUE", "FALSE", "FALSE"},
                       kGroup)};
    statements.insert(statements.end(), more.begin(), more.end());
    statements.push_back(Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}));
    statements.push_back(Statement("End"));
    std::string script = Script(other, statements);
    script += "\n[filetable]\ngroup = " + std::string(kGroup) + "\nfile = OFFLINE\\" + kGroup +
              "\\00000001\\app.txt\n";
    testing::SetupFiles files;
    files.package = true;
    files.data = {{"OFFLINE/" + std::string(kGroup) + "/00000001/app.txt", "shared"}};
    return BuildNext(script, files);
  }

  void Run(bool other, bool remove, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"60", Build(other, more).string(), "/s",
                                     "/l=" + Log().string()};
    if (remove) args.insert(args.end(), {"REMOVE=TRUE", "MODIFY=FALSE"});
    const RunResult run = RunProgram("/usr/bin/timeout", args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
  }

  testing::MachineSnapshot Machine() const {
    return testing::TakeWholeMachineSnapshot(prefix_.Root());
  }
};

TEST_F(PackageShared, ASharedFileStaysWhileEitherProductIsListed) {
  // What every first run of each product leaves; the machine has its SharedDlls key.
  for (const bool other : {false, true}) {
    RunProgram(BuildNext(Script(other, {Statement("Set Variable", {"X", "1"})})), {"/s"});
  }
  platform::MachineRegistry().CreateKey(platform::RegRoot::LocalMachine, kSharedDlls,
                                        platform::kKeyWow64_32Key);
  const fs::path file = Drive("Program Files/Common Files/Shared/app.txt");
  for (const bool firstOutFirst : {true, false}) {
    SCOPED_TRACE(firstOutFirst ? "A goes first" : "B goes first");
    const testing::MachineSnapshot before = Machine();
    Run(false, false);
    Run(true, false);
    EXPECT_EQ(testing::SharedDllCount(kSharedFile), 2u);
    Run(!firstOutFirst, true);
    EXPECT_EQ(testing::SharedDllCount(kSharedFile), 1u);
    EXPECT_EQ(ReadFile(file), "shared") << "the other product still uses it";
    Run(firstOutFirst, true);
    EXPECT_FALSE(fs::exists(file));
    const testing::MachineSnapshot after = Machine();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

// A product installed by an earlier build, which counted no shared file, and repaired by this
// one before or after another product installs the file too: it counts as one user, and the last
// removal takes the file and its count.
TEST_F(PackageShared, ARepairOfAProductInstalledWithoutACount_CountsItOnce) {
  for (const bool other : {false, true}) {
    RunProgram(BuildNext(Script(other, {Statement("Set Variable", {"X", "1"})})), {"/s"});
  }
  platform::MachineRegistry().CreateKey(platform::RegRoot::LocalMachine, kSharedDlls,
                                        platform::kKeyWow64_32Key);
  const fs::path file = Drive("Program Files/Common Files/Shared/app.txt");
  for (const bool repairFirst : {true, false}) {
    SCOPED_TRACE(repairFirst ? "repaired before the other installs" : "repaired after");
    const testing::MachineSnapshot before = Machine();
    Run(false, false);
    ASSERT_EQ(platform::MachineRegistry().DeleteValue(platform::RegRoot::LocalMachine, kSharedDlls,
                                                      kSharedFile, platform::kKeyWow64_32Key),
              platform::kErrorSuccess);
    if (repairFirst) Run(false, false);
    Run(true, false);
    if (!repairFirst) Run(false, false);
    EXPECT_EQ(testing::SharedDllCount(kSharedFile), 2u);
    Run(false, true);
    EXPECT_EQ(ReadFile(file), "shared") << "the other product still uses it";
    Run(true, true);
    EXPECT_FALSE(fs::exists(file));
    const testing::MachineSnapshot after = Machine();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

// Both products write one value and one INI key, each its own name, and join one PATH element:
// the first removal leaves what the other product still has there (the value the second product
// wrote over comes back while the first is listed), the last takes all of it.
TEST_F(PackageShared, AValueKeyOrPathElementTheOtherProductHasStays) {
  const auto more = [](bool other) {
    const std::string owner = other ? "ProdB" : "ProdA";
    return std::vector<std::string>{
        Statement("Write Registry",
                  {"0", "2", "Software\\SharedVendor", "Owner", owner, "TRUE", "FALSE"}),
        Statement("Edit INI File", {"C:\\Windows", "shared.ini", "0", "Common", "Owner", owner}),
        Statement("Set Environment", {"Path", ";C:\\Shared\\bin", "0", "1", "TRUE", "TRUE"})};
  };
  for (const bool other : {false, true}) {
    RunProgram(BuildNext(Script(other, {Statement("Set Variable", {"X", "1"})})), {"/s"});
  }
  platform::MachineRegistry().CreateKey(platform::RegRoot::LocalMachine, kSharedDlls,
                                        platform::kKeyWow64_32Key);
  const auto owner = [] {
    for (const std::uint32_t view : {platform::kKeyWow64_32Key, platform::kKeyWow64_64Key}) {
      if (auto text = platform::MachineRegistry().QueryText(
              platform::RegRoot::LocalMachine, "Software\\SharedVendor", "Owner", view)) {
        return *text;
      }
    }
    return std::string("<none>");
  };
  const auto path = [] {
    return platform::MachineRegistry()
        .QueryText(platform::RegRoot::LocalMachine,
                   "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", "Path",
                   platform::kKeyWow64_64Key)
        .value_or("<none>");
  };
  const fs::path ini = Drive("Windows/shared.ini");
  for (const bool firstOutFirst : {true, false}) {
    SCOPED_TRACE(firstOutFirst ? "A goes first" : "B goes first");
    const testing::MachineSnapshot before = Machine();
    Run(false, false, more(false));
    Run(true, false, more(true));
    ASSERT_EQ(owner(), "ProdB");
    Run(!firstOutFirst, true, more(!firstOutFirst));
    EXPECT_NE(path().find("C:\\Shared\\bin"), std::string::npos) << path();
    if (firstOutFirst) {
      // B wrote over A's value and key: they are B's now.
      EXPECT_EQ(owner(), "ProdB");
      EXPECT_NE(ReadFile(ini).find("Owner=ProdB"), std::string::npos);
    } else {
      // A is still listed: what B wrote over comes back.
      EXPECT_EQ(owner(), "ProdA");
      EXPECT_NE(ReadFile(ini).find("Owner=ProdA"), std::string::npos);
    }
    Run(firstOutFirst, true, more(firstOutFirst));
    EXPECT_EQ(path().find("C:\\Shared\\bin"), std::string::npos) << path();
    const testing::MachineSnapshot after = Machine();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

// A package-road install killed while the installer runs: the product's next run takes it back,
// and the variable hand-off file it left in TEMP with it.
TEST_F(PackageShared, AKilledRunsHandOffFileGoesWithItsRecovery) {
  const fs::path handOff =
      platform::UserTempFolderHost() / "{1B2C3D4E-0000-4000-8000-000000000001}";
  ASSERT_TRUE(testing::KillSetupWhenReached(
      Build(false), "C:\\Program Files\\Common Files\\Shared\\app.txt=slow:60000", handOff));
  ASSERT_TRUE(fs::exists(handOff));
  RunProgram(BuildNext(Script(false, {Statement("Set Variable", {"X", "1"})})), {"/s"});
  EXPECT_FALSE(fs::exists(handOff));
}

}  // namespace
}  // namespace qov::actions
