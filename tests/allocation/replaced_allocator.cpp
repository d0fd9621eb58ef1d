/*
 * Replaces the global operator new and delete for the whole program, routing the forms defined
 * here through one allocate and release pair. An allocation first passes the calling thread's
 * chosen failures, then the shared cap on live bytes, and only then reaches malloc. A hidden size
 * header lets release subtract what allocate added, so the two must stay matched.
 */
#include "tests/allocation/replaced_allocator.h"

#include <cstdlib>
#include <new>

#include "core/platform/memory/memory_reserve.h"

namespace quorvane::testing {

std::atomic<bool> heapCounting{false};
std::atomic<long> heapAllocations{0};
std::atomic<long> heapLiveBytes{0};
std::atomic<long> heapPeakLiveBytes{0};

namespace {

// Every block carries its size ahead of it, so the live bytes are known at any time.
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::atomic<long> liveBytesCap{0};

// Per thread, so failures chosen by a test leave other threads' allocations alone; untilFailure at
// 0 means none is pending.
thread_local int untilFailure = 0;
thread_local int failuresLeft = 0;
thread_local std::size_t failingFrom = 0;
thread_local int refused = 0;

// With nth 3 and count 2, two qualifying allocations pass, the third fails and sets untilFailure
// back to 1, the fourth fails and leaves it at 0. Smaller blocks don't advance the countdown.
bool failsNow(std::size_t size) {
  if (untilFailure == 0 || size < failingFrom) return false;
  if (--untilFailure > 0) return false;
  if (--failuresLeft > 0) untilFailure = 1;
  ++refused;
  return true;
}

}  // namespace

// Also clears the refusal count, so read that before calling this with 0 to stop the failures.
void failAllocationsOnThisThread(int nth, int count, std::size_t minBytes) {
  untilFailure = nth;
  failuresLeft = count;
  failingFrom = minBytes;
  refused = 0;
}

int allocationsRefusedOnThisThread() { return refused; }

void capHeapLiveBytes(long limit) { liveBytesCap.store(limit); }

namespace {

bool pastCap(std::size_t size) {
  const long cap = liveBytesCap.load(std::memory_order_relaxed);
  return cap > 0 && heapLiveBytes.load(std::memory_order_relaxed) + static_cast<long>(size) > cap;
}

void* allocate(std::size_t size) {
  if (failsNow(size)) throw std::bad_alloc();
  // The handler may free memory, so the cap is tested again after it returns; it may also throw,
  // which ends the loop.
  while (pastCap(size)) {
    // Past the cap as past an address-space limit: the memory reserve's kept room, outside the counted heap, for the
    // threads that may have it, as the server's own operator new does.
    if (void* kept = quorvane::memory::MemoryReserve::roomFor(size)) return kept;
    const auto handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  if (heapCounting.load(std::memory_order_relaxed)) {
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    const long live = heapLiveBytes.fetch_add(static_cast<long>(size), std::memory_order_relaxed) + static_cast<long>(size);
    long peak = heapPeakLiveBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop stops once another thread has recorded a higher
    // one.
    while (live > peak && !heapPeakLiveBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
  } else {
    // Live bytes are kept even when not counting, since release always subtracts.
    heapLiveBytes.fetch_add(static_cast<long>(size), std::memory_order_relaxed);
  }
  return block + kHeader;
}

void release(void* pointer) {
  if (pointer == nullptr) return;
  // Must come before the header is read: reserve blocks were returned without one and never
  // entered the live bytes.
  if (quorvane::memory::MemoryReserve::holds(pointer)) {
    quorvane::memory::MemoryReserve::giveBack(pointer);
    return;
  }
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  heapLiveBytes.fetch_sub(static_cast<long>(*reinterpret_cast<std::size_t*>(block)), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace
}  // namespace quorvane::testing

void* operator new(std::size_t size) { return quorvane::testing::allocate(size); }
void* operator new[](std::size_t size) { return quorvane::testing::allocate(size); }
// Catches everything because an exception leaving a noexcept function would terminate the process.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return quorvane::testing::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return quorvane::testing::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* pointer) noexcept { quorvane::testing::release(pointer); }
void operator delete[](void* pointer) noexcept { quorvane::testing::release(pointer); }
// The size argument is ignored; the header already holds it.
void operator delete(void* pointer, std::size_t) noexcept { quorvane::testing::release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { quorvane::testing::release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { quorvane::testing::release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { quorvane::testing::release(pointer); }
