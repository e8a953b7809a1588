// The native product across runs: two runs at once, two revisions, an upgrade that fails after it
// replayed the version it replaces, and removals killed half way. After every step the product is
// wholly installed and removable, or wholly absent, checked against whole-machine snapshots.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "actions/native/native_engine.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/actions/native/scenarios/native_scenario.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"

namespace qov::actions {
namespace {

using namespace scenario;

// What the shell sees of a run that found another run of the product under way (1618).
constexpr int kAnotherRunExit = 1618 & 0xFF;
const std::string kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kSharedDlls = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

class NativeRunsScenario : public NativeScenario {
 protected:
  // A new revision's script: the installed revision's log replayed (the upgrade block, when
  // there is one), then the install.
  std::vector<std::string> UpgradeStatements(const std::vector<std::string>& install) {
    std::vector<std::string> statements = {
        Set("NATIVE_LOGGING", "$NATIVE_OLDLOG$"),
        Statement("Apply Changes", {"", "REMOVED", "FALSE", "TRUE"}),
        Set("NATIVE_LOGGING", ""),
    };
    statements.insert(statements.end(), install.begin(), install.end());
    return statements;
  }

  bool Listed() {
    return platform::MachineRegistry()
        .QueryText(platform::RegRoot::LocalMachine, kUninstallKey + kProduct, "UninstallString",
                   platform::kKeyWow64_32Key)
        .has_value();
  }

  // The install's file group with app.txt shared (counted under SharedDlls).
  std::string SharedAppStatement() {
    return Statement("Install Files",
                     {"app.txt", "FALSE|", "$TARGETDIR$", "FALSE", "FALSE", "FALSE", "FALSE",
                      "FALSE", "FALSE", "TRUE", "FALSE", "FALSE"},
                     "group = " + std::string(kGroup));
  }

  fs::path App() const { return Drive("Program Files/Demo/app.txt"); }
  fs::path Big() const { return Drive("Program Files/Demo/data/big.bin"); }
};

// While an install runs, a second run of the product (one that changes nothing, or its removal
// as the Uninstall entry starts it) ends with 1618 and leaves the first alone: the first ends
// with its install whole and removable.
TEST_F(NativeRunsScenario, ASecondRunWhileTheFirstInstalls_EndsWith1618AndLeavesTheFirstWhole) {
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  const fs::path install = Build(InstallStatements());
  const fs::path idle = Build({Set("X", "1")});
  const fs::path removal = Build({Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"})});
  // The copy of big.bin is slowed: the value, the folder and app.txt are in place by then.
  const int first =
      testing::StartSetupUntil(install, "C:\\Program Files\\Demo\\data\\big.bin=slow:6000",
                               [&] { return fs::exists(App()); });
  ASSERT_GT(first, 0) << "the install never reached its files";
  for (const auto& [why, setup, args] :
       {std::tuple<const char*, fs::path, std::vector<std::string>>{
            "a run that changes nothing", idle, {}},
        {"the removal", removal, {"REMOVE=TRUE", "MODIFY=FALSE"}}}) {
    SCOPED_TRACE(why);
    const testing::RunResult second = Run(setup, {}, args);
    EXPECT_EQ(second.exitCode, kAnotherRunExit) << second.output;
    EXPECT_NE(second.output.find("exit code 1618: "), std::string::npos) << second.output;
    EXPECT_FALSE(TraceHas("<NATIVE ROLLBACK>"));
    EXPECT_TRUE(fs::exists(App()));
  }
  EXPECT_EQ(testing::WaitForSetup(first), 0);
  EXPECT_EQ(Result(), "COMPLETE\r\n");
  EXPECT_EQ(ReadFile(Big()), std::string(200000, 'b'));
  EXPECT_NE(ReadFile(Drive("Windows/demo.ini")).find("Path="), std::string::npos);
  EXPECT_TRUE(Listed());
  fs::remove(Drive("result.txt"));
  ExpectUninstallRestores(before);
}

// Two products install at the same time, and go at the same time, into one INI file and one
// registry key: each ends whole and listed, and each removal takes its own things only.
TEST_F(NativeRunsScenario, TwoProductsInstallingAndGoingAtOnce_EachEndsWholeOrAbsent) {
  Warm();
  Run(Build({Set("X", "1")}, "", TSetup::OtherProduct));
  const testing::MachineSnapshot before = Snapshot();
  const fs::path install = Build(InstallStatements());
  const fs::path other = Build(
      {Statement("Write Registry", {"0", "1", "Software\\Demo", "Other", "2.0", "TRUE", "FALSE"}),
       Statement("Create Folder", {"C:\\Program Files\\Other\\logs"}),
       Statement("Edit INI File", {"C:\\Windows", "demo.ini", "0", "Other", "Path", "Other"}),
       Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})},
      "", TSetup::OtherProduct);
  const fs::path otherMarker = Drive("Program Files/Other/logs");
  // The first product's copy of big.bin is slowed: the other installs meanwhile.
  const int first =
      testing::StartSetupUntil(install, "C:\\Program Files\\Demo\\data\\big.bin=slow:3000",
                               [&] { return fs::exists(App()); });
  ASSERT_GT(first, 0) << "the install never reached its files";
  const testing::RunResult second = Run(other);
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(testing::WaitForSetup(first), 0);
  EXPECT_EQ(Result(), "COMPLETE\r\n");
  fs::remove(Drive("result.txt"));
  const std::string ini = ReadFile(Drive("Windows/demo.ini"));
  EXPECT_NE(ini.find("[Demo]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("[Other]"), std::string::npos) << ini;
  EXPECT_TRUE(fs::is_directory(otherMarker));
  EXPECT_TRUE(Listed());
  // Both removals at once: the first one's, past its INI entry, is slowed at big.bin.
  const fs::path removal =
      Build({Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
             Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"})});
  const int going = testing::StartSetupUntil(
      removal, "C:\\Program Files\\Demo\\data\\big.bin=slow:3000",
      [&] { return ReadFile(Drive("Windows/demo.ini")).find("[Demo]") == std::string::npos; },
      {"REMOVE=TRUE", "MODIFY=FALSE"});
  ASSERT_GT(going, 0) << "the removal never began";
  const testing::RunResult otherGoes = Uninstall(TSetup::OtherProduct);
  EXPECT_EQ(otherGoes.exitCode, 0) << otherGoes.output;
  EXPECT_EQ(testing::WaitForSetup(going), 0);
  EXPECT_EQ(Result(), "COMPLETE\r\nCOMPLETE\r\n") << "each removal writes its word";
  fs::remove(Drive("result.txt"));
  Warm();
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// Revision 1 killed mid-install: revision 2's run takes it back before it installs, and a later
// run of revision 1's setup finds nothing of its own to recover and leaves revision 2 whole.
TEST_F(NativeRunsScenario, AKilledRevisionIsRecoveredByTheNextRevision_NeverOverItsInstall) {
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  ASSERT_TRUE(testing::KillSetupWhenReached(
      Build(InstallStatements()), "C:\\Program Files\\Demo\\data\\big.bin=slow:60000", App()));
  const testing::RunResult upgrade =
      Run(Build(UpgradeStatements(InstallStatements()), "", TSetup::NewRevision));
  EXPECT_EQ(upgrade.exitCode, 0) << upgrade.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n");
  EXPECT_TRUE(TraceHas("<NATIVE ROLLBACK>"));
  EXPECT_FALSE(fs::exists(Drive(std::string("ProgramData/") + kRevision)))
      << "revision 1's journal and folder stay";
  fs::remove(Drive("result.txt"));
  const testing::MachineSnapshot installed = Snapshot();

  Warm();  // revision 1's setup
  EXPECT_FALSE(TraceHas("<NATIVE ROLLBACK>"));
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(installed, after) << testing::DescribeDifference(installed, after);
  ExpectUninstallRestores(before, TSetup::NewRevision);
}

// Revision 2 removes revision 1 (its log replayed), then fails on a late step: revision 1 is put
// back whole and listed, as before the run, the run ends 1603 and its output says which step
// failed; revision 1's entry then removes it all.
TEST_F(NativeRunsScenario, AnUpgradeFailingAfterItsReplay_PutsRevisionOneBackWhole) {
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  testing::RunResult run = Run(Build(InstallStatements()));
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  fs::remove(Drive("result.txt"));
  Warm();
  const testing::MachineSnapshot installed = Snapshot();

  std::vector<std::string> install = InstallStatements();
  install.insert(install.end() - 2, Statement("Write Registry", {"0", "1", "Software\\Denied", "V",
                                                                 "1", "TRUE", "FALSE"}));
  install.insert(install.begin(), Set("NATIVE_ERROR", "ABORT"));
  run = Run(Build(UpgradeStatements(install), "", TSetup::NewRevision),
            {{"QOV_FAULTS", "HKCU\\Software\\Denied=access_denied"}});
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  EXPECT_NE(run.output.find("Software\\Denied"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(std::string(kRemovalFinishedNote)), std::string::npos) << run.output;
  EXPECT_TRUE(Listed());
  fs::remove(Drive("result.txt"));
  ExpectMachine(installed);
  ExpectUninstallRestores(before);
}

// Revision 2 replays revision 1's log first and then ends without its install: a cancel on its
// first page, a silent run without the licence accepted, a terminate, a kill while it works on.
// Revision 1 is whole and listed as before the run, and its entry removes it all; with the
// licence accepted the same setup leaves revision 2 whole.
TEST_F(NativeRunsScenario, AnUpgradeEndingWithoutItsInstall_LeavesRevisionOneWholeAndListed) {
  struct Case {
    const char* why;
    std::vector<std::string> afterReplay;
    std::vector<std::string> args = {};
    int exitCode = 0;
    std::string stall = {};  // a fault rule where the run is killed
    bool installs = false;
    bool shown = false;  // run on the autopilot, which cancels the page it cannot pass
  };
  // A first page whose Next stays disabled: the autopilot cancels it as a user would.
  const fs::path pageText = dir_.Path() / "Welcome.txt";
  const fs::path pageForm = dir_.Path() / "Welcome.dfm";
  WriteFile(pageText, R"(object Welcome: TPoolTemplate
  Caption = 'Upgrade'
  ClientHeight = 120
  ClientWidth = 400
  object btnNext: TButton
    Tag = 1
    Left = 224
    Top = 80
    Width = 75
    Height = 25
    Caption = '&Next >'
    Enabled = False
  end
  object btnCancel: TButton
    Tag = 3
    Left = 309
    Top = 80
    Width = 75
    Height = 25
    Caption = 'Cancel'
  end
end
)");
  const RunResult made = RunProgram(testing::BuildFile("tools/qovform/qovform"),
                                    {pageText.string(), pageForm.string()});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  testing::SetupFiles autopilot;
  autopilot.stub = testing::BuildFile("tools/qovdemo/qovdemo");
  autopilot.resources = {{"Welcome.dfm", ReadFile(pageForm)}, {"Welcome.dfm.qovf", ""}};
  std::vector<std::string> paged = {Statement("Display Dialog", {"Welcome", "PAGE", "TRUE"})};
  for (const std::string& s : InstallStatements()) paged.push_back(s);
  std::vector<std::string> licensed = {Statement("If", {"LICENSE", "0", "TRUE"})};
  for (const std::string& s : InstallStatements()) licensed.push_back(s);
  for (const std::string& s :
       {Statement("Else", {}), Statement("Terminate with Exit Code", {"1602"}),
        Statement("End", {})}) {
    licensed.push_back(s);
  }
  const std::string stall =
      Statement("Write Registry", {"0", "1", "Software\\Stall", "V", "1", "TRUE", "FALSE"});
  const Case cases[] = {
      {"a cancel on the first page", paged, {}, 1602 & 0xFF, {}, false, true},
      {"the licence not accepted", licensed, {}, 1602 & 0xFF},
      {"a terminate", {Statement("Terminate with Exit Code", {"0"})}},
      {"a kill", {stall}, {}, -1, "HKCU\\Software\\Stall=slow:60000"},
      {"the licence accepted", licensed, {"LICENSE=TRUE"}, 0, {}, true},
  };
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::RunResult run = Run(Build(InstallStatements()));
    ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
    fs::remove(Drive("result.txt"));
    Warm();
    const testing::MachineSnapshot installed = Snapshot();
    const fs::path upgrade = Build(UpgradeStatements(c.afterReplay), "", TSetup::NewRevision,
                                   c.shown ? autopilot : testing::SetupFiles{});
    if (c.shown) {
      run = RunProgram("/usr/bin/timeout", {"60", upgrade.string(), "/l=" + Log().string()},
                       {{"QT_QPA_PLATFORM", "offscreen"},
                        {"QOV_PAGE_PICTURES", (dir_.Path() / "pages").string()}});
      EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
      EXPECT_TRUE(TraceHas("The user cancelled the setup")) << run.output;
    } else if (c.stall.empty()) {
      run = Run(upgrade, {}, c.args);
      EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    } else {
      ASSERT_TRUE(testing::KillSetupWhenStalled(upgrade, c.stall)) << "the run never stalled";
    }
    if (c.installs) {
      EXPECT_EQ(Result(), "COMPLETE\r\n") << run.output;
      EXPECT_FALSE(fs::exists(Drive(std::string("ProgramData/") + kRevision)));
      fs::remove(Drive("result.txt"));
      ExpectUninstallRestores(before, TSetup::NewRevision);
      continue;
    }
    EXPECT_TRUE(Listed());
    ExpectMachine(installed);
    ExpectUninstallRestores(before);
  }
}

// Revision 2 removes revision 1 the classic way: it starts revision 1's uninstaller from that
// revision's engine cache and waits for it. The uninstaller runs under the lock its parent hands
// it, removes revision 1 whole, and revision 2 then installs: revision 2 alone is left.
TEST_F(NativeRunsScenario, AnUpgradeRunningTheOldUninstaller_LeavesTheNewRevisionOnly) {
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  std::vector<std::string> first = {
      Statement("If", {"REMOVE", "0", "TRUE"}),
      Statement("Apply Changes", {"", "REMOVED", "FALSE", "TRUE"}),
      Statement("Write to Text File", {"C:\\removed.txt", "$REMOVED$", "FALSE"}),
      Statement("Else", {}),
  };
  for (const std::string& s : InstallStatements()) first.push_back(s);
  first.push_back(Statement("End", {}));
  testing::RunResult run = Run(Build(first));
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  fs::remove(Drive("result.txt"));

  std::vector<std::string> second = {
      Statement("Run Program", {"C:\\ProgramData\\" + std::string(kRevision) + "\\setup", "TRUE",
                                "/s REMOVE=TRUE MODIFY=FALSE", "TRUE", "CHILD"}),
      Statement("Write to Text File", {"C:\\child.txt", "$CHILD$", "FALSE"}),
  };
  for (const std::string& s : InstallStatements()) second.push_back(s);
  run = Run(Build(second, "", TSetup::NewRevision));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(Drive("child.txt")), "0\r\n") << run.output;
  EXPECT_EQ(ReadFile(Drive("removed.txt")), "COMPLETE\r\n") << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n") << run.output;
  EXPECT_FALSE(fs::exists(Drive(std::string("ProgramData/") + kRevision)));
  EXPECT_FALSE(fs::exists(prefix_.Root() / ("native-run." + std::string(kProduct) + ".lock")));
  for (const char* file : {"child.txt", "removed.txt", "result.txt"}) fs::remove(Drive(file));
  ExpectUninstallRestores(before, TSetup::NewRevision);
}

// A removal killed during its replay (an uninstall, or an upgrade replaying the installed
// revision's log) is put back by the next run of any setup of the product: the product is whole
// and listed as before the removal began, and its entry then removes it all; a next run that
// installs finds it whole and repairs it.
TEST_F(NativeRunsScenario, ARemovalKilledInItsReplay_IsPutBackByTheNextRunOfTheProduct) {
  struct Case {
    const char* why;
    std::function<fs::path()> removal;
    std::vector<std::string> args;
    TSetup next;  // whose setup runs next
    bool nextInstalls = false;
  };
  const std::vector<std::string> uninstallArgs = {"REMOVE=TRUE", "MODIFY=FALSE"};
  const Case cases[] = {
      {"an uninstall, then a run of the same setup",
       [&] {
         return Build({Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"})});
       },
       uninstallArgs, TSetup::Product},
      {"an uninstall, then a run of another revision",
       [&] {
         return Build({Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"})});
       },
       uninstallArgs, TSetup::NewRevision},
      {"an upgrade's replay, then a run of the old revision",
       [&] { return Build(UpgradeStatements(InstallStatements()), "", TSetup::NewRevision); },
       {},
       TSetup::Product},
      {"an upgrade's replay, then a run of the new revision",
       [&] { return Build(UpgradeStatements(InstallStatements()), "", TSetup::NewRevision); },
       {},
       TSetup::NewRevision},
      {"an uninstall, then an install",
       [&] {
         return Build({Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"})});
       },
       uninstallArgs, TSetup::Product, true},
  };
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const testing::RunResult run = Run(Build(InstallStatements()));
    ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
    fs::remove(Drive("result.txt"));
    Warm();
    const testing::MachineSnapshot installed = Snapshot();
    // The entries are undone from the last: big.bin goes before app.txt, whose removal hangs.
    const int pid = testing::StartSetupUntil(
        c.removal(), "C:\\Program Files\\Demo\\app.txt=slow:60000",
        [&] { return !fs::exists(Big()); }, c.args);
    ASSERT_GT(pid, 0) << "the removal never began";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, SIGKILL);
    testing::WaitForSetup(pid);
    ASSERT_TRUE(fs::exists(App()));

    if (c.nextInstalls) {
      const testing::RunResult next = Run(Build(InstallStatements(), "", c.next));
      EXPECT_EQ(next.exitCode, 0) << next.output;
      EXPECT_EQ(Result(), "COMPLETE\r\n") << next.output;
      EXPECT_TRUE(Listed());
      EXPECT_EQ(ReadFile(Big()), std::string(200000, 'b'));
      fs::remove(Drive("result.txt"));
      ExpectUninstallRestores(before, c.next);
      continue;
    }
    Run(Build({Set("X", "1")}, "", c.next));
    EXPECT_TRUE(Listed());
    ExpectMachine(installed);
    ExpectUninstallRestores(before);
  }
}

// A shared file the install brings new goes with its rollback even when its count was never
// written; a removal killed between the file and its count is put back by the next run (the
// file and its count as installed), and the removal after that takes both, the count once.
TEST_F(NativeRunsScenario, ANewSharedFile_GoesWithTheRollbackAndWithAKilledRemoval) {
  ASSERT_EQ(platform::MachineRegistry().CreateKey(platform::RegRoot::LocalMachine, kSharedDlls,
                                                  platform::kKeyWow64_32Key),
            0);
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  std::vector<std::string> statements = InstallStatements();
  statements[2] = SharedAppStatement();
  const fs::path setup = Build(statements);

  // The count cannot be written, and the run gives up there.
  std::vector<std::string> aborting = statements;
  aborting.insert(aborting.begin(), Set("NATIVE_ERROR", "ABORT"));
  testing::RunResult run = Run(
      Build(aborting), {{"QOV_FAULTS", "HKLM\\" + std::string(kSharedDlls) + "=access_denied"}});
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);

  run = Run(setup);
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  fs::remove(Drive("result.txt"));
  Warm();
  const testing::MachineSnapshot installed = Snapshot();
  // Undone from the last: the INI entry goes before the shared file, whose removal hangs.
  const int pid = testing::StartSetupUntil(
      Build({Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"})}),
      "C:\\Program Files\\Demo\\app.txt=slow:60000",
      [&] { return ReadFile(Drive("Windows/demo.ini")).find("Path=") == std::string::npos; },
      {"REMOVE=TRUE", "MODIFY=FALSE"});
  ASSERT_GT(pid, 0) << "the removal never began";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(pid, SIGKILL);
  testing::WaitForSetup(pid);
  ASSERT_TRUE(fs::exists(App()));
  ExpectMachine(installed);
  ExpectUninstallRestores(before);
}

// Files "Delete Files" took away stay away when the product goes, and no copy of them stays in
// the engine cache for the product's life.
TEST_F(NativeRunsScenario, FilesDeletedByTheInstall_StayDeletedAfterTheUninstall) {
  const fs::path stale = Drive("Program Files/Demo/stale.tmp");
  WriteFile(stale, "stale");
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  std::vector<std::string> statements = InstallStatements();
  statements.insert(statements.begin(),
                    Statement("Delete Files", {"$TARGETDIR$", "*.tmp", "TRUE", "FALSE"}));
  const testing::RunResult run = Run(Build(statements));
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  EXPECT_FALSE(fs::exists(stale));
  for (const auto& entry : fs::recursive_directory_iterator(Drive("ProgramData"))) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("keep.")) << entry.path();
  }
  fs::remove(Drive("result.txt"));
  const testing::RunResult removal = Uninstall();
  EXPECT_EQ(Result(), "COMPLETE\r\n") << removal.output;
  fs::remove(Drive("result.txt"));
  EXPECT_FALSE(fs::exists(stale));
  // The machine as before, but for the file the install deleted.
  WriteFile(stale, "stale");
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// What a killed run leaves besides its journal goes with its recovery: a writer's temporary file
// beside a file it changed, a second name it made for a user's file to keep it aside before the
// journal said so, and its engine-cache folder when it was killed before its first entry.
TEST_F(NativeRunsScenario, TheLeftoversOfAKilledRun_GoWithItsRecovery) {
  const fs::path notes = Drive("Users/Public/notes.txt");
  WriteFile(notes, "the user's");
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  const fs::path folder = Drive(std::string("ProgramData/") + kRevision);
  struct Case {
    const char* why;
    bool journal;  // killed mid-install (else before its first entry: an empty folder)
  };
  for (const Case& c :
       {Case{"killed mid-install", true}, Case{"killed before its first entry", false}}) {
    SCOPED_TRACE(c.why);
    std::string deadTag = "999999-1";
    if (c.journal) {
      const int pid = testing::StartSetupUntil(Build(InstallStatements()),
                                               "C:\\Program Files\\Demo\\data\\big.bin=slow:60000",
                                               [&] { return fs::exists(App()); });
      ASSERT_GT(pid, 0);
      ::kill(pid, SIGKILL);
      testing::WaitForSetup(pid);
      deadTag = std::to_string(pid) + "-1";
      WriteFile(App().parent_path() / (".app.txt." + deadTag + ".7.tmp"), "half");
    } else {
      fs::create_directories(folder);
    }
    fs::create_hard_link(notes, folder / "keep.0");
    Warm();
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
    EXPECT_EQ(fs::hard_link_count(notes), 1u);
  }
}

// Two products put their own things into one folder and one INI section that the first of them
// made: whichever goes last takes the folder and the section with it; a folder of the user's
// stays.
TEST_F(NativeRunsScenario, TwoProductsSharingAFolderAndAnIniSection_TheLastOneOutRemovesThem) {
  fs::create_directories(Drive("Users/Public/Tools"));
  Warm();
  Run(Build({Set("X", "1")}, "", TSetup::OtherProduct));
  const testing::MachineSnapshot before = Snapshot();
  const auto install = [&](const std::string& name, TSetup setup) {
    const testing::RunResult run = Run(
        Build({Statement("Create Folder", {"C:\\Common\\" + name}),
               Statement("Create Folder", {"C:\\Users\\Public\\Tools\\" + name}),
               Statement("Edit INI File", {"C:\\Windows", "common.ini", "0", "Shared", name, "1"}),
               Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})},
              "", setup));
    EXPECT_EQ(run.exitCode, 0) << run.output;
  };
  struct Case {
    const char* why;
    TSetup first;
    TSetup second;
  };
  for (const Case& c :
       {Case{"the first one in goes first", TSetup::Product, TSetup::OtherProduct},
        Case{"the first one in goes last", TSetup::OtherProduct, TSetup::Product}}) {
    SCOPED_TRACE(c.why);
    install("A", TSetup::Product);
    install("B", TSetup::OtherProduct);
    for (const TSetup setup : {c.first, c.second}) {
      const testing::RunResult run = Uninstall(setup);
      EXPECT_EQ(Result(), "COMPLETE\r\n") << run.output;
      fs::remove(Drive("result.txt"));
    }
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

}  // namespace
}  // namespace qov::actions
