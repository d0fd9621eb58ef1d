#pragma once

#include <cstddef>

namespace quorvane::memory {

// A block of memory a serving process holds from its start and lets go the moment an allocation fails, so that
// what the failure unwinds through (destructors that allocate, such as the JSON library's, whose destruction of a
// container first allocates a vector of its items) and the answer saying so find memory, wherever the failure
// was. `install` makes it the process's new-handler (std::set_new_handler):
//
// - an allocation that fails while the reserve is held lets it go and throws std::bad_alloc, so that the work
//   that failed unwinds with the reserve's room free;
// - one that fails with the reserve let go throws std::bad_alloc as well, unless its thread is unwinding an
//   exception already (a destructor's allocation, where a throw would end the process): that one waits for memory
//   to come back, which the work unwinding on the other threads gives, and is tried again;
// - while the reserve is let go, new work is refused (`Admission` is not granted); it is taken again once no work
//   admitted before is still under way, the next admission or the end of the last such work trying.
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

  // One piece of work (a request) the server takes on while it holds the reserve, or takes it again for: granted
  // or not, as `granted()` says (always, in a process that installed no reserve); its end is counted when it goes.
  class Admission {
   public:
    Admission();
    ~Admission();
    Admission(Admission&& other) noexcept;
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    Admission& operator=(Admission&&) = delete;
    bool granted() const { return granted_; }

   private:
    bool granted_ = false;
  };
};

}  // namespace quorvane::memory
