// The native product's removal as one whole: a removal that fails at any item, or whose record is
// missing or unreadable, leaves the product exactly as it was and listed, and a later removal
// takes it all; and a repair of the product as installed. Checked against whole-machine
// snapshots.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/actions/native/scenarios/native_scenario.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"

namespace qov::actions {
namespace {

using namespace scenario;

const std::string kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

class NativeRemovalScenario : public NativeScenario {
 protected:
  bool Listed() {
    return platform::MachineRegistry()
        .QueryText(platform::RegRoot::LocalMachine, kUninstallKey + kProduct, "UninstallString",
                   platform::kKeyWow64_32Key)
        .has_value();
  }

  // The removal as the Uninstall entry starts it, a failing step ending it (NATIVE_ERROR
  // "ABORT"); the result word and LASTERROR go to C:\result.txt.
  RunResult AbortingUninstall(const std::map<std::string, std::string>& env) {
    return Run(Build({Set("NATIVE_ERROR", "ABORT"),
                      Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
                      Statement("Write to Text File",
                                {"C:\\result.txt", "$RESULT$|$LASTERROR$", "FALSE"})}),
               env, {"REMOVE=TRUE", "MODIFY=FALSE"});
  }

  // The product installed from the statements; `before`: the machine before the install.
  void Install(const std::vector<std::string>& statements, testing::MachineSnapshot& before) {
    Warm();
    before = Snapshot();
    const RunResult run = Run(Build(statements));
    ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
    fs::remove(Drive("result.txt"));
  }

  // Installed, then a removal that must fail and leave the machine as installed, then a removal
  // that takes it all.
  void ExpectAFailedRemovalPutsBack(const std::map<std::string, std::string>& env,
                                    const std::string& message) {
    testing::MachineSnapshot before;
    ASSERT_NO_FATAL_FAILURE(Install(InstallStatements(), before));
    const testing::MachineSnapshot installed = Snapshot();

    const RunResult run = AbortingUninstall(env);
    EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
    EXPECT_FALSE(Result().starts_with("COMPLETE")) << Result();
    EXPECT_NE(Result().find(message), std::string::npos) << Result();
    EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
    EXPECT_TRUE(Listed());
    fs::remove(Drive("result.txt"));
    ExpectMachine(installed);

    ExpectUninstallRestores(before);
  }
};

// The entries are undone from the last: the environment variable, the INI entry, big.bin,
// app.txt, the folder, the value. A removal stopped at any of them puts back what went before.
TEST_F(NativeRemovalScenario, ARemovalFailingAtAnyItem_PutsBackAllItTookAndStaysListed) {
  struct Case {
    const char* why;
    std::string faults;
    std::string message;
  };
  const Case cases[] = {
      {"a file that cannot be deleted", "C:\\Program Files\\Demo\\app.txt=access_denied",
       "app.txt"},
      {"the value, undone last", "HKCU\\Software\\Demo=access_denied", "Software\\Demo"},
      {"a full disk for the INI file", "C:\\Windows\\demo.ini=disk_full:0", "demo.ini"},
      {"an INI file that cannot be read", "C:\\Windows\\demo.ini=access_denied", "demo.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ExpectAFailedRemovalPutsBack({{"QOV_FAULTS", c.faults}}, c.message);
    if (HasFatalFailure()) return;
  }
}

// A key the product made that holds nothing now (its value deleted since) goes with the removal,
// and comes back when the removal fails after it.
TEST_F(NativeRemovalScenario, AnEmptyKeyTheProductMade_IsMadeAgainWhenTheRemovalIsPutBack) {
  std::vector<std::string> statements = InstallStatements();
  // Recorded last, undone first.
  statements.insert(
      statements.end() - 2,
      Statement("Write Registry", {"0", "1", "Software\\Demo\\Empty", "V", "1", "TRUE", "FALSE"}));
  testing::MachineSnapshot before;
  ASSERT_NO_FATAL_FAILURE(Install(statements, before));
  ASSERT_EQ(
      platform::MachineRegistry().DeleteValue(
          platform::RegRoot::CurrentUser, "Software\\Demo\\Empty", "V", platform::kKeyWow64_32Key),
      platform::kErrorSuccess);
  const testing::MachineSnapshot installed = Snapshot();
  ASSERT_TRUE(
      std::any_of(installed.Registry.begin(), installed.Registry.end(),
                  [](const auto& entry) { return entry.first.ends_with("\\Demo\\Empty"); }));

  const RunResult run =
      AbortingUninstall({{"QOV_FAULTS", "C:\\Program Files\\Demo\\app.txt=access_denied"}});
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  EXPECT_TRUE(Listed());
  fs::remove(Drive("result.txt"));
  ExpectMachine(installed);
  ExpectUninstallRestores(before);
}

// A user's file the product replaced comes back with the removal even when the product's file
// was deleted meanwhile: only another product's file goes with that product.
TEST_F(NativeRemovalScenario, AUsersFileTheProductReplaced_ComesBackThoughItsCopyWasDeleted) {
  Warm();
  WriteFile(Drive("Program Files/Demo/app.txt"), "the user's own");
  const testing::MachineSnapshot before = Snapshot();
  const RunResult run = Run(Build(OverwritingInstallStatements()));
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  fs::remove(Drive("result.txt"));
  ASSERT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "the application");
  fs::remove(Drive("Program Files/Demo/app.txt"));

  ExpectUninstallRestores(before);
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "the user's own");
}

// A file placed where a killed removal had deleted one, before the next run puts the removal
// back, stays: the product's copy goes, the trace says so, and the product is still removed whole.
TEST_F(NativeRemovalScenario, AFilePlacedWhereAKilledRemovalDeletedOne_StaysWhenItIsPutBack) {
  testing::MachineSnapshot before;
  ASSERT_NO_FATAL_FAILURE(Install(InstallStatements(), before));
  const testing::MachineSnapshot installed = Snapshot();
  const fs::path uninstall = UninstallSetup();
  // big.bin goes before app.txt, whose removal hangs.
  const fs::path big = Drive("Program Files/Demo/data/big.bin");
  ASSERT_TRUE(testing::KillSetupWhen(uninstall, "C:\\Program Files\\Demo\\app.txt=slow:60000", [&] {
    return !fs::exists(big);
  })) << "the uninstall never removed big.bin";
  fs::create_directories(big.parent_path());
  WriteFile(big, "the user's");

  Warm();  // the product's next run puts the removal back
  // (Not EXPECT_EQ: the product's copy would be printed whole.)
  EXPECT_TRUE(ReadFile(big) == "the user's");
  EXPECT_TRUE(TraceHas("big.bin (kept: placed there since the removal"));
  EXPECT_TRUE(Listed());
  const testing::MachineSnapshot after = Snapshot();
  testing::MachineSnapshot expected = installed;
  const std::string relative = "Program Files/Demo/data/big.bin";
  ASSERT_TRUE(after.Files.at(relative).ends_with(" the user's"));
  expected.Files[relative] = after.Files.at(relative);
  EXPECT_EQ(expected, after) << testing::DescribeDifference(expected, after);

  ExpectUninstallRestores(before);
}

// Without the record of what it installed (its undo log, or the whole engine cache folder), the
// removal removes nothing, ends 1603 saying why, and the product stays listed with all its
// things; with the record back, its entry removes it all.
TEST_F(NativeRemovalScenario, ARemovalWithoutItsUndoLog_FailsAndLeavesTheProductListed) {
  const fs::path cache = Drive(std::string("ProgramData/") + kRevision);
  const fs::path data = cache / (std::string(kProduct) + ".native.data.log");
  struct Case {
    const char* why;
    fs::path gone;
  };
  const Case cases[] = {
      {"its data file deleted", data},
      {"the whole cache folder deleted", cache},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Warm();
    const testing::MachineSnapshot before = Snapshot();
    RunResult run = Run(Build(InstallStatements()));
    ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
    fs::remove(Drive("result.txt"));
    const fs::path saved = prefix_.Root() / "saved";
    fs::copy(cache, saved, fs::copy_options::recursive);
    fs::remove_all(c.gone);
    Warm();
    const testing::MachineSnapshot broken = Snapshot();

    run = AbortingUninstall({});
    EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
    EXPECT_NE(run.output.find("undo log"), std::string::npos) << run.output;
    EXPECT_NE(Result().find("is missing"), std::string::npos) << Result();
    EXPECT_TRUE(Listed());
    fs::remove(Drive("result.txt"));
    ExpectMachine(broken);

    fs::remove_all(cache);
    fs::copy(saved, cache, fs::copy_options::recursive);
    fs::remove_all(saved);
    ExpectUninstallRestores(before);
  }
}

// Names that Windows-1252 cannot hold (Polish, Japanese, Cyrillic), given on the command line,
// are installed, recorded and removed exactly: the removal leaves nothing.
TEST_F(NativeRemovalScenario, NamesOutsideTheCodePage_AreInstalledAndRemovedWhole) {
  const std::string names[] = {"Za\u017c\u00f3\u0142\u0107", "\u65e5\u672c\u8a9e",
                               "\u041a\u043b\u044e\u0447"};
  std::vector<std::string> statements = InstallStatements();
  statements.insert(statements.begin(),
                    {Set("TARGETDIR", "$NAMEDDIR$"),
                     Statement("Write Registry",
                               {"0", "1", "Software\\X\\$KEYNAME$", "V", "1", "TRUE", "FALSE"})});
  const fs::path setup = Build(statements);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Warm();
    const testing::MachineSnapshot before = Snapshot();
    const RunResult run =
        Run(setup, {}, {"NAMEDDIR=C:\\Program Files (x86)\\" + name + "\\", "KEYNAME=" + name});
    ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
    fs::remove(Drive("result.txt"));
    EXPECT_EQ(ReadFile(Drive("Program Files (x86)/" + name + "/app.txt")), "the application");
    EXPECT_TRUE(platform::MachineRegistry()
                    .QueryText(platform::RegRoot::CurrentUser, "Software\\X\\" + name, "V",
                               platform::kKeyWow64_32Key)
                    .has_value());
    ExpectUninstallRestores(before);
  }
}

// Installed files carry their source's time, so that the same setup run again (a repair with the
// script's defaults) finds a vital file "not older" and there with the setup's bytes: installed,
// the run ends 0 with the product whole. A vital file of other bytes kept there still fails.
TEST_F(NativeRemovalScenario, ARepairOfTheProductAsInstalled_EndsWholeAndAChangedVitalFileFails) {
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  const fs::path setup = Build(InstallStatements("TRUE"));
  RunResult run = Run(setup);
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  fs::remove(Drive("result.txt"));
  const fs::path app = Drive("Program Files/Demo/app.txt");
  const fs::path source =
      setup.parent_path() / "data" / "OFFLINE" / kGroup / "00000001" / "app.txt";
  EXPECT_EQ(fs::last_write_time(app), fs::last_write_time(source));

  run = Run(setup);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n") << run.output;
  fs::remove(Drive("result.txt"));
  EXPECT_EQ(ReadFile(app), "the application");
  EXPECT_TRUE(Listed());

  WriteFile(app, "the user's");
  run = Run(setup);
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  EXPECT_NE(run.output.find("not older"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(app), "the user's");
  fs::remove(Drive("result.txt"));
  ExpectUninstallRestores(before);
}

}  // namespace
}  // namespace qov::actions
