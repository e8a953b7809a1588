// The worker commands seen as a user sees them: setups built with the setup builder, run silent
// in a fresh prefix, that start other setups and programs.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/path_mapper.h"
#include "platform/image/appended_data.h"
#include "platform/prefix/prefix.h"
#include "platform/process/launcher.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using qov::testing::ReadFile;
using qov::testing::ScriptWith;
using qov::testing::SplitCrLf;
using qov::testing::Statement;
using qov::testing::Write;
using qov::testing::WriteFile;

class WorkerScenario : public qov::testing::SetupScenario {
 protected:
  std::vector<std::string> OutLines() {
    return SplitCrLf(platform::AnsiToUtf8(ReadFile(Drive("out.txt"))));
  }
  // Waits (at most 30 s) until `done` holds.
  template <typename Done>
  static bool Eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
};

// The light-mode setups below are products of their own: started while the outer setup still
// holds its product's run lock, a setup of the same product would end with 1618.
std::string OfAnotherProduct(std::string script) {
  const std::string outerCode = "{1B2C3D4E-0000-4000-8000-000000000001}";
  return script.replace(script.find(outerCode), outerCode.size(),
                        "{1B2C3D4E-0000-4000-8000-0000000000A1}");
}

// The light-mode data file is what a built setup carries behind its program image: the started
// setup reads it from its own file while it runs, so that file must stay until it has ended.
TEST_F(WorkerScenario, LightModeSetupNotWaitedForRunsToItsEndAndIsTidiedAfterwards) {
  const fs::path inner = BuildNext(OfAnotherProduct(ScriptWith({
      // Still running when the outer setup has ended.
      Statement("Run Program", {"Z:\\bin\\sleep", "TRUE", "2", "TRUE", "SLEPT"}),
      Write("inner ran, sleep gave $SLEPT$"),
  })));
  ASSERT_FALSE(inner.empty());
  const std::string image = ReadFile(inner);
  const auto imageEnd = platform::ElfImageEnd(inner);
  ASSERT_TRUE(imageEnd.has_value());
  const std::string data = image.substr(static_cast<std::size_t>(*imageEnd));
  const fs::path light = Drive("Light");
  WriteFile(light / "inner", data);
  // The resources go with it, under the data file's name.
  fs::path resources = inner;
  fs::copy_file(resources.replace_extension(".res"), light / "inner.res");

  const qov::testing::RunResult run = BuildAndRun({
      Statement("Run Light Mode Setup", {"C:\\Light\\inner", "CODE",
                                         "/s /l=" + (dir_.Path() / "inner.log").string(), "FALSE"}),
      Write("outer stored $CODE$"),
  });
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(Eventually([&] { return OutLines().size() == 2; })) << run.output;
  EXPECT_EQ(OutLines(), (std::vector<std::string>{"outer stored 259", "inner ran, sleep gave 0"}));
  // Once the inner setup has ended: the data file has its name and content back, and neither
  // the built program nor the copy of the library is left.
  EXPECT_TRUE(Eventually([&] { return !fs::exists(light / "inner.nox"); }));
  EXPECT_TRUE(ReadFile(light / "inner") == data) << "the data file is back";
  EXPECT_FALSE(fs::exists(light / "qov.lib"));
  EXPECT_FALSE(fs::exists(light / "inner.to"));
}

// A library left beside the data file by someone else (an older one, which the built program
// could not use) is replaced for the run and put back afterwards.
TEST_F(WorkerScenario, LightModeSetupReplacesAStaleLibraryForTheRunAndPutsItBack) {
  const fs::path inner = BuildNext(OfAnotherProduct(ScriptWith({Write("inner ran")})));
  ASSERT_FALSE(inner.empty());
  const std::string image = ReadFile(inner);
  const auto imageEnd = platform::ElfImageEnd(inner);
  ASSERT_TRUE(imageEnd.has_value());
  const fs::path light = Drive("Light");
  WriteFile(light / "inner", image.substr(static_cast<std::size_t>(*imageEnd)));
  fs::path resources = inner;
  fs::copy_file(resources.replace_extension(".res"), light / "inner.res");
  WriteFile(light / "qov.lib", "a stale library");

  const qov::testing::RunResult run = BuildAndRun({
      Statement("Run Light Mode Setup", {"C:\\Light\\inner", "CODE",
                                         "/s /l=" + (dir_.Path() / "inner.log").string(), "TRUE"}),
      Write("outer stored $CODE$"),
  });
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(OutLines(), (std::vector<std::string>{"inner ran", "outer stored 0"}));
  EXPECT_EQ(ReadFile(light / "qov.lib"), "a stale library");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(light)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"inner", "inner.res", "qov.lib"}));
}

// A document is opened with the program its type names, as "Create File Type" registers it; the
// program comes from the program map, its Windows folder not in the prefix.
TEST_F(WorkerScenario, RunProgramOfADocumentOpensItWithTheProgramOfItsType) {
  const fs::path viewer = dir_.Path() / "viewer.sh";
  const fs::path opened = dir_.Path() / "opened.txt";
  WriteFile(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\nexit 3\n");
  fs::permissions(viewer, fs::perms::owner_all);
  ASSERT_EQ(platform::MapProgram("C:\\Tools\\viewer.exe", viewer), platform::kErrorSuccess);
  auto& registry = platform::MachineRegistry();
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{".txt", "Demo.Text"},
        {"Demo.Text\\Shell\\open\\Command", "\"C:\\Tools\\viewer.exe\" \"%1\""}}) {
    ASSERT_EQ(registry.CreateKeyAndSetValue(platform::RegRoot::ClassesRoot, key, "",
                                            platform::RegValue::String(value)),
              platform::kErrorSuccess);
  }
  WriteFile(Drive("Docs/read me.txt"), "words");
  const qov::testing::RunResult run = BuildAndRun({
      Statement("Run Program", {"C:\\Docs\\read me.txt", "FALSE", "", "TRUE", "CODE"}),
      Statement("Run Program", {"C:\\Docs\\none.unknown", "FALSE", "", "TRUE", "NONE"}),
      Write("code=$CODE$ none=$NONE$"),
  });
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(OutLines(), (std::vector<std::string>{"code=3 none=-1"}));
  EXPECT_EQ(ReadFile(opened), "C:\\Docs\\read me.txt");
}

// Whether the process has ended: gone, or a zombie nobody has reaped yet.
bool ProcessEnded(pid_t pid) {
  const std::string stat = [&] {
    try {
      return ReadFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (...) {
      return std::string();
    }
  }();
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

// A plug-in runs in a process of its own, in a group of its own that the terminal's signals do
// not reach: when the setup is killed while the plug-in hangs, the plug-in's process ends too,
// instead of holding the support folder and the registry for ever.
TEST_F(WorkerScenario, APluginThatHangsEndsWithItsKilledSetup) {
  const fs::path pidFile = dir_.Path() / "plugin.pid";
  const fs::path setup = BuildNext(
      "[product]\ncode = {1B2C3D4E-0000-4000-8000-000000000011}\nname = Plug-in Test\n"
      "\n[plugins]\ncommand = My Plugin\n\n[statement]\n" +
          Statement("My Plugin", {"hang-noting", "sample.so"}) + "\n",
      {.resources = {{"sample.so", ReadFile(QOV_SAMPLE_PLUGIN)}}});
  ASSERT_FALSE(setup.empty());
  ::setenv("QOV_TEST_PLUGIN_PID_FILE", pidFile.c_str(), 1);
  const bool reached = qov::testing::KillSetupWhen(
      setup, "", [&] { return fs::exists(pidFile) && !ReadFile(pidFile).empty(); });
  ::unsetenv("QOV_TEST_PLUGIN_PID_FILE");
  ASSERT_TRUE(reached) << "the plug-in never ran";
  const pid_t plugin = static_cast<pid_t>(std::stol(ReadFile(pidFile)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ProcessEnded(plugin) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool ended = ProcessEnded(plugin);
  if (!ended) ::kill(plugin, SIGKILL);  // not left behind by a failed test
  EXPECT_TRUE(ended) << "the plug-in's process " << plugin << " outlived its setup";
}

// What a plug-in starts ends with its setup too, however the setup is ended, and holds none of
// the setup's locks meanwhile: the product's next run goes ahead instead of finding it running.
TEST_F(WorkerScenario, APluginsChildEndsWithItsSetupAndTheNextRunGoesAhead) {
  const fs::path pidFile = dir_.Path() / "child.pid";
  const std::string product =
      "[product]\ncode = {1B2C3D4E-0000-4000-8000-000000000011}\nname = Plug-in Test\n";
  const fs::path hanging =
      BuildNext(product + "\n[plugins]\ncommand = My Plugin\n\n[statement]\n" +
                    Statement("My Plugin", {"hang-with-child-noting", "sample.so"}) + "\n",
                {.resources = {{"sample.so", ReadFile(QOV_SAMPLE_PLUGIN)}}});
  const fs::path next = BuildNext(product + "\n[statement]\n" + Write("next ran") + "\n");
  ASSERT_FALSE(hanging.empty());
  ASSERT_FALSE(next.empty());
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(::strsignal(signal));
    fs::remove(pidFile);
    fs::remove(Drive("out.txt"));
    ::setenv("QOV_TEST_PLUGIN_PID_FILE", pidFile.c_str(), 1);
    const int setup = qov::testing::StartSetupUntil(
        hanging, "", [&] { return fs::exists(pidFile) && !ReadFile(pidFile).empty(); });
    ::unsetenv("QOV_TEST_PLUGIN_PID_FILE");
    ASSERT_GT(setup, 0) << "the plug-in's child never ran";
    ::kill(setup, signal);
    qov::testing::WaitForSetup(setup);
    const pid_t child = static_cast<pid_t>(std::stol(ReadFile(pidFile)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ProcessEnded(child) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool ended = ProcessEnded(child);
    if (!ended) ::kill(child, SIGKILL);  // not left behind by a failed test
    EXPECT_TRUE(ended) << "the plug-in's child " << child << " outlived its setup";

    const qov::testing::RunResult run =
        qov::testing::RunProgram("/usr/bin/timeout", {"60", next.string(), "/s"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(OutLines(), (std::vector<std::string>{"next ran"}));
  }
}

// A relative prefix names one machine for the run and for every program it starts, wherever
// those start: the registry change of a mapped program lands in the run's machine, and no second
// machine is laid out inside it.
TEST_F(WorkerScenario, ARelativePrefixIsOneMachineForTheRunAndTheProgramsItStarts) {
  ASSERT_EQ(
      platform::MapProgram("C:\\Windows\\reg.exe", qov::testing::BuildFile("tools/qovreg/qovreg")),
      platform::kErrorSuccess);
  const fs::path setup = BuildNext(ScriptWith({
      Statement("Run Program", {"C:\\Windows\\reg.exe", "FALSE",
                                "add HKCU\\Software\\Split /v Here /d one /f", "TRUE", "CODE"}),
      Write("code=$CODE$"),
  }));
  ASSERT_FALSE(setup.empty());
  const fs::path root = prefix_.Root();
  const qov::testing::RunResult run = qov::testing::RunProgram(
      "/usr/bin/env", {"-C", root.parent_path().string(), setup.string(), "/s"},
      {{"QOV_PREFIX", root.filename().string()}});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(OutLines(), (std::vector<std::string>{"code=0"}));
  platform::Prefix::Reset();
  platform::RegValue value;
  EXPECT_EQ(platform::MachineRegistry().QueryValue(platform::RegRoot::CurrentUser,
                                                   "Software\\Split", "Here", value),
            platform::kErrorSuccess);
  EXPECT_EQ(value, platform::RegValue::String("one"));
  for (const auto& entry : fs::recursive_directory_iterator(root / "drive_c"))
    EXPECT_NE(entry.path().filename(), "registry.db") << entry.path();
}

}  // namespace
}  // namespace qov::engine
