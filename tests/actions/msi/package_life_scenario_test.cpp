// A product's life on the installer-package road, through setups built with `qovbuild --package`
// and run silent, checked with whole-prefix snapshots: the removal touches nothing but what the
// product installed, and takes all of it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/msi/msi_rollback.h"
#include "platform/msi/msi_session.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/small_disk.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;
using testing::GroupStatement;
using testing::MachineSnapshot;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::Statement;
using testing::WriteFile;

constexpr const char* kAppGroup = "0000A001";
constexpr const char* kExtraGroup = "0000A002";
constexpr const char* kEntryKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Startup Test";
constexpr int kFailed = testing::kRolledBackInstallExit;

// "Install Files" with its "permanent" (11) and "only when missing" (12) flags as given.
std::string InstallFiles(const std::string& file, const std::string& folder,
                         const std::string& group, const char* permanent = "FALSE",
                         const char* onlyWhenMissing = "FALSE") {
  return GroupStatement("Install Files",
                        {file, "FALSE|", folder, "FALSE", "FALSE", "FALSE", "FALSE", "FALSE",
                         "FALSE", "FALSE", permanent, onlyWhenMissing},
                        group);
}

class PackageLife : public testing::SetupScenario {
 protected:
  // The product on the package road (the own engine's with `native`): `statements` installed,
  // or all removed when REMOVE is TRUE (the Uninstall entry's command); the result and LASTERROR
  // go to C:\result.txt. The group kAppGroup holds app.txt, kExtraGroup data.csv in the
  // sub-folder "extra".
  fs::path BuildProduct(const std::vector<std::string>& statements, bool native = false,
                        const std::string& revision = "") {
    std::vector<std::string> all = {
        Statement("Set Variable", {"NATIVE_ENGINE", native ? "TRUE" : "FALSE"}),
        Statement("Set Variable", {"TARGETDIR", "C:\\Program Files\\Demo"}),
        Statement("If", {"REMOVE", "0", "TRUE"}),
        Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
        Statement("Else"),
    };
    all.insert(all.end(), statements.begin(), statements.end());
    all.push_back(Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}));
    all.push_back(Statement("End"));
    all.push_back(
        Statement("Write to Text File", {"C:\\result.txt", "$RESULT$|$LASTERROR$", "FALSE"}));
    std::string script = testing::ScriptWith(all) + "\n[filetable]\ngroup = " + kAppGroup +
                         "\nfile = OFFLINE\\" + kAppGroup +
                         "\\00000001\\app.txt\ngroup = " + kExtraGroup + "\nfile = OFFLINE\\" +
                         kExtraGroup + "\\00000001\\data.csv | extra\n";
    if (!revision.empty()) {
      const std::size_t at = script.find("revision = ");
      script.replace(at, script.find('\n', at) - at, "revision = " + revision);
    }
    testing::SetupFiles files;
    files.package = true;
    files.data = {{"OFFLINE/" + std::string(kAppGroup) + "/00000001/app.txt", "v1"},
                  {"OFFLINE/" + std::string(kExtraGroup) + "/00000001/data.csv", "product data"}};
    return BuildNext(script, files);
  }

  static std::optional<std::string> EntryValue(const std::string& name) {
    return platform::MachineRegistry().QueryText(RegRoot::LocalMachine, kEntryKey, name,
                                                 platform::kKeyWow64_32Key);
  }
  // The entry's Uninstall command, as the system starts it.
  RunResult Uninstall(const std::string& faults = "") {
    const auto [program, args] = EntryCommand(EntryValue("UninstallString").value_or(""));
    if (program.empty()) return {};
    return RunForResult(program, args, faults);
  }
  // The entry's Modify command, with the variables given.
  RunResult Modify(const std::vector<std::string>& args = {}, const std::string& faults = "") {
    const std::string program = EntryValue("ModifyPath").value_or("");
    EXPECT_TRUE(program.starts_with("C:\\")) << program;
    return RunForResult(DriveHost(program), args, faults);
  }
  void Install(const fs::path& setup) {
    const RunResult run = RunForResult(setup);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_EQ(Result(), "COMPLETE|\r\n") << ReadFile(Log());
  }

  // A run of a setup that changes nothing: what every start leaves is there before a snapshot.
  void Warm() {
    RunForResult(BuildNext(testing::ScriptWith({Statement("Set Variable", {"X", "1"})})));
  }
  MachineSnapshot Machine() const {
    return testing::TakeWholeMachineSnapshot(prefix_.Root(), {"result.txt"});
  }
  void ExpectMachine(const MachineSnapshot& expected) {
    Warm();
    const MachineSnapshot now = Machine();
    EXPECT_EQ(expected, now) << testing::DescribeDifference(expected, now);
  }
  // The machine after a run that failed or was killed (and a run after it): the folders a run
  // was started from stay in the product's source list, as after any failed run.
  MachineSnapshot MachineBesideSourceList() {
    Warm();
    MachineSnapshot now = Machine();
    testing::EraseAddedSourceFolders(now);
    return now;
  }
  // Revision 1 of an upgrade: app.txt, data.csv and the value Old; revision 2: the value New and
  // app.txt.
  fs::path Revision(int number) {
    const auto value = [](const std::string& group, const std::string& name) {
      return GroupStatement("Write Registry",
                            {"0", "1", "Software\\Demo", name, "$TARGETDIR$", "TRUE", "FALSE"},
                            group);
    };
    if (number == 1) {
      return BuildProduct(
          {InstallFiles("app.txt", "$TARGETDIR$", kAppGroup),
           InstallFiles("data.csv", "$TARGETDIR$", kExtraGroup), value("0000A003", "Old")},
          false, kRevision1);
    }
    return BuildProduct(
        {value("0000A005", "New"), InstallFiles("app.txt", "$TARGETDIR$", kAppGroup)}, false,
        kRevision2);
  }
  static constexpr const char* kRevision1 = "{1B2C3D4E-0000-4000-8000-0000000000A1}";
  static constexpr const char* kRevision2 = "{1B2C3D4E-0000-4000-8000-0000000000A2}";

  // The entry removes the product whole: the machine is as `before`.
  void ExpectTheEntryRemovesAll(const MachineSnapshot& before) {
    const RunResult run = Uninstall();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Result(), "COMPLETE|\r\n") << ReadFile(Log());
    ExpectMachine(before);
  }
};

// A feature whose files sit in a sub-folder of their own is dropped by a Modify (its variable
// TRUE): the removal after it deletes the feature's files where the install put them, and not the
// user's folder of the same name at the drive's root.
TEST_F(PackageLife, RemovalAfterAModifyThatDropsAFeatureTakesItsFilesAndNotTheUsers) {
  WriteFile(Drive("extra/data.csv"), "the user's own data");
  Warm();
  const MachineSnapshot before = Machine();
  Install(BuildProduct({
      InstallFiles("app.txt", "$TARGETDIR$", kAppGroup),
      Statement("Set Variable", {"DROP_EXTRA", "FALSE"}),  // the command line's value wins
      Statement("If", {"DROP_EXTRA", "0", "TRUE"}),
      Statement("Set Variable", {"X", "1"}),
      Statement("Else"),
      InstallFiles("data.csv", "$TARGETDIR$", kExtraGroup),
      Statement("End"),
  }));
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/extra/data.csv")), "product data");

  const RunResult modify = Modify({"DROP_EXTRA=TRUE"});
  EXPECT_EQ(modify.exitCode, 0) << modify.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n") << ReadFile(Log());
  EXPECT_EQ(ReadFile(Drive("extra/data.csv")), "the user's own data");

  ExpectTheEntryRemovesAll(before);
  EXPECT_EQ(ReadFile(Drive("extra/data.csv")), "the user's own data");
}

// Empty folders the user made in the product's folder before the install, one of them the folder
// the product puts a file into: the removal, on either road, leaves them as they were.
TEST_F(PackageLife, RemovalLeavesTheUsersEmptyFoldersInTheProductsFolder) {
  for (const bool native : {false, true}) {
    SCOPED_TRACE(native ? "own road" : "package road");
    fs::create_directories(Drive("Program Files/Demo/Mine"));
    fs::create_directories(Drive("Program Files/Demo/extra"));
    Warm();
    const MachineSnapshot before = Machine();
    Install(BuildProduct({InstallFiles("app.txt", "$TARGETDIR$", kAppGroup),
                          InstallFiles("data.csv", "$TARGETDIR$", kExtraGroup)},
                         native));
    EXPECT_EQ(ReadFile(Drive("Program Files/Demo/extra/data.csv")), "product data");
    ExpectTheEntryRemovesAll(before);
  }
}

// A product with an optional feature: data.csv (the extra group) when EXTRA is TRUE.
std::vector<std::string> WithOptionalFeature() {
  return {InstallFiles("app.txt", "$TARGETDIR$", kAppGroup),
          Statement("Set Variable", {"EXTRA", "FALSE"}),  // the command line's value wins
          Statement("If", {"EXTRA", "0", "TRUE"}),
          InstallFiles("data.csv", "$TARGETDIR$", kExtraGroup), Statement("End")};
}

// The snapshot with the records that keep what each run was given as it was given: the installer's
// copy of the package (a new name at each install, with the folders of the runs) and the cached
// package properties, present but not compared.
MachineSnapshot WithoutTheRunsRecords(MachineSnapshot snapshot) {
  std::map<std::string, std::string> files;
  for (auto& [path, content] : snapshot.Files) {
    if (path.starts_with("Windows/Installer/") && path.ends_with(".msi")) {
      files.emplace("Windows/Installer/package.msi", "");
    } else {
      files.emplace(path, path.ends_with("/setup.par") ? "" : std::move(content));
    }
  }
  snapshot.Files = std::move(files);
  std::erase_if(snapshot.Registry,
                [](const auto& entry) { return entry.first.ends_with("\\:LocalPackage"); });
  return snapshot;
}

// Installed with the feature, then run again without it (the next revision run plainly, or the
// entry's Modify with the feature unticked): the feature's files go, and the machine is as after
// the same two steps with the feature never chosen.
TEST_F(PackageLife, AFeatureNotChosenAgainGoesWithTheUpgradeOrTheModify) {
  Warm();
  const MachineSnapshot before = Machine();
  for (const bool upgrade : {true, false}) {
    SCOPED_TRACE(upgrade ? "upgrade" : "Modify");
    const fs::path second = BuildProduct(WithOptionalFeature(), false, kRevision2);
    const fs::path first =
        upgrade ? BuildProduct(WithOptionalFeature(), false, kRevision1) : second;
    const auto steps = [&](const char* feature) {
      const RunResult install = RunForResult(first, {std::string("EXTRA=") + feature});
      ASSERT_EQ(install.exitCode, 0) << install.output;
      ASSERT_EQ(fs::exists(Drive("Program Files/Demo/extra/data.csv")),
                std::string(feature) == "TRUE");
      const RunResult step = upgrade ? RunForResult(second) : Modify({"EXTRA=FALSE"});
      EXPECT_EQ(step.exitCode, 0) << step.output;
      EXPECT_EQ(Result(), "COMPLETE|\r\n") << ReadFile(Log());
      Warm();
    };
    steps("FALSE");
    const MachineSnapshot expected = WithoutTheRunsRecords(Machine());
    ExpectTheEntryRemovesAll(before);

    steps("TRUE");
    EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/extra")));
    const MachineSnapshot now = WithoutTheRunsRecords(Machine());
    EXPECT_EQ(expected, now) << testing::DescribeDifference(expected, now);
    ExpectTheEntryRemovesAll(before);
  }
}

// An install killed inside its write of a new INI file: the next run's recovery takes the file
// and the temporary file the killed write left beside it.
TEST_F(PackageLife, AKilledInstallsRecoveryTakesTheIniWritersTemporary) {
  Warm();
  const MachineSnapshot before = Machine();
  const fs::path setup = BuildProduct(
      {InstallFiles("app.txt", "$TARGETDIR$", kAppGroup),
       Statement("Edit INI File", {"C:\\Windows", "demo.ini", "0", "Demo", "Path", "x"})});
  // The second stall is the write's own, after the recovery's entry for the file.
  ASSERT_TRUE(testing::KillSetupAtStall(setup, "C:\\Windows\\demo.ini=slow:60000",
                                        [](std::size_t stalls) { return stalls == 2; }));
  // What the killed writer left (a process tag of no running process).
  WriteFile(Drive("Windows/.demo.ini." + std::to_string(::getpid()) + "-1.7.tmp"), "[Demo]\r\n");
  const MachineSnapshot now = MachineBesideSourceList();
  EXPECT_EQ(before, now) << testing::DescribeDifference(before, now);
}

// A removal or an upgrade killed at each of its first waits on the user's INI file, which the
// product writes a key into and the step rewrites whole: the next run puts the product back as it
// was, and takes the temporary file the killed writer left beside the INI file.
struct KilledIniWriteRow {
  const char* name;
  bool upgrade;
  std::size_t stall;  // killed at this wait on the INI file
};

class PackageLifeKilledIniWrite : public PackageLife,
                                  public ::testing::WithParamInterface<KilledIniWriteRow> {};

TEST_P(PackageLifeKilledIniWrite, TheNextRunTakesTheWritersTemporary) {
  const KilledIniWriteRow& row = GetParam();
  WriteFile(Drive("Windows/demo.ini"), "[User]\r\nMine=1\r\n");
  const auto revision = [&](const char* code, const char* value) {
    return BuildProduct(
        {InstallFiles("app.txt", "$TARGETDIR$", kAppGroup),
         Statement("Edit INI File", {"C:\\Windows", "demo.ini", "0", "Demo", "Path", value})},
        false, code);
  };
  const fs::path revision2 = revision(kRevision2, "y");
  Warm();
  const MachineSnapshot before = Machine();
  Install(revision(kRevision1, "x"));
  if (HasFatalFailure()) return;
  Warm();
  const MachineSnapshot installed = Machine();

  const std::string faults = "C:\\Windows\\demo.ini=slow:60000";
  const auto at = [&](std::size_t stalls) { return stalls == row.stall; };
  if (row.upgrade) {
    ASSERT_TRUE(testing::KillSetupAtStall(revision2, faults, at)) << "the upgrade ended first";
  } else {
    const auto [program, args] = EntryCommand(EntryValue("UninstallString").value_or(""));
    ASSERT_TRUE(testing::KillSetupAtStall(program, faults, at, args)) << "the removal ended first";
  }
  // What the killed writer left (a process tag of no running process).
  WriteFile(Drive("Windows/.demo.ini." + std::to_string(::getpid()) + "-1.7.tmp"), "[Demo]\r\n");
  const MachineSnapshot now = MachineBesideSourceList();
  EXPECT_EQ(installed, now) << testing::DescribeDifference(installed, now);
  ExpectTheEntryRemovesAll(before);
}

INSTANTIATE_TEST_SUITE_P(RemovalAndUpgrade, PackageLifeKilledIniWrite,
                         ::testing::Values(KilledIniWriteRow{"RemovalAtItsFirstWait", false, 1},
                                           KilledIniWriteRow{"RemovalInsideItsWrite", false, 2},
                                           KilledIniWriteRow{"UpgradeAtItsFirstWait", true, 1},
                                           KilledIniWriteRow{"UpgradeInsideItsWrite", true, 2}),
                         [](const ::testing::TestParamInfo<KilledIniWriteRow>& info) {
                           return std::string(info.param.name);
                         });

// The product's folder is on a file system of its own (a mount inside drive C): the removal moves
// its files aside by copying them where a rename cannot cross, and takes the product away whole.
TEST_F(PackageLife, ProductOnAnotherFileSystemIsRemovedWhole) {
  const testing::SmallDisk disk(Drive("Mounted"), "8m");
  if (!disk.Mounted()) GTEST_SKIP() << "no file system can be mounted here";
  Warm();
  const MachineSnapshot before = Machine();
  Install(BuildProduct({
      Statement("Set Variable", {"TARGETDIR", "C:\\Mounted\\Demo"}),
      InstallFiles("app.txt", "$TARGETDIR$", kAppGroup),
      GroupStatement("Edit INI File",
                     {"$TARGETDIR$", "demo.ini", "0", "Demo", "Path", "$TARGETDIR$"}, "0000A003"),
  }));
  EXPECT_EQ(ReadFile(Drive("Mounted/Demo/app.txt")), "v1");
  ExpectTheEntryRemovesAll(before);
}

// Each flag means on the package road what it means on the own road: what the user had before the
// install (a file, an environment variable, an INI key) is neither overwritten nor removed, and
// what is marked permanent (a file, a registry value) stays when the product goes.
class PackageLifeFlags : public PackageLife, public ::testing::WithParamInterface<bool> {};

TEST_P(PackageLifeFlags, TheScriptsFlagsHoldThroughInstallAndRemoval) {
  const bool native = GetParam();
  WriteFile(Drive("Program Files/Demo/app.txt"), "the user's app");
  WriteFile(Drive("Settings/user.ini"), "[Main]\r\nKey=user\r\n");
  auto& registry = platform::MachineRegistry();
  ASSERT_EQ(
      registry.CreateKeyAndSetValue(RegRoot::CurrentUser, "Environment", "DEMO_VAR",
                                    platform::RegValue::String("user"), platform::kKeyWow64_64Key),
      platform::kErrorSuccess);
  Warm();
  const MachineSnapshot before = Machine();
  Install(BuildProduct(
      {
          InstallFiles("app.txt", "$TARGETDIR$", kAppGroup, "FALSE", "TRUE"),
          InstallFiles("data.csv", "$TARGETDIR$", kExtraGroup, "TRUE", "FALSE"),
          GroupStatement("Write Registry",
                         {"10", "1", "Software\\Demo", "Kept", "yes", "TRUE", "FALSE"}, "0000A003"),
          GroupStatement("Set Environment", {"DEMO_VAR", "product", "1", "2", "TRUE", "FALSE"},
                         "0000A004"),
          GroupStatement("Edit INI File", {"C:\\Settings", "user.ini", "1", "Main", "Key", "x"},
                         "0000A005"),
      },
      native));
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "the user's app");
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/extra/data.csv")), "product data");

  const RunResult run = Uninstall();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n") << ReadFile(Log());
  Warm();
  // The machine as before, but for the permanent file and value.
  MachineSnapshot now = Machine();
  for (const char* path : {"Program Files/Demo/extra", "Program Files/Demo/extra/data.csv"}) {
    EXPECT_EQ(now.Files.erase(path), 1u) << path;
  }
  for (const char* key : {"HKCU\\Software\\Demo", "HKCU\\Software\\Demo\\:Kept"}) {
    EXPECT_EQ(now.Registry.erase(key), 1u) << key;
  }
  EXPECT_EQ(before, now) << testing::DescribeDifference(before, now);
}

INSTANTIATE_TEST_SUITE_P(Roads, PackageLifeFlags, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Own" : "Package"; });

// "Write Registry" on both roads: APPEND and PREPEND join an item to a present list (twice: the
// second run finds the first's list), the removal gives the list back; a text set through a
// variable stays a text when it looks like the script's "#" forms of a number or bytes.
using PackageLifeValues = PackageLifeFlags;

TEST_P(PackageLifeValues, ListsJoinAndTextsStayTexts) {
  const bool native = GetParam();
  auto& registry = platform::MachineRegistry();
  for (const char* name : {"Appended", "Prepended"}) {
    ASSERT_EQ(registry.CreateKeyAndSetValue(RegRoot::CurrentUser, "Software\\Demo", name,
                                            platform::RegValue::MultiString({"a", "b"}),
                                            platform::kKeyWow64_32Key),
              platform::kErrorSuccess);
  }
  Warm();
  const MachineSnapshot before = Machine();
  const auto write = [](const std::string& group, const std::string& name, const std::string& data,
                        const std::string& type) {
    return GroupStatement("Write Registry", {"0", "1", "Software\\Demo", name, data, "FALSE", type},
                          group);
  };
  const fs::path setup = BuildProduct(
      {
          Statement("Set Variable", {"NUMBER", "#7"}),
          Statement("Set Variable", {"BYTES", "#x41"}),
          write("0000A003", "Appended", "c", "APPEND"),
          write("0000A004", "Prepended", "c", "PREPEND"),
          GroupStatement("Write Registry",
                         {"0", "1", "Software\\Demo", "Number", "$NUMBER$", "TRUE", "FALSE"},
                         "0000A005"),
          GroupStatement("Write Registry",
                         {"0", "1", "Software\\Demo", "Bytes", "$BYTES$", "TRUE", "FALSE"},
                         "0000A006"),
      },
      native);
  Install(setup);
  const auto value = [&](const std::string& name) {
    platform::RegValue found;
    registry.QueryValue(RegRoot::CurrentUser, "Software\\Demo", name, found,
                        platform::kKeyWow64_32Key);
    return found;
  };
  // The bytes of the list: no empty item in it.
  const auto list = [](const std::vector<std::string>& items) {
    return platform::RegValue::MultiString(items).data;
  };
  EXPECT_EQ(value("Appended").type, platform::kRegMultiSz);
  EXPECT_EQ(value("Appended").data, list({"a", "b", "c"}));
  EXPECT_EQ(value("Prepended").data, list({"c", "a", "b"}));
  EXPECT_EQ(value("Number").type, platform::kRegSz);
  EXPECT_EQ(value("Number").AsString(), "#7");
  EXPECT_EQ(value("Bytes").type, platform::kRegSz);
  EXPECT_EQ(value("Bytes").AsString(), "#x41");
  // A repair joins nothing twice.
  const RunResult repair = Modify();
  EXPECT_EQ(repair.exitCode, 0) << repair.output;
  EXPECT_EQ(value("Appended").data, list({"a", "b", "c"}));
  EXPECT_EQ(value("Prepended").data, list({"c", "a", "b"}));

  ExpectTheEntryRemovesAll(before);
}

INSTANTIATE_TEST_SUITE_P(Roads, PackageLifeValues, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Own" : "Package"; });

// The product appended its folder to the PATH, and another product appended its own after it:
// the removal takes the product's element out of the middle of the list.
TEST_F(PackageLife, RemovalTakesThePathElementOutWhereverItIs) {
  auto& registry = platform::MachineRegistry();
  const std::string key = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
  const auto path = [&] {
    return registry.QueryText(RegRoot::LocalMachine, key, "PATH", platform::kKeyWow64_64Key)
        .value_or("(none)");
  };
  ASSERT_EQ(registry.CreateKeyAndSetValue(RegRoot::LocalMachine, key, "PATH",
                                          platform::RegValue::String("C:\\Windows"),
                                          platform::kKeyWow64_64Key),
            platform::kErrorSuccess);
  Install(BuildProduct({GroupStatement(
      "Set Environment", {"PATH", ";$TARGETDIR$", "0", "1", "TRUE", "TRUE"}, "0000A003")}));
  ASSERT_EQ(path(), "C:\\Windows;C:\\Program Files\\Demo");
  ASSERT_EQ(registry.SetValue(RegRoot::LocalMachine, key, "PATH",
                              platform::RegValue::String(path() + ";C:\\Other"),
                              platform::kKeyWow64_64Key),
            platform::kErrorSuccess);

  const RunResult run = Uninstall();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(path(), "C:\\Windows;C:\\Other");
}

// A file in use at the install waits beside its target for the restart; the product's removal
// before the restart takes back that replacement too, so that the restart brings nothing back.
TEST_F(PackageLife, RemovalBeforeTheRestartCancelsThePendingReplacement) {
  Warm();
  const MachineSnapshot before = Machine();
  WriteFile(Drive("Program Files/Demo/app.txt"), "running");
  const RunResult install =
      RunForResult(BuildProduct({InstallFiles("app.txt", "$TARGETDIR$", kAppGroup)}), {},
                   "C:\\Program Files\\Demo\\app.txt=in_use");
  EXPECT_EQ(install.exitCode, 0) << install.output;
  EXPECT_EQ(Result(), "REBOOT|\r\n") << ReadFile(Log());
  ASSERT_TRUE(fs::exists(Drive("Program Files/Demo/app.txt.qovnew")));

  const RunResult removal = Uninstall();
  EXPECT_EQ(removal.exitCode, 0) << removal.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n") << ReadFile(Log());
  const RunResult boot = RunProgram(testing::BuildFile("tools/qovboot/qovboot"), {});
  EXPECT_EQ(boot.exitCode, 0) << boot.output;
  ExpectMachine(before);
}

// Revisions 1, 2 and 3 of the product, each installed over the one before, then revision 2 again
// (a downgrade): what the new revision does not ship goes with the change, and the removal leaves
// nothing of any revision.
TEST_F(PackageLife, UpgradesTakeAwayWhatTheNewRevisionNoLongerShips) {
  Warm();
  const MachineSnapshot before = Machine();
  const auto value = [](const std::string& group, const std::string& name) {
    return GroupStatement("Write Registry",
                          {"0", "1", "Software\\Demo", name, "$TARGETDIR$", "TRUE", "FALSE"},
                          group);
  };
  const auto ini = [](const std::string& group, const std::string& key) {
    return GroupStatement("Edit INI File",
                          {"$TARGETDIR$", "demo.ini", "0", "Demo", key, "$TARGETDIR$"}, group);
  };
  // Revision 1: app.txt, old.txt (the extra group), the value Old and the INI key Old.
  Install(BuildProduct({InstallFiles("app.txt", "$TARGETDIR$", kAppGroup),
                        InstallFiles("data.csv", "$TARGETDIR$", kExtraGroup),
                        value("0000A003", "Old"), ini("0000A004", "Old")},
                       false, "{1B2C3D4E-0000-4000-8000-0000000000A1}"));
  EXPECT_TRUE(fs::exists(Drive("Program Files/Demo/extra/data.csv")));
  // Revision 2: a new value first, then app.txt; no data.csv, no Old.
  const fs::path revision2 =
      BuildProduct({value("0000A005", "New"), InstallFiles("app.txt", "$TARGETDIR$", kAppGroup),
                    ini("0000A006", "New")},
                   false, "{1B2C3D4E-0000-4000-8000-0000000000A2}");
  Install(revision2);
  const auto text = [](const std::string& name) {
    return platform::MachineRegistry().QueryText(RegRoot::CurrentUser, "Software\\Demo", name,
                                                 platform::kKeyWow64_32Key);
  };
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/extra/data.csv")));
  EXPECT_FALSE(text("Old").has_value());
  EXPECT_EQ(text("New"), "C:\\Program Files\\Demo");
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/demo.ini")).find("Old="), std::string::npos);
  // Revision 3: app.txt and the value Third.
  Install(
      BuildProduct({InstallFiles("app.txt", "$TARGETDIR$", kAppGroup), value("0000A007", "Third")},
                   false, "{1B2C3D4E-0000-4000-8000-0000000000A3}"));
  EXPECT_FALSE(text("New").has_value());
  EXPECT_TRUE(text("Third").has_value());
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/demo.ini")));
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "v1");
  // Back to revision 2: what only revision 3 had goes too.
  Install(revision2);
  EXPECT_FALSE(text("Third").has_value());
  EXPECT_TRUE(text("New").has_value());

  ExpectTheEntryRemovesAll(before);
}

// A repair whose tail fails (the engine cache cannot be written) leaves every Uninstall entry of
// the product as it was: none names a program the machine does not have.
TEST_F(PackageLife, FailedRepairLeavesTheEntriesAsTheyWere) {
  Install(BuildProduct({InstallFiles("app.txt", "$TARGETDIR$", kAppGroup)}));
  Warm();
  const MachineSnapshot installed = Machine();
  const RunResult repair =
      Modify({}, "C:\\ProgramData\\{1B2C3D4E-0000-4000-8000-000000000002}=disk_full:0");
  EXPECT_EQ(repair.exitCode, kFailed) << repair.output;
  const MachineSnapshot now = MachineBesideSourceList();
  for (const auto& [key, value] : now.Registry) {
    if (key.find("\\Uninstall\\") == std::string::npos) continue;
    EXPECT_EQ(value.find("MsiExec.exe"), std::string::npos) << key;
  }
  EXPECT_EQ(installed, now) << testing::DescribeDifference(installed, now);
}

// An upgrade whose tail fails (the new revision's record or its Uninstall entry cannot be
// written) is taken back whole: revision 1 is installed and listed as it was, with its cache and
// not another, the run says so, and the later removal leaves nothing of either revision.
class PackageLifeUpgradeFault : public PackageLife,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(PackageLifeUpgradeFault, FailedTailPutsTheEarlierRevisionBack) {
  Warm();
  const MachineSnapshot before = Machine();
  Install(Revision(1));
  Warm();
  const MachineSnapshot installed = Machine();

  const RunResult upgrade = RunForResult(Revision(2), {}, GetParam());
  EXPECT_EQ(upgrade.exitCode, kFailed) << upgrade.output;
  EXPECT_TRUE(Result().starts_with("ERROR|")) << Result();
  EXPECT_NE(Result().find("The earlier revision of the product was put back"), std::string::npos)
      << Result();
  const MachineSnapshot now = MachineBesideSourceList();
  EXPECT_EQ(installed, now) << testing::DescribeDifference(installed, now);
  ExpectTheEntryRemovesAll(before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PackageLifeUpgradeFault,
    ::testing::Values(
        "C:\\ProgramData\\{1B2C3D4E-0000-4000-8000-0000000000A2}\\instance.dat=access_denied",
        "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Startup Test="
        "access_denied"));

// An upgrade killed in its tail: the next run leaves revision 1 as it was while the new revision
// was not yet listed, and revision 2 as a whole upgrade leaves it once it was; no cache outlives
// its revision, and the removal leaves nothing.
TEST_F(PackageLife, KilledUpgradeTailLeavesOneWholeRevision) {
  const std::string cache1 = std::string("C:\\ProgramData\\") + kRevision1;
  const std::string cache2 = std::string("C:\\ProgramData\\") + kRevision2;
  const fs::path revision1 = Revision(1);
  const fs::path revision2 = Revision(2);
  Warm();
  const MachineSnapshot before = Machine();
  Install(revision1);
  Warm();
  const MachineSnapshot installed = Machine();

  // Killed while the new revision's cache is written.
  ASSERT_TRUE(testing::KillSetupWhen(revision2, cache2 + "\\setup.res=slow:60000", [&] {
    return fs::exists(DriveHost(cache2 + "\\setup.msi"));
  })) << "the upgrade never reached its tail";
  MachineSnapshot now = MachineBesideSourceList();
  EXPECT_EQ(installed, now) << testing::DescribeDifference(installed, now);

  // Whole upgrade, back to revision 1, then killed once revision 2 is listed.
  Install(revision2);
  const MachineSnapshot upgraded = MachineBesideSourceList();
  Install(revision1);
  ASSERT_TRUE(testing::KillSetupWhen(revision2, cache1 + "\\setup.res=slow:60000", [&] {
    return EntryValue("ModifyPath").value_or("").starts_with(cache2);
  })) << "the upgrade never listed the new revision";
  now = MachineBesideSourceList();
  EXPECT_EQ(upgraded, now) << testing::DescribeDifference(upgraded, now);
  ExpectTheEntryRemovesAll(before);
}

// The registry's disk fills up while a run of the product is held at the product's registration
// (the prefix, which holds the registry, is a small disk; drive C is another, with room): the
// registration fails, and the rollback cannot write back the registry either. The run says that
// its rollback could not finish and what it left; the next run of a setup, once there is room,
// finishes the rollback first, and the product is as it was before the failed run.
class PackageLifeFullDisk : public PackageLife {
 protected:
  void SetUp() override {
    if (!registryDisk_.Mounted() || !drive_.Mounted()) {
      GTEST_SKIP() << "no file system can be mounted here";
    }
    platform::Prefix::Reset();  // the registry on the new disk
    Warm();
  }

  fs::path Product() {
    return BuildProduct({
        InstallFiles("app.txt", "$TARGETDIR$", kAppGroup),
        InstallFiles("data.csv", "$TARGETDIR$", kExtraGroup),
        Statement("Write Registry",
                  {"0", "1", "Software\\Demo", "Home", "$TARGETDIR$", "TRUE", "FALSE"}),
        GroupStatement("Set Environment", {"PATH", ";$TARGETDIR$", "0", "1", "TRUE", "TRUE"},
                       "0000A003"),
        Statement("Create Shortcut",
                  {"$TARGETDIR$\\app.txt", "Demo App", "C:\\Users\\Public\\Desktop", "The demo", "",
                   "$TARGETDIR$", "|", "0|", "1|"}),
    });
  }

  // Runs the program held at the product's registration (each look at it slowed) and fills the
  // registry's disk once `reached`; the disk stays full.
  RunResult RunWhileTheDiskFills(const fs::path& program, const std::vector<std::string>& args,
                                 const std::function<bool()>& reached) {
    auto run = std::async(std::launch::async, [&] {
      return RunForResult(program, args, "HKLM\\Software\\Classes\\Installer\\Products=slow:400");
    });
    bool filled = false;
    for (int i = 0; i < 3000 && !filled; ++i) {
      if (reached()) {
        filled = registryDisk_.Fill();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    const RunResult result = run.get();
    EXPECT_TRUE(filled) << "the run never came to the point where the disk fills";
    return result;
  }

  // The run's error (its exit message and LASTERROR) says that the rollback could not finish,
  // the product's `state`, and that the next run finishes it.
  void ExpectUnfinishedRollbackSaid(const RunResult& run, const std::string& state) {
    EXPECT_EQ(run.exitCode, kFailed) << run.output;
    const std::string result = Result();
    EXPECT_TRUE(result.starts_with("ERROR|")) << result;
    for (const std::string& part : {std::string("its rollback could not finish"), state,
                                    std::string("The next run of a setup finishes the rollback")}) {
      EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    }
    for (const std::string& part : {state, std::string("The next run of a setup finishes")}) {
      EXPECT_NE(result.find(part), std::string::npos) << part << "\n" << result;
    }
  }

  testing::SmallDisk registryDisk_{prefix_.Root(), "8m"};
  testing::SmallDisk drive_{Drive(""), "64m"};
};

TEST_F(PackageLifeFullDisk, InstallWhoseRollbackCannotFinishIsTakenBackByTheNextRun) {
  const MachineSnapshot before = Machine();
  // Filled once the product's files, shortcut and first registry value are written.
  const RunResult run = RunWhileTheDiskFills(Product(), {}, [&] {
    return platform::MachineRegistry()
        .QueryText(RegRoot::CurrentUser, "Software\\Demo", "Home", platform::kKeyWow64_32Key)
        .has_value();
  });
  ExpectUnfinishedRollbackSaid(
      run, "the product is not installed, but part of it is still on the machine");
  registryDisk_.Free();
  EXPECT_NE(before, Machine()) << "the rollback finished: the disk had room";
  ExpectMachine(before);
}

TEST_F(PackageLifeFullDisk, RemovalWhoseRollbackCannotFinishIsPutBackByTheNextRun) {
  const MachineSnapshot before = Machine();
  Install(Product());
  Warm();
  const MachineSnapshot installed = Machine();
  const auto [program, args] = EntryCommand(EntryValue("UninstallString").value_or(""));
  // Filled once the product's registry values, shortcut, PATH element and files are taken away.
  const RunResult run = RunWhileTheDiskFills(
      program, args, [&] { return !fs::exists(Drive("Program Files/Demo/app.txt")); });
  ExpectUnfinishedRollbackSaid(
      run, "the product stays listed, but part of what the removal took away is still missing");
  registryDisk_.Free();
  EXPECT_NE(installed, Machine()) << "the rollback finished: the disk had room";
  const MachineSnapshot now = MachineBesideSourceList();
  EXPECT_EQ(installed, now) << testing::DescribeDifference(installed, now);
  ExpectTheEntryRemovesAll(before);
}

// An earlier installation's rollback could not finish (a key it must delete cannot be written for
// now): a run does not start its install over it, and says so, not that its own rollback failed.
// Once the key can be written, the next run finishes that rollback and installs.
TEST_F(PackageLife, InstallOverAnEarlierUnfinishedRollbackIsNotStarted) {
  Warm();
  const MachineSnapshot before = Machine();
  const fs::path setup = BuildProduct({InstallFiles("app.txt", "$TARGETDIR$", kAppGroup)});
  platform::Registry& registry = platform::MachineRegistry();
  constexpr std::uint32_t k64 = platform::kKeyWow64_64Key;
  ASSERT_EQ(registry.CreateKey(RegRoot::LocalMachine, "Software\\Stale", k64),
            platform::kErrorSuccess);
  {
    const fs::path script = platform::msi::detail::RollbackScriptPath();
    fs::create_directories(script.parent_path());
    auto rollback = platform::msi::RollbackScript::Create(script);
    rollback->ValueWillChange(registry, RegRoot::LocalMachine, "Software\\Stale", "Left", k64);
  }
  ASSERT_EQ(registry.SetValue(RegRoot::LocalMachine, "Software\\Stale", "Left",
                              platform::RegValue::String("x"), k64),
            platform::kErrorSuccess);
  const RunResult run = RunForResult(setup, {}, "HKLM\\Software\\Stale=in_use");
  EXPECT_EQ(run.exitCode, kFailed) << run.output;
  EXPECT_NE(run.output.find("the install was not started because an earlier installation's "
                            "rollback could not finish"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("its rollback could not finish"), std::string::npos) << run.output;
  const std::string result = Result();
  EXPECT_TRUE(result.starts_with("ERROR|")) << result;
  EXPECT_NE(result.find("The rollback of an earlier installation could not finish yet"),
            std::string::npos)
      << result;
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/app.txt")));

  Install(setup);
  EXPECT_FALSE(registry.QueryText(RegRoot::LocalMachine, "Software\\Stale", "Left", k64));
  registry.DeleteKey(RegRoot::LocalMachine, "Software\\Stale", k64);
  ExpectTheEntryRemovesAll(before);
}

// The installer's store of products and components, or the product's own registration, cannot be
// read at the removal: the run fails and the product stays listed and whole, removable later.
class PackageLifeUnreadable : public PackageLife,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(PackageLifeUnreadable, RemovalFailsAndKeepsTheProduct) {
  Warm();
  const MachineSnapshot before = Machine();
  Install(BuildProduct({
      InstallFiles("app.txt", "$TARGETDIR$", kAppGroup),
      Statement("Write Registry",
                {"0", "1", "Software\\Demo", "Home", "$TARGETDIR$", "TRUE", "FALSE"}),
  }));
  Warm();
  const MachineSnapshot installed = Machine();

  const RunResult run = Uninstall(std::string(GetParam()) + "=access_denied");
  EXPECT_EQ(run.exitCode, kFailed) << run.output;
  EXPECT_FALSE(Result().starts_with("COMPLETE|")) << Result();
  // As a removal that failed for any other reason, it leaves the folders it was started from in
  // the product's source list and the empty data folder it made for its sources.
  Warm();
  MachineSnapshot now = Machine();
  std::erase_if(now.Registry, [](const auto& entry) {
    return entry.first.find("\\SourceList\\Net\\:") != std::string::npos &&
           !entry.first.ends_with(":1");
  });
  now.Files.erase("ProgramData/{1B2C3D4E-0000-4000-8000-000000000002}/data");
  EXPECT_EQ(installed, now) << testing::DescribeDifference(installed, now);
  ExpectTheEntryRemovesAll(before);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PackageLifeUnreadable,
    ::testing::Values("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer",
                      "HKLM\\Software\\Classes\\Installer\\Products"));

}  // namespace
}  // namespace qov::actions
