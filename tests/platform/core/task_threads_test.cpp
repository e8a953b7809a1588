#include "platform/core/task_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qov::platform {
namespace {

// Waits that return before their tasks have run, or never, are what the callers cannot afford:
// they free what the tasks use. Tasks of uneven length, queued in bursts, as files come.
TEST(TaskThreads, WaitReturnsOnceEveryTaskQueuedBeforeItHasRun) {
  for (const unsigned threads : {1U, 3U}) {
    SCOPED_TRACE(threads);
    TaskThreads tasks(threads);
    tasks.Wait();  // nothing queued
    for (int round = 0; round < 50; ++round) {
      std::vector<int> done(40, 0);
      for (int i = 0; i < 40; ++i) {
        tasks.Run([&done, i] {
          if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
          done[i] = 1;
        });
      }
      tasks.Wait();
      EXPECT_EQ(done, std::vector<int>(40, 1)) << "round " << round;
    }
  }
}

TEST(TaskThreads, EndingRunsWhatIsQueuedAndAScopeWaitsEvenWhenLeftByAnException) {
  std::atomic<int> ran = 0;
  {
    TaskThreads tasks(2);
    for (int i = 0; i < 100; ++i) tasks.Run([&] { ++ran; });
  }
  EXPECT_EQ(ran, 100);

  TaskThreads tasks(2);
  std::vector<int> done(20, 0);
  try {
    const TasksWaited waited(&tasks);
    for (int i = 0; i < 20; ++i) {
      tasks.Run([&done, i] {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        done[i] = 1;
      });
    }
    throw std::runtime_error("cancelled");
  } catch (const std::runtime_error&) {
    EXPECT_EQ(done, std::vector<int>(20, 1));
  }
}

}  // namespace
}  // namespace qov::platform
