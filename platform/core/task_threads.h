#pragma once
// A few threads that run queued tasks, and a wait for all of them. Kernel work on many small
// files (making, writing, closing) goes faster on several threads than on one, and the caller
// keeps its own thread for what must stay in order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qov::platform {

class TaskThreads {
 public:
  // Starts `threads` threads (at least one).
  explicit TaskThreads(unsigned threads);
  // Runs what is queued, then ends the threads.
  ~TaskThreads();
  TaskThreads(const TaskThreads&) = delete;
  TaskThreads& operator=(const TaskThreads&) = delete;

  // Queues a task; it must not throw (one that does ends the process).
  void Run(std::function<void()> task);
  // Returns once every task queued so far has run.
  void Wait();

  // Threads worth starting for file work beside the caller's: none on a single processor.
  static unsigned ForFileWork();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable queued_, finished_;
  std::deque<std::function<void()>> tasks_;
  std::size_t unfinished_ = 0;  // queued or running
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Waits for a TaskThreads' tasks when it goes out of scope, also when an exception passes: the
// tasks may use what the scope holds.
class TasksWaited {
 public:
  explicit TasksWaited(TaskThreads* threads) : threads_(threads) {}
  ~TasksWaited() {
    if (threads_) threads_->Wait();
  }
  TasksWaited(const TasksWaited&) = delete;
  TasksWaited& operator=(const TasksWaited&) = delete;

 private:
  TaskThreads* threads_;
};

}  // namespace qov::platform
