// The server's operator new and delete, and its C library allocation functions: the C library's allocator, and where
// it finds no memory the memory reserve's kept room for the threads that may not fail
// (core/platform/memory/memory_reserve.h), before the reserve's rules say whether the allocation fails or waits.
// Aligned allocations keep the standard library's and the C library's own, which ask the same new-handler (operator
// new) or fail with a null.

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/platform/memory/memory_reserve.h"

namespace {

using quorvane::memory::MemoryReserve;

}  // namespace

// A sanitiser's runtime has the C library's allocation functions as its own: the process keeps them.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

// The C library's allocator under its own names, which the functions below replace for the whole process (the C
// library's own calls and every other library's among them).
extern "C" {
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* block, std::size_t bytes);
void __libc_free(void* block);
}

namespace {

void* fromAllocator(std::size_t bytes) { return __libc_malloc(bytes); }
void toAllocator(void* block) { __libc_free(block); }

// The C library's own malloc_usable_size, for a block of its allocator.
std::size_t allocatorBlockSize(void* block) {
  using Size = std::size_t (*)(void*);
  static const Size own = reinterpret_cast<Size>(::dlsym(RTLD_NEXT, "malloc_usable_size"));
  return own != nullptr ? own(block) : 0;
}

// A block of `bytes` by the reserve's rules, or null where they say the allocation fails.
void* cAllocate(std::size_t bytes) noexcept {
  if (bytes == 0) bytes = 1;
  for (;;) {
    if (void* block = fromAllocator(bytes)) return block;
    if (void* block = MemoryReserve::roomFor(bytes)) return block;
    if (!MemoryReserve::waitForMemory()) return nullptr;
  }
}

void cRelease(void* block) noexcept {
  if (block == nullptr) return;
  if (MemoryReserve::holds(block)) {
    MemoryReserve::giveBack(block);
  } else {
    toAllocator(block);
  }
}

// `block` (the allocator's or the room's) moved to `bytes` by the reserve's rules; null and `block` kept where
// they say the allocation fails.
void* cReallocate(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return cAllocate(bytes);
  if (bytes == 0) bytes = 1;
  const bool kept = MemoryReserve::holds(block);
  if (!kept) {
    if (void* moved = __libc_realloc(block, bytes)) return moved;
  }
  for (;;) {
    void* moved = kept ? fromAllocator(bytes) : nullptr;
    if (moved == nullptr) moved = MemoryReserve::roomFor(bytes);
    if (moved != nullptr) {
      const std::size_t held = kept ? MemoryReserve::blockSize(block) : allocatorBlockSize(block);
      std::memcpy(moved, block, held < bytes ? held : bytes);
      cRelease(block);
      return moved;
    }
    if (!MemoryReserve::waitForMemory()) return nullptr;
    if (!kept) {
      if (void* grown = __libc_realloc(block, bytes)) return grown;
    }
  }
}

}  // namespace

extern "C" {

void* malloc(std::size_t bytes) {
  void* block = cAllocate(bytes);
  if (block == nullptr) errno = ENOMEM;
  return block;
}

void* calloc(std::size_t count, std::size_t bytes) {
  if (bytes != 0 && count > static_cast<std::size_t>(-1) / bytes) {
    errno = ENOMEM;
    return nullptr;
  }
  // The allocator's own zeroes what it gives; a block of the room may have been given before.
  if (void* block = __libc_calloc(count, bytes)) return block;
  void* block = cAllocate(count * bytes);
  if (block == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  return std::memset(block, 0, count * bytes);
}

void* realloc(void* block, std::size_t bytes) {
  if (block != nullptr && bytes == 0) {
    cRelease(block);
    return nullptr;
  }
  void* moved = cReallocate(block, bytes);
  if (moved == nullptr) errno = ENOMEM;
  return moved;
}

void* reallocarray(void* block, std::size_t count, std::size_t bytes) {
  if (bytes != 0 && count > static_cast<std::size_t>(-1) / bytes) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, count * bytes);
}

void free(void* block) { cRelease(block); }

std::size_t malloc_usable_size(void* block) {
  if (block == nullptr) return 0;
  return MemoryReserve::holds(block) ? MemoryReserve::blockSize(block) : allocatorBlockSize(block);
}

}  // extern "C"

#else

namespace {

void* fromAllocator(std::size_t bytes) { return std::malloc(bytes); }
void toAllocator(void* block) { std::free(block); }

}  // namespace

#endif

namespace {

void* allocate(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  for (;;) {
    if (void* block = fromAllocator(bytes)) return block;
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
    toAllocator(block);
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
