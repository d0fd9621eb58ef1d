#include "core/platform/memory/allocator_tuning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "tests/support/sanitized_build.h"

namespace {

#if defined(__GLIBC__)
// Keeps the compiler from dropping a malloc and free pair whose block is never read.
void* volatile lastBlock = nullptr;

// A block of a few megabytes comes from the heap once tuned, not from a mapping of
// its own that is handed back (and faulted in again) on every load.
TEST(AllocatorTuning, ServesLargeBlocksFromTheHeap) {
  if (quorvane::testing::kUnderAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer replaces the C library's allocator, which takes no tuning";
  }
  ASSERT_TRUE(quorvane::memory::keepLargeBlocksForReuse());
  const std::size_t mappedBefore = mallinfo2().hblkhd;
  constexpr std::size_t kBytes = 8u << 20;
  void* block = std::malloc(kBytes);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, kBytes);
  lastBlock = block;
  EXPECT_EQ(mallinfo2().hblkhd, mappedBefore);
  std::free(block);
}

// The same for blocks of several threads at once.
std::atomic<void*> threadBlock{nullptr};

// The allocator's arenas, as its own report lists them.
int arenaCount() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  malloc_info(0, out);
  std::fclose(out);
  const std::string report(text, size);
  std::free(text);
  int count = 0;
  for (std::size_t at = report.find("<heap nr="); at != std::string::npos; at = report.find("<heap nr=", at + 1)) {
    ++count;
  }
  return count;
}

// Threads that allocate at the same time share arenas once tuned, rather than each
// getting one that keeps what its thread freed.
TEST(AllocatorTuning, ThreadsShareTwoArenas) {
  if (quorvane::testing::kUnderAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer replaces the C library's allocator, which takes no tuning";
  }
  ASSERT_TRUE(quorvane::memory::keepLargeBlocksForReuse());
  const int before = arenaCount();
  constexpr int kThreads = 8;
  std::barrier allHoldingBlocks(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      void* block = std::malloc(64 << 10);
      std::memset(block, 1, 64 << 10);
      threadBlock.store(block);
      allHoldingBlocks.arrive_and_wait();
      std::free(block);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(arenaCount(), std::max(before, 2));
}
#endif

}  // namespace
