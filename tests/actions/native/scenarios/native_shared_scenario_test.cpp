// Two native products in one prefix: what both install (a shared file and its count, a value, an
// INI key, a folder) stays while either is listed and goes with the last one; one product's
// failure, kill or removal never changes what the other has. Checked against whole snapshots.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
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
const std::string kSharedDlls = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
constexpr const char* kCommon = "C:\\Program Files\\Common Files\\Shared";

class NativeSharedScenario : public NativeScenario {
 protected:
  static bool Listed(const char* product) {
    return platform::MachineRegistry()
        .QueryText(platform::RegRoot::LocalMachine, kUninstallKey + product, "UninstallString",
                   platform::kKeyWow64_32Key)
        .has_value();
  }

  // The file group installed shared into the common folder, after the `settings` statements.
  std::vector<std::string> SharedInstall(const std::vector<std::string>& settings = {}) {
    std::vector<std::string> statements = settings;
    statements.push_back(Statement("Install Files",
                                   {"app.txt", "FALSE|", kCommon, "FALSE", "FALSE", "FALSE",
                                    "FALSE", "FALSE", "FALSE", "TRUE", "FALSE", "FALSE"},
                                   "group = " + std::string(kGroup)));
    statements.push_back(Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}));
    return statements;
  }

  // A value and an INI key in a file of its own, both holding the product's name.
  static std::vector<std::string> OwnerStatements(const std::string& owner) {
    return {
        Statement("Write Registry",
                  {"0", "2", "Software\\SharedVendor", "Owner", owner, "TRUE", "FALSE"}),
        Statement("Edit INI File", {"C:\\Windows", "shared.ini", "0", "Common", "Owner", owner}),
        Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})};
  }

  RunResult Install(const std::vector<std::string>& statements, TSetup setupOf) {
    const RunResult run = Run(Build(statements, "", setupOf));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run;
  }

  void Remove(TSetup setupOf) {
    const RunResult run = Uninstall(setupOf);
    EXPECT_EQ(Result(), "COMPLETE\r\n") << run.output;
    fs::remove(Drive("result.txt"));
  }

  // Both products' setups run once, so that what every start leaves is there; the machine has its
  // SharedDlls key, as Windows does.
  void WarmBoth() {
    platform::MachineRegistry().CreateKey(platform::RegRoot::LocalMachine, kSharedDlls,
                                          platform::kKeyWow64_32Key);
    Warm();
    Run(Build({Set("X", "1")}, "", TSetup::OtherProduct));
  }

  fs::path Journal(const char* revision, const char* product) const {
    return Drive(std::string("ProgramData/") + revision + "/" + product + ".native.journal");
  }

  fs::path SharedApp() const { return Drive("Program Files/Common Files/Shared/app.txt"); }
  fs::path SharedBig() const { return Drive("Program Files/Common Files/Shared/data/big.bin"); }
  const std::string kAppFile = std::string(kCommon) + "\\app.txt";
  const std::string kBigFile = std::string(kCommon) + "\\data\\big.bin";
};

// B's install, killed while the count of the file A shares is being written, is taken back by
// B's next run: A's file and its count stay as A left them.
TEST_F(NativeSharedScenario, AKilledInstallOfTheSecondProduct_LeavesTheFirstOnesSharedFile) {
  WarmBoth();
  const testing::MachineSnapshot before = Snapshot();
  Install(SharedInstall(), TSetup::Product);
  ASSERT_EQ(testing::SharedDllCount(kAppFile), 1u);
  fs::remove(Drive("result.txt"));
  const testing::MachineSnapshot installed = Snapshot();

  const fs::path journal = Journal(kOtherRevision, kOtherProduct);
  ASSERT_TRUE(testing::KillSetupWhen(
      Build(SharedInstall({Set("NATIVE_OVERWRITE", "NEVER")}), "", TSetup::OtherProduct),
      "HKLM\\" + kSharedDlls + "=slow:3000",
      [&] { return ReadFile(journal).find("Unshare File") != std::string::npos; }));
  Run(Build({Set("X", "1")}, "", TSetup::OtherProduct));  // B's recovery
  EXPECT_FALSE(Listed(kOtherProduct));
  EXPECT_TRUE(fs::exists(SharedApp()));
  testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(installed, after) << testing::DescribeDifference(installed, after);

  ExpectUninstallRestores(before);
}

// B's install joins the PATH element A joined, and is killed at the first waits on the environment
// key after it recorded how to take its own copy out (its write waits there, before it lands and
// after): B's recovery takes out only what B's run wrote, and A's element stays.
TEST_F(NativeSharedScenario, AKilledInstallJoiningTheOthersPathElement_LeavesThatElement) {
  WarmBoth();
  const std::string environment =
      "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
  const auto path = [] {
    return platform::MachineRegistry()
        .QueryText(platform::RegRoot::LocalMachine,
                   "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", "Path",
                   platform::kKeyWow64_64Key)
        .value_or("");
  };
  const std::vector<std::string> joins = {
      Statement("Set Environment", {"PATH", ";C:\\Shared\\bin", "0", "1", "TRUE", "TRUE"}),
      Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})};
  const testing::MachineSnapshot before = Snapshot();
  Install(joins, TSetup::Product);
  fs::remove(Drive("result.txt"));
  const std::string joined = path();
  ASSERT_NE(joined.find("C:\\Shared\\bin"), std::string::npos) << joined;
  const testing::MachineSnapshot installed = Snapshot();

  const fs::path journal = Journal(kOtherRevision, kOtherProduct);
  const fs::path other = Build(joins, "", TSetup::OtherProduct);
  for (std::size_t later = 0; later < 3; ++later) {
    SCOPED_TRACE("killed at wait " + std::to_string(later) + " after the entry");
    std::optional<std::size_t> recorded;  // the waits when the entry was first seen
    ASSERT_TRUE(testing::KillSetupAtStall(
        other, environment + "=slow:150",
        [&](std::size_t stalls) {
          if (!recorded && ReadFile(journal).find("Delete Environment") != std::string::npos) {
            recorded = stalls;
          }
          return recorded && stalls >= *recorded + later;
        }))
        << "the install ended first";
    Run(Build({Set("X", "1")}, "", TSetup::OtherProduct));  // B's recovery
    fs::remove(Drive("result.txt"));
    EXPECT_FALSE(Listed(kOtherProduct));
    EXPECT_EQ(path(), joined);
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(installed, after) << testing::DescribeDifference(installed, after);
  }

  Remove(TSetup::Product);
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// A's removal, killed right after it took its use of a file off the count the two share, is
// finished (or taken back) by A's next run without taking a second use off: B's file stays.
TEST_F(NativeSharedScenario, AKilledRemovalOfOneProduct_TakesItsCountOffOnce) {
  WarmBoth();
  const testing::MachineSnapshot before = Snapshot();
  Install(SharedInstall(), TSetup::Product);
  Install(SharedInstall(), TSetup::OtherProduct);
  fs::remove(Drive("result.txt"));
  ASSERT_EQ(testing::SharedDllCount(kBigFile), 2u);

  // A kill between an entry's undo and its cut off the log: the removal is killed once big.bin's
  // count is down (at the next count, which is slowed), and its log then put back as it was.
  std::map<fs::path, std::string> log;
  for (const auto& entry : fs::directory_iterator(Drive(std::string("ProgramData/") + kRevision))) {
    if (entry.path().filename().string().ends_with(".log"))
      log[entry.path()] = ReadFile(entry.path());
  }
  ASSERT_TRUE(testing::KillSetupWhen(
      Build({Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"})}),
      "HKLM\\" + kSharedDlls + "=slow:2000",
      [&] { return testing::SharedDllCount(kBigFile) == 1u; }, {"REMOVE=TRUE", "MODIFY=FALSE"}));
  ASSERT_EQ(testing::SharedDllCount(kAppFile), 2u) << "killed too late";
  for (const auto& [path, text] : log) WriteFile(path, text);
  Run(Build({Set("X", "1")}));  // A's next run
  EXPECT_TRUE(Listed(kOtherProduct));
  EXPECT_TRUE(fs::exists(SharedBig()));
  EXPECT_TRUE(fs::exists(SharedApp()));
  const std::uint32_t users = Listed(kProduct) ? 2 : 1;
  EXPECT_EQ(testing::SharedDllCount(kBigFile), users);
  EXPECT_EQ(testing::SharedDllCount(kAppFile), users);

  if (Listed(kProduct)) Remove(TSetup::Product);
  Remove(TSetup::OtherProduct);
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// A's removal fails after it took its uses off the counts it shares with B: the removal is taken
// back whole, and A's later removal takes its uses off again, once.
TEST_F(NativeSharedScenario, AFailedRemovalPutsTheProductsUsesBack) {
  WarmBoth();
  const testing::MachineSnapshot before = Snapshot();
  Install(SharedInstall({Statement("Write Registry",
                                   {"0", "1", "Software\\ShareA", "V", "1", "TRUE", "FALSE"})}),
          TSetup::Product);
  Install(SharedInstall(), TSetup::OtherProduct);
  fs::remove(Drive("result.txt"));
  ASSERT_EQ(testing::SharedDllCount(kAppFile), 2u);

  // The value, undone last, cannot be deleted.
  const RunResult failed = Run(Build({Set("NATIVE_ERROR", "ABORT"),
                                      Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"})}),
                               {{"QOV_FAULTS", "HKCU\\Software\\ShareA=access_denied"}},
                               {"REMOVE=TRUE", "MODIFY=FALSE"});
  EXPECT_NE(failed.exitCode, 0) << failed.output;
  EXPECT_TRUE(Listed(kProduct));
  EXPECT_EQ(testing::SharedDllCount(kAppFile), 2u);
  EXPECT_EQ(testing::SharedDllCount(kBigFile), 2u);

  Remove(TSetup::Product);
  EXPECT_EQ(testing::SharedDllCount(kAppFile), 1u);
  EXPECT_TRUE(fs::exists(SharedApp()));
  Remove(TSetup::OtherProduct);
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// A repair of a product whose file's SharedDlls value was deleted since counts the file again,
// and the product's removal then takes the file with its last count.
TEST_F(NativeSharedScenario, ARepairAfterTheCountWasDeleted_CountsTheFileAgain) {
  WarmBoth();
  const testing::MachineSnapshot before = Snapshot();
  Install(SharedInstall(), TSetup::Product);
  ASSERT_EQ(platform::MachineRegistry().DeleteValue(platform::RegRoot::LocalMachine, kSharedDlls,
                                                    kAppFile, platform::kKeyWow64_32Key),
            platform::kErrorSuccess);
  Install(SharedInstall(), TSetup::Product);
  fs::remove(Drive("result.txt"));
  EXPECT_GE(testing::SharedDllCount(kAppFile).value_or(0), 1u);
  EXPECT_EQ(testing::SharedDllCount(kBigFile), 1u);

  Remove(TSetup::Product);
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// A value and an INI key that both write: a removal takes back only what still holds its own
// product's value, and nothing of a removed product comes back. In both removal orders.
TEST_F(NativeSharedScenario, AValueAndAnIniKeyBothWrite_GoWithTheLastAndNeverComeBack) {
  WarmBoth();
  const testing::MachineSnapshot before = Snapshot();
  struct Case {
    const char* why;
    TSetup first;
    TSetup second;
    const char* left;  // the owner after the first removal
  };
  for (const Case& c :
       {Case{"the first one in goes first", TSetup::Product, TSetup::OtherProduct, "ProdB"},
        Case{"the first one in goes last", TSetup::OtherProduct, TSetup::Product, "ProdA"}}) {
    SCOPED_TRACE(c.why);
    Install(OwnerStatements("ProdA"), TSetup::Product);
    Install(OwnerStatements("ProdB"), TSetup::OtherProduct);
    fs::remove(Drive("result.txt"));
    Remove(c.first);
    EXPECT_EQ(platform::MachineRegistry().QueryText(platform::RegRoot::LocalMachine,
                                                    "Software\\SharedVendor", "Owner",
                                                    platform::kKeyWow64_32Key),
              std::optional<std::string>(c.left));
    EXPECT_NE(ReadFile(Drive("Windows/shared.ini")).find(std::string("Owner=") + c.left),
              std::string::npos)
        << ReadFile(Drive("Windows/shared.ini"));
    Remove(c.second);
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

// A repair of the product that fails (access denied on a key) or is killed is taken back to the
// product as it was: the empty folder its install made stays.
TEST_F(NativeSharedScenario, AFailedOrKilledRepair_KeepsTheProductsEmptyFolders) {
  Warm();
  const RunResult run = Run(Build(OverwritingInstallStatements()));
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  fs::remove(Drive("result.txt"));
  ASSERT_TRUE(fs::is_directory(Drive("Program Files/Demo/logs")));
  const testing::MachineSnapshot installed = Snapshot();

  std::vector<std::string> failing = OverwritingInstallStatements();
  failing.insert(failing.end() - 2, Statement("Write Registry", {"0", "1", "Software\\Denied", "V",
                                                                 "1", "TRUE", "FALSE"}));
  failing.insert(failing.begin(), Set("NATIVE_ERROR", "ABORT"));
  const RunResult repair =
      Run(Build(failing), {{"QOV_FAULTS", "HKCU\\Software\\Denied=access_denied"}});
  EXPECT_EQ(repair.exitCode, testing::kRolledBackInstallExit) << repair.output;
  fs::remove(Drive("result.txt"));
  testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(installed, after) << testing::DescribeDifference(installed, after);

  const fs::path journal = Journal(kRevision, kProduct);
  ASSERT_TRUE(testing::KillSetupWhen(
      Build(OverwritingInstallStatements()), "C:\\Program Files\\Demo\\data\\big.bin=slow:60000",
      [&] { return ReadFile(journal).find("big.bin") != std::string::npos; }));
  Warm();  // the repair's recovery
  after = Snapshot();
  EXPECT_EQ(installed, after) << testing::DescribeDifference(installed, after);
}

// A installs into a new folder, B into a new folder inside it: the last one out takes both, and
// the first one's removal says which it left.
TEST_F(NativeSharedScenario, FoldersMadeByInstallFiles_GoWithTheLastProduct) {
  WarmBoth();
  const testing::MachineSnapshot before = Snapshot();
  const auto into = [](const std::string& folder) {
    return std::vector<std::string>{
        Statement("Install Files",
                  {"app.txt", "FALSE|", folder, "FALSE", "FALSE", "FALSE", "FALSE", "FALSE",
                   "FALSE", "FALSE", "FALSE", "FALSE"},
                  "group = " + std::string(kGroup)),
        Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})};
  };
  for (const bool firstOutFirst : {true, false}) {
    SCOPED_TRACE(firstOutFirst ? "A goes first" : "B goes first");
    Install(into("C:\\Suite"), TSetup::Product);
    Install(into("C:\\Suite\\sub"), TSetup::OtherProduct);
    fs::remove(Drive("result.txt"));
    Remove(firstOutFirst ? TSetup::Product : TSetup::OtherProduct);
    // The folder left to the other product is named in the trace, as other shared objects are.
    if (firstOutFirst) {
      EXPECT_TRUE(TraceHas("C:\\Suite (kept: another product's too)"));
    }
    Remove(firstOutFirst ? TSetup::OtherProduct : TSetup::Product);
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

// A writes a value under a vendor's key it makes, B one under the same key: whichever goes last
// takes the vendor's key, in either order.
TEST_F(NativeSharedScenario, AKeyBothWroteUnder_GoesWithTheLastProduct) {
  WarmBoth();
  const testing::MachineSnapshot before = Snapshot();
  const auto under = [](const std::string& key) {
    return std::vector<std::string>{
        Statement("Write Registry",
                  {"0", "1", "Software\\SharedVendor\\" + key, "V", "1", "TRUE", "FALSE"}),
        Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})};
  };
  for (const bool firstOutFirst : {true, false}) {
    SCOPED_TRACE(firstOutFirst ? "A goes first" : "B goes first");
    Install(under("A"), TSetup::Product);
    Install(under("B"), TSetup::OtherProduct);
    fs::remove(Drive("result.txt"));
    Remove(firstOutFirst ? TSetup::Product : TSetup::OtherProduct);
    Remove(firstOutFirst ? TSetup::OtherProduct : TSetup::Product);
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

// Both put a shortcut into one Start-menu folder, which A makes: whichever goes last takes the
// folder, in either order.
TEST_F(NativeSharedScenario, AStartMenuFolderBothPutShortcutsIn_GoesWithTheLastProduct) {
  WarmBoth();
  const testing::MachineSnapshot before = Snapshot();
  const auto shortcut = [](const std::string& name) {
    return std::vector<std::string>{
        Statement("Create Shortcut",
                  {"C:\\Windows\\notepad.exe", name,
                   "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Suite", "", "", "",
                   "|", "|", "1|"}),
        Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})};
  };
  for (const bool firstOutFirst : {true, false}) {
    SCOPED_TRACE(firstOutFirst ? "A goes first" : "B goes first");
    Install(shortcut("A App"), TSetup::Product);
    Install(shortcut("B App"), TSetup::OtherProduct);
    fs::remove(Drive("result.txt"));
    Remove(firstOutFirst ? TSetup::Product : TSetup::OtherProduct);
    EXPECT_TRUE(
        fs::exists(Drive(std::string("ProgramData/Microsoft/Windows/Start Menu/Programs/Suite/") +
                         (firstOutFirst ? "B App.lnk" : "A App.lnk"))));
    Remove(firstOutFirst ? TSetup::OtherProduct : TSetup::Product);
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

// B installs a service of the name A installed: for the same program the two share it, and it
// goes with the last of them; for another program B's install ends with an error that says so,
// and nothing of B is made.
TEST_F(NativeSharedScenario, AServiceOfTheSameName_IsSharedOrEndsTheSecondInstall) {
  WarmBoth();
  for (const char* key : {"System\\CurrentControlSet\\Services", "Software\\Qov\\Services"}) {
    platform::MachineRegistry().CreateKey(platform::RegRoot::LocalMachine, key,
                                          platform::kKeyWow64_64Key);
  }
  const testing::MachineSnapshot before = Snapshot();
  const auto service = [](const std::string& folder) {
    return std::vector<std::string>{
        Statement("Install Service",
                  {"app.txt", folder, "FALSE|", "DemoSvc", "Demo Service", "Runs the demo", "0",
                   "FALSE", "", "", "1", "1", "", "", ""},
                  "group = " + std::string(kGroup)),
        Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})};
  };
  const auto exists = [] {
    platform::RegValue value;
    return platform::MachineRegistry().QueryValue(
               platform::RegRoot::LocalMachine, "System\\CurrentControlSet\\Services\\DemoSvc",
               "ImagePath", value, platform::kKeyWow64_64Key) == platform::kErrorSuccess;
  };

  // The same program: shared.
  Install(service("C:\\Svc"), TSetup::Product);
  Install(service("C:\\Svc"), TSetup::OtherProduct);
  fs::remove(Drive("result.txt"));
  Remove(TSetup::Product);
  EXPECT_TRUE(exists()) << "B still relies on it";
  Remove(TSetup::OtherProduct);
  EXPECT_FALSE(exists());
  testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);

  // Another program: B's install ends and takes back what it made.
  Install(service("C:\\SvcA"), TSetup::Product);
  fs::remove(Drive("result.txt"));
  const testing::MachineSnapshot installed = Snapshot();
  const RunResult run = Run(Build(service("C:\\SvcB"), "", TSetup::OtherProduct));
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  EXPECT_TRUE(TraceHas("the service DemoSvc is already installed for"));
  EXPECT_FALSE(Listed(kOtherProduct));
  fs::remove(Drive("result.txt"));
  after = Snapshot();
  EXPECT_EQ(installed, after) << testing::DescribeDifference(installed, after);
  Remove(TSetup::Product);
  after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// A product installed and removed leaves nothing: not the SharedDlls key its install made, nor a
// run's lock file at the prefix's root, nor one named by a damaged record of a product.
TEST_F(NativeSharedScenario, AProductInstalledAndRemoved_LeavesNothing) {
  const auto locks = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(prefix_.Root())) {
      if (entry.path().extension() == ".lock") names.push_back(entry.path().filename());
    }
    return names;
  };
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  Install(SharedInstall(), TSetup::Product);
  fs::remove(Drive("result.txt"));
  ExpectUninstallRestores(before);
  EXPECT_EQ(locks(), std::vector<std::string>{});

  const fs::path setup = Build({Set("X", "1")});
  WriteFile(setup.parent_path() / "instance.dat", "not a code\r\n");
  Run(setup);
  EXPECT_EQ(locks(), std::vector<std::string>{});
}

// A run killed while it wrote an INI file leaves the writer's temporary beside it: the run's
// recovery takes it away with the rest.
TEST_F(NativeSharedScenario, AWritersTemporaryBesideAnIniFile_GoesWithTheRecovery) {
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  const fs::path journal = Journal(kRevision, kProduct);
  const int pid = testing::StartSetupUntil(
      Build(InstallStatements()), "C:\\Windows\\demo.ini=slow:3000",
      [&] { return ReadFile(journal).find("Remove INI Entry") != std::string::npos; });
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  testing::WaitForSetup(pid);
  ASSERT_FALSE(fs::exists(Drive("Windows/demo.ini")));
  WriteFile(Drive("Windows/.demo.ini." + std::to_string(pid) + "-1.7.tmp"), "[Demo]\r\n");
  Warm();
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// The product's removal killed at its waits on the INI file it takes its key out of, once its
// journal names the file: the next run puts the removal back, the product whole, and takes the
// temporary file the killed writer left beside the INI file.
TEST_F(NativeSharedScenario, AWritersTemporaryBesideAnIniFile_GoesWithAKilledRemovalsPutBack) {
  WriteFile(Drive("Windows/demo.ini"), "[User]\r\nMine=1\r\n");
  Warm();
  const RunResult run = Run(Build(InstallStatements()));
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  fs::remove(Drive("result.txt"));
  const testing::MachineSnapshot installed = Snapshot();
  const fs::path journal = Journal(kRevision, kProduct);
  for (std::size_t later = 0; later < 2; ++later) {
    SCOPED_TRACE("killed at wait " + std::to_string(later) + " after the journal named the file");
    std::optional<std::size_t> named;  // the waits when the journal first named it
    const auto at = [&](std::size_t stalls) {
      if (!named && ReadFile(journal).find("demo.ini") != std::string::npos) named = stalls;
      return named && stalls >= *named + later;
    };
    ASSERT_TRUE(testing::KillSetupAtStall(UninstallSetup(), "C:\\Windows\\demo.ini=slow:3000", at,
                                          {"REMOVE=TRUE", "MODIFY=FALSE"}))
        << "the removal ended first";
    // What the killed writer left (a process tag of no running process).
    WriteFile(Drive("Windows/.demo.ini." + std::to_string(::getpid()) + "-1.7.tmp"), "[Demo]\r\n");
    Warm();  // the removal's put-back
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(installed, after) << testing::DescribeDifference(installed, after);
  }
}

// A shortcut the product makes and one a user had that it replaces: a repair killed after it
// kept them aside leaves them, once recovered, as they were, and the removal gives the user's
// back as it was, with no attribute stored that was not there before.
TEST_F(NativeSharedScenario, AKilledRepair_LeavesNoAttributeOnTheShortcuts) {
  // The attributes stored with each entry of drive C: (none on most).
  const auto stored = [&] {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(prefix_.Root() / "drive_c")) {
      char value[64] = {};
      const ssize_t size =
          getxattr(entry.path().c_str(), "user.qov.attributes", value, sizeof value);
      if (size >= 0) found[entry.path().string()] = std::string(value, size);
    }
    return found;
  };
  const auto shortcut = [](const std::string& name) {
    return Statement("Create Shortcut", {"$TARGETDIR$\\app.txt", name, "C:\\Users\\Public\\Desktop",
                                         "", "", "", "|", "|", "1|"});
  };
  WriteFile(Drive("Users/Public/Desktop/User App.lnk"), "the user's shortcut");
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  const std::map<std::string, std::string> storedBefore = stored();
  std::vector<std::string> statements = OverwritingInstallStatements();
  statements.insert(statements.begin() + 3, {shortcut("Demo App"), shortcut("User App")});
  const RunResult run = Run(Build(statements));
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  fs::remove(Drive("result.txt"));
  const std::map<std::string, std::string> installed = stored();

  const fs::path journal = Journal(kRevision, kProduct);
  ASSERT_TRUE(testing::KillSetupWhen(
      Build(statements), "C:\\Program Files\\Demo\\data\\big.bin=slow:60000",
      [&] { return ReadFile(journal).find("big.bin") != std::string::npos; }));
  Warm();  // the repair's recovery
  EXPECT_EQ(stored(), installed);

  ExpectUninstallRestores(before);
  EXPECT_EQ(ReadFile(Drive("Users/Public/Desktop/User App.lnk")), "the user's shortcut");
  EXPECT_EQ(stored(), storedBefore);
}

}  // namespace
}  // namespace qov::actions
