#include "engine/script/main_thread_queue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace qov::engine {
namespace {

struct PendingCall {
  const std::function<void()>* call;
  std::exception_ptr error;
  bool done = false;
};

struct Queue {
  std::mutex mutex;
  std::condition_variable posted;    // the main thread waits here for work
  std::condition_variable finished;  // workers wait here for their call to be run
  std::deque<PendingCall*> calls;
  bool woken = false;
  std::function<void()> wakeHandler;
  std::thread::id mainThread = std::this_thread::get_id();
};

// Never destroyed: a worker the watchdog abandoned may still wait on it while the program exits,
// and destroying a condition variable with a waiter blocks the exit for good.
Queue& TheQueue() {
  static Queue* const queue = new Queue;
  return *queue;
}

// Static initialisation runs on the thread that starts the program: that is the main thread.
[[maybe_unused]] const bool kMainThreadRecorded = (TheQueue(), true);

void NotifyWakeHandler() {
  Queue& q = TheQueue();
  std::function<void()> handler;
  {
    std::lock_guard lock(q.mutex);
    handler = q.wakeHandler;
  }
  if (handler) handler();
}

}  // namespace

void SetMainThread() {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  q.mainThread = std::this_thread::get_id();
}

bool IsMainThread() {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  return q.mainThread == std::this_thread::get_id();
}

void Synchronize(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  Queue& q = TheQueue();
  PendingCall pending{&call, nullptr};
  {
    std::lock_guard lock(q.mutex);
    q.calls.push_back(&pending);
  }
  q.posted.notify_all();
  NotifyWakeHandler();
  {
    std::unique_lock lock(q.mutex);
    q.finished.wait(lock, [&] { return pending.done; });
  }
  if (pending.error) std::rethrow_exception(pending.error);
}

bool DrainMainThreadQueue() {
  Queue& q = TheQueue();
  bool ranAny = false;
  for (;;) {
    PendingCall* pending = nullptr;
    {
      std::lock_guard lock(q.mutex);
      if (q.calls.empty()) break;
      pending = q.calls.front();
      q.calls.pop_front();
    }
    // Run outside the lock: the call may itself pump, wait or post.
    try {
      (*pending->call)();
    } catch (...) {
      pending->error = std::current_exception();
    }
    {
      std::lock_guard lock(q.mutex);
      pending->done = true;
    }
    q.finished.notify_all();
    ranAny = true;
  }
  return ranAny;
}

bool WaitForMainThreadWork(std::chrono::milliseconds timeout) {
  Queue& q = TheQueue();
  std::unique_lock lock(q.mutex);
  const bool ready = q.posted.wait_for(lock, timeout, [&] { return q.woken || !q.calls.empty(); });
  q.woken = false;
  return ready;
}

void WakeMainThread() {
  Queue& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    q.woken = true;
  }
  q.posted.notify_all();
  NotifyWakeHandler();
}

void SetMainThreadWakeHandler(std::function<void()> handler) {
  Queue& q = TheQueue();
  std::lock_guard lock(q.mutex);
  q.wakeHandler = std::move(handler);
}

}  // namespace qov::engine
