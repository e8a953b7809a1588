// The sample setup of the component set, staged by samples/components/stage.sh as demo.sh stages
// it, run silent on each road into a fresh prefix: it installs and registers the libraries, a host
// validates a project from the installed CSV files, and the removal leaves the machine as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/script/compiled_script.h"
#include "platform/image/appended_data.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"

namespace qov::samples {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;

// The setup's own engine keeps the Uninstall entry under the product's name (in the setup's 32-bit
// view); the installer under the product code, in the 64-bit view of the product.
constexpr const char* kNativeEntry =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmere";
constexpr const char* kPackageEntry =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "{5A1D0C7E-2B4F-4E8A-9C3D-000000000001}";
constexpr const char* kFolder = "Program Files (x86)/Quillmere/";

enum class Road { Package, Native };

std::string RoadName(const ::testing::TestParamInfo<Road>& info) {
  return info.param == Road::Native ? "Native" : "Package";
}

class ComponentSetup : public testing::SetupScenario, public ::testing::WithParamInterface<Road> {
 protected:
  // The staged setup; stage.sh draws the settings file's key, so each test stages its own.
  fs::path Stage() {
    const fs::path out = dir_.Path() / "staged";
    std::vector<std::string> args = {
        (fs::path(QOV_SOURCE_DIR) / "samples" / "components" / "stage.sh").string()};
    if (GetParam() == Road::Native) args.push_back("--native");
    args.insert(args.end(), {QOV_BUILD_DIR, out.string()});
    const RunResult staged = RunProgram("/bin/bash", args);
    EXPECT_EQ(staged.exitCode, 0) << staged.output;
    return out / "dist" / "setup";
  }

  RunResult Run(const fs::path& program, const std::vector<std::string>& args = {},
                const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> all = {"120", program.string(), "/s", "/l=" + Log().string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/timeout", all, env);
  }

  testing::MachineSnapshot Snapshot() const {
    return testing::TakeWholeMachineSnapshot(prefix_.Root());
  }

  std::optional<std::string> Machine(const std::string& key, const std::string& name,
                                     std::uint32_t view = platform::kKeyWow64_64Key) {
    return platform::MachineRegistry().QueryText(platform::RegRoot::LocalMachine, key, name, view);
  }

  std::optional<std::string> UninstallEntry(const std::string& name) {
    return GetParam() == Road::Native ? Machine(kNativeEntry, name, platform::kKeyWow64_32Key)
                                      : Machine(kPackageEntry, name);
  }

  // The Uninstall entry's command: the program (in the prefix) and its arguments.
  std::pair<fs::path, std::vector<std::string>> UninstallCommand() {
    const std::string command = UninstallEntry("UninstallString").value_or("");
    const std::size_t close = command.find('"', 1);
    EXPECT_TRUE(command.starts_with("\"C:\\") && close != std::string::npos) << command;
    if (close == std::string::npos) return {};
    std::string program = command.substr(4, close - 4);
    std::replace(program.begin(), program.end(), '\\', '/');
    std::vector<std::string> args;
    std::istringstream rest(command.substr(close + 1));
    for (std::string arg; rest >> arg;) args.push_back(arg);
    return {Drive(program), args};
  }
};

constexpr const char* kValidation = R"(o = new Quillmere.Integracao
e = o.IsValido("11010002001011", "101010101", "")
c = e.Codigo
print c
p = e.Produto
x = p.Descricao
print x
v = e.IsValido
print v
)";

TEST_P(ComponentSetup, InstallsAHostUsesItAndTheRemovalLeavesTheMachineAsBefore) {
  const fs::path setup = Stage();
  ASSERT_TRUE(fs::exists(setup));
  // What every start of a setup leaves is there before the snapshot is taken.
  Run(BuildNext(testing::ScriptWith({testing::Statement("Set Variable", {"X", "1"})})));
  const testing::MachineSnapshot before = Snapshot();

  RunResult run = Run(setup, {"LICENSE=TRUE"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* file : {"libQuillmere.so", "libVTDAO.so", "libConfiguration.so", "S736UU.ini",
                           "readme.txt", "dados/Empreendimento.csv", "dados/Schema.ini"}) {
    EXPECT_TRUE(fs::is_regular_file(Drive(std::string(kFolder) + file))) << file;
  }
  EXPECT_EQ(ReadFile(Drive(std::string(kFolder) + "App.config")),
            "C:\\Program Files (x86)\\Quillmere\\dados\\Empreendimento.csv\r\n"
            "C:\\Program Files (x86)\\Quillmere\\dados\r\n");
  EXPECT_TRUE(fs::is_regular_file(
      Drive("ProgramData/Microsoft/Windows/Start Menu/Programs/Quillmere/Quillmere readme.lnk")));
  EXPECT_EQ(UninstallEntry("DisplayName"), "Quillmere");
  // The settings file's key is where the component reads it, and in no log.
  const std::optional<std::string> passphrase = Machine("Software\\Quillmere", "Passphrase");
  ASSERT_TRUE(passphrase.has_value());
  ASSERT_GE(passphrase->size(), 20u);
  for (const std::string& line : testing::ReadTraceLog(Log())) {
    EXPECT_EQ(line.find(*passphrase), std::string::npos) << line;
  }

  // A host creates the form's object from the registered library and validates a project from
  // the installed tables.
  testing::WriteFile(dir_.Path() / "host.txt", kValidation);
  const RunResult host = RunProgram(QOV_QOVHOST, {(dir_.Path() / "host.txt").string()});
  EXPECT_EQ(host.exitCode, 0) << host.output;
  EXPECT_NE(host.output.find("11010002001011\nMilho, gr\xC3\xA3o\nTrue\n"), std::string::npos)
      << host.output;

  // The package road's maintenance run removes the set; on the native road the Uninstall entry's
  // command does.
  if (GetParam() == Road::Native) {
    const auto [program, args] = UninstallCommand();
    run = Run(program, args);
  } else {
    run = Run(setup);
  }
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

TEST_P(ComponentSetup, AFailingInstallIsTakenBackWhole) {
  const fs::path setup = Stage();
  ASSERT_TRUE(fs::exists(setup));
  Run(BuildNext(testing::ScriptWith({testing::Statement("Set Variable", {"X", "1"})})));
  const testing::MachineSnapshot before = Snapshot();

  // The last change of the installation fails, after every file is in place.
  const RunResult run =
      Run(setup, {"LICENSE=TRUE"}, {{"QOV_FAULTS", "HKLM\\Software\\Quillmere=access_denied"}});
  if (GetParam() == Road::Native) {
    // The engine rolls back and the run ends as a cancelled one does.
    EXPECT_TRUE(TraceHas("<NATIVE ROLLBACK>"));
  } else {
    EXPECT_EQ(run.exitCode, 1) << run.output;
  }
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// A removal that cannot delete an installed file does not finish: it ends with 1603 and leaves the
// set installed with its libraries registered, and the next removal takes it all away.
TEST_P(ComponentSetup, ARemovalThatDidNotFinishEndsWith1603AndLeavesTheSetUsable) {
  const fs::path setup = Stage();
  ASSERT_TRUE(fs::exists(setup));
  Run(BuildNext(testing::ScriptWith({testing::Statement("Set Variable", {"X", "1"})})));
  const testing::MachineSnapshot before = Snapshot();
  ASSERT_EQ(Run(setup, {"LICENSE=TRUE"}).exitCode, 0);

  const auto remove = [&](const std::map<std::string, std::string>& env) {
    if (GetParam() == Road::Native) {
      const auto [program, args] = UninstallCommand();
      return Run(program, args, env);
    }
    return Run(setup, {}, env);
  };
  RunResult run =
      remove({{"QOV_FAULTS", "C:\\Program Files (x86)\\Quillmere\\readme.txt=access_denied"}});
  EXPECT_EQ(run.exitCode, 1603 & 0xFF) << run.output;
  EXPECT_NE(run.output.find("exit code 1603: the removal did not finish"), std::string::npos)
      << run.output;
  EXPECT_EQ(UninstallEntry("DisplayName"), "Quillmere");
  // Each road took its removal back: the set is whole and works.
  testing::WriteFile(dir_.Path() / "host.txt", kValidation);
  const RunResult host = RunProgram(QOV_QOVHOST, {(dir_.Path() / "host.txt").string()});
  EXPECT_NE(host.output.find("11010002001011\nMilho, gr\xC3\xA3o\nTrue\n"), std::string::npos)
      << host.output;

  run = remove({});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// The own engine registers the libraries and writes App.config in its journal: a run killed on
// the way lists nothing, and the next run takes back what it did.
TEST_P(ComponentSetup, AnInstallKilledOnTheWayLeavesTheSetWhollyAbsentAfterTheNextRun) {
  if (GetParam() == Road::Package) GTEST_SKIP() << "the installer's own journal keeps its road";
  const fs::path setup = Stage();
  ASSERT_TRUE(fs::exists(setup));
  Run(BuildNext(testing::ScriptWith({testing::Statement("Set Variable", {"X", "1"})})));
  const testing::MachineSnapshot before = Snapshot();
  const auto registered = [](const char* progId) {
    return [progId] {
      return platform::MachineRegistry()
          .QueryText(platform::RegRoot::ClassesRoot, std::string(progId) + "\\CLSID", "")
          .has_value();
    };
  };
  const std::string folder = "C:\\Program Files (x86)\\Quillmere\\";
  struct Case {
    const char* why;
    std::string faults;
    std::function<bool()> reached;  // true once the stall has begun
  };
  const Case cases[] = {
      {"a library is copied after another was registered", folder + "libQuillmere.so=slow:60000",
       registered("VTDAO.connectionFactory")},
      {"App.config is written after every library was registered", folder + "App.config=slow:60000",
       registered("Quillmere.Integracao")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(testing::KillSetupWhen(setup, c.faults, c.reached, {"LICENSE=TRUE"}))
        << "the install never reached its point";
    EXPECT_NE(before, Snapshot());
    EXPECT_EQ(UninstallEntry("DisplayName"), std::nullopt);
    // Without the licence accepted the run installs nothing of its own.
    const RunResult run = Run(setup);
    EXPECT_EQ(run.exitCode, 1602 & 0xFF) << run.output;
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

// The set installed on the own road by an earlier build: its undo log records no registration of
// the libraries (its script registered them itself). A removal that fails leaves them registered,
// and the removal takes every registration with the rest.
TEST_P(ComponentSetup, TheRemovalOfAnEarlierBuildsInstallTakesItsRegistrations) {
  if (GetParam() == Road::Package) GTEST_SKIP() << "the own engine's undo log";
  const fs::path setup = Stage();
  ASSERT_TRUE(fs::exists(setup));
  Run(BuildNext(testing::ScriptWith({testing::Statement("Set Variable", {"X", "1"})})));
  const testing::MachineSnapshot before = Snapshot();
  ASSERT_EQ(Run(setup, {"LICENSE=TRUE"}).exitCode, 0);

  // The log as the earlier build wrote it: the same, without the registrations' entries.
  std::vector<fs::path> logs;
  for (const auto& entry : fs::recursive_directory_iterator(Drive("ProgramData"))) {
    if (entry.path().string().ends_with(".native.elements.log")) logs.push_back(entry.path());
  }
  ASSERT_EQ(logs.size(), 1u);
  // Up to ".elements.log".
  const std::string base = logs[0].string().substr(0, logs[0].string().size() - 13);
  const auto lines = [](const std::string& text) {
    std::vector<std::string> all;
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos;
         at = end + 2) {
      all.push_back(text.substr(at, end - at));
    }
    return all;
  };
  const std::vector<std::string> elements = lines(ReadFile(base + ".elements.log"));
  std::size_t dropped = 0;
  for (const char* suffix : {".data.log", ".weight.log", ".bitness.log", ".elements.log"}) {
    const std::vector<std::string> all = lines(ReadFile(base + suffix));
    ASSERT_EQ(all.size(), elements.size()) << suffix;
    std::string kept;
    dropped = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (elements[i] == "Unregister File") {
        ++dropped;
      } else {
        kept += all[i] + "\r\n";
      }
    }
    testing::WriteFile(base + suffix, kept);
  }
  ASSERT_EQ(dropped, 3u) << "the three libraries' registrations";

  testing::WriteFile(dir_.Path() / "host.txt", kValidation);
  const auto [program, args] = UninstallCommand();
  RunResult run =
      Run(program, args,
          {{"QOV_FAULTS", "C:\\Program Files (x86)\\Quillmere\\readme.txt=access_denied"}});
  EXPECT_EQ(run.exitCode, 1603 & 0xFF) << run.output;
  const RunResult host = RunProgram(QOV_QOVHOST, {(dir_.Path() / "host.txt").string()});
  EXPECT_NE(host.output.find("11010002001011\nMilho, gr\xC3\xA3o\nTrue\n"), std::string::npos)
      << host.output;

  run = Run(program, args);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// On the own road the Uninstall entry's Modify command removes the set too: nothing of it stays,
// its engine cache neither.
TEST_P(ComponentSetup, TheRemovalThroughTheModifyCommandLeavesNothing) {
  if (GetParam() == Road::Package) GTEST_SKIP() << "the installer's maintenance has no such entry";
  const fs::path setup = Stage();
  ASSERT_TRUE(fs::exists(setup));
  Run(BuildNext(testing::ScriptWith({testing::Statement("Set Variable", {"X", "1"})})));
  const testing::MachineSnapshot before = Snapshot();
  ASSERT_EQ(Run(setup, {"LICENSE=TRUE"}).exitCode, 0);

  std::string program = UninstallEntry("ModifyPath").value_or("");
  ASSERT_TRUE(program.starts_with("C:\\")) << program;
  program = program.substr(3);
  std::replace(program.begin(), program.end(), '\\', '/');
  const RunResult run = Run(Drive(program));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// A silent run shows nobody the licence: without LICENSE=TRUE it ends before it changes
// anything, with 1602. The features declare the sizes of their files, which the folder page
// shows.
TEST_P(ComponentSetup, ASilentRunInstallsOnlyWithTheLicenceAccepted) {
  const fs::path setup = Stage();
  ASSERT_TRUE(fs::exists(setup));
  const engine::TCompiledScript script =
      engine::LoadCompiledScript(platform::ReadAppendedData(setup).value());
  const fs::path data = setup.parent_path() / "data" / "OFFLINE";
  std::map<std::string, std::string> declared;
  for (std::size_t i = 0; i + 1 < script.ComponentSizes.Count(); i += 2) {
    declared[std::string(script.ComponentSizes[i])] = script.ComponentSizes[i + 1];
  }
  const std::pair<const char*, std::vector<const char*>> features[] = {
      {"Components", {"00000001", "00000003", "00000004"}}, {"Offline data", {"00000002"}}};
  for (const auto& [feature, groups] : features) {
    std::uintmax_t bytes = 0;
    for (const char* group : groups) {
      for (const auto& entry : fs::recursive_directory_iterator(data / group)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
      }
    }
    EXPECT_GT(bytes, 0u) << feature;
    EXPECT_EQ(declared[feature], std::to_string(bytes)) << feature;
  }

  Run(BuildNext(testing::ScriptWith({testing::Statement("Set Variable", {"X", "1"})})));
  const testing::MachineSnapshot before = Snapshot();
  const RunResult run = Run(setup);
  EXPECT_EQ(run.exitCode, 1602 & 0xFF) << run.output;
  EXPECT_TRUE(TraceHas("< ExitCode 1602 >"));
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

INSTANTIATE_TEST_SUITE_P(BothRoads, ComponentSetup, ::testing::Values(Road::Package, Road::Native),
                         RoadName);

}  // namespace
}  // namespace qov::samples
