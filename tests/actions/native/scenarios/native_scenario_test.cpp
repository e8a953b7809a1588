// Native setups built with the setup builder and run silent: an install and its uninstall, failures
// injected mid-phase, and a run killed with SIGKILL followed by a new run. After every failure
// the machine (files with content and mode, the registry, INI files and environment) is what it
// was before the install.

#include "tests/actions/native/scenarios/native_scenario.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/path_mapper.h"
#include "platform/files/temp_folder.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/shelllink/pinning.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

using namespace scenario;
namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::WriteFile;

TEST_F(NativeScenario, InstallThenUninstall_LeavesTheMachineAsBefore) {
  WriteFile(Drive("Windows/demo.ini"), "[Other]\r\nKey=1\r\n");
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  RunResult run = Run(Build(InstallStatements()));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n");
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "the application");
  EXPECT_TRUE(fs::is_directory(Drive("Program Files/Demo/logs")));
  EXPECT_NE(ReadFile(Drive("Windows/demo.ini")).find("Path=C:\\Program Files\\Demo"),
            std::string::npos);
  auto& registry = platform::MachineRegistry();
  EXPECT_TRUE(registry
                  .QueryText(platform::RegRoot::LocalMachine,
                             "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                             "Startup Test",
                             "UninstallString", platform::kKeyWow64_32Key)
                  .has_value());
  // The entry named by the product code starts the setup's copy in the engine cache.
  const std::optional<std::string> byCode = registry.QueryText(
      platform::RegRoot::LocalMachine,
      std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kProduct,
      "UninstallString", platform::kKeyWow64_32Key);
  ASSERT_TRUE(byCode.has_value());
  ASSERT_TRUE(byCode->size() > 2 && byCode->front() == '"' && byCode->back() == '"') << *byCode;
  fs::path cachedProgram;
  ASSERT_EQ(platform::ToHostPath(byCode->substr(1, byCode->size() - 2), cachedProgram),
            platform::kErrorSuccess);
  EXPECT_TRUE(fs::is_regular_file(cachedProgram)) << *byCode;

  fs::remove(Drive("result.txt"));
  ExpectUninstallRestores(before);
}

// The trace says what each step did, as a reader takes it: a value name and its data apart, an
// INI file's path as the machine spells it (its folder given with the closing backslash), and a
// folder the removal leaves because the user put a file into it, marked as kept.
TEST_F(NativeScenario, TheTraceNamesEachStepAsItWasDone) {
  std::vector<std::string> statements = InstallStatements();
  statements[0] = Statement(
      "Write Registry", {"0", "1", "Software\\Demo", "InstallDir", "$TARGETDIR$", "TRUE", "FALSE"});
  statements[3] =
      Statement("Edit INI File", {"C:\\Windows\\", "demo.ini", "0", "Demo", "Path", "x"});
  RunResult run = Run(Build(statements));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(
      TraceHas("< HKEY_CURRENT_USER\\Software\\Demo\\InstallDir=C:\\Program Files\\Demo >"));
  EXPECT_TRUE(TraceHas("< C:\\Windows\\demo.ini: [Demo] Path=x >"));
  EXPECT_FALSE(TraceHas("\\\\"));
  EXPECT_EQ(ReadFile(Drive("Windows/demo.ini")), "[Demo]\r\nPath=x\r\n");

  WriteFile(Drive("Program Files/Demo/logs/today.log"), "the user's");
  fs::remove(Drive("result.txt"));
  run = Uninstall();
  EXPECT_EQ(Result(), "COMPLETE\r\n") << run.output;
  EXPECT_TRUE(fs::exists(Drive("Program Files/Demo/logs/today.log")));
  EXPECT_TRUE(TraceHas("< C:\\Program Files\\Demo\\logs (kept: not empty) >"));
  EXPECT_FALSE(TraceHas("          < C:\\Program Files\\Demo\\logs >"));
  EXPECT_FALSE(fs::exists(Drive("Windows/demo.ini")));
}

// A shortcut pinned to the taskbar and files copied from the machine come with the install (an
// advertised shortcut has no native form); the shortcut and the copies go with the uninstall.
TEST_F(NativeScenario, PinnedShortcutAndLocalCopies_ComeAndGoWithTheProduct) {
  // The user's pinned folder, which the shell makes for every user.
  fs::path pinned;
  ASSERT_EQ(platform::ToHostPath(platform::UserPinnedFolder(platform::PinPlace::Taskbar), pinned),
            0);
  fs::create_directories(pinned);
  WriteFile(Drive("Seed/a.log"), "a");
  WriteFile(Drive("Seed/b.txt"), "b");
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  std::vector<std::string> statements = InstallStatements();
  statements.insert(
      statements.end() - 2,
      {Statement("Create Shortcut", {"$TARGETDIR$\\app.txt", "Demo App",
                                     "C:\\Users\\Public\\Desktop", "", "", "", "|", "|", "1|7"}),
       // No native form: it changes nothing and the run goes on.
       Statement("Advertised Shortcut", {"$TARGETDIR$\\app.txt", "Demo Advertised",
                                         "C:\\Users\\Public\\Desktop", "", "", "", "|", "|", "1|"}),
       Statement("Copy/Move Local Files",
                 {"C:\\Seed", "*.log", "$TARGETDIR$\\logs", "", "TRUE", "|FALSE"})});
  RunResult run = Run(Build(statements));
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  const std::string shortcut = "C:\\Users\\Public\\Desktop\\Demo App.lnk";
  EXPECT_TRUE(fs::exists(Drive("Users/Public/Desktop/Demo App.lnk")));
  EXPECT_FALSE(fs::exists(Drive("Users/Public/Desktop/Demo Advertised.lnk")));
  EXPECT_TRUE(platform::IsPinnedTo(platform::PinPlace::Taskbar, shortcut));
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/logs/a.log")), "a");
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/logs/b.txt")));
  EXPECT_TRUE(fs::exists(Drive("Seed/a.log"))) << "copied, not moved";

  fs::remove(Drive("result.txt"));
  ExpectUninstallRestores(before);
  EXPECT_FALSE(platform::IsPinnedTo(platform::PinPlace::Taskbar, shortcut));
}

TEST_F(NativeScenario, IsMsiSetupInstalled_AnswersForTheNativeProductsOwnCodeOnly) {
  const auto ask = [this] {
    fs::remove(Drive("result.txt"));
    Run(Build(
        {Statement("Is MSI Setup Installed", {kProduct, "OWN"}),
         Statement("Is MSI Setup Installed", {"{9F000000-0000-4000-8000-000000000009}", "OTHER"}),
         Statement("Write to Text File", {"C:\\result.txt", "$OWN$|$OTHER$", "FALSE"})}));
    return Result();
  };
  EXPECT_EQ(ask(), "FALSE|FALSE\r\n");
  fs::remove(Drive("result.txt"));
  const RunResult run = Run(Build(InstallStatements()));
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  // Another product's code (a prerequisite, say) is not installed because this one is.
  EXPECT_EQ(ask(), "TRUE|FALSE\r\n");
}

TEST_F(NativeScenario, AFailureMidPhaseRollsBackEverything) {
  struct Case {
    const char* why;
    std::string faults;
    std::string nativeError;  // how a failing step is answered
    std::string vital;
    bool payloadMissing = false;  // a file of the group is not beside the setup
  };
  const Case cases[] = {
      {"disk full in the middle of the file group",
       "C:\\Program Files\\Demo\\data\\big.bin=disk_full:1000", "ABORT", "FALSE"},
      {"access denied on a registry key", "HKCU\\Software\\Demo=access_denied", "ABORT", "FALSE"},
      {"a vital file in use elsewhere and then refused",
       "C:\\Program Files\\Demo\\app.txt=in_use;C:\\Program "
       "Files\\Demo\\data\\big.bin=access_denied",
       "IGNORE", "TRUE"},
      {"a file of the group missing", "", "ABORT", "FALSE", true},
  };
  WriteFile(Drive("Program Files/Demo/app.txt"), "the old application");
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> statements = {Set("NATIVE_ERROR", c.nativeError),
                                           Set("NATIVE_OVERWRITE", "ALWAYS"),
                                           Set("NATIVE_OVERWRITE_OLDER", "TRUE")};
    for (const std::string& s : InstallStatements(c.vital)) statements.push_back(s);
    const fs::path setup = Build(statements);
    if (c.payloadMissing) {
      fs::remove(setup.parent_path() / "data" / "OFFLINE" / kGroup / "00000002" / "big.bin");
    }
    const RunResult run = Run(setup, {{"QOV_FAULTS", c.faults}});
    // The script went on to its end, but the run failed: the caller must not read a success.
    EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
    EXPECT_NE(run.output.find("qovstub: exit code 1603: the install failed and was taken back"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(TraceHas("<NATIVE ROLLBACK>"));
    EXPECT_TRUE(TraceHas("< ExitCode 1603 >"));
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

TEST_F(NativeScenario, KilledMidPhase_TheNextRunRollsBackFirst) {
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  const fs::path setup = Build(InstallStatements());
  // The copy of big.bin hangs: by then the registry value, the folder and app.txt are in place.
  ASSERT_TRUE(testing::KillSetupWhenReached(setup,
                                            "C:\\Program Files\\Demo\\data\\big.bin=slow:60000",
                                            Drive("Program Files/Demo/app.txt")))
      << "the install never reached its files";
  EXPECT_NE(before, Snapshot());

  Warm();  // a new run of the product finds the interrupted install first
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// An uninstall killed half way is put back whole by the next run, which then removes the
// product whole: nothing is undone twice, and nothing is left.
TEST_F(NativeScenario, UninstallKilledHalfWay_IsPutBackAndTheNextUninstallTakesAll) {
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  RunResult run = Run(Build(InstallStatements()));
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  fs::remove(Drive("result.txt"));
  const fs::path uninstall = UninstallSetup();
  // The entries are undone from the last: the environment variable, the INI entry and big.bin go
  // before app.txt, whose removal hangs.
  const fs::path big = Drive("Program Files/Demo/data/big.bin");
  ASSERT_TRUE(testing::KillSetupWhen(uninstall, "C:\\Program Files\\Demo\\app.txt=slow:60000", [&] {
    return !fs::exists(big);
  })) << "the uninstall never removed big.bin";
  EXPECT_TRUE(fs::exists(Drive("Program Files/Demo/app.txt")));
  EXPECT_EQ(ReadFile(Drive("Windows/demo.ini")).find("Path="), std::string::npos);

  run = Run(uninstall, {}, {"REMOVE=TRUE", "MODIFY=FALSE"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n");
  fs::remove(Drive("result.txt"));
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// Killed while the tail of "Apply Changes" records the product (its engine cache, its Uninstall
// entry), the install is rolled back whole by the next run: no listed product without its files.
TEST_F(NativeScenario, KilledWhileTheProductIsRecorded_TheNextRunLeavesItWhollyAbsent) {
  const std::string cache = std::string("C:\\ProgramData\\") + kRevision + "\\";
  struct Case {
    const char* why;
    std::string faults;
    std::function<bool()> reached;  // true once the stall has begun
  };
  const Case cases[] = {
      {"while the cached setup is written", cache + "setup.par=slow:60000",
       [&] { return fs::exists(Drive(std::string("ProgramData/") + kRevision + "/setup.dat")); }},
      // The cache is whole; the Uninstall entry and the engine-cache key are being written.
      {"while the product is listed",
       "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Startup Test=slow:60000",
       [&] {
         return fs::exists(Drive(std::string("ProgramData/") + kRevision + "/instance.dat"));
       }},
  };
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(testing::KillSetupWhen(Build(InstallStatements()), c.faults, c.reached))
        << "the install never reached its tail";
    EXPECT_TRUE(fs::exists(Drive("Program Files/Demo/app.txt")));
    Warm();
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

// A killed run of a single-instance setup leaves its lock file; the next run is not shut out by
// it and rolls the killed install back.
TEST_F(NativeScenario, KilledSingleInstanceRun_TheNextRunStillRecovers) {
  Warm(kSingleInstance);
  const testing::MachineSnapshot before = Snapshot();
  const fs::path lock = platform::UserTempFolderHost() / (std::string(kRevision) + ".qov");
  ASSERT_TRUE(testing::KillSetupWhenReached(Build(InstallStatements(), kSingleInstance),
                                            "C:\\Program Files\\Demo\\data\\big.bin=slow:60000",
                                            Drive("Program Files/Demo/app.txt")));
  EXPECT_TRUE(fs::exists(lock));
  Warm(kSingleInstance);
  EXPECT_TRUE(TraceHas("<NATIVE ROLLBACK>"));
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// What a run changes and keeps is its own: after a successful "Apply Changes", or without one, a
// run that ends normally leaves nothing for the next run to undo.
TEST_F(NativeScenario, ARunThatEndedNormally_KeepsItsChangesThroughTheNextRun) {
  const std::vector<std::string> changes = {
      Statement("Create Folder", {"C:\\Kept"}),
      Statement("Write Registry", {"0", "1", "Software\\Kept", "Value", "1", "TRUE", "FALSE"}),
      Statement("Edit INI File", {"C:\\Windows", "kept.ini", "0", "Kept", "Key", "1"}),
  };
  struct Case {
    const char* why;
    std::vector<std::string> statements;
  };
  std::vector<std::string> afterInstall = InstallStatements();
  afterInstall.insert(afterInstall.end(), changes.begin(), changes.end());
  const Case cases[] = {
      {"no Apply Changes at all", changes},
      {"changes after a successful Apply Changes", afterInstall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const RunResult run = Run(Build(c.statements));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ASSERT_TRUE(fs::is_directory(Drive("Kept")));
    const testing::MachineSnapshot kept = Snapshot();
    Warm();
    EXPECT_FALSE(TraceHas("<NATIVE ROLLBACK>"));
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(kept, after) << testing::DescribeDifference(kept, after);
  }
}

// Two products append to the system PATH; removing the first takes out its own element, whole,
// wherever it stands, and leaves the other's.
TEST_F(NativeScenario, UninstallTakesItsOwnElementOutOfPath) {
  const std::string system = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
  auto& registry = platform::MachineRegistry();
  ASSERT_EQ(registry.CreateKeyAndSetValue(
                platform::RegRoot::LocalMachine, system, "Path",
                platform::RegValue::String("C:\\Windows\\System32", platform::kRegExpandSz)),
            0);
  const auto path = [&] {
    return registry
        .QueryText(platform::RegRoot::LocalMachine, system, "Path", platform::kKeyWow64_64Key)
        .value_or("<none>");
  };
  const auto install = [&](const std::string& element, bool other) {
    const RunResult run =
        Run(Build({Statement("Set Environment", {"Path", ";" + element, "0", "1", "TRUE", "TRUE"}),
                   Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})},
                  "", other ? TSetup::OtherProduct : TSetup::Product));
    EXPECT_EQ(run.exitCode, 0) << run.output;
  };
  install("C:\\App2", true);  // B: A's text is part of its element
  install("C:\\App", false);  // A
  ASSERT_EQ(path(), "C:\\Windows\\System32;C:\\App2;C:\\App");
  const RunResult run = Uninstall();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(path(), "C:\\Windows\\System32;C:\\App2");
}

// A variable the removed product made stays when another product has added to it since; only the
// removed product's text leaves.
TEST_F(NativeScenario, UninstallKeepsWhatAnotherProductAddedToAVariableItMade) {
  const auto plugins = [] {
    return platform::MachineRegistry()
        .QueryText(platform::RegRoot::CurrentUser, "Environment", "DEMO_PLUGINS")
        .value_or("<none>");
  };
  const auto install = [&](const std::string& text, TSetup setup) {
    const RunResult run =
        Run(Build({Statement("Set Environment", {"DEMO_PLUGINS", text, "0", "1", "TRUE", "FALSE"}),
                   Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})},
                  "", setup));
    EXPECT_EQ(run.exitCode, 0) << run.output;
  };
  install("C:\\App", TSetup::Product);         // A makes the variable
  install(";C:\\App2", TSetup::OtherProduct);  // B appends its element
  ASSERT_EQ(plugins(), "C:\\App;C:\\App2");
  const RunResult run = Uninstall();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(plugins(), "C:\\App2");
}

// What was there before an install comes back whole with its rollback: an INI section and an
// INI file left empty, and a shared file the install replaced, with its content, its mode and
// its SharedDlls count.
TEST_F(NativeScenario, ARollbackLeavesWhatWasThereBefore) {
  WriteFile(Drive("Windows/demo.ini"), "[Demo]\r\n");
  WriteFile(Drive("Windows/empty.ini"), "");
  // Every machine has the key of the shared counts (empty here).
  ASSERT_EQ(
      platform::MachineRegistry().CreateKey(
          platform::RegRoot::LocalMachine,
          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", platform::kKeyWow64_32Key),
      0);
  WriteFile(Drive("Program Files/Demo/app.txt"), "the old application");
  fs::permissions(Drive("Program Files/Demo/app.txt"),
                  fs::perms::owner_read | fs::perms::group_read, fs::perm_options::replace);
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  const std::vector<std::string> statements = {
      Set("NATIVE_OVERWRITE", "ALWAYS"),
      Set("NATIVE_OVERWRITE_OLDER", "TRUE"),
      Set("NATIVE_ERROR", "ABORT"),
      Statement("Edit INI File", {"C:\\Windows", "demo.ini", "0", "Demo", "Path", "$TARGETDIR$"}),
      Statement("Edit INI File", {"C:\\Windows", "empty.ini", "0", "New", "Key", "1"}),
      // Shared, with neither a count nor this content before.
      Statement("Install Files",
                {"app.txt", "FALSE|", "$TARGETDIR$", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE",
                 "FALSE", "TRUE", "FALSE", "FALSE"},
                "group = " + std::string(kGroup)),
      Statement("Write Registry", {"0", "1", "Software\\Denied", "V", "1", "TRUE", "FALSE"}),
      Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
  };
  const RunResult run =
      Run(Build(statements), {{"QOV_FAULTS", "HKCU\\Software\\Denied=access_denied"}});
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  EXPECT_TRUE(TraceHas("<NATIVE ROLLBACK>"));
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// A new revision replays the installed revision's log to remove it first: that revision's
// engine cache goes with it, and removing the new revision leaves the machine as it was.
TEST_F(NativeScenario, AnUpgradeTakesTheOldRevisionsCacheAway) {
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  RunResult run = Run(Build(InstallStatements()));
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  ASSERT_TRUE(fs::is_directory(Drive(std::string("ProgramData/") + kRevision)));
  fs::remove(Drive("result.txt"));

  std::vector<std::string> upgrade = {
      Set("NATIVE_LOGGING", "$NATIVE_OLDLOG$"),
      Statement("Apply Changes", {"", "REMOVED", "FALSE", "TRUE"}),
      Statement("Write to Text File", {"C:\\removed.txt", "$REMOVED$", "FALSE"}),
      Set("NATIVE_LOGGING", ""),
  };
  for (const std::string& s : InstallStatements()) upgrade.push_back(s);
  run = Run(Build(upgrade, "", TSetup::NewRevision));
  EXPECT_EQ(ReadFile(Drive("removed.txt")), "COMPLETE\r\n") << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n") << run.output;
  EXPECT_FALSE(fs::exists(Drive(std::string("ProgramData/") + kRevision)));
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "the application");
  fs::remove(Drive("removed.txt"));
  fs::remove(Drive("result.txt"));

  ExpectUninstallRestores(before, TSetup::NewRevision);
}

// A file in use is replaced at the next restart; after the restart, the uninstall puts the file
// that was there before back.
TEST_F(NativeScenario, AFileReplacedAtTheRestart_GivesWayToTheOldOneAtTheUninstall) {
  WriteFile(Drive("Program Files/Demo/app.txt"), "the old application");
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  const std::vector<std::string> statements = OverwritingInstallStatements();
  RunResult run =
      Run(Build(statements), {{"QOV_FAULTS", "C:\\Program Files\\Demo\\app.txt=in_use"}});
  ASSERT_EQ(Result(), "REBOOT\r\n") << run.output;
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "the old application");
  const RunResult boot = RunProgram(testing::BuildFile("tools/qovboot/qovboot"), {});
  EXPECT_EQ(boot.exitCode, 0) << boot.output;
  ASSERT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "the application");
  fs::remove(Drive("result.txt"));

  ExpectUninstallRestores(before);
}

// A repair replaces the installed files again: the copies it keeps aside are no longer needed
// once it has ended (the log already puts the files from before the install back), so none stays,
// and the uninstall still brings the machine back to where it was.
TEST_F(NativeScenario, ARepairKeepsNoCopiesAside) {
  WriteFile(Drive("Program Files/Demo/app.txt"), "the old application");
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  const std::vector<std::string> statements = OverwritingInstallStatements();
  const auto keptCopies = [&] {
    int copies = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Drive("ProgramData"))) {
      if (entry.path().filename().string().starts_with("keep.")) ++copies;
    }
    return copies;
  };
  for (const char* run : {"install", "repair"}) {
    SCOPED_TRACE(run);
    const fs::path setup = Build(statements);
    // The sources are at hand for the maintenance run: the marker beside the data.
    WriteFile(setup.parent_path() / "data" / kProduct, "");
    const RunResult ran = Run(setup);
    ASSERT_EQ(Result(), "COMPLETE\r\n") << ran.output;
    fs::remove(Drive("result.txt"));
    EXPECT_EQ(keptCopies(), 1) << "the file from before the install only";
  }
  ExpectUninstallRestores(before);
}

// A run keeps one journal wherever ALLUSERS points later, and the next run finds it whatever
// ALLUSERS it starts with.
TEST_F(NativeScenario, TheJournalStaysWhereTheRunBeganIt) {
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  const std::string value =
      Statement("Write Registry", {"0", "2", "Software\\Demo", "Machine", "1", "TRUE", "FALSE"});
  // Switched after the first statement, then a failure: both statements go back.
  RunResult run = Run(Build({Set("NATIVE_ERROR", "ABORT"), value, Set("ALLUSERS", "FALSE"),
                             Statement("Write Registry",
                                       {"0", "1", "Software\\Denied", "V", "1", "TRUE", "FALSE"})}),
                      {{"QOV_FAULTS", "HKCU\\Software\\Denied=access_denied"}});
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  EXPECT_TRUE(TraceHas("<NATIVE ROLLBACK>"));
  testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);

  // A per-user install killed: the next run, for all users, rolls it back.
  std::vector<std::string> statements = {Set("ALLUSERS", "FALSE")};
  for (const std::string& s : InstallStatements()) statements.push_back(s);
  ASSERT_TRUE(testing::KillSetupWhenReached(Build(statements),
                                            "C:\\Program Files\\Demo\\data\\big.bin=slow:60000",
                                            Drive("Program Files/Demo/app.txt")));
  Warm();
  after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// A vital file that stays as it was at its target fails the install, and the run's error and its
// trace say which file and why it stayed.
TEST_F(NativeScenario, AVitalFileKeptAtItsTarget_TheErrorNamesItAndWhy) {
  const struct {
    const char* why;
    std::vector<std::string> settings;
    const char* reason;
  } cases[] = {
      {"never overwrite", {Set("NATIVE_OVERWRITE", "NEVER")}, "NATIVE_OVERWRITE is NEVER"},
      // The question is asked only when the setup's file is newer; here the file there is.
      {"the file there is newer", {}, "the file there is not older than the setup's"},
  };
  WriteFile(Drive("Program Files/Demo/app.txt"), "the user's application");
  fs::last_write_time(Drive("Program Files/Demo/app.txt"),
                      fs::file_time_type::clock::now() + std::chrono::hours(24));
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> statements = c.settings;
    for (const std::string& s : InstallStatements("TRUE")) statements.push_back(s);
    const RunResult run = Run(Build(statements));
    EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
    const std::string kept =
        "the vital file C:\\Program Files\\Demo\\app.txt is already there and was not "
        "replaced: " +
        std::string(c.reason);
    EXPECT_NE(
        run.output.find("qovstub: exit code 1603: the install failed and was taken back: " + kept),
        std::string::npos)
        << run.output;
    EXPECT_TRUE(TraceHas(kept));
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

// Whatever fails says what failed and on which file: in the run's error when it ends the
// install, in LASTERROR and the trace when the run goes on.
TEST_F(NativeScenario, WhatFailedIsNamedWithItsFile) {
  const std::string lastError =
      Statement("Write to Text File", {"C:\\result.txt", "$LASTERROR$", "FALSE"});
  const std::string apply = Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
  const std::string source = "OFFLINE\\" + std::string(kGroup) + "\\00000001\\app.txt";
  const struct {
    const char* why;
    std::vector<std::string> statements;
    bool sourceMissing;
    int exitCode;
    std::string named;  // in the output (an ended install) or in LASTERROR and the trace
  } cases[] = {
      {"a vital file whose source is missing", InstallStatements("TRUE"), true,
       testing::kRolledBackInstallExit, source},
      {"a file whose source is missing",
       {InstallStatements("FALSE")[2], apply, lastError},
       true,
       0,
       source},
      {"a folder the file system refuses",
       {Statement("Create Folder", {"C:\\a<b>|c"}), apply, lastError},
       false,
       0,
       "C:\\a<b>|c"},
      // It stored -1 and left no trace of why.
      {"a program that is not there",
       {Statement("Run Program", {"C:\\Tools\\nothere.exe", "TRUE", "", "TRUE", "CODE"}),
        lastError},
       false,
       0,
       "\"Run Program\" could not start C:\\Tools\\nothere.exe: The system cannot find"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove(Drive("result.txt"));
    const fs::path setup = Build(c.statements);
    if (c.sourceMissing) {
      fs::remove(setup.parent_path() / "data" / "OFFLINE" / kGroup / "00000001" / "app.txt");
    }
    const RunResult run = Run(setup);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    if (c.exitCode != 0) {
      EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
    } else {
      EXPECT_NE(Result().find(c.named), std::string::npos) << Result();
    }
    EXPECT_TRUE(TraceHas(c.named));
  }
}

}  // namespace
}  // namespace qov::actions
