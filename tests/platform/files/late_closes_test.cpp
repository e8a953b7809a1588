#include "platform/files/late_closes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace qov::platform {
namespace {

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// More descriptors than the closing threads hold at once: the oldest thread is waited for to
// make room, and nothing handed over stays open after Wait or after the holder goes.
TEST(LateClosesTest, Close_EveryDescriptorIsClosedByWaitAndByTheEnd) {
  const std::size_t before = OpenDescriptors();
  for (const bool byWait : {true, false}) {
    SCOPED_TRACE(byWait ? "Wait" : "destructor");
    {
      LateCloses closes;
      for (int i = 0; i < 700; ++i) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        closes.Close(fd);
      }
      closes.Close(-1);  // a folder that could not be held: nothing to close
      if (byWait) {
        closes.Wait();
        EXPECT_EQ(OpenDescriptors(), before);
      }
    }
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Held until Release, which starts the closing without waiting for it.
TEST(LateClosesTest, OnRelease_HoldsEveryDescriptorUntilReleased) {
  LateCloses closes(LateCloses::Start::OnRelease);
  std::vector<int> fds;
  for (int i = 0; i < 200; ++i) {
    fds.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fds.back(), 0);
    closes.Close(fds.back());
  }
  EXPECT_TRUE(std::ranges::all_of(fds, IsOpen));
  closes.Release();
  closes.Wait();
  EXPECT_TRUE(std::ranges::none_of(fds, IsOpen));
}

// Under a low open-file limit, holding never takes the process past a quarter of it (plus what
// the closing threads have in hand), however many are handed over.
TEST(LateClosesTest, OnRelease_StaysUnderItsShareOfTheOpenFileLimit) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const std::size_t before = OpenDescriptors();
  rlimit low = saved;
  low.rlim_cur = before + 200;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::size_t most = 0;
  {
    LateCloses closes(LateCloses::Start::OnRelease);
    for (int i = 0; i < 1000; ++i) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0) << "open " << i << " failed: the limit was reached";
      closes.Close(fd);
      most = std::max(most, OpenDescriptors() - before);
    }
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_LE(most, (before + 200) / 4 + 1);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace qov::platform
