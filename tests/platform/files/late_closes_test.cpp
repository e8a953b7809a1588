#include "platform/files/late_closes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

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

}  // namespace
}  // namespace qov::platform
