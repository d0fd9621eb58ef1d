// The server's allocator (server/allocation_operators.cpp) where the C library's allocator has no memory left: Qt's
// containers, libpq and OpenSSL allocate with malloc, out of operator new's reach, and Qt turns a failed one into
// std::bad_alloc wherever it meets it. Under a quorvane-server capped at 1.3 GB from its start, the watch thread's
// read of the change log failed so (libpq's malloc), the log line saying so (a QString) failed again, and the
// bad_alloc left the thread's event loop, whose own warning then failed once more: "terminate called after throwing
// an instance of 'std::bad_alloc'". Those allocations follow the memory reserve's rules as operator new's do.

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/platform/memory/memory_reserve.h"
#include "tests/support/sanitized_build.h"

namespace quorvane::memory {
namespace {

constexpr std::size_t kRoom = 8ull * 1024 * 1024;

// Caps the address space at what the process maps now and takes every block the C library's allocator still has
// (as a piece of work, whose failures come at once), keeping them in `held`, made before the cap.
bool leaveTheAllocatorNothing(std::vector<void*>& held) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit limit{};
  if (pages <= 0 || ::getrlimit(RLIMIT_AS, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  if (::setrlimit(RLIMIT_AS, &limit) != 0) return false;
  const MemoryReserve::Work taking;
  const auto take = [&](std::size_t size) {
    while (held.size() < held.capacity()) {
      void* block = std::malloc(size);
      if (block == nullptr) return;
      held.push_back(block);
    }
  };
  for (const std::size_t size : {std::size_t{1} << 20, std::size_t{64} << 10, std::size_t{4} << 10}) take(size);
  // Freed blocks of a small size are given again only for that size (glibc's caches): each is taken.
  for (std::size_t size = 1040; size >= 16; size -= 16) take(size);
  return held.size() < held.capacity() && std::malloc(16) == nullptr && std::malloc(100) == nullptr;
}

// 0 when every allocation followed the rules, otherwise which did not (said on standard error).
int allocationsWithNoMemoryLeft() {
  if (!MemoryReserve::install(kRoom)) return 10;
  std::vector<void*> held;
  held.reserve(4'000'000);
  if (!leaveTheAllocatorNothing(held)) return 11;
  const auto failed = [](int code, const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return code;
  };
  // A piece of work fails, as a failed allocation.
  {
    const MemoryReserve::Work working;
    try {
      const QByteArray wide(4000, 'w');
      return failed(1, "a Qt container of a piece of work was given memory");
    } catch (const std::bad_alloc&) {
    }
    if (std::malloc(100) != nullptr) return failed(2, "a malloc of a piece of work was given memory");
    void* aligned = nullptr;
    if (::posix_memalign(&aligned, 64, 100) != ENOMEM || std::aligned_alloc(16, 100) != nullptr) {
      return failed(13, "an aligned allocation of a piece of work was given memory");
    }
  }
  try {
    // A thread serving the work (its answer, its log line) is given the kept room.
    const QByteArray answer(4000, 'a');
    const QString line = QString::fromLatin1(answer);
    if (line.size() != 4000 || MemoryReserve::roomInUse() < 8000) return failed(3, "the room gave nothing");
    // A block of the room grows (realloc) with what it held.
    QByteArray grown;
    for (int i = 0; i < 20; ++i) grown.append(QByteArray(1000, 'g'));
    if (grown.size() != 20'000 || grown.count('g') != 20'000) return failed(4, "a grown block lost what it held");
  } catch (const std::bad_alloc&) {
    return failed(5, "a Qt container outside any work found no memory");
  }
  // A block of the room given again by calloc is zeroes.
  void* used = std::malloc(512);
  if (used == nullptr || !MemoryReserve::holds(used)) return failed(6, "a malloc outside any work found no memory");
  std::memset(used, 0xff, 512);
  std::free(used);
  auto* zeroed = static_cast<unsigned char*>(std::calloc(1, 512));
  if (zeroed == nullptr) return failed(7, "a calloc outside any work found no memory");
  for (int i = 0; i < 512; ++i) {
    if (zeroed[i] != 0) return failed(8, "a calloc's block of the room was not zeroes");
  }
  std::free(zeroed);
  // The C library's aligned allocations follow the same rules (its own take from its allocator without malloc).
  struct Aligned {
    const char* label;
    void* (*made)();
  };
  const Aligned alignedOnes[] = {
      {"aligned_alloc", [] { return std::aligned_alloc(16, 512); }},
      {"memalign", [] { return ::memalign(8, 700); }},
      {"posix_memalign", [] {
         void* block = nullptr;
         return ::posix_memalign(&block, 16, 300) == 0 ? block : nullptr;
       }},
  };
  for (const auto& aligned : alignedOnes) {
    void* block = aligned.made();
    if (block == nullptr || !MemoryReserve::holds(block)) {
      std::fprintf(stderr, "%s: ", aligned.label);
      return failed(14, "an aligned allocation outside any work found no memory");
    }
    std::free(block);
  }
  // A destructor run as a failure unwinds is given the room, where a failure there ends the process.
  bool unwound = false;
  try {
    struct Unwound {
      bool& told;
      ~Unwound() { told = QString(3000, QLatin1Char('u')).size() == 3000; }
    } guard{unwound};
    throw std::runtime_error("the work failed");
  } catch (const std::runtime_error&) {
  }
  if (!unwound) return failed(9, "a destructor run as a failure unwound found no memory");
  if (MemoryReserve::roomInUse() != 0) return failed(12, "what the room gave was not all given back");
  return 0;
}

// Where the C library's allocator has no memory left (an address-space limit reached), a Qt container, a malloc, a
// calloc, a realloc and the aligned allocations follow the reserve's rules: a piece of work's fails (Qt's as
// std::bad_alloc), and those of a thread serving the work, and of a destructor run as a failure unwinds, are given
// the kept room. Run in a child process of its own, whose address space is capped.
TEST(ServerAllocatorTest, TheCLibrarysAllocationsFollowTheReservesRulesWhereTheAllocatorHasNoMemoryLeft) {
  if (quorvane::testing::kUnderAddressSanitizer) GTEST_SKIP() << "a sanitised build keeps its runtime's allocator";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(allocationsWithNoMemoryLeft()), ::testing::ExitedWithCode(0), "");
}

// 0 when an allocation outside any work that finds no memory just after another gave up waits in its turn.
int waitsAfterAnotherGaveUp() {
  if (!MemoryReserve::install(kRoom)) return 10;
  // Outside any work, none under way elsewhere: one allocation's wait gives up after its time (20 s).
  while (MemoryReserve::waitForMemory()) {
  }
  if (!MemoryReserve::waitForMemory()) {
    std::fprintf(stderr, "the next allocation gave up at once\n");
    return 1;
  }
  return 0;
}

// An allocation that is no piece of work's never fails without its own wait for memory: the next one to find none
// just after another's wait gave up (within 20 ms) once gave up at once, as if it were that one's retry.
TEST(ServerAllocatorTest, AnAllocationOutsideAnyWorkWaitsForMemoryEvenJustAfterAnothersWaitGaveUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(waitsAfterAnotherGaveUp()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvane::memory
