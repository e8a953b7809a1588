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
  LateCloses();
  ~LateCloses();  // waits for every close
  LateCloses(const LateCloses&) = delete;
  LateCloses& operator=(const LateCloses&) = delete;

  // Takes `fd` over: it is closed by the time Wait returns.
  void Close(int fd);
  // Closes what is still held and waits for the threads.
  void Wait();

 private:
  void HandOver();

  std::size_t perBatch_;
  std::vector<int> batch_;
  std::deque<std::thread> closers_;
};

}  // namespace qov::platform
