// Setups on the installer-package road (NATIVE_ENGINE not "TRUE") built with the setup builder
// and its package, run silent: "Apply Changes" installs the statements' rows through the
// installer service, a later run removes them, and a failing install gives "ERROR".

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/setup_scenario.h"
#include "tools/qovbuild/package_writer.h"
#include "tools/qovbuild/readable_script.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunProgram;

std::string Statement(const std::string& command, const std::vector<std::string>& params,
                      const std::string& group = "") {
  std::string text = "command = " + command;
  if (!group.empty()) text += "\ngroup = " + group;
  for (const std::string& param : params) text += "\nparam = " + param;
  return text;
}

class InstallerRoadScenario : public testing::SetupScenario {
 protected:
  // The product's rows switched on by the run, then "Apply Changes" with the flags given.
  fs::path Build(const std::string& install, const std::string& uninstall) {
    const std::string script = testing::ScriptWith({
        Statement("Set Variable", {"TARGETDIR", "C:\\Program Files\\Demo"}),
        Statement("Create Folder", {"$TARGETDIR$\\logs"}, "0000A002"),
        Statement("Write Registry",
                  {"0", "1", "Software\\Demo", "Home", "$TARGETDIR$", "TRUE", "FALSE"}, "0000A003"),
        Statement("Apply Changes", {"", "RESULT", install, uninstall}),
        Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"}),
    });
    const fs::path setup = BuildNext(script);
    tools::TPackageOptions options;
    options.Package = setup.parent_path() / "setup.msi";
    options.Cabinet = setup.parent_path() / "data" / "setup.zip";
    options.DataFolder = setup.parent_path() / "data";
    tools::WriteInstallerPackage(tools::CompileReadableScript(script, "/src/demo.qovs"), options);
    return setup;
  }

  testing::RunResult Run(const fs::path& setup,
                         const std::map<std::string, std::string>& env = {}) {
    fs::remove(Drive("result.txt"));
    return RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()},
                      env);
  }

  std::optional<std::string> Home() {
    return platform::MachineRegistry().QueryText(platform::RegRoot::CurrentUser, "Software\\Demo",
                                                 "Home", platform::kKeyWow64_32Key);
  }
};

TEST_F(InstallerRoadScenario, ApplyChangesInstallsThroughTheInstallerAndALaterRunRemoves) {
  testing::RunResult run = Run(Build("TRUE", "FALSE"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(Drive("result.txt")), "COMPLETE\r\n");
  EXPECT_TRUE(fs::is_directory(Drive("Program Files/Demo/logs")));
  EXPECT_EQ(Home(), "C:\\Program Files\\Demo");

  run = Run(Build("FALSE", "TRUE"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(Drive("result.txt")), "COMPLETE\r\n");
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/logs")));
  EXPECT_FALSE(Home().has_value());
}

TEST_F(InstallerRoadScenario, AFailingInstallGivesErrorAndLeavesNothing) {
  const testing::RunResult run =
      Run(Build("TRUE", "FALSE"), {{"QOV_FAULTS", "HKCU\\Software\\Demo=access_denied"}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(Drive("result.txt")), "ERROR\r\n");
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/logs")));
  EXPECT_TRUE(TraceHas("Error 1406.")) << ReadFile(Log());
}

TEST_F(InstallerRoadScenario, RemoveAssembliesOfAPackageWithoutAssembliesGoesOn) {
  const testing::RunResult run =
      BuildAndRun({Statement("Remove Assemblies", {}),
                   Statement("Write to Text File", {"C:\\result.txt", "done", "FALSE"})});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(Drive("result.txt")), "done\r\n");
}

}  // namespace
}  // namespace qov::actions
