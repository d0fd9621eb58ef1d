#include "core/platform/memory/allocator_tuning.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__GLIBC__)
// Keeps the compiler from dropping a malloc and free pair whose block is never read.
void* volatile lastBlock = nullptr;

// A block of a few megabytes comes from the heap once tuned, not from a mapping of
// its own that is handed back (and faulted in again) on every load.
TEST(AllocatorTuning, ServesLargeBlocksFromTheHeap) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer replaces the C library's allocator, which takes no tuning";
#endif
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
#endif

}  // namespace
