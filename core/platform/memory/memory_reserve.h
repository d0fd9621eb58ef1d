#pragma once

#include <cstddef>

namespace quorvane::memory {

// A block of memory a serving process holds from its start and lets go the moment an allocation fails, so that
// what the failure unwinds through (destructors that allocate, such as the JSON library's, whose destruction of a
// container first allocates a vector of its items) and the answer saying so find memory, wherever the failure
// was. `install` makes it the process's new-handler (std::set_new_handler):
//
// - the first allocation that finds no memory lets the reserve go and is given its room, wherever it is: a throw
//   where nothing may throw (a destructor's allocation, Asio's own steps) would end the process;
// - from then on an allocation of admitted work (made on a thread while it holds an `Admission`, a request's, or a
//   `Work`, a watch frame's) fails with std::bad_alloc, so that the work unwinds and frees what it holds;
// - any other allocation that finds no memory waits for the work unwinding on the other threads to give memory
//   back (2 ms at a time; after 20 s without any it fails after all): one made while its thread unwinds an
//   exception, and those of the threads that serve the work rather than do it (the transport's I/O threads, the
//   event loop, the watch thread), much of whose code may not throw;
// - while the reserve is let go, new work is refused (`Admission` is not granted); it is taken again once no work
//   admitted before is still under way, the next admission or the end of the last such work trying, in parts one
//   by one, and work is admitted again once a part is held (an allocator may keep mapped what it freed, and a
//   process waiting for the whole would refuse work for good); a part so held is kept for the threads that may not
//   fail.
//
// The reserve is address space, not touched: what an address-space limit (RLIMIT_AS) or the system's strict
// commit accounting refuses first. Thread-safe; the handler never allocates.
class MemoryReserve {
 public:
  // The reserve the server holds: far more than unwinding the widest value takes (250,000 keys: a 4 MB vector)
  // on every worker at once, and the answers.
  static constexpr std::size_t kServerBytes = 64ull * 1024 * 1024;

  // Takes `bytes` and installs the handler; false when the reserve could not be taken (the process then serves
  // without one, taking it on a later admission).
  static bool install(std::size_t bytes);

  // Whether the reserve is held now.
  static bool held();
  // How many times an allocation let it go since the start.
  static long releases();
  // Whether new work would be admitted now, taking the reserve again when it can as an admission does: a server
  // asks it on a request's head, so that a body whose work would be refused is not read into memory first.
  static bool admitting();

  // One piece of work (a request) the server takes on while it holds the reserve, or takes it again
  // for: granted or not, as `granted()` says (always, in a process that installed no reserve). Lives on the thread
  // doing the work, whose allocations it marks as the work's; its end is counted when it goes.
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
