#include "platform/core/heap_prefault.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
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

long ThreadMinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// A thread started after the heap was mapped in advance takes its blocks from it, not from a heap
// of its own mapped a page at a time.
TEST(PrefaultHeap, ThreadsStartedLaterWritePagesThatAreMappedAlready) {
  // In a process of its own: a thread that an earlier test started keeps the heap it has.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PrefaultHeap(16 << 20);
        long faults = -1;
        std::thread worker([&faults] {
          const long before = ThreadMinorFaults();
          std::vector<std::unique_ptr<char[]>> blocks;
          for (int i = 0; i < 2000; ++i) {
            blocks.emplace_back(new char[2048]);
            std::memset(blocks.back().get(), 1, 2048);
          }
          faults = ThreadMinorFaults() - before;
        });
        worker.join();
        // About 1,000 pages written.
        std::fprintf(stderr, "%ld faults", faults);
        std::exit(faults >= 0 && faults < 100 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Whether the mapping that holds `address` asks for large pages (VmFlags "hg" in smaps).
bool AsksForLargePages(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream fields(line);
    if (std::isxdigit(static_cast<unsigned char>(line[0])) &&
        (fields >> std::hex >> begin >> dash >> end) && dash == '-') {
      inside = begin <= at && at < end;
      continue;
    }
    if (inside && line.starts_with("VmFlags:")) return line.find(" hg") != std::string::npos;
  }
  return false;
}

// The heap mapped ahead asks for large pages: on a virtual machine a small page costs a trip to
// the host on its first write even when it was mapped in advance.
TEST(PrefaultHeap, AsksForLargePagesWhereTheSystemHasThem) {
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
    GTEST_SKIP() << "no large pages on this system";
  }
  PrefaultHeap(16 << 20);
  // Taken from the heap mapped ahead; its middle lies on whole large pages.
  const std::unique_ptr<char[]> block(new char[8 << 20]);
  EXPECT_TRUE(AsksForLargePages(block.get() + (4 << 20)));
}

}  // namespace
}  // namespace qov::platform
