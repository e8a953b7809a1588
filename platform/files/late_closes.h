#pragma once
// Descriptors closed on a few threads of their own while the caller goes on. A folder removed
// while a descriptor of it is open goes at that last close: its disk space is given back then,
// which on a disk mounted with discard waits for the device. Held so, the removal itself only
// unlinks the name, and the waits run beside it.

#include <cstddef>
#include <deque>
#include <thread>
#include <vector>

namespace qov::platform {

class LateCloses {
 public:
  // When the closing starts. A folder's removal waits for every folder below it that is being
  // closed at that moment, but not for one still held: a caller that removes parents after their
  // children holds them all and lets go once the parents are gone.
  enum class Start { InBatches, OnRelease };

  explicit LateCloses(Start start = Start::InBatches);
  ~LateCloses();  // waits for every close
  LateCloses(const LateCloses&) = delete;
  LateCloses& operator=(const LateCloses&) = delete;

  // Takes `fd` over: it is closed by the time Wait returns.
  void Close(int fd);
  // Starts closing what is held, without waiting.
  void Release();
  // Closes what is still held and waits for the threads.
  void Wait();

 private:
  void HandOver(const std::vector<int>& fds);
  void StartCloser(const std::vector<int>& fds);

  std::size_t holdLimit_;  // held at most; in batches, one batch
  std::size_t perBatch_;
  std::vector<int> held_;
  std::deque<std::thread> closers_;
};

}  // namespace qov::platform
