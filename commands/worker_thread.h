#pragma once
// One job on a thread of its own, for the worker commands and the media workers. Done turns
// true on the main thread (through the call queue) once the job has ended, or when its watchdog
// gives up on it. A thread is never cancelled: Terminate only asks the job to stop, and an
// abandoned worker runs on detached and what it writes later is never read.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "engine/script/main_thread_queue.h"

namespace qov::engine {

class TWorker : public std::enable_shared_from_this<TWorker> {
 public:
  using TJob = std::function<void(TWorker&)>;
  explicit TWorker(TJob job) : job_(std::move(job)) {}

  void Start() {
    std::thread([self = shared_from_this()] {
      self->job_(*self);
      self->finished_.store(true);
      Synchronize([&] { self->done_.store(true); });
      WakeMainThread();
    }).detach();
  }
  bool Done() const { return done_.load(); }
  std::atomic<bool>* DoneFlag() { return &done_; }
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  // Done without having finished: the watchdog gave up on it; what it writes is never read.
  bool Abandoned() const { return !finished_.load(); }

 private:
  TJob job_;
  std::atomic<bool> done_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> terminated_{false};
};

}  // namespace qov::engine
