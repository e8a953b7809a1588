// Setups on the installer-package road (NATIVE_ENGINE not "TRUE") built with the setup builder
// and its package, run silent: "Apply Changes" installs the statements' rows through the
// installer service and keeps the engine cache, the Uninstall entry and the engine-cache key; a
// later run removes the product and clears them; failures, a file in use and a patch give their
// result words.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actions/msi/msi_phase.h"
#include "engine/messages/engine_messages.h"
#include "engine/script/file_version.h"
#include "engine/script/install_queries.h"
#include "engine/script/installer_road.h"
#include "engine/script/main_thread_queue.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/progress_report.h"
#include "engine/script/runtime_services.h"
#include "engine/script/runtime_system.h"
#include "engine/ui/scripted_ui.h"
#include "platform/assembly/assembly_cache.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/restart/restart.h"
#include "platform/shelllink/pinning.h"
#include "platform/shelllink/shell_link.h"
#include "platform/text/text.h"
#include "tests/actions/msi/package_beside.h"
#include "tests/engine/script/interpreter_fixture.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"
#include "tools/qovbuild/package_writer.h"
#include "tools/qovbuild/readable_script.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;
using testing::ReadFile;
using testing::RunProgram;
using testing::WriteFile;

constexpr const char* kProduct = "{1B2C3D4E-0000-4000-8000-000000000001}";
constexpr const char* kRevision = "{1B2C3D4E-0000-4000-8000-000000000002}";
constexpr const char* kFiles = "0000A001";
constexpr const char* kTitle = "Startup Test";
constexpr std::string_view kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr std::string_view kCacheKey = "Software\\Kelvorn\\Sorvanta\\Ident.Cache\\";

std::string Statement(const std::string& command, const std::vector<std::string>& params,
                      const std::string& group = "") {
  return group.empty() ? testing::Statement(command, params)
                       : testing::GroupStatement(command, params, group);
}

// "Apply Changes" with the flags given, then its result and LASTERROR written to C:\result.txt.
std::vector<std::string> ApplyChanges(const std::string& install, const std::string& uninstall) {
  return {Statement("Apply Changes", {"", "RESULT", install, uninstall}),
          Statement("Write to Text File", {"C:\\result.txt", "$RESULT$|$LASTERROR$", "FALSE"})};
}

// The product's rows switched on by the run: a folder, a registry value and one file.
std::vector<std::string> Product() {
  return {
      Statement("Set Variable", {"TARGETDIR", "C:\\Program Files\\Demo"}),
      Statement("Create Folder", {"$TARGETDIR$\\logs"}, "0000A002"),
      Statement("Write Registry",
                {"0", "1", "Software\\Demo", "Home", "$TARGETDIR$", "TRUE", "FALSE"}, "0000A003"),
      Statement("Install Files",
                {"app.txt", "FALSE|", "$TARGETDIR$", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE",
                 "FALSE", "FALSE", "FALSE", "FALSE"},
                kFiles),
  };
}

class InstallerRoadScenario : public testing::SetupScenario {
 protected:
  // The setup with its package (or, with `patch`, its patch package) whose app.txt holds
  // `appText`; its data folder carries the source marker, as the setup's media do.
  // `more` adds files to the group (name -> bytes).
  fs::path Build(const std::vector<std::string>& statements, const std::string& appText = "v1",
                 bool patch = false, const std::map<std::string, std::string>& more = {}) {
    std::string script = testing::ScriptWith(statements) + "\n[filetable]\ngroup = " + kFiles +
                         "\nfile = OFFLINE\\" + kFiles + "\\00000001\\app.txt\n";
    int number = 1;
    for (const auto& [name, bytes] : more) {
      script += "file = OFFLINE\\" + std::string(kFiles) + "\\0000000" + std::to_string(++number) +
                "\\" + name + "\n";
    }
    const fs::path setup = BuildNext(script);
    const fs::path data = setup.parent_path() / "data";
    WriteFile(data / "OFFLINE" / kFiles / "00000001" / "app.txt", appText);
    number = 1;
    for (const auto& [name, bytes] : more) {
      WriteFile(data / "OFFLINE" / kFiles / ("0000000" + std::to_string(++number)) / name, bytes);
    }
    WriteFile(data / kProduct, "");
    testing::WritePackageBeside(setup, script, patch);
    return setup;
  }

  fs::path BuildProduct(const std::string& install, const std::string& uninstall) {
    std::vector<std::string> statements = Product();
    for (std::string& statement : ApplyChanges(install, uninstall)) statements.push_back(statement);
    return Build(statements);
  }

  testing::RunResult Run(const fs::path& setup,
                         const std::map<std::string, std::string>& env = {}) {
    fs::remove(Drive("result.txt"));
    return RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()},
                      env);
  }

  std::string Result() { return ReadFile(Drive("result.txt")); }
  // A first install of the product; its result line.
  std::string Install() {
    Run(BuildProduct("TRUE", "FALSE"));
    return Result();
  }

  static std::optional<std::string> Text(RegRoot root, const std::string& key,
                                         const std::string& name) {
    return platform::MachineRegistry().QueryText(root, key, name, platform::kKeyWow64_32Key);
  }
  std::optional<std::string> Home() { return Text(RegRoot::CurrentUser, "Software\\Demo", "Home"); }
  std::optional<std::string> CacheKey() {
    return Text(RegRoot::LocalMachine, std::string(kCacheKey) + kProduct, "");
  }
  std::optional<std::string> UninstallString() {
    return Text(RegRoot::LocalMachine, std::string(kUninstall) + kTitle, "UninstallString");
  }
  // The whole machine, ProgramData and the user profile included; only the file a run writes its
  // result to is left out.
  testing::MachineSnapshot Machine() const {
    return testing::TakeMachineSnapshot(prefix_.Root(), {"result.txt"});
  }
  // The cache folder `cache` (as its key names it) went aside as "~0", holding the program, whose
  // deletion waits for the restart with the archive library's and the folder's own.
  static void ExpectCacheAsideUntilTheRestart(const std::string& cache) {
    fs::path host;
    ASSERT_EQ(platform::ToHostPath(cache, host), platform::kErrorSuccess);
    EXPECT_TRUE(fs::is_regular_file(host.parent_path() / "~0" / "setup"));
    std::vector<std::string> deletions;
    for (const platform::PendingRename& rename : platform::PendingRenames()) {
      if (rename.to.empty()) deletions.push_back(rename.from);
    }
    const std::string aside =
        cache.substr(0, cache.size() - 1 - std::string(kRevision).size()) + "~0";
    EXPECT_EQ(deletions, (std::vector<std::string>{aside + "\\setup", aside + "\\qov.lib", aside}));
  }

  // Runs a setup that changes nothing, so that what every start leaves is there before a
  // snapshot is taken.
  void Warm() { Run(Build({Statement("Set Variable", {"X", "1"})})); }

  // The engine cache folder on the host, as the engine-cache key names it.
  fs::path Cache() {
    const std::optional<std::string> folder = CacheKey();
    EXPECT_TRUE(folder.has_value());
    fs::path host;
    EXPECT_EQ(platform::ToHostPath(folder.value_or(""), host), platform::kErrorSuccess);
    return host;
  }
};

TEST_F(InstallerRoadScenario, InstallKeepsTheCacheAndEntriesAndALaterRunRemovesAll) {
  testing::RunResult run = Run(BuildProduct("TRUE", "FALSE"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n");
  EXPECT_TRUE(fs::is_directory(Drive("Program Files/Demo/logs")));
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "v1");
  EXPECT_EQ(Home(), "C:\\Program Files\\Demo");

  // The engine-cache key names the cache folder; the Uninstall entry starts the cached program.
  const std::optional<std::string> cacheKey = CacheKey();
  ASSERT_TRUE(cacheKey.has_value());
  EXPECT_TRUE(cacheKey->ends_with(std::string(kRevision) + "\\")) << *cacheKey;
  EXPECT_EQ(UninstallString(), "\"" + *cacheKey + "setup\" REMOVE=TRUE MODIFY=FALSE");
  EXPECT_EQ(Text(RegRoot::LocalMachine, std::string(kUninstall) + kTitle, "DisplayName"), kTitle);
  const fs::path cache = Cache();
  for (const char* file : {"setup", "setup.msi", "setup.res", "qov.lib", "setup.par"}) {
    EXPECT_TRUE(fs::is_regular_file(cache / file)) << file;
  }
  EXPECT_EQ(ReadFile(cache / "instance.dat"),
            std::string(kProduct) + "\r\n" + kRevision + "\r\n" + kTitle + "\r\n1\r\n");
  EXPECT_FALSE(fs::exists(cache / "__ad"));

  run = Run(BuildProduct("FALSE", "TRUE"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n");
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/logs")));
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/app.txt")));
  EXPECT_FALSE(Home().has_value());
  EXPECT_FALSE(CacheKey().has_value());
  EXPECT_FALSE(UninstallString().has_value());
  EXPECT_FALSE(fs::exists(cache));
}

TEST_F(InstallerRoadScenario, ACopyIntoTheEngineCacheThatFailsIsAnErrorAndTakesTheInstallBack) {
  const std::string cachedArchive =
      "C:\\ProgramData\\" + std::string(kRevision) + "\\setup.res=access_denied";
  const testing::RunResult run =
      Run(BuildProduct("TRUE", "FALSE"), {{"QOV_FAULTS", cachedArchive}});
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  EXPECT_EQ(Result(), "ERROR|Unable to copy installation data to local folders\r\n");
  // No product is left that its entry could not remove.
  EXPECT_FALSE(Home().has_value());
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/app.txt")));
  EXPECT_FALSE(CacheKey().has_value());
  EXPECT_FALSE(UninstallString().has_value());
  EXPECT_FALSE(fs::exists(Drive("ProgramData/" + std::string(kRevision))));
}

TEST_F(InstallerRoadScenario, SavedDataKeepsTheCacheButNotTheEntries) {
  ASSERT_EQ(Install(), "COMPLETE|\r\n");
  const fs::path cache = Cache();
  std::vector<std::string> statements = {Statement("Set Variable", {"SAVEDATA", "TRUE"})};
  for (std::string& statement : ApplyChanges("FALSE", "TRUE")) statements.push_back(statement);
  const testing::RunResult run = Run(Build(statements));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n");
  EXPECT_TRUE(fs::is_regular_file(cache / "instance.dat"));
  EXPECT_FALSE(CacheKey().has_value());
  EXPECT_FALSE(UninstallString().has_value());
}

TEST_F(InstallerRoadScenario, ACacheFolderStillInUseIsMovedAsideAndDeletedAtTheRestart) {
  ASSERT_EQ(Install(), "COMPLETE|\r\n");
  const std::string cache = CacheKey().value_or("");
  const fs::path host = Cache();
  const testing::RunResult run =
      Run(BuildProduct("FALSE", "TRUE"), {{"QOV_FAULTS", cache + "setup=in_use"}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n");
  EXPECT_FALSE(fs::exists(host));
  ExpectCacheAsideUntilTheRestart(cache);
  EXPECT_FALSE(CacheKey().has_value());
}

TEST_F(InstallerRoadScenario, AnAdvertisementIsMarkedInTheCacheUntilTheInstall) {
  testing::RunResult run = Run(BuildProduct("FALSE", "FALSE"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n");
  EXPECT_TRUE(fs::is_directory(Cache() / "__ad"));
  EXPECT_TRUE(UninstallString().has_value());
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/app.txt")));

  // The maintenance run installs the advertised product rather than repairing it.
  run = Run(BuildProduct("TRUE", "FALSE"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n");
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "v1");
  EXPECT_FALSE(fs::exists(Cache() / "__ad"));
}

TEST_F(InstallerRoadScenario, AFailingInstallGivesErrorWithTheInstallersTextAndLeavesNothing) {
  const testing::RunResult run =
      Run(BuildProduct("TRUE", "FALSE"), {{"QOV_FAULTS", "HKCU\\Software\\Demo=access_denied"}});
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  const std::string result = Result();
  EXPECT_TRUE(result.starts_with("ERROR|")) << result;
  EXPECT_GT(result.size(), std::string("ERROR|\r\n").size()) << "LASTERROR is empty";
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/logs")));
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/app.txt")));
  EXPECT_TRUE(TraceHas("Error 1406.")) << ReadFile(Log());
  EXPECT_FALSE(CacheKey().has_value());
  EXPECT_FALSE(UninstallString().has_value());
}

// Shown on the offscreen platform, the installer's error question has nobody to answer it: it gets
// a silent run's answer, so the failed install ends at once instead of retrying for ever.
TEST_F(InstallerRoadScenario, AFailingInstallWithNobodyToAskEndsAtOnceWithASmallTrace) {
  const fs::path setup = BuildProduct("TRUE", "FALSE");
  const auto start = std::chrono::steady_clock::now();
  const testing::RunResult run = RunProgram(
      "/usr/bin/timeout", {"60", setup.string(), "/l=" + Log().string()},
      {{"QOV_FAULTS", "HKCU\\Software\\Demo=access_denied"}, {"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  EXPECT_TRUE(Result().starts_with("ERROR|")) << Result();
  EXPECT_LT(fs::file_size(Log()), 1u << 20);
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/app.txt")));
  EXPECT_FALSE(UninstallString().has_value());
}

TEST_F(InstallerRoadScenario, AFailedInstallIsAnErrorAlsoWhenOwnEngineWorkWaitsForApplyChanges) {
  Warm();
  const testing::MachineSnapshot before = Machine();
  // The queue of the own engine stays out of the package road: its status is the installer's.
  std::vector<std::string> statements = {
      Statement("Set Variable", {"DELAYUNTIL_APPLYCHANGES", "TRUE"})};
  for (std::string& statement : Product()) statements.push_back(statement);
  for (std::string& statement : ApplyChanges("TRUE", "FALSE")) statements.push_back(statement);
  const testing::RunResult run =
      Run(Build(statements), {{"QOV_FAULTS", "HKCU\\Software\\Demo=access_denied"}});
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  EXPECT_TRUE(Result().starts_with("ERROR|")) << Result();
  EXPECT_FALSE(CacheKey().has_value());
  EXPECT_FALSE(UninstallString().has_value());
  fs::remove(Drive("result.txt"));
  const testing::MachineSnapshot after = Machine();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

TEST_F(InstallerRoadScenario, ADamagedPackageFailsThePhaseAndChangesNothing) {
  Warm();
  const testing::MachineSnapshot before = Machine();
  const struct {
    const char* why;
    std::function<void(std::string&)> damage;
  } cases[] = {
      // SQLite finds the damage only when it reads that page: "database disk image is malformed".
      {"a changed byte in a table's page", [](std::string& bytes) { bytes[4096 + 8] ^= 0x5A; }},
      {"a page header that names no page type", [](std::string& bytes) { bytes[4096] = 0x7F; }},
      {"the file cut short", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }},
      {"no database at all", [](std::string& bytes) { bytes = "not a package"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path setup = BuildProduct("TRUE", "FALSE");
    const fs::path package = setup.parent_path() / "setup.msi";
    std::string bytes = ReadFile(package);
    ASSERT_GT(bytes.size(), 8192u);
    c.damage(bytes);
    WriteFile(package, bytes);
    const testing::RunResult run = Run(setup);
    EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
    const std::string result = Result();
    EXPECT_TRUE(result.starts_with("ERROR|")) << result;
    EXPECT_GT(result.size(), std::string("ERROR|\r\n").size()) << "LASTERROR is empty";
    fs::remove(Drive("result.txt"));
    const testing::MachineSnapshot after = Machine();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
}

TEST_F(InstallerRoadScenario, EachInstanceIsRemovedByItsOwnEntryAndTheOtherStaysWhole) {
  // A second run of the setup makes a new instance with a title and folder of its own; a run
  // given REMOVE=TRUE (as the Uninstall entry starts it) removes the instance it belongs to.
  const std::vector<std::string> statements = {
      Statement("If", {"NEWINSTANCE", "0", "TRUE", "FALSE"}),
      Statement("Set Variable", {"TITLE", "Startup Test 2"}),
      Statement("Transform Instance", {}),
      Statement("Set Variable", {"TARGETDIR", "C:\\Program Files\\Demo 2"}),
      Statement("Else", {}),
      Statement("Set Variable", {"TARGETDIR", "C:\\Program Files\\Demo"}),
      Statement("End", {}),
      Statement("Write Registry",
                {"0", "1", "Software\\$TITLE$", "Home", "$TARGETDIR$", "TRUE", "FALSE"},
                "0000A003"),
      Statement("Install Files",
                {"app.txt", "FALSE|", "$TARGETDIR$", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE",
                 "FALSE", "FALSE", "FALSE", "FALSE"},
                kFiles),
      Statement("If", {"REMOVE", "0", "TRUE", "FALSE"}),
      Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
      Statement("Else", {}),
      Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
      Statement("End", {}),
      Statement("Write to Text File", {"C:\\result.txt", "$RESULT$|$LASTERROR$", "FALSE"}),
  };
  const fs::path setup = Build(statements);
  Warm();
  testing::RunResult run = Run(setup);
  ASSERT_EQ(Result(), "COMPLETE|\r\n") << run.output;
  const testing::MachineSnapshot firstOnly = Machine();
  run = Run(setup);
  ASSERT_EQ(Result(), "COMPLETE|\r\n") << run.output;
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo 2/app.txt")), "v1");
  const std::optional<std::string> second =
      Text(RegRoot::LocalMachine, std::string(kUninstall) + "Startup Test 2", "UninstallString");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(UninstallString(),
            "\"C:\\ProgramData\\" + std::string(kRevision) + "\\setup\" REMOVE=TRUE MODIFY=FALSE");

  // The second instance's entry: its cached program with the arguments after it.
  const std::size_t end = second->find('"', 1);
  ASSERT_NE(end, std::string::npos);
  fs::path program;
  ASSERT_EQ(platform::ToHostPath(second->substr(1, end - 1), program), platform::kErrorSuccess);
  fs::remove(Drive("result.txt"));
  run = RunProgram("/usr/bin/timeout", {"60", program.string(), "/s", "/l=" + Log().string(),
                                        "REMOVE=TRUE", "MODIFY=FALSE"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n") << ReadFile(Log());
  fs::remove(Drive("result.txt"));
  const testing::MachineSnapshot after = Machine();
  EXPECT_EQ(firstOnly, after) << testing::DescribeDifference(firstOnly, after);
}

// A library whose version resource says `version`.
std::string Library(const engine::TFileVersion& version) {
  return std::string("MZ") + std::string(62, '\0') + engine::MakeFixedFileInfo(version);
}

// Makes the file look changed by its user: its last write an hour after it was made.
void TouchLater(const fs::path& file) {
  fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::hours(1));
}

TEST_F(InstallerRoadScenario, AnInstallLeavesANewerFileAndAUsersFileAndItsRemovalLeavesThemToo) {
  const std::map<std::string, std::string> files = {{"lib.dll", Library({1, 0, 0, 0})}};
  std::vector<std::string> install = Product(), remove = Product();
  for (std::string& statement : ApplyChanges("TRUE", "FALSE")) install.push_back(statement);
  for (std::string& statement : ApplyChanges("FALSE", "TRUE")) remove.push_back(statement);
  Warm();
  // Another product's newer library and the user's own app.txt stand where the package puts its
  // files.
  WriteFile(Drive("Program Files/Demo/lib.dll"), Library({2, 0, 0, 0}));
  WriteFile(Drive("Program Files/Demo/app.txt"), "the user's");
  TouchLater(Drive("Program Files/Demo/app.txt"));
  const testing::MachineSnapshot before = Machine();

  testing::RunResult run = Run(Build(install, "v1", false, files));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  ASSERT_EQ(Result(), "COMPLETE|\r\n");
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/lib.dll")), Library({2, 0, 0, 0}));
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "the user's");
  EXPECT_EQ(Home(), "C:\\Program Files\\Demo");

  run = Run(Build(remove, "v1", false, files));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n");
  fs::remove(Drive("result.txt"));
  const testing::MachineSnapshot after = Machine();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

TEST_F(InstallerRoadScenario, AMaintenanceRunKeepsTheUsersChangesAndPutsBackWhatIsMissing) {
  const std::map<std::string, std::string> files = {{"lib.dll", Library({1, 0, 0, 0})},
                                                    {"old.dll", Library({1, 2, 0, 0})}};
  std::vector<std::string> statements = Product();
  for (std::string& statement : ApplyChanges("TRUE", "FALSE")) statements.push_back(statement);
  const fs::path setup = Build(statements, "v1", false, files);
  testing::RunResult run = Run(setup);
  ASSERT_EQ(Result(), "COMPLETE|\r\n") << run.output;
  // The user edits app.txt; lib.dll goes; an older build of old.dll takes its place.
  WriteFile(Drive("Program Files/Demo/app.txt"), "edited");
  TouchLater(Drive("Program Files/Demo/app.txt"));
  fs::remove(Drive("Program Files/Demo/lib.dll"));
  WriteFile(Drive("Program Files/Demo/old.dll"), Library({1, 1, 9, 0}));

  run = Run(setup);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n");
  EXPECT_TRUE(TraceHas("Property(S): REINSTALL = ALL")) << "a maintenance run";
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "edited");
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/lib.dll")), Library({1, 0, 0, 0}));
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/old.dll")), Library({1, 2, 0, 0}));
}

TEST_F(InstallerRoadScenario, ASetupBuiltWithItsPackageFindsItsSourcesWhenRunAgain) {
  // Built by qovbuild --package as a user builds it: nothing laid out by hand.
  std::vector<std::string> statements = Product();
  for (std::string& statement : ApplyChanges("TRUE", "FALSE")) statements.push_back(statement);
  testing::SetupFiles files;
  files.package = true;
  files.data = {{"OFFLINE/" + std::string(kFiles) + "/00000001/app.txt", "v1"}};
  const fs::path setup =
      BuildNext(testing::ScriptWith(statements) + "\n[filetable]\ngroup = " + kFiles +
                    "\nfile = OFFLINE\\" + kFiles + "\\00000001\\app.txt\n",
                files);
  testing::RunResult run = Run(setup);
  ASSERT_EQ(Result(), "COMPLETE|\r\n") << run.output;
  fs::remove(Drive("Program Files/Demo/app.txt"));
  // The maintenance run repairs the product from the folder it was started from.
  run = Run(setup);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n");
  EXPECT_TRUE(TraceHas("Property(S): REINSTALL = ALL")) << "a maintenance run";
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "v1");
}

TEST_F(InstallerRoadScenario, AnInstallKilledAfterTheInstallersPhaseIsTakenAwayByTheNextRun) {
  Warm();
  const testing::MachineSnapshot before = Machine();
  const fs::path setup = BuildProduct("TRUE", "FALSE");
  // The copy of the setup into the engine cache hangs: the installer has finished by then.
  const std::string cache = "C:\\ProgramData\\" + std::string(kRevision);
  ASSERT_TRUE(testing::KillSetupWhenReached(setup, cache + "\\setup=slow:60000",
                                            Drive("ProgramData/" + std::string(kRevision))))
      << "the run never reached its engine cache";
  EXPECT_EQ(Home(), "C:\\Program Files\\Demo") << "the installer's part was done";
  EXPECT_FALSE(CacheKey().has_value());

  // The next run of a setup of the product, whatever it does, starts by taking it away. (The
  // killed program's own support folder in TEMP is not the product's: left out here.)
  Warm();
  testing::MachineSnapshot after = Machine();
  std::erase_if(after.Files, [](const auto& entry) {
    return entry.first.find("/AppData/Local/Temp/") != std::string::npos;
  });
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);

  // And the setup then installs it as the first time.
  const testing::RunResult run = Run(setup);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n");
  EXPECT_TRUE(CacheKey().has_value());
  EXPECT_TRUE(UninstallString().has_value());
  EXPECT_EQ(Home(), "C:\\Program Files\\Demo");
}

// The same revision installed by the package road and then by the own engine, whose install
// writes HKCU\Software\Own "Kept"; its undo log lies in the engine cache.
class OwnEngineLogScenario : public InstallerRoadScenario {
 protected:
  static constexpr std::array<const char*, 4> kLogSuffixes = {
      ".native.elements.log", ".native.data.log", ".native.weight.log", ".native.bitness.log"};

  static std::vector<std::string> OwnEngine(const std::string& install,
                                            const std::string& uninstall) {
    std::vector<std::string> statements = {
        Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
        Statement("Write Registry", {"0", "1", "Software\\Own", "Kept", "yes", "TRUE", "FALSE"})};
    for (std::string& statement : ApplyChanges(install, uninstall)) statements.push_back(statement);
    return statements;
  }

  // Both installs; the undo log's files (suffix -> bytes).
  std::map<std::string, std::string> InstallBoth() {
    EXPECT_EQ(Install(), "COMPLETE|\r\n");
    const testing::RunResult run = Run(Build(OwnEngine("TRUE", "FALSE")));
    EXPECT_EQ(Result(), "COMPLETE|\r\n") << run.output;
    EXPECT_EQ(Text(RegRoot::CurrentUser, "Software\\Own", "Kept"), "yes");
    std::map<std::string, std::string> log;
    for (const char* suffix : kLogSuffixes) {
      log[suffix] = ReadFile(Cache() / (std::string(kProduct) + suffix));
    }
    EXPECT_FALSE(log[".native.elements.log"].empty());
    return log;
  }

  // The engine cache remembers the own engine's road: this run chooses the package road again.
  fs::path PackageRemoval() {
    std::vector<std::string> remove = {Statement("Set Variable", {"NATIVE_ENGINE", "FALSE"})};
    for (std::string& statement : Product()) remove.push_back(statement);
    for (std::string& statement : ApplyChanges("FALSE", "TRUE")) remove.push_back(statement);
    return Build(remove);
  }

  // The package's product is gone and the cache holds the log alone, as it was.
  void ExpectOnlyTheLogLeft(const fs::path& cache, const std::map<std::string, std::string>& log) {
    EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/app.txt")));
    EXPECT_EQ(Text(RegRoot::CurrentUser, "Software\\Own", "Kept"), "yes");
    EXPECT_FALSE(CacheKey().has_value());
    EXPECT_FALSE(UninstallString().has_value());
    ASSERT_TRUE(fs::is_directory(cache));
    std::set<std::string> left, kept;
    for (const auto& entry : fs::directory_iterator(cache)) left.insert(entry.path().filename());
    for (const auto& [suffix, bytes] : log) {
      kept.insert(std::string(kProduct) + suffix);
      EXPECT_EQ(ReadFile(cache / (std::string(kProduct) + suffix)), bytes) << suffix;
    }
    EXPECT_EQ(left, kept);
  }

  // Removed as the own engine's Uninstall entry removes it: the machine is as before.
  void ExpectTheOwnEnginesRemovalUndoesAll(const testing::MachineSnapshot& before) {
    fs::remove(Drive("result.txt"));
    const testing::RunResult run = RunProgram(
        "/usr/bin/timeout",
        {"60", Build(OwnEngine("FALSE", "TRUE")).string(), "/s", "REMOVE=TRUE", "MODIFY=FALSE"});
    EXPECT_EQ(Result(), "COMPLETE|\r\n") << run.output;
    EXPECT_FALSE(Text(RegRoot::CurrentUser, "Software\\Own", "Kept").has_value());
    fs::remove(Drive("result.txt"));
    const testing::MachineSnapshot after = Machine();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
};

// The package road's removal takes its own work away and keeps the own engine's undo log, so that
// the own engine's removal still undoes what it installed.
TEST_F(OwnEngineLogScenario, APackageRemovalKeepsTheOwnEnginesUndoLogForItsOwnRemoval) {
  Warm();
  const testing::MachineSnapshot before = Machine();
  const std::map<std::string, std::string> log = InstallBoth();
  const fs::path cache = Cache();

  const testing::RunResult run = Run(PackageRemoval());
  ASSERT_EQ(Result(), "COMPLETE|\r\n") << run.output;
  ExpectOnlyTheLogLeft(cache, log);
  ExpectTheOwnEnginesRemovalUndoesAll(before);
}

// Killed while it empties the engine cache, the removal is finished by the next run: the log was
// never only in the killed program's memory.
TEST_F(OwnEngineLogScenario, APackageRemovalKilledWhileItEmptiesTheCacheKeepsTheUndoLog) {
  Warm();
  const testing::MachineSnapshot before = Machine();
  const std::map<std::string, std::string> log = InstallBoth();
  const fs::path cache = Cache();
  const std::optional<std::string> cacheFolder = CacheKey();
  ASSERT_TRUE(cacheFolder.has_value());

  // The clean-up goes in name order: it has deleted the cached package and stalls before the
  // last of the setup's files (which the run reads nowhere else); the log's come after.
  ASSERT_TRUE(testing::KillSetupWhen(PackageRemoval(), *cacheFolder + "setup.res=slow:60000", [&] {
    return !fs::exists(cache / "setup.msi");
  })) << "the removal never reached the engine cache";

  Warm();
  ExpectOnlyTheLogLeft(cache, log);
  ExpectTheOwnEnginesRemovalUndoesAll(before);
}

// A cached file still in use goes aside with the rest of the cache; the log stays in place.
TEST_F(OwnEngineLogScenario, ACacheStillInUseGoesAsideButForTheUndoLog) {
  const std::map<std::string, std::string> log = InstallBoth();
  const fs::path cache = Cache();
  const std::string cacheFolder = CacheKey().value_or("");

  const testing::RunResult run =
      Run(PackageRemoval(), {{"QOV_FAULTS", cacheFolder + "setup=in_use"}});
  ASSERT_EQ(Result(), "COMPLETE|\r\n") << run.output;
  ExpectOnlyTheLogLeft(cache, log);
  ExpectCacheAsideUntilTheRestart(cacheFolder);
}

TEST_F(InstallerRoadScenario, AFileInUseGivesRebootAndItsReplacementWaitsForTheRestart) {
  WriteFile(Drive("Program Files/Demo/app.txt"), "running");
  std::vector<std::string> statements = Product();
  for (std::string& statement : ApplyChanges("TRUE", "FALSE")) statements.push_back(statement);
  statements.push_back(
      Statement("Write to Text File", {"C:\\reboot.txt", "$REBOOTCOMPUTER$", "FALSE"}));
  const testing::RunResult run =
      Run(Build(statements), {{"QOV_FAULTS", "C:\\Program Files\\Demo\\app.txt=in_use"}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "REBOOT|\r\n");
  EXPECT_EQ(ReadFile(Drive("reboot.txt")), "TRUE\r\n");
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "running");
  bool pending = false;
  for (const platform::PendingRename& rename : platform::PendingRenames()) {
    pending |= platform::AsciiEqualsIgnoringCase(rename.to, "C:\\Program Files\\Demo\\app.txt");
  }
  EXPECT_TRUE(pending);
  EXPECT_TRUE(CacheKey().has_value());
}

TEST_F(InstallerRoadScenario, ApplyPatchReplacesTheInstalledFiles) {
  ASSERT_EQ(Install(), "COMPLETE|\r\n");
  std::vector<std::string> statements = Product();
  statements.push_back(Statement("Apply Patch", {"RESULT"}));
  statements.push_back(
      Statement("Write to Text File", {"C:\\result.txt", "$RESULT$|$LASTERROR$", "FALSE"}));
  const testing::RunResult run = Run(Build(statements, "v2", true));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n");
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "v2");
}

TEST_F(InstallerRoadScenario, AShortcutsShellRequestsAreMadeByTheInstallAndItsPinTakenAway) {
  const char* shortcut = "C:\\Users\\Public\\Desktop\\Demo App.lnk";
  const auto build = [&](const std::string& install, const std::string& uninstall) {
    std::vector<std::string> statements = Product();
    statements.push_back(
        Statement("Create Shortcut",
                  {"$TARGETDIR$\\app.txt", "Demo App", "C:\\Users\\Public\\Desktop", "The demo", "",
                   "$TARGETDIR$", "|TRUE", "0|Kelvorn.Demo", "1|7"},
                  "0000A004"));
    for (std::string& statement : ApplyChanges(install, uninstall)) statements.push_back(statement);
    return Build(statements);
  };
  testing::RunResult run = Run(build("TRUE", "FALSE"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  ASSERT_EQ(Result(), "COMPLETE|\r\n");
  EXPECT_TRUE(fs::is_regular_file(Drive("Users/Public/Desktop/Demo App.lnk")));
  EXPECT_TRUE(platform::IsPinnedTo(platform::PinPlace::Taskbar, shortcut));
  platform::ShellLink link;
  ASSERT_EQ(platform::LoadShellLink(shortcut, link), platform::kErrorSuccess);
  EXPECT_EQ(link.appUserModelId, "Kelvorn.Demo");

  EXPECT_TRUE(link.excludeFromNewInstall);
  EXPECT_EQ(ReadFile(Cache() / "setup.lnk"),
            std::string(shortcut) + "|7|C:\\Program Files\\Demo\\app.txt\r\n");

  run = Run(build("FALSE", "TRUE"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "COMPLETE|\r\n");
  EXPECT_FALSE(platform::IsPinnedTo(platform::PinPlace::Taskbar, shortcut));
}

// The step is given up, and the run ends failed: the change it was started for was not made.
TEST_F(InstallerRoadScenario, AMaintenanceInstallWithoutItsSourcesFailsInASilentRun) {
  ASSERT_EQ(Install(), "COMPLETE|\r\n");
  // Neither beside this setup nor where the product was installed from (the first build).
  fs::remove(dir_.Path() / "build1" / "dist" / "data" / kProduct);
  const fs::path setup = BuildProduct("TRUE", "FALSE");
  fs::remove(setup.parent_path() / "data" / kProduct);
  const testing::RunResult run = Run(setup);
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  EXPECT_NE(run.output.find("exit code 1603: the setup's sources were not found"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(Result(),
            "CANCEL|Original setup sources required to complete operation, sources not found\r\n");
}

TEST_F(InstallerRoadScenario, OfflineMediaAreFetchedBeforeThePhaseOrTheirFailureConventionHolds) {
  const struct {
    const char* why;
    bool mediaReadable;
    const char* abortOnError;
    const char* result;  // "" when the run ended before writing it
    int exitCode;
  } cases[] = {
      {"the media are copied into the engine cache", true, "TRUE", "COMPLETE|FALSE\r\n", 0},
      {"unreadable media: the statement goes on marked", false, "FALSE", "COMPLETE|TRUE\r\n", 0},
      {"unreadable media end the run, failed, when errors abort it", false, "TRUE", "",
       testing::kRolledBackInstallExit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string script =
        testing::ScriptWith(
            {Statement("Set Variable", {"ABORTONERROR", c.abortOnError}),
             Statement("Set Variable", {"TARGETDIR", "C:\\Program Files\\Demo"}),
             Statement("Write Registry",
                       {"0", "1", "Software\\Demo", "Home", "$TARGETDIR$", "TRUE", "FALSE"},
                       "0000A003"),
             Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
             Statement("Write to Text File",
                       {"C:\\result.txt", "$RESULT$|$ABORTEDONERROR$", "FALSE"})}) +
        "\n[product]\nmediamode = 2\n";
    const fs::path setup = BuildNext(script);
    const fs::path data = setup.parent_path() / "data";
    WriteFile(data / "OFFLINE" / "readme.txt", "read me");
    testing::WritePackageBeside(setup, script);
    const std::string unreadable =
        platform::ToWindowsPath(data / "OFFLINE" / "readme.txt") + "=access_denied";
    const testing::RunResult run = Run(
        setup, c.mediaReadable ? std::map<std::string, std::string>{}
                               : std::map<std::string, std::string>{{"QOV_FAULTS", unreadable}});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ(fs::exists(Drive("result.txt")) ? Result() : "", c.result);
    EXPECT_EQ(Home().has_value(), *c.result != '\0');
    if (c.mediaReadable) {
      EXPECT_EQ(ReadFile(Cache() / "OFFLINE" / "readme.txt"), "read me");
      EXPECT_TRUE(fs::is_regular_file(Cache() / kProduct)) << "the cached sources' marker";
    }
    Run(BuildProduct("FALSE", "TRUE"));
  }
}

TEST_F(InstallerRoadScenario, ApplyPatchFetchesTheOfflineMediaBeforeItsPhase) {
  const std::string script =
      testing::ScriptWith(
          {Statement("Apply Patch", {"RESULT"}),
           Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"})}) +
      "\n[product]\nmediamode = 2\n";
  const fs::path setup = BuildNext(script);
  WriteFile(setup.parent_path() / "data" / "OFFLINE" / "readme.txt", "read me");
  const testing::RunResult run = Run(setup);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(fs::exists(Drive("result.txt"))) << ReadFile(Log());
  EXPECT_EQ(ReadFile(Drive("ProgramData/" + std::string(kRevision) + "/OFFLINE/readme.txt")),
            "read me");
}

// A setup on the package road built without its package: the run's error says so, not only the
// installer's "could not be opened".
TEST_F(InstallerRoadScenario, ASetupBuiltWithoutItsPackageSaysSoInItsError) {
  const testing::RunResult run = BuildAndRun(ApplyChanges("TRUE", "FALSE"));
  EXPECT_EQ(run.exitCode, testing::kRolledBackInstallExit) << run.output;
  const std::string cause =
      "the setup carries no installer package (setup.msi beside the program): NATIVE_ENGINE is "
      "not TRUE, so the changes go through the package; build the setup with qovbuild --package, "
      "or set NATIVE_ENGINE to TRUE";
  EXPECT_NE(run.output.find("qovstub: exit code 1603: the install failed: " + cause),
            std::string::npos)
      << run.output;
  EXPECT_EQ(ReadFile(Drive("result.txt")).rfind("ERROR|" + cause, 0), 0u)
      << ReadFile(Drive("result.txt"));
}

TEST_F(InstallerRoadScenario, RemoveAssembliesOfAPackageWithoutAssembliesGoesOn) {
  const testing::RunResult run =
      BuildAndRun({Statement("Remove Assemblies", {}),
                   Statement("Write to Text File", {"C:\\result.txt", "done", "FALSE"})});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(Drive("result.txt")), "done\r\n");
}

// A setup whose package lists core.dll as an assembly of the global cache ("Install Assembly"
// of its own group), with the statements after that one.
constexpr const char* kAssemblyGroup = "0000A005";
constexpr const char* kAssembly =
    "Demo.Core, Version=2.0.0.0, Culture=neutral, PublicKeyToken=00112233445566ff";

class RemoveAssembliesScenario : public InstallerRoadScenario {
 protected:
  fs::path BuildWithAssembly(const std::vector<std::string>& statements) {
    std::vector<std::string> all = {
        Statement("Set Variable", {"TARGETDIR", "C:\\Demo"}),
        Statement("Install Assembly", {"core.dll", "TRUE", "$TARGETDIR$"}, kAssemblyGroup)};
    all.insert(all.end(), statements.begin(), statements.end());
    const std::string script = testing::ScriptWith(all) +
                               "\n[filetable]\ngroup = " + kAssemblyGroup + "\nfile = OFFLINE\\" +
                               kAssemblyGroup + "\\00000001\\core.dll | " + kAssembly + "\n";
    const fs::path setup = BuildNext(script);
    const fs::path data = setup.parent_path() / "data";
    WriteFile(data / "OFFLINE" / kAssemblyGroup / "00000001" / "core.dll", "the assembly");
    WriteFile(data / kProduct, "");
    testing::WritePackageBeside(setup, script);
    return setup;
  }
  static std::vector<std::string> RemoveThem() {
    return {Statement("Remove Assemblies", {}),
            Statement("Write to Text File", {"C:\\result.txt", "done", "FALSE"})};
  }
  // The trace line of one run of a utility.
  static std::string Ran(const std::string& utility, int exitCode) {
    return utility + " /u Demo.Core,Version=2.0.0.0: exit code " + std::to_string(exitCode);
  }
};

// An assembly that the cache holds for no product (put there as an assembly-cache utility's
// install does) goes, by the first utility: the machine is as before it came.
TEST_F(RemoveAssembliesScenario, AnAssemblyNoProductCountsOnGoesWithTheFirstUtility) {
  // The cache's own folder, which stays, is there before as on Windows.
  fs::create_directories(Drive("Windows/assembly/GAC_MSIL"));
  Warm();
  const testing::MachineSnapshot before = Machine();
  WriteFile(Drive("core.dll"), "the assembly");
  ASSERT_EQ(platform::InstallAssembly("C:\\core.dll", kAssembly, "", false),
            platform::kErrorSuccess);
  fs::remove(Drive("core.dll"));
  ASSERT_TRUE(platform::AssemblyInstalled(kAssembly));

  const testing::RunResult run = Run(BuildWithAssembly(RemoveThem()));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Result(), "done\r\n");
  EXPECT_FALSE(platform::AssemblyInstalled(kAssembly));
  EXPECT_TRUE(platform::AssemblyReferences(kAssembly).empty());
  EXPECT_TRUE(TraceHas(Ran("mgacy.exe", 0))) << ReadFile(Log());
  EXPECT_FALSE(TraceHas("mgac.exe"));
  // The utility runs hidden: what it prints never reaches the setup's own output.
  EXPECT_EQ(run.output.find("Removed:"), std::string::npos) << run.output;
  fs::remove(Drive("result.txt"));
  const testing::MachineSnapshot after = Machine();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// An assembly that an installed product counts on stays: each utility in turn says so, the
// version 1.1 one is not there; the product's removal then takes it away.
TEST_F(RemoveAssembliesScenario, AnAssemblyAnInstalledProductCountsOnStaysUntilTheProductGoes) {
  Warm();
  const testing::MachineSnapshot before = Machine();
  testing::RunResult run = Run(BuildWithAssembly(ApplyChanges("TRUE", "FALSE")));
  ASSERT_EQ(Result(), "COMPLETE|\r\n") << run.output;
  ASSERT_TRUE(platform::AssemblyInstalled(kAssembly));

  run = Run(BuildWithAssembly(RemoveThem()));
  EXPECT_EQ(Result(), "done\r\n") << run.output;
  EXPECT_TRUE(platform::AssemblyInstalled(kAssembly));
  EXPECT_EQ(platform::AssemblyReferences(kAssembly), std::vector<std::string>{kProduct});
  for (const std::string& line :
       {Ran("mgacy.exe", 1), Ran("mgac.exe", 1),
        Ran("C:\\Windows\\Microsoft.NET\\Framework\\v1.1.4322\\gacutil.exe", -1)}) {
    EXPECT_TRUE(TraceHas(line)) << line << "\n" << ReadFile(Log());
  }

  run = Run(BuildWithAssembly(ApplyChanges("FALSE", "TRUE")));
  EXPECT_EQ(Result(), "COMPLETE|\r\n") << run.output;
  EXPECT_FALSE(platform::AssemblyInstalled(kAssembly));
  fs::remove(Drive("result.txt"));
  const testing::MachineSnapshot after = Machine();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// The phase run by the interpreter in this process, where the test can act as the progress
// page's timer does (it copies the user's cancel request to the worker while the phase runs)
// and as the language dialog does.
class InstallerRoadInProcess : public engine::testing::InterpreterTest {
 protected:
  InstallerRoadInProcess() { InstallInstallerRoad(); }
  ~InstallerRoadInProcess() override {
    engine::SetInstallerRoad({});
    engine::SetInstalledProductQueries({});
    unsetenv("QOV_FAULTS");
  }

  // The product of the scenarios above, its package in the support folder and its files in the
  // data folder.
  void Prepare(std::vector<std::string> statements = Product()) {
    for (std::string& statement : ApplyChanges("TRUE", "FALSE")) statements.push_back(statement);
    const std::string script = testing::ScriptWith(statements) +
                               "\n[filetable]\ngroup = " + kFiles + "\nfile = OFFLINE\\" + kFiles +
                               "\\00000001\\app.txt\n";
    script_ = tools::CompileReadableScript(script, "/src/demo.qovs");
    engine::DataFolder = "C:\\Setup\\data\\";
    fs::path data, support;
    ASSERT_EQ(platform::ToHostPath(engine::DataFolder, data), platform::kErrorSuccess);
    ASSERT_EQ(platform::ToHostPath(engine::SupportFolder, support), platform::kErrorSuccess);
    WriteFile(data / "OFFLINE" / kFiles / "00000001" / "app.txt", "v1");
    WriteFile(data / kProduct, "");
    tools::TPackageOptions options;
    options.Package = support / "setup.msi";
    options.Cabinet = data / "setup.zip";
    options.DataFolder = data;
    tools::WriteInstallerPackage(script_, options);
  }

  fs::path Drive(const std::string& relative) const {
    return prefix_.Root() / "drive_c" / relative;
  }

  testing::MachineSnapshot Snapshot() const {
    return testing::TakeWholeMachineSnapshot(prefix_.Root(), {"Setup"});
  }

  // Runs the script while the user clicks Cancel once `reached` (looked at every 10 ms, for 10 s
  // at most), as the progress page's timer passes the click on.
  void RunWhileTheUserCancels(const std::function<bool()>& reached) {
    std::atomic<bool> clicked = false;
    std::thread user([&reached, &clicked] {
      bool started = false;
      for (int i = 0; i < 1000 && !started; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        started = reached();
      }
      // The main thread serves the call from its wait while the phase runs, and below after it.
      if (started) {
        engine::Synchronize([] {
          engine::SetScriptVariable("TAVO_IsCancelled", "TRUE", "Test");
          engine::RefreshProgress(engine::kProgressFromVariables, true, 0, 0, 0);
        });
      }
      clicked = true;
    });
    Run();
    // A slow machine may post the click only after the phase ended: a plain join would wait on
    // it for ever.
    while (!clicked) {
      engine::WaitForMainThreadWork(std::chrono::milliseconds(10));
      engine::DrainMainThreadQueue();
    }
    user.join();
  }
};

TEST_F(InstallerRoadInProcess, ACancelDuringThePhaseGivesCancelAndRollsBack) {
  Add("Set Variable", {"X", "1"});
  Run();  // what every run leaves is there before the snapshot
  Prepare();
  WriteFile(Drive("Program Files/Demo/app.txt"), "the old one");
  const testing::MachineSnapshot before = Snapshot();
  // The file's copy is slow: the user clicks Cancel once the installer has made the folder.
  setenv("QOV_FAULTS", "C:\\Program Files\\Demo\\app.txt=slow:1500", 1);
  RunWhileTheUserCancels([this] { return fs::exists(Drive("Program Files/Demo/logs")); });
  unsetenv("QOV_FAULTS");
  const std::string result = ReadFile(Drive("result.txt"));
  EXPECT_TRUE(result.starts_with("CANCEL|")) << result;
  EXPECT_TRUE(TraceHas("cancelled by the user"));
  fs::remove(Drive("result.txt"));
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

// Another setup's installation runs (it holds the installation lock, and its rollback script is
// on disk from its start); the user cancels while the phase waits for it. The run was cancelled:
// it says nothing of a rollback that could not finish, and leaves no mark for the next run.
TEST_F(InstallerRoadInProcess, ACancelWhileAnotherInstallationRunsSaysNothingOfARollback) {
  Prepare();
  const fs::path lockFile = prefix_.Root() / "installer.lock";
  const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  WriteFile(Drive("Config.Msi/InProgress.rbs"), "");
  // Cancelled once the phase waits for the other installation.
  std::optional<std::chrono::steady_clock::time_point> busy;
  RunWhileTheUserCancels([&busy] {
    if (!busy && engine::WorkerBusy.load()) busy = std::chrono::steady_clock::now();
    return busy && std::chrono::steady_clock::now() - *busy > std::chrono::milliseconds(300);
  });
  ::close(lock);
  const std::string result = ReadFile(Drive("result.txt"));
  EXPECT_TRUE(result.starts_with("CANCEL|")) << result;
  EXPECT_EQ(result.find("rollback"), std::string::npos) << result;
  for (const std::uint32_t view : {platform::kKeyWow64_32Key, platform::kKeyWow64_64Key}) {
    EXPECT_NE(platform::MachineRegistry().OpenKey(
                  platform::RegRoot::LocalMachine,
                  std::string("SOFTWARE\\Kelvorn\\Sorvanta\\Ident.Pending\\") + kProduct, view),
              platform::kErrorSuccess)
        << "the mark of a change that did not happen";
  }
}

// A page shown during the phase, as its once-a-second timer sees the progress: every pump while
// an engine phase runs refreshes it; its user presses Cancel once the file's copy shows.
class ProgressPageUi : public engine::ScriptedUi {
 public:
  void ProcessMessages() override {
    engine::ScriptedUi::ProcessMessages();
    if (!engine::WorkerBusy.load()) return;
    engine::RefreshProgress(engine::kProgressFromVariables, true, 0, 0, 0);
    const std::vector<engine::UiCall> shown = CallsNamed("ShowProgress");
    if (!shown.empty() && shown.back().Args[0].starts_with("File: app.txt")) {
      engine::SetScriptVariable("TAVO_IsCancelled", "TRUE", "Test");
    }
  }
};

TEST_F(InstallerRoadInProcess, TheInstallersProgressReachesThePageAndItsCancelTheInstaller) {
  Prepare();
  auto page = std::make_shared<ProgressPageUi>();
  engine::ScopedUi scoped(page);
  engine::SilentMode = false;
  setenv("QOV_FAULTS", "C:\\Program Files\\Demo\\app.txt=slow:500", 1);
  Run();
  unsetenv("QOV_FAULTS");
  bool fileShown = false;
  for (const engine::UiCall& call : page->CallsNamed("ShowProgress")) {
    if (!call.Args[0].starts_with("File: app.txt")) continue;
    // The bar stands inside the installer's total (a rollback later runs it backwards).
    const std::int64_t position = std::stoll(call.Args[1]), max = std::stoll(call.Args[2]);
    EXPECT_GE(position, 0);
    EXPECT_LT(position, max);
    fileShown = true;
  }
  EXPECT_TRUE(fileShown) << "the installer's progress of the file reached the page";
  const std::string result = ReadFile(Drive("result.txt"));
  EXPECT_TRUE(result.starts_with("CANCEL|")) << result;
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/app.txt")));
}

// The user presses Cancel on the progress page, and answers the question's Yes only once the
// installer has returned: the box's own loop serves the phase's calls meanwhile, as a modal box
// does.
class LateCancelUi : public engine::ScriptedUi {
 public:
  void ProcessMessages() override {
    engine::ScriptedUi::ProcessMessages();
    if (answered || !engine::WorkerBusy.load()) return;
    answered = true;
    while (engine::GetScriptVariable("TAVO_thFinished") != "TRUE") {
      engine::WaitForMainThreadWork(std::chrono::milliseconds(10));
      engine::DrainMainThreadQueue();
    }
    // What the page's Yes does.
    engine::SetScriptVariable("TAVO_IsCancelled", "TRUE", "Test");
    engine::UserCancelled = true;
  }
  bool answered = false;
};

TEST_F(InstallerRoadInProcess, ACancelTooLateToStopTheInstallerLeavesItsSuccessStanding) {
  Prepare();
  auto page = std::make_shared<LateCancelUi>();
  engine::ScopedUi scoped(page);
  engine::SilentMode = false;
  engine::ProcessExitCode = 0;
  Run();
  ASSERT_TRUE(page->answered);
  EXPECT_EQ(ReadFile(Drive("result.txt")), "COMPLETE|\r\n");
  EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "v1");
  EXPECT_EQ(engine::ProcessExitCode, 0);
  EXPECT_TRUE(page->CallsNamed("MessageBox").empty()) << "no box says the setup was cancelled";
}

TEST_F(InstallerRoadInProcess, AChosenLanguageRenamesThePackagesShortcuts) {
  std::vector<std::string> statements = Product();
  statements.push_back(Statement("Set Variable", {"APPNAME", "Demo App"}));
  statements.push_back(Statement("Create Shortcut",
                                 {"$TARGETDIR$\\app.txt", "$APPNAME$", "C:\\Users\\Public\\Desktop",
                                  "The demo", "", "$TARGETDIR$", "|", "0|", "1|"},
                                 "0000A004"));
  Prepare(statements);
  const int applyChanges = static_cast<int>(statements.size()) + 1;
  hook_ = [applyChanges](int number) {
    if (number == applyChanges) engine::SelectedLanguage = "German";
    return true;
  };
  Run();
  EXPECT_EQ(ReadFile(Drive("result.txt")), "COMPLETE|\r\n");
  // The package names the shortcut as the script was written; the run's own name replaces it.
  EXPECT_TRUE(fs::is_regular_file(Drive("Users/Public/Desktop/Demo App.lnk")));
  EXPECT_FALSE(fs::exists(Drive("Users/Public/Desktop/$APPNAME$.lnk")));
  EXPECT_TRUE(TraceHas("ProductLanguage = 1031")) << "the language's LCID handed to the package";
  // The maintenance run takes the language from the engine cache.
  EXPECT_EQ(ReadFile(Drive("ProgramData/" + std::string(kRevision) + "/setup.lan")), "German\r\n");
}

}  // namespace
}  // namespace qov::actions
