// The native product's removal as one whole: a removal that fails at any item, or whose record is
// missing or unreadable, leaves the product exactly as it was and listed, and a later removal
// takes it all. Checked against whole-machine snapshots.

#include <gtest/gtest.h>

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

  // Installed, then a removal that must fail and leave the machine as installed, then a removal
  // that takes it all.
  void ExpectAFailedRemovalPutsBack(const std::map<std::string, std::string>& env,
                                    const std::string& message) {
    Warm();
    const testing::MachineSnapshot before = Snapshot();
    RunResult run = Run(Build(InstallStatements()));
    ASSERT_EQ(Result(), "COMPLETE\r\n") << run.output;
    fs::remove(Drive("result.txt"));
    const testing::MachineSnapshot installed = Snapshot();

    run = AbortingUninstall(env);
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

}  // namespace
}  // namespace qov::actions
