#include "engine/script/worker_watch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/script/engine_globals.h"
#include "engine/script/progress_report.h"
#include "engine/script/runtime_system.h"
#include "engine/vars/VariableManager.h"

extern char** environ;

namespace qov::engine {
namespace {

using namespace std::chrono_literals;

TEST(WatchdogVerdict, AWorkerThatMovedGetsAnotherIntervalButRunAppAndRunAsDoNot) {
  const struct {
    TWorkerKind kind;
    const char* active;
    const char* delegate;
    bool toldToStop;
    TWatchdogVerdict verdict;
  } cases[] = {
      {TWorkerKind::NativeEngine, "100", "250", true, TWatchdogVerdict::Rearm},
      {TWorkerKind::NativeEngine, "250", "250", true, TWatchdogVerdict::Abandon},
      {TWorkerKind::Plugin, "", "", true, TWatchdogVerdict::Abandon},
      {TWorkerKind::CopyMedia, "1", "01", true, TWatchdogVerdict::Rearm},  // texts, not numbers
      {TWorkerKind::RunApp, "100", "250", true, TWatchdogVerdict::Abandon},
      {TWorkerKind::RunAs, "100", "250", true, TWatchdogVerdict::Abandon},
      // Watched from the start: a silent worker is told to stop first, one that moves goes on.
      {TWorkerKind::Plugin, "7", "7", false, TWatchdogVerdict::Cancel},
      {TWorkerKind::Plugin, "7", "8", false, TWatchdogVerdict::Rearm},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WatchdogVerdict(c.kind, c.active, c.delegate, c.toldToStop), c.verdict)
        << static_cast<int>(c.kind) << " " << c.active << "/" << c.delegate;
  }
}

class WorkerWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineGlobals();
    GlobalVariableManager->Clear();
    GlobalVariableManager->SetVariable("TAVO_LastActiveTick", "0");
    GlobalVariableManager->SetVariable("TAVO_LastDelegateTick", "0");
  }
  void TearDown() override {
    DisarmWatchdog(TWorkerKind::NativeEngine);
    GlobalVariableManager->Clear();
  }
};

TEST_F(WorkerWatch, AHungWorkerIsAbandonedAndItsChildProcessEnded) {
  // The worker started a program and then hangs; the user has cancelled.
  pid_t child = 0;
  const char* argv[] = {"sleep", "60", nullptr};
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
  std::atomic<bool> done{false};
  std::atomic<bool> release{false};
  std::thread worker([&] {
    while (!release) std::this_thread::sleep_for(5ms);
  });
  int status = 0;
  ArmWatchdog(TWorkerKind::NativeEngine,
              {&done,
               [&] {
                 kill(child, SIGKILL);
                 waitpid(child, &status, 0);
               }},
              50ms);
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (!done && std::chrono::steady_clock::now() < giveUp) {
    WaitForWorker([&] { return done.load(); });
  }
  EXPECT_TRUE(done);
  EXPECT_FALSE(IsWatchdogArmed(TWorkerKind::NativeEngine));
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(kill(child, 0), -1);  // the child is gone
  release = true;                 // the abandoned thread is never cancelled; it ends by itself
  worker.join();
}

TEST_F(WorkerWatch, AWorkerThatKeepsReportingIsNeverAbandoned) {
  std::atomic<bool> done{false};
  ArmWatchdog(TWorkerKind::NativeEngine, {&done, nullptr}, 30ms);
  for (int i = 0; i < 8; ++i) {
    GlobalVariableManager->SetVariable("TAVO_LastDelegateTick", std::to_string(i + 1));
    std::this_thread::sleep_for(40ms);
    PollWatchdogs();
  }
  EXPECT_FALSE(done);
  EXPECT_TRUE(IsWatchdogArmed(TWorkerKind::NativeEngine));
  EXPECT_EQ(GlobalVariableManager->GetValue("TAVO_LastActiveTick"), "8");
}

}  // namespace
}  // namespace qov::engine
