#pragma once
// Heap pages mapped in advance. A page of memory is mapped on its first touch, one page fault at
// a time; on a virtual machine each fault costs tens of microseconds, and a setup's start-up
// touches thousands of pages to hold its script. Mapping them in one call costs a tenth of that,
// and 2 MB pages, where the system has them, a fiftieth (one fault each).

#include <cstddef>

namespace qov::platform {

// Readies about `bytes` of heap, in 2 MB pages where the system has them (each mapped on its
// first write), else in 4 KB pages mapped now, and makes the allocations that follow use them:
// large blocks come from the heap instead of a mapping of their own, threads started later
// allocate from it too, and freed memory stays in the process. Leaves the pages to be mapped one by
// one where the system can do neither.
void PrefaultHeap(std::size_t bytes);

// Gives the system back the freed heap pages PrefaultHeap has the heap keep. For after work that
// held large buffers that the rest of the run will not need again.
void ReturnFreeHeap();

}  // namespace qov::platform
