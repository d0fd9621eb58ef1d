#include "core/platform/memory/memory_reserve.h"

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory_resource>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace quorvane::memory {
namespace {

// Every block of the room carries its size ahead of it, as the pools take it back by size.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// The kept room: one mapping carved by the standard library's pools (blocks of a size given back are given again),
// under a lock of its own. Made once, in place, and never destroyed: blocks may still be given back at exit.
struct KeptRoom {
  KeptRoom(void* base, std::size_t bytes)
      : base(static_cast<unsigned char*>(base)),
        bytes(bytes),
        carved(base, bytes, std::pmr::null_memory_resource()),
        pools(std::pmr::pool_options{0, MemoryReserve::kLargestKeptBlock + kHeader}, &carved) {}

  unsigned char* const base;
  const std::size_t bytes;
  std::mutex lock;
  std::pmr::monotonic_buffer_resource carved;
  std::pmr::unsynchronized_pool_resource pools;
  std::size_t inUse = 0;
};

alignas(KeptRoom) unsigned char roomStorage[sizeof(KeptRoom)];
std::atomic<KeptRoom*> room{nullptr};
std::once_flag roomMade;
std::atomic<bool> installed{false};

// Set from an allocation that found no memory until no work admitted before it is still under way: new work is
// refused meanwhile.
std::atomic<bool> short_{false};
std::atomic<long> shortages{0};
// Admitted work under way.
std::atomic<long> underWay{0};
// Admissions and works held by this thread: its allocations are a piece of work's, whose failure that work unwinds
// from.
thread_local int admittedHere = 0;
// Of those, the granted admissions (counted in `underWay`).
thread_local int grantedHere = 0;
// Whether this thread serves connections, and the size of the block it last asked the room for (0: none).
thread_local int servingHere = 0;
thread_local std::size_t askedHere = 0;
// When this thread's allocation began waiting for memory, and when it last asked.
thread_local std::chrono::steady_clock::time_point waitingSince{};
thread_local std::chrono::steady_clock::time_point lastAsked{};
// While this thread carves a block of the room under its lock: the room's failure when it is full is thrown, and
// the exception's own allocation (the C library's, which is the process's) must neither take that lock again nor wait.
thread_local bool carvingHere = false;
// While the new-handler throws the failure of an allocation that gave up: the exception's own allocation waits for
// nothing (the C++ runtime has an emergency pool for it).
thread_local bool throwingHere = false;

// A wait that finds no memory for this long while no work admitted on another thread is under way gives up (nothing
// else is freeing any).
constexpr auto kLongestWait = std::chrono::seconds(20);
constexpr auto kWaitStep = std::chrono::milliseconds(2);

void beginShortage() {
  if (!short_.exchange(true, std::memory_order_acq_rel)) shortages.fetch_add(1, std::memory_order_relaxed);
}

// Whether this thread's allocation now is a piece of work's, which fails where there is no memory (an exception
// unwinding through the work is no longer its work: its destructors must find memory).
bool workHere() { return admittedHere > 0 && std::uncaught_exceptions() == 0; }

void onAllocationFailure();

bool ours() { return installed.load(std::memory_order_acquire) && std::get_new_handler() == &onAllocationFailure; }

// What an allocation that found no memory, after the kept room where the thread may have some, does now: false when
// it fails, true once it waited a moment for memory to come back (it is then tried again). Allocates nothing.
bool waitedForMemory() noexcept {
  beginShortage();
  if (workHere() || carvingHere || throwingHere) return false;
  const std::size_t asked = std::exchange(askedHere, 0);
  if (servingHere > 0 && asked > MemoryReserve::kLargestKeptBlock && std::uncaught_exceptions() == 0) return false;
  const auto now = std::chrono::steady_clock::now();
  // Work admitted on another thread is still unwinding or finishing: it frees what it holds when it ends.
  const bool othersUnderWay = underWay.load(std::memory_order_acquire) > grantedHere;
  if (othersUnderWay || now - lastAsked > 10 * kWaitStep) waitingSince = now;
  lastAsked = now;
  if (now - waitingSince > kLongestWait) {
    // This allocation gives up, and its wait ends with it: the next one to find no memory on this thread waits its
    // own time (it once gave up at once, within 20 ms of this one).
    lastAsked = {};
    return false;
  }
  std::this_thread::sleep_for(kWaitStep);
  lastAsked = std::chrono::steady_clock::now();
  return true;
}

// The process's new-handler: called by operator new each time it finds no memory (after the kept room, where the
// thread may have some), which tries again when this returns and fails with what this throws.
void onAllocationFailure() {
  if (waitedForMemory()) return;
  throwingHere = true;
  // Left as the exception leaves this function, once it is made.
  struct Thrown {
    ~Thrown() { throwingHere = false; }
  } thrown;
  throw std::bad_alloc();
}

// Ends the shortage once no work admitted before it is under way.
void endShortageIfNoneUnderWay() {
  if (underWay.load(std::memory_order_acquire) == 0) short_.store(false, std::memory_order_release);
}

}  // namespace

bool MemoryReserve::install(std::size_t bytes) {
  std::call_once(roomMade, [bytes] {
    void* base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base != MAP_FAILED) room.store(new (roomStorage) KeptRoom(base, bytes), std::memory_order_release);
  });
  std::set_new_handler(&onAllocationFailure);
  installed.store(true, std::memory_order_release);
  return room.load(std::memory_order_acquire) != nullptr;
}

bool MemoryReserve::held() { return !short_.load(std::memory_order_acquire); }

long MemoryReserve::releases() { return shortages.load(std::memory_order_relaxed); }

bool MemoryReserve::admitting() {
  const Admission asked;
  return asked.granted();
}

void* MemoryReserve::roomFor(std::size_t bytes) noexcept {
  if (!ours()) return nullptr;
  beginShortage();
  KeptRoom* kept = room.load(std::memory_order_acquire);
  if (kept != nullptr && !workHere() && !carvingHere && bytes <= kLargestKeptBlock) {
    const std::size_t whole = bytes + kHeader;
    const std::lock_guard hold(kept->lock);
    carvingHere = true;
    try {
      auto* block = static_cast<unsigned char*>(kept->pools.allocate(whole, alignof(std::max_align_t)));
      carvingHere = false;
      *reinterpret_cast<std::size_t*>(block) = whole;
      kept->inUse += whole;
      return block + kHeader;
    } catch (...) {
      // The room is full.
    }
    carvingHere = false;
  }
  // For the new-handler, which operator new calls next.
  askedHere = bytes;
  return nullptr;
}

bool MemoryReserve::waitForMemory() noexcept { return ours() && waitedForMemory(); }

std::size_t MemoryReserve::blockSize(const void* block) noexcept {
  const auto* start = static_cast<const unsigned char*>(block) - kHeader;
  return *reinterpret_cast<const std::size_t*>(start) - kHeader;
}

bool MemoryReserve::holds(const void* block) noexcept {
  const KeptRoom* kept = room.load(std::memory_order_acquire);
  if (kept == nullptr) return false;
  const auto* at = static_cast<const unsigned char*>(block);
  return std::less_equal<>()(kept->base, at) && std::less<>()(at, kept->base + kept->bytes);
}

void MemoryReserve::giveBack(void* block) noexcept {
  KeptRoom* kept = room.load(std::memory_order_acquire);
  auto* start = static_cast<unsigned char*>(block) - kHeader;
  const std::size_t whole = *reinterpret_cast<std::size_t*>(start);
  const std::lock_guard hold(kept->lock);
  kept->pools.deallocate(start, whole, alignof(std::max_align_t));
  kept->inUse -= whole;
}

std::size_t MemoryReserve::roomInUse() noexcept {
  KeptRoom* kept = room.load(std::memory_order_acquire);
  if (kept == nullptr) return 0;
  const std::lock_guard hold(kept->lock);
  return kept->inUse;
}

MemoryReserve::Admission::Admission() {
  // In a shortage, new work waits until no work admitted before is left to unwind; a process that installed no
  // reserve admits everything.
  if (installed.load(std::memory_order_acquire) && !held()) {
    endShortageIfNoneUnderWay();
    if (!held()) return;
  }
  underWay.fetch_add(1, std::memory_order_acq_rel);
  ++admittedHere;
  ++grantedHere;
  granted_ = true;
}

MemoryReserve::Admission::~Admission() {
  if (!granted_) return;
  --admittedHere;
  --grantedHere;
  if (underWay.fetch_sub(1, std::memory_order_acq_rel) == 1) endShortageIfNoneUnderWay();
}

MemoryReserve::Serving::Serving() { ++servingHere; }

MemoryReserve::Serving::~Serving() { --servingHere; }

MemoryReserve::Work::Work() { ++admittedHere; }

MemoryReserve::Work::~Work() { --admittedHere; }

}  // namespace quorvane::memory
