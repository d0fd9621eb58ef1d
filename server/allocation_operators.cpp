// The server's operator new and delete, and its C library allocation functions: the C library's allocator, and where
// it finds no memory the memory reserve's kept room for the threads that may not fail
// (core/platform/memory/memory_reserve.h), before the reserve's rules say whether the allocation fails or waits.
// The C library's aligned allocations (aligned_alloc, posix_memalign, memalign, valloc, pvalloc) are replaced too, as
// its own take from its allocator without its malloc: the standard library's aligned operator new calls aligned_alloc
// and then the same new-handler.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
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
void* __libc_memalign(std::size_t alignment, std::size_t bytes);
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

// A block of `bytes` aligned to `alignment` by the reserve's rules, or null where they say the allocation fails. The
// room's blocks are aligned as malloc's are: one aligned further (a power of two) waits for the allocator to have
// memory again.
void* cAllocateAligned(std::size_t alignment, std::size_t bytes) noexcept {
  if (alignment <= alignof(std::max_align_t)) return cAllocate(bytes);
  if (bytes == 0) bytes = 1;
  for (;;) {
    if (void* block = __libc_memalign(alignment, bytes)) return block;
    if (!MemoryReserve::waitForMemory()) return nullptr;
  }
}

std::size_t pageSize() {
  static const auto bytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return bytes;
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

void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
  // An alignment that is no power of two gets the C library's own answer.
  if (alignment > alignof(std::max_align_t) && (alignment & (alignment - 1)) != 0) {
    return __libc_memalign(alignment, bytes);
  }
  void* block = cAllocateAligned(alignment, bytes);
  if (block == nullptr) errno = ENOMEM;
  return block;
}

void* memalign(std::size_t alignment, std::size_t bytes) { return aligned_alloc(alignment, bytes); }

int posix_memalign(void** block, std::size_t alignment, std::size_t bytes) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment % sizeof(void*) != 0) return EINVAL;
  void* made = cAllocateAligned(alignment, bytes);
  if (made == nullptr) return ENOMEM;
  *block = made;
  return 0;
}

void* valloc(std::size_t bytes) { return aligned_alloc(pageSize(), bytes); }

void* pvalloc(std::size_t bytes) {
  const std::size_t page = pageSize();
  if (bytes > static_cast<std::size_t>(-1) - page) {
    errno = ENOMEM;
    return nullptr;
  }
  return aligned_alloc(page, bytes == 0 ? page : (bytes + page - 1) / page * page);
}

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
