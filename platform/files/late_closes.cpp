#include "platform/files/late_closes.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace qov::platform {
namespace {

constexpr std::size_t kPerBatch = 64;
constexpr std::size_t kClosers = 4;
constexpr std::size_t kUnlimitedHold = 4096;

void CloseAll(const std::vector<int>& fds) {
  for (const int fd : fds) ::close(fd);
}

// Descriptors held at once stay under a quarter of the open-file limit: the process's other files
// (its logs, its stores) must still open meanwhile.
std::size_t HoldLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kUnlimitedHold;
  }
  return std::max<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 4, 1);
}

}  // namespace

LateCloses::LateCloses(Start start) {
  // The threads' batches and the descriptors held share the limit.
  const std::size_t limit = HoldLimit();
  perBatch_ = std::clamp<std::size_t>(limit / (kClosers + 1), 1, kPerBatch);
  const std::size_t inFlight = kClosers * perBatch_;
  holdLimit_ = start == Start::OnRelease && limit > inFlight + perBatch_ ? limit - inFlight
                                                                         : perBatch_;
}

LateCloses::~LateCloses() { Wait(); }

void LateCloses::Close(int fd) {
  if (fd < 0) return;
  held_.push_back(fd);
  if (held_.size() < holdLimit_) return;
  // Over the limit the oldest go first, a batch of them.
  const auto batchEnd = held_.begin() + static_cast<std::ptrdiff_t>(perBatch_);
  HandOver({held_.begin(), batchEnd});
  held_.erase(held_.begin(), batchEnd);
}

void LateCloses::Release() {
  // A share a thread, so that letting go of many never waits for a thread to end.
  const std::size_t threads = std::clamp<std::size_t>(held_.size() / perBatch_, 1, kClosers);
  const std::size_t share = (held_.size() + threads - 1) / threads;
  for (std::size_t first = 0; first < held_.size(); first += share) {
    const std::size_t end = std::min(first + share, held_.size());
    StartCloser({held_.begin() + static_cast<std::ptrdiff_t>(first),
                 held_.begin() + static_cast<std::ptrdiff_t>(end)});
  }
  held_.clear();
}

void LateCloses::Wait() {
  Release();
  for (std::thread& closer : closers_) closer.join();
  closers_.clear();
}

void LateCloses::HandOver(const std::vector<int>& fds) {
  if (closers_.size() >= kClosers) {
    closers_.front().join();
    closers_.pop_front();
  }
  StartCloser(fds);
}

void LateCloses::StartCloser(const std::vector<int>& fds) {
  try {
    closers_.emplace_back(CloseAll, fds);  // the thread closes its own copy of the list
  } catch (const std::system_error&) {
    CloseAll(fds);  // no thread to be had: here, then
  }
}

}  // namespace qov::platform
