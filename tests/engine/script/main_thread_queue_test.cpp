#include "engine/script/main_thread_queue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/script/engine_globals.h"
#include "engine/script/runtime_system.h"
#include "engine/ui/scripted_ui.h"

namespace qov::engine {
namespace {

using namespace std::chrono_literals;

class MainThreadQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    ResetEngineGlobals();
    DrainMainThreadQueue();
    while (WaitForMainThreadWork(0ms)) {
    }
  }
  void TearDown() override {
    ResetEngineGlobals();
    SetMainThreadWakeHandler(nullptr);
  }
};

// A worker that hands `calls` calls to the main thread, recording the thread each ran on, then
// ends and wakes the main thread as a finished worker does.
struct Worker {
  explicit Worker(int calls) {
    thread = std::thread([this, calls] {
      for (int i = 0; i < calls; ++i) {
        Synchronize([this] { ranOn.push_back(std::this_thread::get_id()); });
      }
      ended = true;
      WakeMainThread();
    });
  }
  ~Worker() {
    if (thread.joinable()) thread.join();
  }
  std::vector<std::thread::id> ranOn;  // written on the main thread only
  std::atomic<bool> ended{false};
  std::thread thread;
};

TEST_F(MainThreadQueue, SilentWaitRunsTheWorkersCallsUntilItEnds) {
  SilentMode = true;
  Worker worker(5);
  // One step is enough: a plain join here would deadlock on the first Synchronize.
  WaitForWorker([&] { return worker.ended.load(); });
  EXPECT_TRUE(worker.ended);
  ASSERT_EQ(worker.ranOn.size(), 5u);
  for (const auto id : worker.ranOn) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(MainThreadQueue, WaitLoopPumpsAndRunsTheCallsOutsideSilentMode) {
  auto ui = std::make_shared<ScriptedUi>();
  ScopedUi scoped(ui);
  Worker worker(3);
  int steps = 0;
  while (!worker.ended) {
    WaitForWorker([&] { return worker.ended.load(); });
    ++steps;
  }
  ASSERT_EQ(worker.ranOn.size(), 3u);
  for (const auto id : worker.ranOn) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(ui->CallsNamed("ProcessMessages").size(), static_cast<std::size_t>(steps));
}

TEST_F(MainThreadQueue, SilentModeNeverPumpsTheWindowSide) {
  SilentMode = true;
  auto ui = std::make_shared<ScriptedUi>();
  ScopedUi scoped(ui);
  Worker worker(2);
  WaitForWorker([&] { return worker.ended.load(); });
  EXPECT_TRUE(ui->Calls().empty());
}

TEST_F(MainThreadQueue, ExceptionOfAHandedOverCallReachesTheWorker) {
  std::string caught;
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    try {
      Synchronize([] { throw std::runtime_error("no disk"); });
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
    ended = true;
    WakeMainThread();
  });
  SilentMode = true;
  WaitForWorker([&] { return ended.load(); });
  worker.join();
  EXPECT_EQ(caught, "no disk");
}

TEST_F(MainThreadQueue, OnTheMainThreadACallRunsAtOnce) {
  bool ran = false;
  Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(DrainMainThreadQueue());
}

TEST_F(MainThreadQueue, WakeUpIsNotLostAndTheHandlerHearsEachPost) {
  std::atomic<int> wakes{0};
  SetMainThreadWakeHandler([&] { ++wakes; });

  EXPECT_FALSE(WaitForMainThreadWork(1ms));
  WakeMainThread();  // before the wait
  EXPECT_TRUE(WaitForMainThreadWork(10s));
  EXPECT_FALSE(WaitForMainThreadWork(1ms));  // consumed

  std::atomic<bool> done{false};
  std::thread worker([&] {
    Synchronize([] {});
    done = true;
  });
  // The posted call wakes the wait long before its timeout.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitForMainThreadWork(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(DrainMainThreadQueue());
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(wakes, 2);
}

TEST_F(MainThreadQueue, CallsFromManyWorkersAllRun) {
  SilentMode = true;
  constexpr int kWorkers = 8;
  constexpr int kCalls = 50;
  int total = 0;  // touched on the main thread only
  std::atomic<int> ended{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) Synchronize([&] { ++total; });
      ++ended;
      WakeMainThread();
    });
  }
  WaitForWorker([&] { return ended.load() == kWorkers; });
  for (auto& t : workers) t.join();
  EXPECT_EQ(total, kWorkers * kCalls);
}

// A worker the watchdog abandoned may still wait for its call when the program ends: the exit must
// not wait for it.
TEST_F(MainThreadQueue, TheProgramEndsWhileAnAbandonedWorkerWaits) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::thread([] { Synchronize([] {}); }).detach();
    std::this_thread::sleep_for(200ms);  // the worker is waiting by now
    std::exit(0);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  pid_t ended = 0;
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  EXPECT_EQ(ended, child) << "the exit waited for the worker";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace qov::engine
