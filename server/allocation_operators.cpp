// The server's operator new and delete: the C library's allocator, and where it finds no memory the memory
// reserve's kept room for the threads that may not fail (core/platform/memory/memory_reserve.h), before the
// new-handler says whether the allocation fails or waits. Aligned allocations keep the standard library's, which
// ask the same handler.

#include <cstdlib>
#include <new>

#include "core/platform/memory/memory_reserve.h"

namespace {

using quorvane::memory::MemoryReserve;

void* allocate(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  for (;;) {
    if (void* block = std::malloc(bytes)) return block;
    if (void* block = MemoryReserve::roomFor(bytes)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return allocate(bytes);
  } catch (...) {
    return nullptr;
  }
}

void release(void* block) noexcept {
  if (block != nullptr && MemoryReserve::holds(block)) {
    MemoryReserve::giveBack(block);
  } else {
    std::free(block);
  }
}

}  // namespace

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t& tag) noexcept { return allocate(bytes, tag); }
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return allocate(bytes, tag); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
