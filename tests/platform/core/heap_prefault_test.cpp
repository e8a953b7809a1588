#include "platform/core/heap_prefault.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <vector>

namespace qov::platform {
namespace {

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Small blocks and a large one (which the heap would otherwise map on its own) written after the
// heap was mapped in advance: without it, every 4 KB page written here would fault once.
TEST(PrefaultHeap, LaterAllocationsWritePagesThatAreMappedAlready) {
  PrefaultHeap(16 << 20);
  const long before = MinorFaults();
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int i = 0; i < 2000; ++i) {
    blocks.emplace_back(new char[2048]);
    std::memset(blocks.back().get(), 1, 2048);
  }
  blocks.emplace_back(new char[1 << 20]);
  std::memset(blocks.back().get(), 1, 1 << 20);
  // About 1,250 pages written; a few faults for the vector and the test's own bookkeeping.
  EXPECT_LT(MinorFaults() - before, 100);
}

}  // namespace
}  // namespace qov::platform
