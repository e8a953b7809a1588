#pragma once
// The fixture of the native scenario tests: a small native product (a value, a folder, a file
// group, an INI entry, an environment variable) built with the setup builder, its other
// revision and a second product, run silent in a fresh prefix, with whole-machine snapshots.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/path_mapper.h"
#include "platform/files/temp_folder.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions::scenario {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::WriteFile;

inline constexpr const char* kProduct = "{1B2C3D4E-0000-4000-8000-000000000001}";
inline constexpr const char* kRevision = "{1B2C3D4E-0000-4000-8000-000000000002}";
inline constexpr const char* kGroup = "0000A001";
inline constexpr const char* kOtherProduct = "{1B2C3D4E-0000-4000-8000-000000000011}";
inline constexpr const char* kOtherRevision = "{1B2C3D4E-0000-4000-8000-000000000012}";
inline constexpr const char* kSingleInstance = "\n[constants]\nSINGLEINSTANCE = TRUE\n";

inline std::string Statement(const std::string& command, const std::vector<std::string>& params,
                             const std::string& extra = "") {
  std::string text = "command = " + command;
  if (!extra.empty()) text += "\n" + extra;
  for (const std::string& param : params) text += "\nparam = " + param;
  return text;
}

inline std::string Set(const std::string& name, const std::string& value) {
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

  // `extra`: text after the script (constants, say); `setupOf`: a second product's setup, or a
  // new revision of this one; `files`: its resources and the program it is built on.
  enum class TSetup { Product, OtherProduct, NewRevision };
  fs::path Build(const std::vector<std::string>& statements, const std::string& extra = "",
                 TSetup setupOf = TSetup::Product, const testing::SetupFiles& files = {}) {
    std::string script = Script(statements) + extra;
    std::vector<std::pair<std::string, std::string>> replace;
    if (setupOf == TSetup::OtherProduct) {
      replace = {{kProduct, kOtherProduct},
                 {kRevision, kOtherRevision},
                 {"name = Startup Test", "name = Other Test"}};
    }
    if (setupOf == TSetup::NewRevision) replace = {{kRevision, kOtherRevision}};
    for (const auto& [from, to] : replace) testing::ReplaceFirst(script, from, to);
    const fs::path setup = BuildNext(script, files);
    const fs::path data = setup.parent_path() / "data" / "OFFLINE" / kGroup;
    WriteFile(data / "00000001" / "app.txt", "the application");
    WriteFile(data / "00000002" / "big.bin", std::string(200000, 'b'));
    return setup;
  }

  RunResult Run(const fs::path& setup, const std::map<std::string, std::string>& env = {},
                const std::vector<std::string>& args = {}) {
    std::vector<std::string> command = {"60", setup.string(), "/s", "/l=" + Log().string()};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/timeout", command, env);
  }

  // A setup that removes the product; the result word goes to C:\result.txt.
  fs::path UninstallSetup(TSetup setupOf = TSetup::Product) {
    return Build({Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
                  Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"})},
                 "", setupOf);
  }

  // The product's removal, started as its Uninstall entry starts it.
  RunResult Uninstall(TSetup setupOf = TSetup::Product) {
    return Run(UninstallSetup(setupOf), {}, {"REMOVE=TRUE", "MODIFY=FALSE"});
  }

  // The product removed; the machine is then as it was before the install.
  void ExpectUninstallRestores(const testing::MachineSnapshot& before,
                               TSetup setupOf = TSetup::Product) {
    const RunResult run = Uninstall(setupOf);
    EXPECT_EQ(Result(), "COMPLETE\r\n") << run.output;
    fs::remove(Drive("result.txt"));
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }

  // After a run that changes nothing, the machine is `expected`.
  void ExpectMachine(const testing::MachineSnapshot& expected) {
    Warm();
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(expected, after) << testing::DescribeDifference(expected, after);
  }

  // The install, replacing whatever stands at the targets.
  std::vector<std::string> OverwritingInstallStatements() {
    std::vector<std::string> statements = {Set("NATIVE_OVERWRITE", "ALWAYS"),
                                           Set("NATIVE_OVERWRITE_OLDER", "TRUE")};
    for (const std::string& s : InstallStatements()) statements.push_back(s);
    return statements;
  }

  // The whole machine, ProgramData (the engine cache) and the user profile included, but for
  // the temporary folders, where every run leaves its working files.
  testing::MachineSnapshot Snapshot() const {
    const fs::path driveC = prefix_.Root() / "drive_c";
    return testing::TakeMachineSnapshot(
        prefix_.Root(), {"windows/Temp", "Windows/Temp",
                         fs::relative(platform::UserTempFolderHost(), driveC).generic_string()});
  }

  // Runs a setup that changes nothing, so that what every start leaves is there before a
  // snapshot is taken; a new run of the product also recovers what a killed one left.
  void Warm(const std::string& constants = "") { Run(Build({Set("X", "1")}, constants)); }

  std::string Result() { return ReadFile(Drive("result.txt")); }
};

}  // namespace qov::actions::scenario
