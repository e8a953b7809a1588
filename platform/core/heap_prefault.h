#pragma once
// Heap pages mapped in advance. A page of memory is mapped on its first touch, one page fault at
// a time; on a virtual machine each fault costs tens of microseconds, and a setup's start-up
// touches thousands of pages to hold its script. Mapping them in one call costs a tenth of that.

#include <cstddef>

namespace qov::platform {

// Maps about `bytes` of heap now, and makes the allocations that follow use them: large blocks
// come from the heap instead of a mapping of their own, and freed memory stays in the process.
// Does nothing where the system cannot map pages in advance.
void PrefaultHeap(std::size_t bytes);

}  // namespace qov::platform
