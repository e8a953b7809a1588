// A native setup that installs a service from its file group and starts it, run silent as its
// own process: the service is there with what the script gave it, its account's password is
// nowhere in the prefix or the trace log, and the uninstall leaves the machine as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunResult;
using testing::WriteFile;

constexpr const char* kGroup = "0000B001";
constexpr const char* kPassword = "s3rvice-Pa55";

std::string Statement(const std::string& command, const std::vector<std::string>& params,
                      const std::string& extra = "") {
  std::string text = "command = " + command;
  if (!extra.empty()) text += "\n" + extra;
  for (const std::string& param : params) text += "\nparam = " + param;
  return text;
}

class ServiceScenario : public testing::SetupScenario {
 protected:
  fs::path Build(const std::vector<std::string>& statements) {
    std::vector<std::string> all = {Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
                                    Statement("Set Variable", {"TARGETDIR", "C:\\Demo"})};
    all.insert(all.end(), statements.begin(), statements.end());
    const fs::path setup = BuildNext(testing::ScriptWith(all) + "\n[filetable]\ngroup = " + kGroup +
                                     "\nfile = OFFLINE\\" + kGroup + "\\00000001\\demosvc.exe\n");
    WriteFile(setup.parent_path() / "data" / "OFFLINE" / kGroup / "00000001" / "demosvc.exe",
              "the service");
    return setup;
  }
  RunResult Run(const fs::path& setup, const std::vector<std::string>& assignments = {}) {
    std::vector<std::string> args = {"60", setup.string(), "/s", "/l=" + Log().string()};
    args.insert(args.end(), assignments.begin(), assignments.end());
    return testing::RunProgram("/usr/bin/timeout", args, {});
  }
  testing::MachineSnapshot Snapshot() const {
    return testing::TakeWholeMachineSnapshot(prefix_.Root());
  }
  // The machine before an install: what every start leaves, and the services' keys a machine
  // has before any install.
  testing::MachineSnapshot Prepared() {
    Run(Build({Statement("Set Variable", {"X", "1"})}));
    for (const char* key : {"System\\CurrentControlSet\\Services", "Software\\Qov\\Services"}) {
      platform::MachineRegistry().CreateKey(platform::RegRoot::LocalMachine, key,
                                            platform::kKeyWow64_64Key);
    }
    return Snapshot();
  }
  std::string Service(const std::string& value) const {
    return platform::MachineRegistry()
        .QueryText(platform::RegRoot::LocalMachine, "System\\CurrentControlSet\\Services\\DemoSvc",
                   value, platform::kKeyWow64_64Key)
        .value_or("(none)");
  }
};

TEST_F(ServiceScenario, InstallStartThenUninstall) {
  const testing::MachineSnapshot before = Prepared();

  RunResult run = Run(Build({
      Statement("Install Service",
                {"demosvc.exe", "$TARGETDIR$", "FALSE|", "DemoSvc", "Demo Service", "Runs the demo",
                 "0", "FALSE", "", "Tcpip~Afd", "1", "1", ".\\demo", kPassword, "-run"},
                "group = " + std::string(kGroup)),
      Statement("Control Service", {"DemoSvc", "", "0", "TRUE"}),
      Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
  }));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(Drive("Demo/demosvc.exe")), "the service");
  EXPECT_EQ(Service("ImagePath"), "\"C:\\Demo\\demosvc.exe\" -run");
  EXPECT_EQ(Service("DisplayName"), "Demo Service");
  platform::RegValue depends;
  ASSERT_EQ(platform::MachineRegistry().QueryValue(
                platform::RegRoot::LocalMachine, "System\\CurrentControlSet\\Services\\DemoSvc",
                "DependOnService", depends, platform::kKeyWow64_64Key),
            platform::kErrorSuccess);
  EXPECT_EQ(depends.AsMultiString(), (std::vector<std::string>{"Tcpip", "Afd"}));
  platform::RegValue state;
  ASSERT_EQ(platform::MachineRegistry().QueryValue(platform::RegRoot::LocalMachine,
                                                   "Software\\Qov\\Services\\DemoSvc", "State",
                                                   state, platform::kKeyWow64_64Key),
            platform::kErrorSuccess);
  EXPECT_EQ(state.AsDword(), 4u) << "running";
  // The setup kept for maintenance holds the script, and with it the literal the author wrote.
  const fs::path kept = Drive("ProgramData");
  for (const auto& entry : fs::recursive_directory_iterator(prefix_.Root())) {
    if (!entry.is_regular_file() || entry.path().string().starts_with(kept.string())) continue;
    EXPECT_EQ(ReadFile(entry.path()).find(kPassword), std::string::npos) << entry.path();
  }
  EXPECT_EQ(ReadFile(Log()).find(kPassword), std::string::npos);

  // Removed as its Uninstall entry removes it.
  run = Run(Build({Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"})}),
            {"REMOVE=TRUE", "MODIFY=FALSE"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// A removal that fails, after it deleted the service (on a value the install wrote before it) or
// at the service itself (its key cannot be read), puts the service back as it was, its state and
// file too; the next removal takes it all.
TEST_F(ServiceScenario, ARemovalFailingAfterOrAtTheService_PutsTheServiceBack) {
  const struct {
    const char* why;
    const char* faults;
  } cases[] = {
      {"a value after the service", "HKCU\\Software\\SvcDemo=access_denied"},
      {"the service's key", "HKLM\\System\\CurrentControlSet\\Services\\DemoSvc=access_denied"},
      {"the service's key in use", "HKLM\\System\\CurrentControlSet\\Services\\DemoSvc=in_use"},
  };
  const testing::MachineSnapshot before = Prepared();
  const fs::path install = Build({
      Statement("Write Registry", {"0", "1", "Software\\SvcDemo", "V", "1", "TRUE", "FALSE"}),
      Statement("Install Service",
                {"demosvc.exe", "$TARGETDIR$", "FALSE|", "DemoSvc", "Demo Service", "Runs the demo",
                 "0", "FALSE", "", "", "1", "1", "", "", "-run"},
                "group = " + std::string(kGroup)),
      Statement("Control Service", {"DemoSvc", "", "0", "TRUE"}),
      Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
  });
  const fs::path removal = Build({Statement("Set Variable", {"NATIVE_ERROR", "ABORT"}),
                                  Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"})});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RunResult run = Run(install);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const testing::MachineSnapshot installed = Snapshot();

    run = testing::RunProgram(
        "/usr/bin/timeout",
        {"60", removal.string(), "/s", "/l=" + Log().string(), "REMOVE=TRUE", "MODIFY=FALSE"},
        {{"QOV_FAULTS", c.faults}});
    EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
    EXPECT_EQ(Service("ImagePath"), "\"C:\\Demo\\demosvc.exe\" -run");
    testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(installed, after) << testing::DescribeDifference(installed, after);

    run = Run(removal, {"REMOVE=TRUE", "MODIFY=FALSE"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

// A repair that meets the product's own service, running, and then fails on a later item is taken
// back whole: the service stays with its settings and state; the removal then takes it.
TEST_F(ServiceScenario, ARepairFailingAfterTheService_LeavesTheServiceAsItWas) {
  const testing::MachineSnapshot before = Prepared();
  const fs::path setup = Build({
      Statement("Set Variable", {"NATIVE_ERROR", "ABORT"}),
      Statement("Install Service",
                {"demosvc.exe", "$TARGETDIR$", "FALSE|", "DemoSvc", "Demo Service", "Runs the demo",
                 "0", "FALSE", "", "", "1", "1", "", "", "-run"},
                "group = " + std::string(kGroup)),
      Statement("Write Registry", {"0", "1", "Software\\SvcDemo", "V", "1", "TRUE", "FALSE"}),
      Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
  });
  RunResult run = Run(setup);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_EQ(platform::MachineRegistry().SetValue(
                platform::RegRoot::LocalMachine, "Software\\Qov\\Services\\DemoSvc", "State",
                platform::RegValue::Dword(4), platform::kKeyWow64_64Key),
            platform::kErrorSuccess);
  const testing::MachineSnapshot installed = Snapshot();

  run =
      testing::RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()},
                          {{"QOV_FAULTS", "HKCU\\Software\\SvcDemo=access_denied"}});
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  EXPECT_EQ(Service("ImagePath"), "\"C:\\Demo\\demosvc.exe\" -run");
  testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(installed, after) << testing::DescribeDifference(installed, after);

  run = Run(Build({Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"})}),
            {"REMOVE=TRUE", "MODIFY=FALSE"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// A second setup stops and deletes the service the first installed and started ("Control
// Service" operation 2): the service is gone, and so is its state.
TEST_F(ServiceScenario, ControlServiceTwoStopsAndDeletes) {
  RunResult run = Run(Build({
      Statement("Install Service",
                {"demosvc.exe", "$TARGETDIR$", "FALSE|", "DemoSvc", "Demo Service", "Runs the demo",
                 "0", "FALSE", "", "", "1", "1", "", "", ""},
                "group = " + std::string(kGroup)),
      Statement("Control Service", {"DemoSvc", "", "0", "TRUE"}),
      Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
  }));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  ASSERT_EQ(Service("ImagePath"), "\"C:\\Demo\\demosvc.exe\"");

  run = Run(Build({Statement("Control Service", {"DemoSvc", "", "2", "TRUE"})}));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Service("ImagePath"), "(none)");
  EXPECT_EQ(platform::MachineRegistry().OpenKey(platform::RegRoot::LocalMachine,
                                                "Software\\Qov\\Services\\DemoSvc",
                                                platform::kKeyWow64_64Key),
            platform::kErrorFileNotFound);
}

}  // namespace
}  // namespace qov::actions
