// The worker commands run in the interpreter, silent, with real programs and a real folder tree.
#include "commands/commands_worker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "actions/media/SevenZipWrap.h"
#include "engine/script/main_thread_queue.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/native_road.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/script/worker_watch.h"
#include "platform/files/path_mapper.h"
#include "tests/actions/media/archive_maker.h"
#include "tests/commands/plugin/blocking_exit_handler.h"
#include "tests/engine/script/interpreter_fixture.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(JoinFoundPaths, QuotesWhatTheDelimitedTextWould) {
  const struct {
    std::vector<std::string> items;
    const char* joined;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},  // one empty item is not the empty list
      {{"C:\\My Files\\a.txt", "C:\\b.txt"}, "\"C:\\My Files\\a.txt\"|C:\\b.txt"},
      {{"say \"hi\"", "a|b", "tab\there"}, "\"say \"\"hi\"\"\"|\"a|b\"|\"tab\there\""},
      {{"a", "", "b"}, "a||b"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinFoundPaths(c.items), c.joined);
}

class WorkerCommands : public testing::InterpreterTest {
 protected:
  // A host program in the test's folder, written as the Windows path the script uses.
  std::string Program(const std::string& name, const std::string& body) {
    const fs::path path = dir_.Path() / name;
    qov::testing::WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return platform::ToWindowsPath(path);
  }
  // Sets TAVO_IsCancelled on the main thread (through the call queue, as a page's Cancel
  // would) once the worker has run for a while.
  void CancelAfter(std::chrono::milliseconds delay) {
    canceller_ = std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      Synchronize([] { SetScriptVariable("TAVO_IsCancelled", "TRUE", "test cancel"); });
      canceller_ended_ = true;
    });
  }
  // Sets it at the first pass of the main thread's queue where the worker's progress text holds
  // `part`.
  void CancelWhenProgressHolds(std::string part) {
    canceller_ = std::thread([this, part] {
      bool done = false;
      while (!done && !stop_) {
        Synchronize([&] {
          if (GetScriptVariable("TAVO_thProgressText").find(part) == std::string::npos) return;
          SetScriptVariable("TAVO_IsCancelled", "TRUE", "test cancel");
          done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      canceller_ended_ = true;
    });
  }
  void TearDown() override {
    stop_ = true;
    // The canceller may be waiting in the queue for the main thread.
    while (canceller_.joinable() && !canceller_ended_) {
      DrainMainThreadQueue();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (canceller_.joinable()) canceller_.join();
  }
  std::thread canceller_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> canceller_ended_{false};
};

TEST_F(WorkerCommands, RunProgram_StoresTheExitCode) {
  const std::string seven = Program("seven.sh", "exit 7\n");
  const std::string sleeper = Program("sleeper.sh", "sleep 3\n");
  Add("Run Program", {seven, "TRUE", "", "TRUE", "WAITED"});
  Add("Run Program", {sleeper, "FALSE", "", "FALSE", "RUNNING"});
  Add("Run Program", {"C:\\NoSuch\\tool.exe", "FALSE", "", "TRUE", "MISSING"});
  Run();
  EXPECT_EQ(Var("WAITED"), "7");
  EXPECT_EQ(Var("RUNNING"), "259");  // not waited for: still active
  EXPECT_EQ(Var("MISSING"), "-1");
}

TEST_F(WorkerCommands, RunProgram_RunsInTheProgramsFolderWithItsParameters) {
  const std::string check = Program("check.sh", "[ \"$(pwd)\" = \"" + dir_.Path().string() +
                                                    "\" ] && [ \"$1\" = \"a b\" ] && exit 5\n");
  Add("Set Variable", {"ARG", "a b"});
  Add("Run Program", {check, "FALSE", "\"$ARG$\"", "TRUE", "CODE"});
  Run();
  EXPECT_EQ(Var("CODE"), "5");
}

TEST_F(WorkerCommands, RunProgramAs_PassesEnvironmentAndFolder) {
  const fs::path work = dir_.Path() / "work";
  fs::create_directories(work);
  const std::string check = Program(
      "env.sh", "[ \"$(pwd)\" = \"" + work.string() +
                    "\" ] && [ \"$ONE\" = 1 ] && [ \"$TWO\" = 2 ] && [ -z \"$HOME\" ] && exit 6\n");
  Add("Run Program As", {check, platform::ToWindowsPath(work), "", "1", "", "", "", "CODE", "TRUE",
                         "ONE=1$NEWLINE$TWO=2"});
  Run();
  EXPECT_EQ(Var("CODE"), "6");
}

TEST_F(WorkerCommands, RunProgram_CancelStoresMinus314AndMarksTheAbort) {
  const std::string sleeper = Program("sleeper.sh", "sleep 20\n");
  Add("Set Variable", {"ABORTONERROR", "FALSE"});
  Add("Run Program", {sleeper, "TRUE", "", "TRUE", "CODE"});
  Add("Set Variable", {"AFTER", "ran"});
  CancelAfter(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  Run();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(Var("CODE"), "-314");
  EXPECT_EQ(Var("ABORTEDONERROR"), "TRUE");
  EXPECT_EQ(Var("AFTER"), "ran");
}

TEST_F(WorkerCommands, RunProgram_CancelWithAbortOnErrorEndsTheRun) {
  const std::string sleeper = Program("sleeper.sh", "sleep 20\n");
  Add("Run Program", {sleeper, "TRUE", "", "TRUE", "CODE"});
  Add("Set Variable", {"AFTER", "ran"});
  CancelAfter(std::chrono::milliseconds(200));
  Run();
  EXPECT_EQ(Var("AFTER"), "");
  EXPECT_EQ(Var("CODE"), "");
}

TEST_F(WorkerCommands, RunProgram_CancelThatEndsTheRunRollsTheNativeEngineBack) {
  const struct {
    const char* abortOnError;
    const char* nativeEngine;
    const char* nativeRollback;
    std::vector<std::string> phases;
  } cases[] = {
      {"TRUE", "TRUE", "TRUE", {"ROLLBACK"}},
      {"TRUE", "FALSE", "TRUE", {}},  // nothing ran natively
      {"TRUE", "TRUE", "FALSE", {}},  // the script turned the rollback off
      {"FALSE", "TRUE", "TRUE", {}},  // the run goes on: nothing to undo yet
  };
  const std::string sleeper = Program("sleeper.sh", "sleep 20\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.abortOnError) + c.nativeEngine + c.nativeRollback);
    testing::ScopedNativePhases native;
    NewScript();
    Add("Set Variable", {"ABORTONERROR", c.abortOnError});
    Add("Set Variable", {"NATIVE_ENGINE", c.nativeEngine});
    Add("Set Variable", {"NATIVE_ROLLBACK", c.nativeRollback});
    Add("Run Program", {sleeper, "TRUE", "", "TRUE", "CODE"});
    CancelAfter(std::chrono::milliseconds(200));
    Run();
    TearDown();
    canceller_ended_ = false;
    stop_ = false;
    EXPECT_EQ(native.Phases, c.phases);
  }
}

// The built program is this test program's image followed by the data file, so its arguments
// pick which of these tests it runs.
class LightMode : public WorkerCommands {
 protected:
  void SetUp() override {
    qov::testing::WriteFile(data_, "light-mode data");
    // The library beside the running setup, which the built program gets a copy of.
    fs::path library;
    ASSERT_EQ(platform::ToHostPath(ProgramFolder + "qov.lib", library), platform::kErrorSuccess);
    qov::testing::WriteFile(library, "library");
  }
  // The data file has its name and content back and nothing of the build is left, once the
  // started program has ended (a wait given up at a cancel or not made ends before it does).
  void ExpectPutBack() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fs::exists(data_.parent_path() / "light.dat.nox") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // (Not EXPECT_EQ: the built program in its place would be printed whole.)
    EXPECT_TRUE(qov::testing::ReadFile(data_) == "light-mode data") << "the data file is back";
    for (const char* left : {"light.dat.nox", "light.dat.to", "qov.lib"})
      EXPECT_FALSE(fs::exists(data_.parent_path() / left)) << left;
  }
  const fs::path data_ = dir_.Path() / "light" / "light.dat";
};

TEST_F(LightMode, RunsTheBuiltProgramAndPutsTheDataFileBack) {
  bool sawBuild = false;
  hook_ = [&](int number) {
    if (number == 2) sawBuild = fs::exists(data_.parent_path() / "light.dat.nox");
    return true;
  };
  Add("Run Light Mode Setup",
      {platform::ToWindowsPath(data_), "CODE", "--gtest_filter=-*", "TRUE"});
  Add("Run Light Mode Setup",
      {platform::ToWindowsPath(dir_.Path() / "missing.dat"), "MISSING", "", "TRUE"});
  Run();
  EXPECT_EQ(Var("CODE"), "0");
  EXPECT_EQ(Var("MISSING"), "-1") << "nothing to build: nothing runs";
  ExpectPutBack();
  EXPECT_FALSE(sawBuild) << "put back before the next statement";
}

// What the built program runs in the next test: it waits for the go file named in the
// environment (at most a minute).
TEST(LightModeProgram, DISABLED_WaitsForTheGoFile) {
  const char* go = std::getenv("QOV_TEST_GO_FILE");
  if (!go) GTEST_SKIP();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!fs::exists(go) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(LightMode, AProgramNotWaitedForIsTidiedAwayOnceItHasEnded) {
  // The built program waits for the go file, so it surely still runs when the statement ends.
  const fs::path go = dir_.Path() / "go";
  ::setenv("QOV_TEST_GO_FILE", go.c_str(), 1);
  Add("Run Light Mode Setup",
      {platform::ToWindowsPath(data_), "CODE",
       "--gtest_also_run_disabled_tests --gtest_filter=LightModeProgram.*", "FALSE"});
  Run();
  ::unsetenv("QOV_TEST_GO_FILE");
  EXPECT_EQ(Var("CODE"), "259");
  EXPECT_TRUE(fs::exists(data_.parent_path() / "light.dat.nox")) << "the data stays aside";
  EXPECT_TRUE(fs::exists(data_.parent_path() / "qov.lib")) << "it may still load it";
  EXPECT_FALSE(qov::testing::ReadFile(data_) == "light-mode data") << "it runs from there";
  qov::testing::WriteFile(go, "");
  ExpectPutBack();
}

TEST_F(LightMode, ALibraryAlreadyBesideTheDataFileIsNeitherReplacedNorDeleted) {
  const fs::path theirs = data_.parent_path() / "qov.lib";
  qov::testing::WriteFile(theirs, "their library");
  Add("Run Light Mode Setup",
      {platform::ToWindowsPath(data_), "CODE", "--gtest_filter=-*", "TRUE"});
  Run();
  EXPECT_EQ(Var("CODE"), "0");
  EXPECT_TRUE(qov::testing::ReadFile(data_) == "light-mode data") << "the data file is back";
  ASSERT_TRUE(fs::exists(theirs));
  EXPECT_EQ(qov::testing::ReadFile(theirs), "their library");
}

TEST_F(LightMode, ACancelThatEndsTheRunStillPutsTheDataFileBack) {
  // The user's cancel is in force when the program starts: the wait ends at once.
  Add("Set Variable", {"TAVO_IsCancelled", "TRUE"});
  Add("Run Light Mode Setup",
      {platform::ToWindowsPath(data_), "CODE", "--gtest_filter=-*", "TRUE"});
  Add("Set Variable", {"AFTER", "ran"});
  Run();
  EXPECT_EQ(Var("AFTER"), "");
  EXPECT_EQ(Var("CODE"), "");
  ExpectPutBack();
}

TEST_F(WorkerCommands, Extract7ZipArchive_StoresSuccessOrTheErrorText) {
  ASSERT_EQ(actions::LoadArchiveLibrary(fs::path(QOV_BUILD_DIR) / "actions/media/qovlib/qov.lib"),
            "");
  const fs::path good = dir_.Path() / "good.zip";
  qov::testing::MakeArchive(good, qov::testing::ArchiveFormat::Zip,
                            {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}}, "pw");
  const fs::path damaged = dir_.Path() / "damaged.zip";
  qov::testing::WriteFile(damaged, "PK\x03\x04 not really an archive");
  Add("Extract 7Zip Archive",
      {platform::ToWindowsPath(good), "C:\\Out\\Deep", "GOOD", "pw", "FALSE", "TRUE"});
  Add("Extract 7Zip Archive",
      {platform::ToWindowsPath(good), "C:\\Out\\Wrong", "WRONG", "bad", "FALSE", "TRUE"});
  Add("Extract 7Zip Archive",
      {platform::ToWindowsPath(damaged), "C:\\Out\\Damaged", "DAMAGED", "", "FALSE", "TRUE"});
  Run();
  EXPECT_EQ(Var("GOOD"), "SUCCESS");
  fs::path out;
  ASSERT_EQ(platform::ToHostPath("C:\\Out\\Deep\\sub\\b.txt", out), platform::kErrorSuccess);
  EXPECT_EQ(qov::testing::ReadFile(out), "beta");
  EXPECT_NE(Var("WRONG"), "SUCCESS");
  EXPECT_FALSE(Var("WRONG").empty());
  EXPECT_NE(Var("DAMAGED"), "SUCCESS");
  EXPECT_FALSE(Var("DAMAGED").empty());
}

// A plug-in command served by the sample library, copied into the support folder when the run
// has made it.
class PluginRoad : public WorkerCommands {
 protected:
  PluginRoad() {
    script_.PluginCommands = THashedStringList{"My Plugin"};
    hook_ = [](int number) {
      if (number == 1) {
        fs::path support;
        EXPECT_EQ(platform::ToHostPath(SupportFolder + "sample.so", support),
                  platform::kErrorSuccess);
        fs::copy_file(QOV_SAMPLE_PLUGIN, support, fs::copy_options::overwrite_existing);
      }
      return true;
    };
  }
};

TEST_F(PluginRoad, ReturnedVariablesReplaceTheStoreAndACrashLeavesItAlone) {
  Add("Set Variable", {"ABORTONERROR", "FALSE"});
  Add("Set Variable", {"A", "1"});
  Add("My Plugin", {"echo", "C:\\Elsewhere\\sample.so"});  // only the file name counts
  Add("Set Variable", {"B", "2"});
  Add("My Plugin", {"crash", "sample.so"});
  Add("My Plugin", {"echo", "missing.so"});
  Add("Set Variable", {"AFTER", "ran"});
  Run();
  EXPECT_EQ(Var("ADDED"), "yes");
  EXPECT_EQ(Var("A"), "1");
  EXPECT_EQ(Var("B"), "2");
  EXPECT_EQ(Var("AFTER"), "ran");
  EXPECT_TRUE(TraceHas("missing.so"));
  // A crash is a failure the script can see.
  EXPECT_TRUE(TraceHas("of \"My Plugin\" ended by signal SIGSEGV"));
  EXPECT_EQ(Var("ABORTEDONERROR"), "TRUE");
  EXPECT_EQ(ProcessExitCode, 0);
}

// A plug-in whose process dies or hangs ends its statement (a silent one when its bound has
// passed: told to stop, then ended), says why in the trace, and ABORTONERROR (TRUE by default)
// ends the run with an error.
struct TDeadPlugin {
  const char* parameter;
  const char* traced;
};
class PluginThatDies : public PluginRoad, public ::testing::WithParamInterface<TDeadPlugin> {};

TEST_P(PluginThatDies, EndsTheStatementTracedAndAbortOnErrorEndsTheRun) {
  qov::testing::RegisterExitHandlerThatBlocksInChildren();
  Add("Set Variable", {"TAVO_PLUGIN_TIMEOUT", "1"});
  Add("Set Variable", {"A", "1"});
  Add("My Plugin", {GetParam().parameter, "sample.so"});
  Add("Set Variable", {"AFTER", "ran"});
  const auto started = std::chrono::steady_clock::now();
  Run();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2 * kWatchdogInterval + 3s);
  EXPECT_TRUE(TraceHas(std::string("sample.so of \"My Plugin\" ") + GetParam().traced));
  EXPECT_TRUE(TraceHas("General setup failure"));
  EXPECT_EQ(Var("AFTER"), "");
  EXPECT_NE(ProcessExitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PluginThatDies,
    ::testing::Values(TDeadPlugin{"crash", "ended by signal SIGSEGV (Segmentation fault)"},
                      TDeadPlugin{"abort", "ended by signal SIGABRT (Aborted)"},
                      TDeadPlugin{"fpe", "ended by signal SIGFPE (Floating point exception)"},
                      TDeadPlugin{"exit", "exited with code 3 before it answered"},
                      TDeadPlugin{"hang", "was ended by the watchdog after 1 s without progress"},
                      TDeadPlugin{"spin", "was ended by the watchdog after 1 s without progress"}),
    [](const ::testing::TestParamInfo<TDeadPlugin>& info) {
      return std::string(info.param.parameter);
    });

TEST_F(PluginRoad, AHungPluginWithoutAbortOnErrorSetsAbortedOnErrorAndTheRunGoesOn) {
  Add("Set Variable", {"TAVO_PLUGIN_TIMEOUT", "1"});
  Add("Set Variable", {"ABORTONERROR", "FALSE"});
  Add("Set Variable", {"A", "1"});
  Add("My Plugin", {"hang", "sample.so"});
  Add("Set Variable", {"AFTER", "ran"});
  Run();
  EXPECT_TRUE(TraceHas("A worker stopped reporting: it is told to stop"));
  EXPECT_TRUE(
      TraceHas("of \"My Plugin\" was ended by the watchdog after 1 s without progress "
               "(TAVO_PLUGIN_TIMEOUT)"));
  EXPECT_EQ(Var("ABORTEDONERROR"), "TRUE");
  EXPECT_EQ(Var("A"), "1");
  EXPECT_EQ(Var("AFTER"), "ran");
  EXPECT_EQ(ProcessExitCode, 0);
}

// A plug-in that works longer than the watchdog's intervals without a report is real work, not a
// hang: on a silent run its answer is taken (nobody cancelled).
TEST_F(PluginRoad, ASlowPluginOnASilentRunIsAnswered) {
  Add("Set Variable", {"ABORTONERROR", "FALSE"});
  Add("My Plugin", {"sleep:" + std::to_string(2 * kWatchdogInterval / 1s + 1), "sample.so"});
  Run();
  EXPECT_EQ(Var("SLEPT"), "yes");
  EXPECT_NE(Var("ABORTEDONERROR"), "TRUE");
  EXPECT_FALSE(TraceHas("was ended by the watchdog"));
}

// Shown pages: where the page offers Cancel, the user alone ends a plug-in that works silently;
// where it does not, the plug-in's bound does.
class PluginOnAShownPage : public PluginRoad, public ::testing::WithParamInterface<bool> {};

TEST_P(PluginOnAShownPage, ASlowPluginIsLeftToTheUserOnlyWhereThePageOffersCancel) {
  const bool offersCancel = GetParam();
  SilentMode = false;
  ui_->SetPageOffersCancel(offersCancel);
  Add("Set Variable", {"TAVO_PLUGIN_TIMEOUT", "1"});
  Add("Set Variable", {"ABORTONERROR", "FALSE"});
  Add("Set Variable", {"SLEPT", "no"});
  Add("My Plugin", {"sleep:3", "sample.so"});
  Run();
  EXPECT_EQ(Var("SLEPT"), offersCancel ? "yes" : "no");
  EXPECT_EQ(TraceHas("was ended by the watchdog after 1 s without progress"), !offersCancel);
}

INSTANTIATE_TEST_SUITE_P(Pages, PluginOnAShownPage, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithCancel" : "WithoutCancel");
                         });

TEST_F(PluginRoad, AnEmptyResultWithAbortOnErrorEndsTheRun) {
  Add("Set Variable", {"A", "1"});
  Add("My Plugin", {"zero", "sample.so"});
  Add("Set Variable", {"AFTER", "ran"});
  Run();
  EXPECT_EQ(Var("AFTER"), "");
  EXPECT_TRUE(TraceHas("General setup failure"));
}

class FindAllFiles : public WorkerCommands {
 protected:
  fs::path Root() {
    fs::path root;
    EXPECT_EQ(platform::ToHostPath("C:\\Tree", root), platform::kErrorSuccess);
    return root;
  }
};

TEST_F(FindAllFiles, StoresTheQuotedJoinedList) {
  const fs::path root = Root();
  fs::create_directories(root / "My Docs");
  qov::testing::WriteFile(root / "My Docs" / "a.txt", "a");
  qov::testing::WriteFile(root / "b.txt", "b");
  Add("Find All Files", {"C:\\Tree\\*.txt", "TRUE", "FALSE", "$FOUND$"});
  Add("Find All Files", {"C:\\Tree\\*.none", "TRUE", "FALSE", "NONE"});
  Run();
  EXPECT_EQ(Var("FOUND"), "\"C:\\Tree\\My Docs\\a.txt\"|C:\\Tree\\b.txt");
  EXPECT_EQ(Var("NONE"), "");
}

TEST_F(FindAllFiles, CancelInTheMiddleKeepsWhatWasFound) {
  const fs::path root = Root();
  constexpr int kFolders = 200, kFiles = 100;
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = root / ("d" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i)
      qov::testing::WriteFile(folder / (std::to_string(i) + ".dat"), "");
  }
  Add("Set Variable", {"ABORTONERROR", "FALSE"});
  Add("Find All Files", {"C:\\Tree\\*.*", "TRUE", "FALSE", "FOUND"});
  CancelWhenProgressHolds(".dat");  // the search has found files
  Run();
  const std::string found = Var("FOUND");
  const auto count = found.empty() ? 0 : std::count(found.begin(), found.end(), '|') + 1;
  EXPECT_GT(count, 0);
  EXPECT_LT(count, kFolders * kFiles);
  EXPECT_EQ(Var("ABORTEDONERROR"), "TRUE");
}

}  // namespace
}  // namespace qov::engine
