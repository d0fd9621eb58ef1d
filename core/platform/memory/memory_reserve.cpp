#include "core/platform/memory/memory_reserve.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace quorvane::memory {
namespace {

std::atomic<void*> reserve{nullptr};
std::atomic<std::size_t> reserveBytes{0};
std::atomic<long> released{0};
// Admitted work under way: the reserve is taken again only once none admitted before its release is left.
std::atomic<long> underWay{0};
std::mutex taking;
// Set while this thread takes the reserve again: that allocation's failure is only a failure to take it.
thread_local bool takingAgain = false;
// When this thread's allocation began waiting for memory while unwinding, and when it last asked.
thread_local std::chrono::steady_clock::time_point waitingSince{};
thread_local std::chrono::steady_clock::time_point lastAsked{};

// A wait while unwinding that finds no memory for this long gives up (nothing else is freeing any).
constexpr auto kLongestWait = std::chrono::seconds(20);
constexpr auto kWaitStep = std::chrono::milliseconds(2);

// Takes the reserve when it is not held; true when it is held afterwards.
bool takeAgain() {
  if (reserve.load(std::memory_order_acquire) != nullptr) return true;
  const std::size_t bytes = reserveBytes.load(std::memory_order_relaxed);
  if (bytes == 0) return false;
  std::unique_lock lock(taking, std::try_to_lock);
  if (!lock.owns_lock()) return reserve.load(std::memory_order_acquire) != nullptr;
  if (reserve.load(std::memory_order_acquire) != nullptr) return true;
  takingAgain = true;
  void* block = ::operator new(bytes, std::nothrow);
  takingAgain = false;
  if (block == nullptr) return false;
  reserve.store(block, std::memory_order_release);
  return true;
}

// Admissions held by this thread: its allocations are a piece of work's, whose failure that work unwinds from.
thread_local int admittedHere = 0;

// Waits a moment for memory to come back; throws once this thread has waited too long for one allocation.
void waitForMemory() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastAsked > 10 * kWaitStep) waitingSince = now;
  lastAsked = now;
  if (now - waitingSince > kLongestWait) throw std::bad_alloc();
  std::this_thread::sleep_for(kWaitStep);
  lastAsked = std::chrono::steady_clock::now();
}

// The process's new-handler: called by operator new each time it finds no memory, which tries again when this
// returns and fails with what this throws. Allocates nothing.
//
// The allocations of admitted work (a request's, a watch frame's) fail, so that the work unwinds and frees what it
// holds; the first lets the reserve go, so that the unwinding and the answer find room. Every other allocation is
// given room instead of a failure: one made while its thread unwinds (a destructor's, where a throw ends the
// process), and those of the threads that serve the work rather than do it (the transport's I/O threads, the event
// loop, the watch thread), much of whose code may not throw (Asio's own steps allocate inside functions that may
// not). They take the reserve's room, or wait for the work unwinding meanwhile to give memory back.
void onAllocationFailure() {
  if (takingAgain) throw std::bad_alloc();
  const bool fails = admittedHere > 0 && std::uncaught_exceptions() == 0;
  if (void* block = reserve.exchange(nullptr, std::memory_order_acq_rel)) {
    ::operator delete(block);
    released.fetch_add(1, std::memory_order_relaxed);
    if (fails) throw std::bad_alloc();
    return;
  }
  if (fails) throw std::bad_alloc();
  waitForMemory();
}

}  // namespace

bool MemoryReserve::install(std::size_t bytes) {
  reserveBytes.store(bytes, std::memory_order_relaxed);
  std::set_new_handler(&onAllocationFailure);
  return takeAgain();
}

bool MemoryReserve::held() { return reserve.load(std::memory_order_acquire) != nullptr; }

long MemoryReserve::releases() { return released.load(std::memory_order_relaxed); }

MemoryReserve::Admission::Admission() {
  // Taken again only when no work admitted before is left to unwind through its room; a process that installed no
  // reserve admits everything.
  const bool installed = reserveBytes.load(std::memory_order_relaxed) > 0;
  if (installed && !held() && (underWay.load(std::memory_order_acquire) > 0 || !takeAgain())) return;
  underWay.fetch_add(1, std::memory_order_acq_rel);
  ++admittedHere;
  granted_ = true;
}

MemoryReserve::Admission::~Admission() {
  if (!granted_) return;
  --admittedHere;
  if (underWay.fetch_sub(1, std::memory_order_acq_rel) == 1 && !held()) takeAgain();
}

}  // namespace quorvane::memory
