#pragma once

// The allocator of the allocation test program (replaced_allocator.cpp replaces operator new): it counts the heap
// blocks and bytes of the code under test, and fails chosen allocations as a process out of memory would.

#include <atomic>
#include <cstddef>

namespace quorvane::testing {

// Blocks made while `heapCounting` holds, and the bytes live now and at their peak (set it to a start value).
extern std::atomic<bool> heapCounting;
extern std::atomic<long> heapAllocations;
extern std::atomic<long> heapLiveBytes;
extern std::atomic<long> heapPeakLiveBytes;

// The `nth` allocation of at least `minBytes` made from now on by the calling thread throws std::bad_alloc (1: the
// next one), and so do the `count` - 1 after it; 0 fails none.
void failAllocationsOnThisThread(int nth, int count = 1, std::size_t minBytes = 0);

// From now on, on every thread, an allocation that would take the live bytes (heapLiveBytes) past `limit` finds no
// memory, as one past a process's address-space limit does: operator new then calls the installed new-handler
// and tries again, as the library's own does, and fails with std::bad_alloc when none is installed. 0 lifts it.
void capHeapLiveBytes(long limit);

// How many allocations the calling thread was refused since failures were last chosen for it (so a test tells a
// request that met its failure from one past which it came).
int allocationsRefusedOnThisThread();

}  // namespace quorvane::testing
