// Setups whose package the setup builder writes, run silent by the real program: a product with
// files, registry values, a shortcut, an INI entry, an environment value, a folder, a file type
// and a started service is installed through the installer service and removed by a later run; a
// run killed half-way is rolled back by the next installer call; and the same script installed by
// both roads leaves the same machine.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/temp_folder.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "platform/shelllink/shell_link.h"
#include "tests/actions/msi/package_beside.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using testing::MachineSnapshot;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::WriteFile;

constexpr const char* kGroup = "0000B001";
constexpr const char* kServiceGroup = "0000B00A";

std::string Statement(const std::string& command, const std::vector<std::string>& params,
                      const std::string& group = "") {
  return group.empty() ? testing::Statement(command, params)
                       : testing::GroupStatement(command, params, group);
}

std::string Set(const std::string& name, const std::string& value) {
  return Statement("Set Variable", {name, value});
}

// The product's changes, each statement with a file-group id of its own.
std::vector<std::string> ProductStatements() {
  return {
      Statement("Install Files",
                {"app.txt", "FALSE|", "$TARGETDIR$", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE",
                 "FALSE", "FALSE", "FALSE", "FALSE"},
                kGroup),
      Statement("Write Registry",
                {"0", "2", "Software\\Demo", "Home", "$TARGETDIR$", "TRUE", "FALSE"}, "0000B002"),
      Statement("Write Registry", {"0", "2", "Software\\Demo", "Level", "7", "FALSE", "TRUE"},
                "0000B003"),
      Statement("Create Folder", {"$TARGETDIR$\\logs"}, "0000B004"),
      Statement("Edit INI File", {"$TARGETDIR$", "demo.ini", "0", "Demo", "Path", "$TARGETDIR$"},
                "0000B005"),
      Statement("Set Environment", {"DEMO_HOME", "$TARGETDIR$", "0", "2", "TRUE", "TRUE"},
                "0000B006"),
      Statement("Create Shortcut",
                {"$TARGETDIR$\\app.txt", "Demo App",
                 "C:\\ProgramData\\Microsoft\\Windows\\Start "
                 "Menu\\Programs",
                 "Opens the demo", "/x", "$TARGETDIR$", "|FALSE", "0|", "0|"},
                "0000B007"),
      Statement("Create File Type",
                {"Demo.Document", "$TARGETDIR$\\app.txt", "Demo Document", "$TARGETDIR$\\app.txt",
                 "0", ".demo", "\"open,%1\""},
                "0000B008"),
      Statement("Install Service",
                {"demosvc.exe", "$TARGETDIR$", "FALSE|", "DemoSvc", "Demo Service", "Runs the demo",
                 "0", "FALSE", "", "Tcpip~Dhcp", "1", "1", "", "", "-service"},
                kServiceGroup),
      Statement("Control Service", {"DemoSvc", "", "0", "TRUE"}, "0000B00B"),
  };
}

class InstallerPackageScenario : public testing::SetupScenario {
 protected:
  // Builds the statements (after NATIVE_ENGINE and TARGETDIR) with the group's file and the
  // installer package beside the program.
  fs::path Build(bool native, const std::vector<std::string>& statements,
                 const std::string& bigFile = "") {
    std::vector<std::string> all = {Set("NATIVE_ENGINE", native ? "TRUE" : "FALSE"),
                                    Set("TARGETDIR", "C:\\Program Files\\Demo")};
    all.insert(all.end(), statements.begin(), statements.end());
    std::string script = testing::ScriptWith(all) + "\n[filetable]\ngroup = " + kServiceGroup +
                         "\nfile = OFFLINE\\" + kServiceGroup +
                         "\\00000001\\demosvc.exe\ngroup = " + kGroup + "\nfile = OFFLINE\\" +
                         kGroup + "\\00000001\\app.txt\n";
    if (!bigFile.empty()) {
      script += "file = OFFLINE\\" + std::string(kGroup) + "\\00000002\\big.bin\n";
    }
    const fs::path setup = BuildNext(script);
    const fs::path data = setup.parent_path() / "data";
    WriteFile(data / "OFFLINE" / kGroup / "00000001" / "app.txt", "the application");
    WriteFile(data / "OFFLINE" / kServiceGroup / "00000001" / "demosvc.exe", "the service");
    if (!bigFile.empty()) WriteFile(data / "OFFLINE" / kGroup / "00000002" / "big.bin", bigFile);
    testing::WritePackageBeside(setup, script);
    return setup;
  }

  static std::vector<std::string> Install() {
    std::vector<std::string> statements = ProductStatements();
    statements.push_back(Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}));
    statements.push_back(Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"}));
    return statements;
  }
  static std::vector<std::string> Remove() {
    return {Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
            Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"})};
  }

  // What a killed run can leave that no later run would need: support folders in the user's
  // TEMP, SQLite journals, and writers' temporary files (".NAME.<tag>.<n>.tmp").
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(prefix_.Root(), ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const bool supportFolder = it->path().parent_path() == platform::UserTempFolderHost() &&
                                 name.starts_with("qov") && it->is_directory();
      if (supportFolder || name.ends_with("-journal") ||
          (name.starts_with(".") && name.ends_with(".tmp"))) {
        found.push_back(fs::relative(it->path(), prefix_.Root()).string());
      }
    }
    return found;
  }

  RunResult Run(const fs::path& setup, const std::map<std::string, std::string>& env = {}) {
    fs::remove(Drive("result.txt"));
    return RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()},
                      env);
  }
  std::string Result() { return ReadFile(Drive("result.txt")); }

  MachineSnapshot Snapshot(const fs::path& root = {}) const {
    return testing::TakeWholeMachineSnapshot(root.empty() ? prefix_.Root() : root, {"result.txt"});
  }

  // Runs a setup that changes nothing, so that what every start leaves is there before a
  // snapshot is taken.
  void Warm() { Run(Build(false, {Set("X", "1")})); }
};

TEST_F(InstallerPackageScenario, InstallMakesEveryChangeAndAMaintenanceRunRemovesThemAll) {
  Warm();
  const MachineSnapshot before = Snapshot();
  RunResult run = Run(Build(false, Install()));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n") << ReadFile(Log());
  const std::string dir = "C:\\Program Files\\Demo";
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "the application");
  EXPECT_TRUE(fs::is_directory(Drive("Program Files/Demo/logs")));
  EXPECT_NE(ReadFile(Drive("Program Files/Demo/demo.ini")).find("Path=" + dir), std::string::npos);
  auto& registry = platform::MachineRegistry();
  EXPECT_EQ(registry.QueryText(platform::RegRoot::LocalMachine, "Software\\Demo", "Home",
                               platform::kKeyWow64_32Key),
            dir);
  EXPECT_EQ(registry.QueryText(platform::RegRoot::LocalMachine,
                               "System\\CurrentControlSet\\Control\\Session Manager\\Environment",
                               "DEMO_HOME", platform::kKeyWow64_64Key),
            dir);
  EXPECT_EQ(
      registry.QueryText(platform::RegRoot::ClassesRoot, ".demo", "", platform::kKeyWow64_32Key),
      "Demo.Document");
  platform::ShellLink link;
  ASSERT_EQ(platform::LoadShellLink(
                "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Demo App.lnk", link),
            platform::kErrorSuccess);
  EXPECT_EQ(link.target, dir + "\\app.txt");
  platform::ServiceConfig service;
  ASSERT_EQ(platform::QueryServiceConfig("DemoSvc", service), platform::kErrorSuccess);
  EXPECT_EQ(service.imagePath, "\"" + dir + "\\demosvc.exe\" -service");
  EXPECT_EQ(service.dependencies, (std::vector<std::string>{"Tcpip", "Dhcp"}));
  std::uint32_t state = 0;
  ASSERT_EQ(platform::QueryServiceState("", "DemoSvc", state), platform::kErrorSuccess);
  EXPECT_EQ(state, platform::kServiceRunning);

  run = Run(Build(false, Remove()));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n") << ReadFile(Log());
  const MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// The builder gives an installing statement that names no group an id of its own: its rows are
// in the package, and the run installs and removes it like the others.
TEST_F(InstallerPackageScenario, StatementsThatNameNoGroupInstallAndAreRemoved) {
  Warm();
  const MachineSnapshot before = Snapshot();
  const std::vector<std::string> statements = {
      Statement("Install Files",
                {"app.txt", "FALSE|", "$TARGETDIR$", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE",
                 "FALSE", "FALSE", "FALSE", "FALSE"},
                kGroup),
      Statement("Write Registry",
                {"0", "2", "Software\\Demo", "Home", "$TARGETDIR$", "TRUE", "FALSE"}),
      Statement("Create Folder", {"$TARGETDIR$\\logs"}),
      Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
      Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"})};
  RunResult run = Run(Build(false, statements));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n") << ReadFile(Log());
  EXPECT_EQ(platform::MachineRegistry().QueryText(platform::RegRoot::LocalMachine, "Software\\Demo",
                                                  "Home", platform::kKeyWow64_32Key),
            "C:\\Program Files\\Demo");
  EXPECT_TRUE(fs::is_directory(Drive("Program Files/Demo/logs")));

  run = Run(Build(false, Remove()));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n") << ReadFile(Log());
  const MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// An install the installer took back is no success, even when the script goes on to its end.
TEST_F(InstallerPackageScenario, AFailedInstallEndsTheRunWithItsOwnCode) {
  Warm();
  const MachineSnapshot before = Snapshot();
  const RunResult run = Run(Build(false, Install()),
                            {{"QOV_FAULTS", "C:\\Program Files\\Demo\\app.txt=access_denied"}});
  EXPECT_EQ(Result(), "ERROR\r\n") << ReadFile(Log());
  EXPECT_EQ(run.exitCode, 1603 & 0xFF) << run.output;
  EXPECT_NE(run.output.find("qovstub: exit code 1603: the install failed"), std::string::npos)
      << run.output;
  const MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// The installer's phase runs in another current folder: a relative log name still leads its
// lines into the one log, in the folder the setup was started from.
TEST_F(InstallerPackageScenario, ARelativeLogNameHoldsTheInstallersPartToo) {
  const fs::path setup = Build(false, Install());
  const fs::path started = dir_.Path() / "started";
  fs::create_directories(started);
  const fs::path saved = fs::current_path();
  fs::current_path(started);
  const RunResult run =
      RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=logs\\setup.log"});
  fs::current_path(saved);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n");
  const std::vector<std::string> log = testing::ReadTraceLog(started / "logs" / "setup.log");
  EXPECT_TRUE(testing::AnyLineHas(log, "<Sorvanta>"));
  EXPECT_TRUE(testing::AnyLineHas(log, "Applying Changes"));
  EXPECT_TRUE(testing::AnyLineHas(log, "=== Logging started"));
  EXPECT_TRUE(testing::AnyLineHas(log, "< ExitCode 0 >"));
}

TEST_F(InstallerPackageScenario, RunKilledMidInstallIsRolledBackByTheNextInstallerCall) {
  Warm();
  const MachineSnapshot before = Snapshot();
  const fs::path setup = Build(false, Install(), std::string(200000, 'b'));
  // The copy of big.bin hangs: app.txt is in place by then, and the in-progress mark with it.
  ASSERT_TRUE(testing::KillSetupWhenReached(setup, "C:\\Program Files\\Demo\\big.bin=slow:60000",
                                            Drive("Program Files/Demo/app.txt")))
      << "the install never reached its files";
  EXPECT_TRUE(fs::exists(Drive("Config.Msi")));
  EXPECT_NE(before, Snapshot());
  // At least the killed run's support folder, with its copy of the package.
  EXPECT_FALSE(Leftovers().empty());

  // A removal of the product that never got registered: its installer call rolls the killed run
  // back before it finds nothing to remove.
  Run(Build(false, Remove()));
  const MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);

  const RunResult run = Run(Build(false, Install()));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << "the next runs removed what was left";
}

// A removal killed after its last change, while the copies it kept for a rollback are deleted,
// is done: the next installer call deletes the rest of the copies and puts nothing back.
TEST_F(InstallerPackageScenario, RunKilledWhileItsCopiesAreDeletedStaysDone) {
  Warm();
  const MachineSnapshot before = Snapshot();
  ASSERT_EQ(Run(Build(false, Install())).exitCode, 0);
  const fs::path script = Drive("Config.Msi/InProgress.rbs");
  const fs::path copies = Drive("Config.Msi/InProgress.rbs.files");
  ASSERT_TRUE(testing::KillSetupWhen(Build(false, Remove()),
                                     "C:\\Config.Msi\\InProgress.rbs.files=slow:60000",
                                     [&] { return !fs::exists(script) && fs::exists(copies); }))
      << "the removal never reached the deletion of its copies";
  ASSERT_FALSE(fs::is_empty(copies)) << "no copy was kept";

  // The next run's installer call finds the copies without their script.
  const RunResult run = Run(Build(false, Remove()));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// The rollback script a newer engine's killed run left is that engine's to replay: the run says so,
// changes nothing, and leaves the script as it was.
TEST_F(InstallerPackageScenario, ANewerEnginesPendingRollbackIsLeftToIt) {
  Warm();
  const fs::path script = Drive("Config.Msi/InProgress.rbs");
  fs::create_directories(script.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(script.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "CREATE TABLE entries (seq INTEGER PRIMARY KEY, kind TEXT, path TEXT);"
                         "INSERT INTO entries (kind, path) VALUES ('shelf', 'C:\\x');"
                         "PRAGMA user_version=2",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string bytes = ReadFile(script);
  const MachineSnapshot before = Snapshot();
  const RunResult run = Run(Build(false, Install()));
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  EXPECT_NE(run.output.find("written by a newer setup engine; run the product's newer setup"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(ReadFile(script), bytes);
  const MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

TEST_F(InstallerPackageScenario, BothRoadsInstallTheSameScriptAlike) {
  // The native road in this test's prefix, the package road in a second one.
  testing::TempDir packagePrefix;
  const std::map<std::string, std::string> packageRoad = {
      {"QOV_PREFIX", packagePrefix.Path().string()}};
  Run(Build(false, {Set("X", "1")}), packageRoad);
  Warm();
  RunResult run = Run(Build(true, Install()));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n");
  // The comparison below is only worth something when the native road did its part.
  platform::ServiceConfig service;
  EXPECT_EQ(platform::QueryServiceConfig("DemoSvc", service), platform::kErrorSuccess);
  EXPECT_TRUE(fs::exists(Drive("Program Files/Demo/app.txt")));
  run = Run(Build(false, Install()), packageRoad);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(packagePrefix.Path() / "drive_c" / "result.txt"), "COMPLETE\r\n");

  // Each engine's own bookkeeping, which the other road does not have:
  // - the installer service caches the package in C:\Windows\Installer and registers the
  //   product under its Installer keys (Products, UserData components, the Uninstall entry
  //   named by the product code);
  // - the engine cache (the setup's copy, which differs in the road it was built for, the
  //   package properties of the run, and the native engine's undo and data logs);
  // - the folders in the record of what the product shares with other products, which each road
  //   notes as it makes them (the installer makes a package's folders before its files).
  const std::vector<std::string> files = {
      "users",        "Users",      "ProgramData/{1B2C3D4E-0000-4000-8000-000000000002}",
      "Windows/Temp", "result.txt", "Windows/Installer"};
  const std::vector<std::string> keys = {
      "HKLM\\Software\\Classes\\Installer",
      "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer",
      "HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{"};
  auto strip = [&](MachineSnapshot snapshot) {
    std::erase_if(snapshot.Registry, [&](const auto& entry) {
      for (const std::string& key : keys) {
        if (entry.first.starts_with(key)) return true;
      }
      return entry.first.find("\\Shared Uses\\") != std::string::npos &&
             entry.first.find("\\:FOLDER|") != std::string::npos;
    });
    return snapshot;
  };
  const MachineSnapshot native = strip(testing::TakeMachineSnapshot(prefix_.Root(), files));
  const MachineSnapshot package = strip(testing::TakeMachineSnapshot(packagePrefix.Path(), files));
  EXPECT_EQ(native, package) << testing::DescribeDifference(native, package);
}

}  // namespace
}  // namespace qov::actions
