#include "platform/core/heap_prefault.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qov::platform {
namespace {

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14
#endif

// The largest block the heap hands out itself (the C library's own upper bound).
constexpr int kLargestHeapBlock = 32 << 20;
// The size of a large page where the system has them (x86-64, arm64 with 4 KB pages).
constexpr std::uintptr_t kLargePage = 2 << 20;

std::uintptr_t AlignDown(std::uintptr_t address, std::uintptr_t alignment) {
  return address & ~(alignment - 1);
}
std::uintptr_t AlignUp(std::uintptr_t address, std::uintptr_t alignment) {
  return AlignDown(address + alignment - 1, alignment);
}

// Whether the system hands out large pages to a mapping that asks for them ("always" or
// "madvise", not "never").
bool LargePagesOffered() {
  std::ifstream settings("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(settings, text);
  return !text.empty() && text.find("[never]") == std::string::npos;
}

}  // namespace

void PrefaultHeap(std::size_t bytes) {
  if (bytes == 0) return;
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, kLargestHeapBlock * 2);
  // One heap for every thread: a thread's own heap is mapped a page at a time as it grows, each
  // page a call to the system and a fault, and an install's worker thread would write thousands.
  mallopt(M_ARENA_MAX, 1);
  // One large page more, so that whole large pages cover at least `bytes`.
  const std::size_t size = AlignUp(bytes, kLargePage) + kLargePage;
  void* block = std::malloc(size);
  if (block == nullptr) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t begin = AlignUp(start, page);
  const std::uintptr_t end = AlignDown(start + size, page);
  // Large pages where the system has them: on a virtual machine a 4 KB page costs a fault and a
  // trip to the host the first time it is written even when it was mapped in advance, a 2 MB
  // page the same once. They are not mapped ahead: each is cleared when first written, and
  // clearing the ones the start-up never uses cost more than the faults saved.
  std::uintptr_t largeBegin = AlignUp(start, kLargePage);
  std::uintptr_t largeEnd = AlignDown(start + size, kLargePage);
  // Read once: a setup's start-up readies its heap twice.
  static const bool largePagesOffered = LargePagesOffered();
  if (largeEnd <= largeBegin || !largePagesOffered ||
      ::madvise(reinterpret_cast<void*>(largeBegin), largeEnd - largeBegin, MADV_HUGEPAGE) != 0) {
    largeBegin = largeEnd = end;
  }
  // The small pages below the large ones (all of them without large pages) are mapped ahead: the
  // heap grows from its bottom and fills them first. Those above the large ones lie past the
  // expected use, and mapping them ahead only cost time. An older kernel refuses the advice, and
  // the pages are then mapped on first touch, as before.
  if (largeBegin > begin) {
    ::madvise(reinterpret_cast<void*>(begin), largeBegin - begin, kPopulateWrite);
  }
  std::free(block);
}

void ReturnFreeHeap() { malloc_trim(0); }

}  // namespace qov::platform
