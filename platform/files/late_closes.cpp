#include "platform/files/late_closes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace qov::platform {
namespace {

constexpr std::size_t kPerBatch = 64;
constexpr std::size_t kClosers = 4;

void CloseAll(const std::vector<int>& fds) {
  for (const int fd : fds) ::close(fd);
}

// Descriptors held at once stay under a quarter of the open-file limit: the process's other files
// (its logs, its stores) must still open meanwhile.
std::size_t BatchSize() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kPerBatch;
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 4 / (kClosers + 1), 1,
                                 kPerBatch);
}

}  // namespace

LateCloses::LateCloses() : perBatch_(BatchSize()) {}

LateCloses::~LateCloses() { Wait(); }

void LateCloses::Close(int fd) {
  if (fd < 0) return;
  batch_.push_back(fd);
  if (batch_.size() >= perBatch_) HandOver();
}

void LateCloses::Wait() {
  HandOver();
  for (std::thread& closer : closers_) closer.join();
  closers_.clear();
}

void LateCloses::HandOver() {
  if (batch_.empty()) return;
  if (closers_.size() == kClosers) {
    closers_.front().join();
    closers_.pop_front();
  }
  try {
    closers_.emplace_back(CloseAll, batch_);
  } catch (const std::system_error&) {
    CloseAll(batch_);  // no thread to be had: here, then
  }
  batch_.clear();
}

}  // namespace qov::platform
