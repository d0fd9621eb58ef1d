#pragma once

#include <cstddef>

namespace quorvane::memory {

// Room a serving process keeps back from its start for the allocations that may not fail, and the rules an
// allocation that finds no memory follows. `install` maps the room and makes these rules the process's new-handler
// (std::set_new_handler); the process's operator new (server/allocation_operators.cpp) asks `roomFor` when the
// allocator finds no memory, and its operator delete gives a block of the room back through `giveBack`. Its C
// library allocation functions (malloc, calloc, realloc, free, and the aligned ones: aligned_alloc, posix_memalign,
// memalign, valloc, pvalloc, whose own versions take from the allocator without malloc) follow the same rules, a
// failure being their null: Qt's containers, libpq and OpenSSL allocate with them, and Qt turns a null into
// std::bad_alloc wherever it meets one (in a catch handler, a destructor, its own event loop), so that an
// allocation the rules spared failed there. A block aligned past malloc's alignment is never the room's: it waits.
//
// - An allocation of admitted work (made on a thread while it holds an `Admission`, a request's, or a `Work`, a
//   watch frame's) fails with std::bad_alloc, so that the work unwinds and frees what it holds.
// - Any other allocation is given a block of the kept room: one made while its thread unwinds an exception (a
//   destructor's, such as the JSON library's, whose destruction of a container first allocates a vector of its
//   items), and those of the threads that serve the work rather than do it (the transport's I/O threads, the event
//   loop, the watch thread), much of whose code may not throw. The room is the process's own, never the
//   allocator's: memory the unwound work frees stays in the allocator's arenas (glibc gives an arena's heap back only
//   once it is wholly free, and under an address-space limit with an arena for every thread the address space was
//   full of them), out of reach of the thread that needs some; the room is always within reach.
// - Such an allocation the room cannot hold (a block past `kLargestKeptBlock`, or the room full) waits for the work
//   unwinding on the other threads to give memory back instead (2 ms at a time; after 20 s without any while no
//   work is under way elsewhere it fails after all), but for a block past the room on a thread marked `Serving`
//   (the transport's I/O threads), which fails at once: there it is a request body's, whose read fails and whose
//   request is refused, where a wait held up every other connection of the thread.
// - A wait that gave up ends with its allocation: the next one to find no memory on the thread waits its own time
//   (only the failure's own exception, thrown by the new-handler, waits for nothing: the C++ runtime has an
//   emergency pool for it).
// - From an allocation that found no memory until no work admitted before it is still under way, new work is
//   refused (`Admission` is not granted), so that what the unwinding frees is not taken again at once.
// - A destructor run on the normal path of a piece of work must not allocate: a failure cannot leave it, and ends
//   the process. The code base's Json values destroy what they hold in place without the library's vector of their
//   items (core/platform/json/json_value.h). The library's plain type (nlohmann::json, whose destructor its own
//   header makes) cannot be given the same: its wide values are emptied first (`JsonRelease`).
//
// The room is address space, touched only as it is used: what an address-space limit (RLIMIT_AS) or the system's
// strict commit accounting refuses first. Thread-safe; the handler allocates nothing.
class MemoryReserve {
 public:
  // The room the server keeps: far more than the answers of every connection at once and the unwinding of the
  // values the server works on take.
  static constexpr std::size_t kServerBytes = 64ull * 1024 * 1024;
  // The largest block the room gives: blocks past it are a wide value's, which waits for memory to come back.
  static constexpr std::size_t kLargestKeptBlock = 256 * 1024;

  // Maps `bytes` of room and installs the handler; false when the room could not be mapped (the process then
  // follows the same rules with no room: what the room would have held waits). A second call keeps the room mapped
  // first.
  static bool install(std::size_t bytes);

  // Whether no shortage is pending: no allocation found no memory since work admitted before it ended.
  static bool held();
  // How many shortages began since the start (an allocation that found no memory while none was pending).
  static long releases();
  // Whether new work would be admitted now: a server asks it on a request's head, so that a body whose work would
  // be refused is not read into memory first.
  static bool admitting();

  // For the process's operator new, once the allocator found no memory for `bytes`: a block of the kept room when
  // the calling thread may have one (nullptr otherwise: the new-handler then says what the allocation does).
  static void* roomFor(std::size_t bytes) noexcept;
  // For the C library's allocation functions, once neither the allocator nor the room had memory: false when the
  // allocation fails by the rules above (or no reserve is installed), true once it waited a moment for memory to
  // come back, to be tried again. Allocates nothing.
  static bool waitForMemory() noexcept;
  // The bytes a block of the room holds (for realloc and malloc_usable_size).
  static std::size_t blockSize(const void* block) noexcept;
  // Whether `block` is one of the room's, and giving such a block back.
  static bool holds(const void* block) noexcept;
  static void giveBack(void* block) noexcept;
  // Bytes of the room given out now.
  static std::size_t roomInUse() noexcept;

  // One piece of work (a request) the server takes on, granted or not as `granted()` says (always, in a process
  // that installed no reserve). Lives on the thread doing the work, whose allocations it marks as the work's; its
  // end is counted when it goes.
  class Admission {
   public:
    Admission();
    ~Admission();
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    bool granted() const { return granted_; }

   private:
    bool granted_ = false;
  };

  // Marks this thread, while it lives, as one serving connections (an I/O thread): a block past the kept room that
  // finds no memory fails at once, outside an unwinding.
  class Serving {
   public:
    Serving();
    ~Serving();
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;
  };

  // Marks the allocations of this thread as a piece of work's while it lives, as a granted admission does, for
  // work that is never refused (a watch frame, whose read ends its watch when it runs out).
  class Work {
   public:
    Work();
    ~Work();
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
  };
};

}  // namespace quorvane::memory
