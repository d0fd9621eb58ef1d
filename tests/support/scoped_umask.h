#pragma once

#include <sys/stat.h>

namespace quorvane::testing {

// Sets the process's file mode mask while it lives and puts the old one back. Tests of what the application
// writes set the mask most desktops run with (022), which would leave new files readable to every user.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask = 022) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace quorvane::testing
