#include "core/platform/memory/memory_reserve.h"

#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace quorvane::memory {
namespace {

// The reserve, in parts, let go together and taken again one by one: a process whose allocator keeps mapped what
// it freed after a flood may not find the whole again at once.
constexpr std::size_t kParts = 4;
std::array<std::atomic<void*>, kParts> parts{};
std::atomic<std::size_t> reserveBytes{0};
// Set from the first part let go until every part is held again: new work is refused meanwhile.
std::atomic<bool> letGo{false};
std::atomic<long> released{0};
// Admitted work under way: the reserve is taken again only once none admitted before its release is left.
std::atomic<long> underWay{0};
std::mutex taking;
// Set while this thread takes the reserve again: that allocation's failure is only a failure to take it.
thread_local bool takingAgain = false;
// Admissions and works held by this thread: its allocations are a piece of work's, whose failure that work unwinds
// from.
thread_local int admittedHere = 0;
// Of those, the granted admissions (counted in `underWay`).
thread_local int grantedHere = 0;
// When this thread's allocation began waiting for memory, and when it last asked.
thread_local std::chrono::steady_clock::time_point waitingSince{};
thread_local std::chrono::steady_clock::time_point lastAsked{};

// A wait that finds no memory for this long while no work admitted on another thread is under way gives up (nothing
// else is freeing any).
constexpr auto kLongestWait = std::chrono::seconds(20);
constexpr auto kWaitStep = std::chrono::milliseconds(2);

// Lets every part held go; false when none was held.
bool letTheReserveGo() {
  letGo.store(true, std::memory_order_release);
  bool any = false;
  for (auto& part : parts) {
    if (void* block = part.exchange(nullptr, std::memory_order_acq_rel)) {
      ::operator delete(block);
      any = true;
    }
  }
  if (any) released.fetch_add(1, std::memory_order_relaxed);
  return any;
}

bool anyPartHeld() {
  for (const auto& part : parts) {
    if (part.load(std::memory_order_acquire) != nullptr) return true;
  }
  return false;
}

// Takes the parts not held again; true when at least one is held afterwards (a process whose allocator keeps
// mapped what it freed after a flood may not find them all again, and one refusing work until it did would refuse
// it for good). The reserve counts as held again once every part is.
bool takeAgain() {
  const std::size_t part = reserveBytes.load(std::memory_order_relaxed) / kParts;
  if (part == 0) return false;
  std::unique_lock lock(taking, std::try_to_lock);
  if (!lock.owns_lock()) return anyPartHeld();
  bool whole = true;
  takingAgain = true;
  for (auto& held : parts) {
    if (held.load(std::memory_order_acquire) != nullptr) continue;
    void* block = ::operator new(part, std::nothrow);
    if (block == nullptr) {
      whole = false;
      break;
    }
    held.store(block, std::memory_order_release);
  }
  takingAgain = false;
  letGo.store(!whole, std::memory_order_release);
  return anyPartHeld();
}

// The process's new-handler: called by operator new each time it finds no memory, which tries again when this
// returns and fails with what this throws. Allocates nothing.
//
// The first allocation that finds no memory is given room, the reserve let go, whatever and wherever it is: a
// failure thrown where nothing may throw (a destructor's allocation, such as the JSON library's, Asio's own steps)
// would end the process. From then on the allocations of admitted work (a request's, a watch frame's) fail, so that
// the work unwinds and frees what it holds, while no new work is admitted; every other allocation waits for that
// memory instead: one made while its thread unwinds, and those of the threads that serve the work rather than do it
// (the transport's I/O threads, the event loop, the watch thread), much of whose code may not throw.
void onAllocationFailure() {
  if (takingAgain) throw std::bad_alloc();
  // (A part taken again after a release is kept for the threads that may not fail.)
  const bool work = admittedHere > 0 && std::uncaught_exceptions() == 0;
  if ((!work || !letGo.load(std::memory_order_acquire)) && letTheReserveGo()) return;
  if (work) throw std::bad_alloc();
  const auto now = std::chrono::steady_clock::now();
  // Work admitted on another thread is still unwinding or finishing: it frees what it holds when it ends.
  const bool othersUnderWay = underWay.load(std::memory_order_acquire) > grantedHere;
  if (othersUnderWay || now - lastAsked > 10 * kWaitStep) waitingSince = now;
  lastAsked = now;
  if (now - waitingSince > kLongestWait) throw std::bad_alloc();
  std::this_thread::sleep_for(kWaitStep);
  lastAsked = std::chrono::steady_clock::now();
}

}  // namespace

bool MemoryReserve::install(std::size_t bytes) {
  reserveBytes.store(bytes, std::memory_order_relaxed);
  std::set_new_handler(&onAllocationFailure);
  return takeAgain();
}

bool MemoryReserve::held() { return !letGo.load(std::memory_order_acquire); }

long MemoryReserve::releases() { return released.load(std::memory_order_relaxed); }

bool MemoryReserve::admitting() {
  const Admission asked;
  return asked.granted();
}

MemoryReserve::Admission::Admission() {
  // Taken again only when no work admitted before is left to unwind through its room; a process that installed no
  // reserve admits everything.
  const bool installed = reserveBytes.load(std::memory_order_relaxed) > 0;
  if (installed && !held() && (underWay.load(std::memory_order_acquire) > 0 || !takeAgain())) return;
  underWay.fetch_add(1, std::memory_order_acq_rel);
  ++admittedHere;
  ++grantedHere;
  granted_ = true;
}

MemoryReserve::Admission::~Admission() {
  if (!granted_) return;
  --admittedHere;
  --grantedHere;
  if (underWay.fetch_sub(1, std::memory_order_acq_rel) == 1 && !held()) takeAgain();
}

MemoryReserve::Work::Work() { ++admittedHere; }

MemoryReserve::Work::~Work() { --admittedHere; }

}  // namespace quorvane::memory
