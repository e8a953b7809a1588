// Native setups built with the setup builder and run silent: an install and its uninstall, failures
// injected mid-phase, and a run killed with SIGKILL followed by a new run. After every failure
// the machine (files with content and mode, the registry, INI files and environment) is what it
// was before the install.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/shelllink/pinning.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::WriteFile;

constexpr const char* kProduct = "{1B2C3D4E-0000-4000-8000-000000000001}";
constexpr const char* kRevision = "{1B2C3D4E-0000-4000-8000-000000000002}";
constexpr const char* kGroup = "0000A001";

std::string Statement(const std::string& command, const std::vector<std::string>& params,
                      const std::string& extra = "") {
  std::string text = "command = " + command;
  if (!extra.empty()) text += "\n" + extra;
  for (const std::string& param : params) text += "\nparam = " + param;
  return text;
}

std::string Set(const std::string& name, const std::string& value) {
  return Statement("Set Variable", {name, value});
}

class NativeScenario : public testing::SetupScenario {
 protected:
  // The product's statements, after the settings that make it native and silent-proof.
  std::string Script(const std::vector<std::string>& statements) {
    std::vector<std::string> all = {Set("NATIVE_ENGINE", "TRUE"),
                                    Set("TARGETDIR", "C:\\Program Files\\Demo")};
    all.insert(all.end(), statements.begin(), statements.end());
    return testing::ScriptWith(all) + "\n[filetable]\ngroup = " + kGroup + "\nfile = OFFLINE\\" +
           kGroup + "\\00000001\\app.txt\nfile = OFFLINE\\" + kGroup +
           "\\00000002\\big.bin | data\n";
  }

  // The install: a value, a folder, the file group, an INI entry and an environment variable.
  std::vector<std::string> InstallStatements(const std::string& vital = "FALSE") {
    return {
        Statement("Write Registry",
                  {"0", "1", "Software\\Demo", "Version", "1.0", "TRUE", "FALSE"}),
        Statement("Create Folder", {"$TARGETDIR$\\logs"}),
        Statement("Install Files",
                  {"app.txt", "FALSE|", "$TARGETDIR$", "FALSE", "FALSE", "FALSE", vital, "FALSE",
                   "FALSE", "FALSE", "FALSE", "FALSE"},
                  "group = " + std::string(kGroup)),
        Statement("Edit INI File", {"C:\\Windows", "demo.ini", "0", "Demo", "Path", "$TARGETDIR$"}),
        Statement("Set Environment", {"DEMO_HOME", "$TARGETDIR$", "0", "2", "TRUE", "TRUE"}),
        Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
        Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"}),
    };
  }

  fs::path Build(const std::vector<std::string>& statements) {
    const fs::path setup = BuildNext(Script(statements));
    const fs::path data = setup.parent_path() / "data" / "OFFLINE" / kGroup;
    WriteFile(data / "00000001" / "app.txt", "the application");
    WriteFile(data / "00000002" / "big.bin", std::string(200000, 'b'));
    return setup;
  }

  RunResult Run(const fs::path& setup, const std::map<std::string, std::string>& env = {}) {
    return RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()},
                      env);
  }

  // The machine without the engine's own working files: its per-user folder, TEMP and caches.
  testing::MachineSnapshot Snapshot() const {
    return testing::TakeMachineSnapshot(
        prefix_.Root(), {"users", "Users", "ProgramData", "windows/Temp", "Windows/Temp"});
  }

  // Runs a setup that changes nothing, so that what every start leaves is there before a
  // snapshot is taken.
  void Warm() { Run(Build({Set("X", "1")})); }

  std::string Result() { return ReadFile(Drive("result.txt")); }
};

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

  fs::remove(Drive("result.txt"));
  run = Run(Build({Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
                   Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"})}));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n");
  fs::remove(Drive("result.txt"));
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// A shortcut pinned to the taskbar and files copied from the machine come with the install (an
// advertised shortcut has no native form); the shortcut and the copies go with the uninstall.
TEST_F(NativeScenario, PinnedShortcutAndLocalCopies_ComeAndGoWithTheProduct) {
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
  run = Run(Build({Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
                   Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"})}));
  EXPECT_EQ(Result(), "COMPLETE\r\n") << run.output;
  fs::remove(Drive("result.txt"));
  EXPECT_FALSE(fs::exists(Drive("Users/Public/Desktop/Demo App.lnk")));
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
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
  };
  const Case cases[] = {
      {"disk full in the middle of the file group",
       "C:\\Program Files\\Demo\\data\\big.bin=disk_full:1000", "ABORT", "FALSE"},
      {"access denied on a registry key", "HKCU\\Software\\Demo=access_denied", "ABORT", "FALSE"},
      {"a vital file in use elsewhere and then refused",
       "C:\\Program Files\\Demo\\app.txt=in_use;C:\\Program "
       "Files\\Demo\\data\\big.bin=access_denied",
       "IGNORE", "TRUE"},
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
    const RunResult run = Run(Build(statements), {{"QOV_FAULTS", c.faults}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(TraceHas("<NATIVE ROLLBACK>"));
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

// The uninstall cuts each undone entry from the product's log as it goes: killed half way, it
// leaves a log whose next run undoes the rest, and nothing twice.
TEST_F(NativeScenario, UninstallKilledHalfWay_TheNextUninstallFinishesIt) {
  Warm();
  const testing::MachineSnapshot before = Snapshot();
  RunResult run = Run(Build(InstallStatements()));
  ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
  fs::remove(Drive("result.txt"));
  const fs::path uninstall =
      Build({Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
             Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"})});
  // The entries are undone from the last: the environment variable, the INI entry and big.bin go
  // before app.txt, whose removal hangs.
  const fs::path big = Drive("Program Files/Demo/data/big.bin");
  ASSERT_TRUE(testing::KillSetupWhen(uninstall, "C:\\Program Files\\Demo\\app.txt=slow:60000", [&] {
    return !fs::exists(big);
  })) << "the uninstall never removed big.bin";
  EXPECT_TRUE(fs::exists(Drive("Program Files/Demo/app.txt")));
  EXPECT_EQ(ReadFile(Drive("Windows/demo.ini")).find("Path="), std::string::npos);
  // A file of the user's where big.bin was: undoing big.bin's entry again would take it.
  WriteFile(big, "the user's");

  run = Run(uninstall);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE\r\n");
  EXPECT_EQ(ReadFile(big), "the user's");
  fs::remove(Drive("result.txt"));
  // The folders that hold it stay, as a user's file keeps them; nothing else is left in them.
  fs::remove(big);
  EXPECT_TRUE(fs::remove(big.parent_path()));
  EXPECT_TRUE(fs::remove(Drive("Program Files/Demo")));
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

}  // namespace
}  // namespace qov::actions
